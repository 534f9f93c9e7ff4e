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

// Another module took 0x53E981 from us and does not call our frame hook, yet the game's
// frame step still reaches our controller: nothing would give the input back after the step
// or end slow motion. True only while our redirect was made and is gone.
bool FrameHookCutOut();
// The wheel closes, slow motion ends, anything kept from the game goes back and every routine
// of ours passes straight through from now on, as after an unload: the player plays on
// without the plug-in.
void StandDown();

struct ProgramRoutines;
// Entry stubs, in frame_stubs_win32.cpp: fills frameHook, drawHook and controller.
void RegisterFrameStubs(ProgramRoutines& routines);

}  // namespace keldor
