// Stand-in for the SA widescreen fix (GTASA.WidescreenFix.asi) as its source behaves near our
// sites: nothing at load; its HUD work waits for the game's initialisation event, which comes
// after our start-up. Then, for each of the HUD's width-scale reads it knows (a float operand
// whose pointer sits 2 bytes into the instruction), it reads the game's float through the
// pointer and writes a pointer to a float of its own: that value scaled from a 4:3 screen to
// the screen's aspect. Its pointers stay for the rest of the game. With its text outline on
// (ReplaceTextShadowWithOutline, the default) it also takes the clock's and the money's print
// calls (0x58EC21, 0x58F607; the real fix finds them by a byte pattern), keeping what each
// called and calling it from its own routine, whoever's routine that is.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"
#include "game/x86/emitter.h"
#include "game/x86/handler_call.h"

namespace {

using namespace sim;

WidescreenLog wideLog;
std::uint32_t previousPrint[2];  // the routines call through these words

// Placed at RVA 0x1000 by the linker.
__attribute__((section(".wscode"), used)) unsigned char codeArea[0x1000];

void OnClockPrint(SavedRegs&) { ++wideLog.printCalls[0]; }
void OnMoneyPrint(SavedRegs&) { ++wideLog.printCalls[1]; }

// Its print routine: its outline work, then a tail jump to what the site called, with the
// caller's arguments where they were.
std::uint32_t LayDownPrint(std::uint32_t index, HandlerFn handler) {
    const std::uint32_t at = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(codeArea)) + 0x100 * index;
    X86Code c(at);
    CallHandler(c, handler);
    c.Raw({0xFF, 0x25}).Dword(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&previousPrint[index])));
    WriteCode(c);
    return at;
}

void TakePrintCall(std::uint32_t index, std::uint32_t site, std::uint32_t routine) {
    previousPrint[index] = RelTarget(site);
    wideLog.printPrevious[index] = previousPrint[index];
    wideLog.printRoutines[index] = routine;
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(site + 1));
    const std::uint32_t rel = routine - (site + 5);
    DWORD protection, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(at, &rel, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, protection, &scratch);
}

void TakePrintCalls() {
    DWORD protection;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &protection);
    const std::uint32_t clock = LayDownPrint(0, OnClockPrint), money = LayDownPrint(1, OnMoneyPrint);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &protection);
    TakePrintCall(0, game::SiteClock, clock);
    TakePrintCall(1, game::SiteMoney, money);
}

void WritePointer(std::uint32_t address, const void* target) {
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    const std::uint32_t value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
    DWORD protection, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(at, &value, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, protection, &scratch);
}

}  // namespace

extern "C" {

__declspec(dllexport) bool SimWidescreenGameInit(std::uint32_t width, std::uint32_t height, bool outline) {
    if (width == 0 || height == 0) return false;
    const float aspect = float(width) / float(height);
    for (std::uint32_t i = 0; i < 11; ++i) {
        const std::uint32_t operand = game::HudScaleReads[i] + 2;
        std::uint32_t pointer;
        std::memcpy(&pointer, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(operand)), 4);
        if (pointer == 0) return false;
        float value;
        std::memcpy(&value, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pointer)), 4);
        wideLog.gameValues[i] = value;
        wideLog.scales[i] = value * (4.0f / 3.0f) / aspect;
        WritePointer(operand, &wideLog.scales[i]);
    }
    if (outline) TakePrintCalls();
    ++wideLog.initCalls;
    return true;
}

__declspec(dllexport) WidescreenLog* SimWidescreenLog() { return &wideLog; }

}  // extern "C"
