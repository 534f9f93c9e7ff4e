#include "wheel/frame_hooks.h"

#include "host/lifecycle.h"
#include "wheel/slow_motion.h"
#include "wheel/wheel_links.h"

namespace keldor {

// Before the game's frame step: slow motion must not outlive the situation that allowed it.
void FrameHookBefore() {
    if (!PassingThrough()) EndSlowMotionIfUnsafe();
}

// The frame step has ended: the input the controller kept from it goes back.
void FrameHookAfter() {
    if (!PassingThrough()) CurrentWheelLinks().restoreInput();
}

}  // namespace keldor
