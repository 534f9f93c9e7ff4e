#pragma once
// The HUD's entry stubs, in hud_hooks_win32.cpp.

namespace keldor {

struct ProgramRoutines;
// Fills clockHook, moneyHook, wantedStarsHook, starCaptureHook and nativeBlinkByte.
void RegisterHudStubs(ProgramRoutines& routines);

}  // namespace keldor
