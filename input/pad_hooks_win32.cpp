// Pad hooks A and B, called at 0x60D8BF and 0x60DA7E as
//     mov ecx, <pad>; call hook; test al, al
// thiscall on the pad without stack arguments; they chain to the callee found there at
// installation (the game's 0x540640 / 0x540610, or GInput's routine) and return its byte.

#include <cstdint>

#include "host/patching.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "input/pad_hooks.h"

extern "C" {

__attribute__((thiscall)) std::uint8_t KeldorPadHookA(std::uint32_t pad) {
    return keldor::Routines().CallThiscallByte(keldor::CallSites().expectedA, pad);
}
__attribute__((thiscall)) std::uint8_t KeldorPadHookB(std::uint32_t pad) {
    return keldor::Routines().CallThiscallByte(keldor::CallSites().expectedB, pad);
}

}  // extern "C"

namespace keldor {

void RegisterPadHookStubs(ProgramRoutines& routines) {
    routines.padHookA = RoutineAddress(&KeldorPadHookA);
    routines.padHookB = RoutineAddress(&KeldorPadHookB);
}

}  // namespace keldor
