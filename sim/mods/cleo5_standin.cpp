// Stand-in for CLEO 5: nothing at load. At the first script start (the first New Game or
// Load, long after every plug-in has loaded) it takes 0x53E981, keeps the callee the site
// held and calls it every frame between its own work before and after. Later script starts
// change nothing.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"
#include "game/x86/emitter.h"
#include "game/x86/handler_call.h"

namespace {

using namespace sim;

CleoLog cleoLog;
std::uint32_t routine;
std::uint32_t previousCallee;  // the routine calls through this word
bool started;

constexpr std::uint32_t RoutineOffset = 0x2B70;

// Placed at RVA 0x1000 by the linker: spans RVA 0x1000..0x5000.
__attribute__((section(".cleocode"), used)) unsigned char codeArea[0x4000];

void OnEnter(SavedRegs& regs) {
    ++cleoLog.calls;
    cleoLog.lastReturnAddress = regs.ReturnAddress();
}

void OnPreviousReturned(SavedRegs&) { ++cleoLog.frameStepReturns; }

void LayDownRoutine(HMODULE self) {
    routine = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self)) + RoutineOffset;
    DWORD previous;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &previous);
    X86Code c(routine);
    CallHandler(c, OnEnter);
    // call dword [previousCallee]
    c.Raw({0xFF, 0x15}).Dword(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&previousCallee)));
    CallHandler(c, OnPreviousReturned);
    c.Ret();
    WriteCode(c);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &previous);
}

}  // namespace

extern "C" {

__declspec(dllexport) CleoLog* SimCleoLog() { return &cleoLog; }
__declspec(dllexport) std::uint32_t SimCleoRoutine() { return routine; }
__declspec(dllexport) std::uint32_t SimCleo5Previous() { return previousCallee; }

// The game starts its scripts: CLEO 5 takes the frame call the first time only.
__declspec(dllexport) bool SimCleo5ScriptStart() {
    if (started) return true;
    const std::uint32_t site = game::SiteFrameHook;
    if (*reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(site)) != 0xE8) return false;
    previousCallee = RelTarget(site);
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(site + 1));
    DWORD previous, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &previous);
    const std::uint32_t rel = routine - (site + 5);
    std::memcpy(at, &rel, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, previous, &scratch);
    started = true;
    return true;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) LayDownRoutine(module);
    return TRUE;
}

}  // extern "C"
