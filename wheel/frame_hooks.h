#pragma once
// The wheel's side of the three frame call sites. The entry stubs (wheel/frame_stubs_win32.cpp)
// call the game routine each site called before and hand over to these.

namespace keldor {

// Controller at 0x53BEE6: runs after the stub has let the game read its input devices.
void ControllerStep();
// Draw hook at 0x53E4FF: runs after the stub has called the game's HUD routine.
void DrawStep();
// Frame hook at 0x53E981: before and after the stub calls the game's frame routine.
void FrameHookBefore();
void FrameHookAfter();

struct ProgramRoutines;
// Entry stubs, in frame_stubs_win32.cpp: fills frameHook, drawHook and controller.
void RegisterFrameStubs(ProgramRoutines& routines);

}  // namespace keldor
