// The entry stubs the game reaches through the HUD's redirected calls. The game calls
// HostPrintString (0x71A700) as cdecl (float x, float y, const char* text) with the caller
// removing the arguments, and the star routine (0x58D9A0) as cdecl without arguments; the
// stubs have exactly those signatures and hand over to the portable hooks.

#include <cstdint>

#include "host/program_routines.h"
#include "hud/hud_stubs.h"
#include "hud/integrated_hud.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"

namespace {

keldor::HostAddr Address(const char* text) {
    return static_cast<keldor::HostAddr>(reinterpret_cast<std::uintptr_t>(text));
}

}  // namespace

extern "C" {

// At 0x58EC21: push text; push y; push x; call; add esp,12.
__attribute__((cdecl)) void KeldorClockHook(float x, float y, const char* text) {
    keldor::ClockHook(x, y, Address(text));
}

// At 0x58F607, the same shape as the clock's call.
__attribute__((cdecl)) void KeldorMoneyHook(float x, float y, const char* text) {
    keldor::MoneyHook(x, y, Address(text));
}

// At 0x58FBDB: a plain call of the star routine, which takes no arguments.
__attribute__((cdecl)) void KeldorWantedStarsHook() { keldor::WantedStarsHook(); }

__attribute__((cdecl)) void KeldorStarCapture(float x, float y, const char* text,
                                              std::uint32_t index) {
    keldor::StarCaptureHook(x, y, Address(text), index);
}

void KeldorStarCaptureHook();

}  // extern "C"

// At 0x58DFD3, inside the star routine, which keeps the star's index in EDI: push text;
// push y; push x; call; add esp,12. EDI is read before anything can change it and passed as
// a fourth argument; the three others are copied below it (each push moves ESP by 4, so
// every copy is found at ESP + 16). The caller removes its own three arguments as before.
asm(R"(
    .text
    .globl _KeldorStarCaptureHook
_KeldorStarCaptureHook:
    pushl %edi
    pushl 16(%esp)
    pushl 16(%esp)
    pushl 16(%esp)
    call _KeldorStarCapture
    addl $16, %esp
    ret
)");

namespace keldor {

void RegisterHudStubs(ProgramRoutines& routines) {
    routines.clockHook = RoutineAddress(&KeldorClockHook);
    routines.moneyHook = RoutineAddress(&KeldorMoneyHook);
    routines.wantedStarsHook = RoutineAddress(&KeldorWantedStarsHook);
    routines.starCaptureHook = RoutineAddress(&KeldorStarCaptureHook);
    // The blink tests read this byte of the program-wide record.
    routines.nativeBlinkByte =
        static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(&Hud().NativeBlinkByte));
}

}  // namespace keldor
