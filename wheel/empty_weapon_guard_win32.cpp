// The three routines the game reaches through the guard's code changes. They only move
// registers; every decision is made by the portable functions of empty_weapon_guard.cpp.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/program_routines.h"
#include "wheel/empty_weapon_guard.h"

using keldor::HostAddr;

extern "C" {

// Jump targets read by the stubs through memory, so that no absolute address has to be
// encoded as a relative branch in a relocatable library.
std::uint32_t keldorGuardSwitchCheck = keldor::HostCameraUsing1stPersonWeaponMode;  // 0x50BFF0
std::uint32_t keldorGuardJumpTaken = keldor::GuardJumpTaken;           // 0x60DBBC
std::uint32_t keldorGuardJumpNotTaken = keldor::GuardJumpNotTaken;     // 0x60DA25
std::uint32_t keldorGuardStubCContinue = 0;

bool KeldorGuardStubBDecision(std::uint32_t esi) { return keldor::GuardStubBYieldsZero(esi); }
bool KeldorGuardStubCDecision(std::uint32_t esi) { return keldor::GuardStubCTakesJump(esi); }

// Hook A, called at 0x68628E as
//     push <player>; mov ecx, <object>; call hook; test eax, eax
// thiscall with one stack argument, which we remove as the game's routine does.
__attribute__((thiscall)) std::uint32_t KeldorGuardHookA(std::uint32_t self, std::uint32_t player) {
    return keldor::GuardHookA(self, player);
}

void KeldorGuardStubB();
void KeldorGuardStubC();

}  // extern "C"

// Stub B, called at 0x60F259 in place of the switch check 0x50BFF0:
//     mov ecx, <object>; call stub; test al, al; jz +0x13      (ESI holds the player)
// Keeps ECX for the game's routine, asks the decision with ESI, then either answers 0 in
// AL or jumps on to 0x50BFF0 with the caller's return address still on the stack.
//
// Stub C, reached by the jump written over "jg 0x60DBBC" at 0x60DA1F:
//     test eax, eax; jmp stub; nop                              (ESI holds the player)
// When the game's jg would be taken it goes there directly. Otherwise it saves all
// registers and flags, asks the decision, puts them back exactly and continues at
// 0x60DBBC (guard holds) or 0x60DA25 (the instruction after the replaced jg).
asm(R"(
    .text
    .globl _KeldorGuardStubB
_KeldorGuardStubB:
    pushl %ecx
    pushl %esi
    call _KeldorGuardStubBDecision
    addl $4, %esp
    popl %ecx
    testb %al, %al
    jz 1f
    xorl %eax, %eax
    ret
1:
    jmp *_keldorGuardSwitchCheck

    .globl _KeldorGuardStubC
_KeldorGuardStubC:
    jng 2f
    jmp *_keldorGuardJumpTaken
2:
    pushfl
    pushal
    pushl %esi
    call _KeldorGuardStubCDecision
    addl $4, %esp
    movl _keldorGuardJumpNotTaken, %ecx
    testb %al, %al
    jz 3f
    movl _keldorGuardJumpTaken, %ecx
3:
    movl %ecx, _keldorGuardStubCContinue
    popal
    popfl
    jmp *_keldorGuardStubCContinue
)");

namespace keldor {

void RegisterGuardStubs(ProgramRoutines& routines) {
    routines.guardHookA = RoutineAddress(&KeldorGuardHookA);
    routines.guardStubB = RoutineAddress(&KeldorGuardStubB);
    routines.guardStubC = RoutineAddress(&KeldorGuardStubC);
}

}  // namespace keldor
