#pragma once
// The controller's right-trigger step: whether the trigger may drive the wheel this frame,
// asked of the game's player, pad and camera and of GInput's control set, then one frame of
// the trigger gesture and whether the trigger belongs to the wheel.

#include <cstdint>

#include "host/host_memory.h"
#include "input/input_frame.h"
#include "wheel/wheel_links.h"
#include "wheel/wheel_state.h"

namespace keldor {

// The player aims a sniper rifle or rocket launcher, or is in the game's sniper or rocket
// mode with the plain camera.
bool IsAiming(const AimContext& context);

// The trigger may open the wheel for this player: GInput's control set is the one with the
// trigger free, the player and pad are usable, and the player either has bare hands in the
// plain camera or is aiming.
bool TriggerContextOk(HostAddr player, HostAddr pad, bool controlsSetIsOne);

// One frame of the trigger: the link the controller calls after sampling.
TriggerOutcome UpdateTrigger(const InputFrame& frame, HostAddr player, HostAddr pad,
                             std::uint64_t now);

// The controller's cancels and conflicting openings: a held trigger waits for its release.
void SettleTriggerGesture();

}  // namespace keldor
