#pragma once
// The background effect's change to the game's code: the scene-render call drawn through our
// effect.

#include "host/patch_table.h"

namespace keldor {

// The scene-render call at 0x53EB12, pointed at our background effect when it still holds
// the game's own call.
PatchTable& BackgroundSite();
void BuildBackgroundSite(PatchTable& table);
bool HookBackgroundSite();
void UnhookBackgroundSite();

}  // namespace keldor
