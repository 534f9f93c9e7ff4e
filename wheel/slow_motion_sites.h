#pragma once
// Slow motion's change to the game's code: the game's slow-motion query answered by our wrapper.

#include "host/patch_table.h"

namespace keldor {

// The five calls of the game's slow-motion query, each followed by "test al,al", pointed
// at our SlowMotionWrapper.
PatchTable& SlowMotionSites();
void BuildSlowMotionSites(PatchTable& table);
bool InstallSlowMotionSites();
void RemoveSlowMotionSites();

}  // namespace keldor
