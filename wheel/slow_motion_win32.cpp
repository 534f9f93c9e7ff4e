// The routine the game reaches at the five calls of its query 0x561AD0. It only moves
// registers; the decision is SlowMotionHolds in slow_motion.cpp.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/program_routines.h"
#include "wheel/slow_motion.h"

extern "C" {

// Jump target read by the stub through memory, so that no absolute address has to be
// encoded as a relative branch in a relocatable library.
std::uint32_t keldorHostSlowMotionQuery = keldor::HostTimerGetIsSlowMotionActive;  // 0x561AD0

bool KeldorSlowMotionHolds() { return keldor::SlowMotionHolds(); }

void KeldorSlowMotionWrapper();

}  // extern "C"

// Called at 0x4EA03B, 0x4EF446, 0x4F06F0, 0x4F094B and 0x4F09F2 in place of 0x561AD0:
//     <arguments pushed, object maybe in ECX>; call wrapper; test al, al
// While our slow motion holds it answers 0 in AL at once; the caller removes its own
// arguments, as it does after the game's routine. Otherwise it jumps on to 0x561AD0 with
// the caller's return address, arguments, EAX, ECX and EDX exactly as they arrived.
asm(R"(
    .text
    .globl _KeldorSlowMotionWrapper
_KeldorSlowMotionWrapper:
    pushl %eax
    pushl %ecx
    pushl %edx
    call _KeldorSlowMotionHolds
    popl %edx
    popl %ecx
    testb %al, %al
    popl %eax
    jz 1f
    xorl %eax, %eax
    ret
1:
    jmp *_keldorHostSlowMotionQuery
)");

namespace keldor {

void RegisterSlowMotionStubs(ProgramRoutines& routines) {
    routines.slowMotionWrapper = RoutineAddress(&KeldorSlowMotionWrapper);
}

}  // namespace keldor
