#pragma once
// The three ways the wheel acts on the player's weapons: equip the highlighted weapon on
// release, close without a change on cancel, and put the weapon away on a trigger tap.

#include "host/host_memory.h"
#include "input/input_frame.h"
#include "wheel/wheel_links.h"

namespace keldor {

// The hold ended: equip the highlighted weapon if it may be held, then close with the fade.
void ReleaseAction(HostAddr player, HostAddr pad);

// Esc, or B on a gamepad-opened wheel: close with the fade and keep the cancelling key or
// button away from the game until it is let go.
void CancelAction(HostAddr pad, const InputFrame& input);

// A short trigger pull while the wheel is closed: switch to fists (slot 0).
void TapUnarm(HostAddr player, const InputFrame& input, const TriggerOutcome& trigger);

}  // namespace keldor
