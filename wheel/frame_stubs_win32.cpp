// The routines the game reaches through the three frame call sites of start-up. They only
// move registers and hand over to the wheel's portable steps.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/program_routines.h"
#include "wheel/frame_hooks.h"

extern "C" {

// Jump and call targets read by the stubs through memory, so that no absolute address has to
// be encoded as a relative branch in a relocatable library.
std::uint32_t keldorHostUpdatePads = keldor::HostUpdatePads;  // 0x541DD0

void KeldorControllerBody() { keldor::ControllerStep(); }
void KeldorDrawBody() { keldor::DrawStep(); }
// The routine 0x53E4FF held at start-up: the game's HUD, or a plug-in's that calls it.
std::uint32_t KeldorDrawTarget() { return keldor::Lifecycle().drawHookTarget; }
// Runs the part before the game's frame routine and tells the stub which routine that is.
std::uint32_t KeldorFrameBefore() {
    keldor::FrameHookBefore();
    return keldor::Lifecycle().frameHookTarget;
}
void KeldorFrameAfter() { keldor::FrameHookAfter(); }

void KeldorControllerStub();
void KeldorDrawStub();
void KeldorFrameStub();

}  // extern "C"

// Controller, called at 0x53BEE6 in place of 0x541DD0 (CPad::UpdatePads, static, no
// arguments). The game's routine gets the registers and the stack exactly as the game set
// them up; its EAX and EDX are kept across our step in case the caller looks at them.
//
// Draw hook, called at 0x53E4FF in place of 0x58FAE0 or another plug-in's HUD routine (cdecl,
// no arguments): the routine found there at start-up first, then our drawing over it. ECX and
// EDX reach that routine as the game left them.
//
// Frame hook, called at 0x53E981 in place of 0x53BEE0 or another plug-in's routine (cdecl, no
// arguments): our step before, the routine found there at start-up, our step after. ECX and
// EDX reach that routine as the game left them; its EAX and EDX go back to the game.
//
// The game calls with a 4-byte aligned stack; the bodies are built for that
// (-mincoming-stack-boundary=2). Only EAX, ECX, EDX and the flags are touched here, as the
// cdecl and thiscall conventions allow.
asm(R"(
    .text
    .globl _KeldorControllerStub
_KeldorControllerStub:
    call *_keldorHostUpdatePads
    pushl %eax
    pushl %edx
    call _KeldorControllerBody
    popl %edx
    popl %eax
    ret

    .globl _KeldorDrawStub
_KeldorDrawStub:
    pushl %ecx
    pushl %edx
    call _KeldorDrawTarget
    popl %edx
    popl %ecx
    call *%eax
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
)");

namespace keldor {

void RegisterFrameStubs(ProgramRoutines& routines) {
    routines.frameHook = RoutineAddress(&KeldorFrameStub);
    routines.drawHook = RoutineAddress(&KeldorDrawStub);
    routines.controller = RoutineAddress(&KeldorControllerStub);
}

}  // namespace keldor
