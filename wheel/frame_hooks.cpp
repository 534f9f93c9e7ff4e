#include "wheel/frame_hooks.h"

namespace keldor {

// Placeholders until the controller lands: the game runs exactly as before.
void ControllerStep() {}
void DrawStep() {}
void FrameHookBefore() {}
void FrameHookAfter() {}

}  // namespace keldor
