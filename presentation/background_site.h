#pragma once
// The background effect's change to the game's code: the call of the game's 2D step drawn
// through our effect first.

#include "host/patch_table.h"

namespace keldor {

// The call of the game's 2D step at 0x53EB12, pointed at our background effect when it
// still holds the game's own call.
PatchTable& BackgroundSite();
void BuildBackgroundSite(PatchTable& table);
bool HookBackgroundSite();
void UnhookBackgroundSite();

}  // namespace keldor
