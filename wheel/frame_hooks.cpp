#include "wheel/frame_hooks.h"

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "wheel/wheel_state.h"
#include "wheel/slow_motion.h"
#include "wheel/wheel_links.h"

namespace keldor {

// Before the game's frame step: slow motion must not outlive the situation that allowed it.
void FrameHookBefore() {
    CurrentControllerFlags().insideFrameHook = true;
    if (!PassingThrough()) EndSlowMotionIfUnsafe();
}

// The frame step has ended: the input the controller kept from it goes back.
void FrameHookAfter() {
    CurrentControllerFlags().insideFrameHook = false;
    if (!PassingThrough()) CurrentWheelLinks().restoreInput();
}

bool FrameHookCutOut() {
    if (CurrentControllerFlags().insideFrameHook || FrameSites().installedCount == 0) return false;
    // Called from elsewhere while 0x53E981 still leads to us, the frame step proves nothing.
    return !CallsTo(SiteFrameHook, OurRoutines().frameHook);
}

void StandDown() {
    ControllerFlags& flags = CurrentControllerFlags();
    ForceCloseWheel();
    CurrentWheelLinks().restoreInput();
    flags.escapeLatch = false;
    flags.cancelButtonLatch = false;
    flags.reopenBlock = false;
    HostLifecycle& state = Lifecycle();
    state.stoodDown = true;
    state.passingThrough = true;
}

}  // namespace keldor
