// Stand-in for SilentPatch on the 1.0 executable, as its source behaves near our sites. At
// load (DllMain) it writes its fixed patches: a jump over the frame limiter at 0x53E923 with
// the two clean-ups after it changed to match (0x53E99F, 0x53E9A5), three render-state calls
// of the crosshair routine NOPped, the weapon icons' texture filter, the keyboard's state
// moved by its own routine at 0x541DEB (only while that call still reaches the game's code;
// it reads the states' addresses and size from the game's instructions first), the
// weapon-info call at 0x58E842 intercepted, and the call at 0x74872D taken for its delayed
// patches. Those run when the game makes that call, after every plug-in has loaded: the
// lights call at 0x53E997 hooked (as with DirectionalFromSun set), the mouse's re-centring
// at 0x53E9F1 NOPped and the frame's show call at 0x53EC01 intercepted for the cursor clip.
// It keeps every callee it replaced and calls it. It never unloads.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"
#include "game/x86/emitter.h"
#include "game/x86/handler_call.h"

namespace {

using namespace sim;

SilentPatchLog spLog;
// The callees it replaced, called through these words.
std::uint32_t isAlreadyRunning, clearSimButtons, weaponInfo, lights, showRaster;
// The keyboard's states, as the game's own instructions name them.
void *newKeyState, *oldKeyState, *tempKeyState;
std::uint32_t keyStateBytes;

// Placed at RVA 0x1000 by the linker: spans RVA 0x1000..0x3000.
__attribute__((section(".spcode"), used)) unsigned char codeArea[0x2000];

constexpr std::uint32_t DelayedOffset = 0x1000, KeyboardOffset = 0x1100, WeaponInfoOffset = 0x1200,
                        LightsOffset = 0x1300, ShowRasterOffset = 0x1400;

std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
template <typename T>
T Read(std::uint32_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), sizeof value);
    return value;
}

void Write(std::uint32_t address, const void* bytes, std::uint32_t size) {
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    DWORD protection, scratch;
    VirtualProtect(at, size, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(at, bytes, size);
    FlushInstructionCache(GetCurrentProcess(), at, size);
    VirtualProtect(at, size, protection, &scratch);
}

void Nop(std::uint32_t address, std::uint32_t count) {
    const std::uint8_t nops[8] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
    Write(address, nops, count);
}

// An E8 call at `site` to `routine`, keeping what it called in `previous`.
void InterceptCall(std::uint32_t site, std::uint32_t routine, std::uint32_t* previous) {
    if (previous) *previous = RelTarget(site);
    std::uint8_t call[5] = {0xE8};
    const std::uint32_t rel = routine - (site + 5);
    std::memcpy(call + 1, &rel, 4);
    Write(site, call, 5);
}

bool InGameModule(std::uint32_t address) {
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(address)), &module) &&
           module == GetModuleHandleW(nullptr);
}

std::uint32_t Routine(std::uint32_t offset) { return Word(codeArea) - 0x1000 + offset; }

// ---- Its routines ----------------------------------------------------------------------

void ApplyDelayedPatches() {
    InterceptCall(game::SiteLights, Routine(LightsOffset), &lights);
    Nop(game::SiteMouseCentre, 5);
    InterceptCall(game::SiteShowRaster, Routine(ShowRasterOffset), &showRaster);
    ++spLog.delayedPatches;
}

// After the game's own check: the delayed patches, unless another copy of the game runs.
void OnGameStarted(SavedRegs& regs) {
    if (regs.eax == 0) ApplyDelayedPatches();
}

// The keyboard's states moved before the game's routine runs, in place of its rep movsd.
void OnKeyboard(SavedRegs&) {
    std::memcpy(oldKeyState, newKeyState, keyStateBytes);
    std::memcpy(newKeyState, tempKeyState, keyStateBytes);
    ++spLog.keyboardCalls;
}

void OnWeaponInfo(SavedRegs&) { ++spLog.weaponInfoCalls; }
void OnLights(SavedRegs&) { ++spLog.lightsCalls; }
void OnCursorClip(SavedRegs&) { ++spLog.cursorClips; }

// Each routine does its work and calls what the site called before: a tail jump keeps the
// caller's arguments where the callee expects them.
void LayDownRoutines() {
    DWORD protection;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &protection);
    const auto jumpThrough = [](X86Code& c, const std::uint32_t* word) { c.Raw({0xFF, 0x25}).Dword(Word(word)); };
    X86Code delayed(Routine(DelayedOffset));
    delayed.Raw({0xFF, 0x15}).Dword(Word(&isAlreadyRunning));  // call dword [isAlreadyRunning]
    CallHandler(delayed, OnGameStarted);
    delayed.Ret();
    WriteCode(delayed);
    X86Code keyboard(Routine(KeyboardOffset));
    CallHandler(keyboard, OnKeyboard);
    jumpThrough(keyboard, &clearSimButtons);
    WriteCode(keyboard);
    X86Code info(Routine(WeaponInfoOffset));
    CallHandler(info, OnWeaponInfo);
    jumpThrough(info, &weaponInfo);
    WriteCode(info);
    X86Code light(Routine(LightsOffset));
    CallHandler(light, OnLights);
    jumpThrough(light, &lights);
    WriteCode(light);
    // The frame shown first, then the cursor clipped: push [esp+4]; call [showRaster]; add esp,4.
    X86Code show(Routine(ShowRasterOffset));
    show.Raw({0xFF, 0x74, 0x24, 0x04, 0xFF, 0x15}).Dword(Word(&showRaster)).AddEsp(4);
    CallHandler(show, OnCursorClip);
    show.Ret();
    WriteCode(show);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &protection);
}

// ---- Its patches at load ------------------------------------------------------------------

void PatchAtLoad() {
    InterceptCall(game::SiteAlreadyRunning, Routine(DelayedOffset), &isAlreadyRunning);
    // No frame delay: jump over the limiter, and clean up the two words it no longer leaves.
    const std::uint8_t jump[2] = {0xEB, 0x43}, cleanUp = 0x10;
    Write(game::IdleLimiterStart, jump, 2);
    Write(game::IdleCleanUp + 2, &cleanUp, 1);
    Nop(game::IdleLimiterPop, 1);
    // The crosshairs' render states no longer spoil the weapon icons.
    for (std::uint32_t site : game::RenderStateCalls) Nop(site, 3);
    const std::uint8_t mipLinear = 4;
    Write(game::IconFilterByte, &mipLinear, 1);
    // The keyboard read once a frame, not late by one.
    newKeyState = reinterpret_cast<void*>(static_cast<std::uintptr_t>(Read<std::uint32_t>(game::KeyCopyCount + 6)));
    oldKeyState = reinterpret_cast<void*>(static_cast<std::uintptr_t>(Read<std::uint32_t>(game::KeyCopyCount + 11)));
    tempKeyState = reinterpret_cast<void*>(static_cast<std::uintptr_t>(Read<std::uint32_t>(game::KeyCopyNewToOld + 8)));
    keyStateBytes = Read<std::uint32_t>(game::KeyCopyCount + 1) * 4;
    const std::uint32_t clearCallee = RelTarget(game::SiteClearSimButtons);
    if (InGameModule(clearCallee)) {
        InterceptCall(game::SiteClearSimButtons, Routine(KeyboardOffset), &clearSimButtons);
        Nop(game::KeyCopyNewToOld, 2);
        Nop(game::KeyCopyTempToNew, 2);
        spLog.keyboardHooked = true;
    }
    InterceptCall(game::SiteWeaponInfo, Routine(WeaponInfoOffset), &weaponInfo);
}

}  // namespace

extern "C" {

__declspec(dllexport) SilentPatchLog* SimSilentPatchLog() { return &spLog; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        LayDownRoutines();
        PatchAtLoad();
        spLog.delayedRoutine = Routine(DelayedOffset), spLog.keyboardRoutine = Routine(KeyboardOffset);
        spLog.weaponInfoRoutine = Routine(WeaponInfoOffset), spLog.lightsRoutine = Routine(LightsOffset);
        spLog.showRasterRoutine = Routine(ShowRasterOffset);
    }
    return TRUE;
}

}  // extern "C"
