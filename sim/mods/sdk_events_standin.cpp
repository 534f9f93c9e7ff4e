// Stand-in for a plug-in built on the common plug-in framework that subscribes to its HUD
// event and its per-frame event at load: each event takes its call (0x53E4FF, 0x53E981),
// keeps the callee the site held and calls it from its own routine, between the event's
// "before" and "after" work. It never looks at whose routine that callee is.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"
#include "game/x86/emitter.h"
#include "game/x86/handler_call.h"

namespace {

using namespace sim;

SdkEventsLog eventsLog;
// What each site called before, read by the routines through these words.
std::uint32_t previousHud;
std::uint32_t previousFrame;

constexpr std::uint32_t HudOffset = 0x1460;
constexpr std::uint32_t FrameOffset = 0x1820;

// Placed at RVA 0x1000 by the linker: spans RVA 0x1000..0x3000.
__attribute__((section(".sdkcode"), used)) unsigned char codeArea[0x2000];

std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

void OnHud(SavedRegs& regs) {
    ++eventsLog.hudCalls;
    eventsLog.hudReturnAddress = regs.ReturnAddress();
}
void OnHudReturned(SavedRegs&) { ++eventsLog.hudReturns; }
void OnFrame(SavedRegs& regs) {
    ++eventsLog.frameCalls;
    eventsLog.frameReturnAddress = regs.ReturnAddress();
}
void OnFrameReturned(SavedRegs&) { ++eventsLog.frameReturns; }

void LayDownRoutine(std::uint32_t at, HandlerFn before, const std::uint32_t* previous, HandlerFn after) {
    X86Code c(at);
    CallHandler(c, before);
    c.Raw({0xFF, 0x15}).Dword(Word(previous));  // call dword [previous]
    CallHandler(c, after);
    c.Ret();
    WriteCode(c);
}

// Keeps what the E8 at `site` calls and makes it call `routine`.
void TakeCall(std::uint32_t site, std::uint32_t routine, std::uint32_t* previous) {
    *previous = RelTarget(site);
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(site + 1));
    DWORD protection, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &protection);
    const std::uint32_t rel = routine - (site + 5);
    std::memcpy(at, &rel, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, protection, &scratch);
}

void Subscribe(HMODULE self) {
    const std::uint32_t base = Word(self);
    eventsLog.hudRoutine = base + HudOffset;
    eventsLog.frameRoutine = base + FrameOffset;
    DWORD previous;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &previous);
    LayDownRoutine(eventsLog.hudRoutine, OnHud, &previousHud, OnHudReturned);
    LayDownRoutine(eventsLog.frameRoutine, OnFrame, &previousFrame, OnFrameReturned);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &previous);
    TakeCall(game::SiteDrawHook, eventsLog.hudRoutine, &previousHud);
    TakeCall(game::SiteFrameHook, eventsLog.frameRoutine, &previousFrame);
    eventsLog.hudPrevious = previousHud;
    eventsLog.framePrevious = previousFrame;
}

}  // namespace

extern "C" {

__declspec(dllexport) SdkEventsLog* SimSdkEventsLog() { return &eventsLog; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Subscribe(module);
    return TRUE;
}

}  // extern "C"
