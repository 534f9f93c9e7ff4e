#include "wheel/frame_hooks.h"

#include "wheel/wheel_links.h"

namespace keldor {

// The part before the game's frame step belongs to slow motion, which is not in yet.
void FrameHookBefore() {}

// The frame step has ended: the input the controller kept from it goes back.
void FrameHookAfter() { CurrentWheelLinks().restoreInput(); }

}  // namespace keldor
