#include "wheel/frame_hooks.h"

#include "wheel/slow_motion.h"

namespace keldor {

// Before the game's frame step: slow motion must not outlive the situation that allowed it.
void FrameHookBefore() { EndSlowMotionIfUnsafe(); }

// The input restore after the frame step is not in yet.
void FrameHookAfter() {}

}  // namespace keldor
