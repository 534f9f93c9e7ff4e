#pragma once
// Whether the right trigger belongs to the wheel: the trigger gesture sets it on every
// controller frame, and while it holds the pad hooks tell the game that its two pad queries
// found nothing, so a trigger pulled for the wheel does not also act in the game. False when
// the library loads.

namespace keldor {

bool TriggerClaimed();
void SetTriggerClaimed(bool claimed);

}  // namespace keldor
