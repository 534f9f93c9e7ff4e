#pragma once
// The pad hooks at 0x60D8BF and 0x60DA7E: the game asks them about the player's pad and
// they chain to the routine found there at installation (the game's or GInput's).

namespace keldor {

struct ProgramRoutines;

// Entry stubs, in pad_hooks_win32.cpp: fills padHookA and padHookB.
void RegisterPadHookStubs(ProgramRoutines& routines);

}  // namespace keldor
