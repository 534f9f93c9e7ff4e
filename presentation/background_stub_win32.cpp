// The routine the game reaches through its call of the 2D step at 0x53EB12, in place of
// 0x53E230 (Render2dStuff, cdecl, no arguments, no result the game uses): our background
// pass first, after the 3D scene and before all 2D drawing, then a tail jump to the game's
// routine, which returns straight to the game.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/program_routines.h"
#include "presentation/background_effect.h"

extern "C" {

// Read through memory, so that no absolute address is encoded as a relative branch in a
// relocatable library.
std::uint32_t keldorHostRender2dStuff = keldor::HostRender2dStuff;  // 0x53E230

void KeldorBackgroundBody() { keldor::BackgroundHookStep(); }

void KeldorBackgroundStub();

}  // extern "C"

// ECX and EDX reach the game's routine as the game left them. The game calls with a 4-byte
// aligned stack; the body is built for that (-mincoming-stack-boundary=2).
asm(R"(
    .text
    .globl _KeldorBackgroundStub
_KeldorBackgroundStub:
    pushl %ecx
    pushl %edx
    call _KeldorBackgroundBody
    popl %edx
    popl %ecx
    jmp *_keldorHostRender2dStuff
)");

namespace keldor {

void RegisterBackgroundStub(ProgramRoutines& routines) {
    routines.backgroundHook = RoutineAddress(&KeldorBackgroundStub);
}

}  // namespace keldor
