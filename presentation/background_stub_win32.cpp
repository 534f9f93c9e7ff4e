// The routine the game reaches through its scene-render call at 0x53EB12, in place of
// 0x53E230 (cdecl, no arguments, no result the game uses): our background pass first, then
// a tail jump to the game's routine, which returns straight to the game.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/program_routines.h"
#include "presentation/background_effect.h"

extern "C" {

// Read through memory, so that no absolute address is encoded as a relative branch in a
// relocatable library.
std::uint32_t keldorHostRenderScene = keldor::HostRenderScene;  // 0x53E230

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
    jmp *_keldorHostRenderScene
)");

namespace keldor {

void RegisterBackgroundStub(ProgramRoutines& routines) {
    routines.backgroundHook = RoutineAddress(&KeldorBackgroundStub);
}

}  // namespace keldor
