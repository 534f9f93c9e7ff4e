#include "wheel/frame_hooks.h"

namespace keldor {

// The frame hook around the game's frame step belongs to slow motion and the input
// restore, which are not in yet: the game runs exactly as before.
void FrameHookBefore() {}
void FrameHookAfter() {}

}  // namespace keldor
