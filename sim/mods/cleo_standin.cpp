// Stand-in for CLEO.asi, the script plug-in of another party: it redirects the game's call
// of the frame step at 0x53E981 to its own routine at base + 0xE430, which calls the
// game's frame step and then runs its own per-frame work.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"
#include "game/x86/emitter.h"
#include "game/x86/handler_call.h"

namespace {

using namespace sim;

CleoLog cleoLog;
HMODULE self;

// Placed at RVA 0x1000 by the linker (see sim/CMakeLists.txt): spans RVA 0x1000..0xF000.
__attribute__((section(".cleocode"), used)) unsigned char codeArea[0xE000];

constexpr std::uint32_t FrameOffset = 0xE430;

std::uint32_t FrameRoutine() {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self)) + FrameOffset;
}

void OnEnter(SavedRegs& regs) {
    ++cleoLog.calls;
    // The routine begins with the handler call, so [esp] is the caller's return address.
    cleoLog.lastReturnAddress = regs.ReturnAddress();
}

void OnFrameStepReturned(SavedRegs&) { ++cleoLog.frameStepReturns; }

void LayDownRoutine() {
    DWORD previous;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &previous);
    X86Code c(FrameRoutine());
    CallHandler(c, OnEnter);
    c.Call(game::HostGameProcess);
    CallHandler(c, OnFrameStepReturned);
    c.Ret();
    WriteCode(c);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &previous);
}

}  // namespace

extern "C" {

__declspec(dllexport) bool SimCleoRedirectFrameSite() {
    const std::uint32_t site = game::SiteFrameHook;
    if (*reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(site)) != 0xE8 ||
        RelTarget(site) != game::HostGameProcess)
        return false;
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(site + 1));
    DWORD previous, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &previous);
    const std::uint32_t rel = FrameRoutine() - (site + 5);
    std::memcpy(at, &rel, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, previous, &scratch);
    return true;
}

__declspec(dllexport) CleoLog* SimCleoLog() { return &cleoLog; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = module;
        LayDownRoutine();
    }
    return TRUE;
}

}  // extern "C"
