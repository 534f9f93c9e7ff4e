// The routines the game reaches through the redirected call sites of start-up and of the
// call-site table. They only move registers and hand over to portable code.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/ports.h"
#include "host/system_ports.h"
#include "hud/weapon_hud_gate.h"
#include "wheel/frame_hooks.h"

extern "C" {

// Jump and call targets read by the stubs through memory, so that no absolute address has to
// be encoded as a relative branch in a relocatable library.
std::uint32_t keldorHostReadInput = keldor::HostReadInput;  // 0x541DD0
std::uint32_t keldorHostDrawHud = keldor::HostDrawHud;      // 0x58FAE0
std::uint32_t keldorWeaponIconDraw = keldor::HostWeaponIconDraw;  // 0x58D7D0
std::uint32_t keldorWeaponAmmoDraw = keldor::HostWeaponAmmoDraw;  // 0x5893B0

void KeldorControllerBody() { keldor::ControllerStep(); }
void KeldorDrawBody() { keldor::DrawStep(); }
// Runs the part before the game's frame routine and tells the stub which routine that is.
std::uint32_t KeldorFrameBefore() {
    keldor::FrameHookBefore();
    return keldor::Lifecycle().frameHookTarget;
}
void KeldorFrameAfter() { keldor::FrameHookAfter(); }
bool KeldorWeaponHudGatePasses() { return keldor::WeaponHudGatePasses(); }

// Pad hooks A and B, called at 0x60D8BF and 0x60DA7E as
//     mov ecx, <pad>; call hook; test al, al
// thiscall on the pad without stack arguments; they chain to the callee found there at
// installation (the game's 0x540640 / 0x540610, or GInput's routine) and return its byte.
__attribute__((thiscall)) std::uint8_t KeldorPadHookA(std::uint32_t pad) {
    return keldor::Routines().CallThiscallByte(keldor::CallSites().expectedA, pad);
}
__attribute__((thiscall)) std::uint8_t KeldorPadHookB(std::uint32_t pad) {
    return keldor::Routines().CallThiscallByte(keldor::CallSites().expectedB, pad);
}

void KeldorControllerStub();
void KeldorDrawStub();
void KeldorFrameStub();
void KeldorWeaponHudGateA();
void KeldorWeaponHudGateB();

}  // extern "C"

// Controller, called at 0x53BEE6 in place of 0x541DD0:
//     mov ecx, <input object>; call stub
// The game's routine gets ECX and the stack exactly as the game set them up; its EAX and
// EDX are kept across our step in case the caller looks at them.
//
// Draw hook, called at 0x53E4FF in place of 0x58FAE0 (cdecl, no arguments): the game's HUD
// first, then our drawing over it.
//
// Frame hook, called at 0x53E981 in place of 0x53BEE0 or CLEO's routine (cdecl, no
// arguments): our step before, the routine found there at start-up, our step after. ECX and
// EDX reach that routine as the game left them; its EAX and EDX go back to the game.
//
// Weapon-display gates, called at 0x58F944 / 0x58F9B1 (0x58D7D0) and 0x58FA25 / 0x58FABE
// (0x5893B0), cdecl (int, int, int, float), the caller removes the arguments: a hidden
// display returns at once; otherwise a tail jump leaves arguments and return address exactly
// as the game pushed them.
//
// The game calls with a 4-byte aligned stack; the bodies are built for that
// (-mincoming-stack-boundary=2). Only EAX, ECX, EDX and the flags are touched here, as the
// cdecl and thiscall conventions allow.
asm(R"(
    .text
    .globl _KeldorControllerStub
_KeldorControllerStub:
    call *_keldorHostReadInput
    pushl %eax
    pushl %edx
    call _KeldorControllerBody
    popl %edx
    popl %eax
    ret

    .globl _KeldorDrawStub
_KeldorDrawStub:
    call *_keldorHostDrawHud
    pushl %eax
    pushl %edx
    call _KeldorDrawBody
    popl %edx
    popl %eax
    ret

    .globl _KeldorFrameStub
_KeldorFrameStub:
    pushl %ecx
    pushl %edx
    call _KeldorFrameBefore
    popl %edx
    popl %ecx
    call *%eax
    pushl %eax
    pushl %edx
    call _KeldorFrameAfter
    popl %edx
    popl %eax
    ret

    .globl _KeldorWeaponHudGateA
_KeldorWeaponHudGateA:
    call _KeldorWeaponHudGatePasses
    testb %al, %al
    jz 1f
    jmp *_keldorWeaponIconDraw
1:  ret

    .globl _KeldorWeaponHudGateB
_KeldorWeaponHudGateB:
    call _KeldorWeaponHudGatePasses
    testb %al, %al
    jz 2f
    jmp *_keldorWeaponAmmoDraw
2:  ret
)");

namespace keldor {

namespace {
HostAddr AddressOf(void (*routine)()) {
    return static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(routine));
}
template <class Function>
HostAddr AddressOf(Function* routine) {
    return static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(routine));
}
}  // namespace

void FillFrameStubRoutines(ProgramRoutines& routines) {
    routines.frameHook = AddressOf(&KeldorFrameStub);
    routines.drawHook = AddressOf(&KeldorDrawStub);
    routines.controller = AddressOf(&KeldorControllerStub);
    routines.padHookA = AddressOf(&KeldorPadHookA);
    routines.padHookB = AddressOf(&KeldorPadHookB);
    routines.weaponHudGateA = AddressOf(&KeldorWeaponHudGateA);
    routines.weaponHudGateB = AddressOf(&KeldorWeaponHudGateB);
}

}  // namespace keldor
