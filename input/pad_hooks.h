#pragma once
// The pad hooks at 0x60D8BF and 0x60DA7E: the game asks them about the player's pad and
// they chain to the routine found there at installation (the game's or GInput's). While the
// wheel is open or the right trigger is the wheel's, the game hears "no" from both.

#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

struct ProgramRoutines;

// What the pad hooks ask of the rest of the program; the program's wiring fills it. Until
// then the wheel counts as closed.
struct PadHookLinks {
    bool (*wheelOpen)();
};

PadHookLinks& CurrentPadHookLinks();
PadHookLinks InertPadHookLinks();

// The byte pad hook A or B hands the game: `callee` is always called on `pad` (the game may
// rely on what it does), and its answer is replaced by 0 while the player's pad input
// belongs to the wheel.
std::uint8_t AnswerPadQuery(HostAddr callee, HostAddr pad);

// Pad hooks A and B: the answer with the callee their site held at installation.
std::uint8_t PadHookA(HostAddr pad);
std::uint8_t PadHookB(HostAddr pad);

// Entry stubs, in pad_hooks_win32.cpp: fills padHookA and padHookB.
void RegisterPadHookStubs(ProgramRoutines& routines);

}  // namespace keldor
