// Stand-in for a CLEO 4 build: as CLEO.asi loads, it writes its call at 0x53E981 to a routine
// of its own without looking at what the site called before. The routine does CLEO's work and
// jumps on to the game's frame step, so whatever held the site before is never called again.
// Each CLEO 4 release is its own build, with the routine wherever its compiler put it:
// CLEO4_ROUTINE_OFFSET stands for that place.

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

// Placed at RVA 0x1000 by the linker: spans RVA 0x1000..0xF000.
__attribute__((section(".cleocode"), used)) unsigned char codeArea[0xE000];

void OnEnter(SavedRegs& regs) {
    ++cleoLog.calls;
    cleoLog.lastReturnAddress = regs.ReturnAddress();
}

void LayDownRoutine(HMODULE self) {
    routine = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self)) + CLEO4_ROUTINE_OFFSET;
    DWORD previous;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &previous);
    X86Code c(routine);
    CallHandler(c, OnEnter);
    c.Jmp(game::HostGameProcess);
    WriteCode(c);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &previous);
}

// Opcode and displacement, whatever the site held.
void TakeFrameSite() {
    const std::uint32_t site = game::SiteFrameHook;
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(site));
    DWORD previous, scratch;
    VirtualProtect(at, 5, PAGE_EXECUTE_READWRITE, &previous);
    std::uint8_t call[5] = {0xE8};
    const std::uint32_t rel = routine - (site + 5);
    std::memcpy(call + 1, &rel, 4);
    std::memcpy(at, call, 5);
    FlushInstructionCache(GetCurrentProcess(), at, 5);
    VirtualProtect(at, 5, previous, &scratch);
}

}  // namespace

extern "C" {

__declspec(dllexport) CleoLog* SimCleoLog() { return &cleoLog; }
__declspec(dllexport) std::uint32_t SimCleoRoutine() { return routine; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        LayDownRoutine(module);
        TakeFrameSite();
    }
    return TRUE;
}

}  // extern "C"
