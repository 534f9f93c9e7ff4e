// Pad hooks A and B, called at 0x60D8BF and 0x60DA7E as
//     mov ecx, <pad>; call hook; test al, al
// thiscall on the pad without stack arguments. They hand the pad to the portable hooks, which
// call the routine found there at installation (the game's 0x540640 / 0x540610, or GInput's)
// and decide what the game hears.

#include <cstdint>

#include "host/program_routines.h"
#include "input/pad_hooks.h"

extern "C" {

__attribute__((thiscall)) std::uint8_t KeldorPadHookA(std::uint32_t pad) {
    return keldor::PadHookA(pad);
}
__attribute__((thiscall)) std::uint8_t KeldorPadHookB(std::uint32_t pad) {
    return keldor::PadHookB(pad);
}

}  // extern "C"

namespace keldor {

void RegisterPadHookStubs(ProgramRoutines& routines) {
    routines.padHookA = RoutineAddress(&KeldorPadHookA);
    routines.padHookB = RoutineAddress(&KeldorPadHookB);
}

}  // namespace keldor
