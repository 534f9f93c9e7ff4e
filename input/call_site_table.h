#pragma once
// The pad hooks' and the weapon-display gates' changes to the game's code, one table installed
// on the controller's first call.

#include "host/host_addresses.h"
#include "host/patch_table.h"

namespace keldor {

// The pad hooks and the weapon-display gates, installed together on the controller's
// first call: 2 steps, or 6 when the game's weapon display is hidden.
struct CallSiteTable : PatchTable {
    // The callees the pad hooks chain to: the game's routines or GInput's.
    HostAddr expectedA = HostPadCycleWeaponRightJustDown;
    HostAddr expectedB = HostPadCycleWeaponLeftJustDown;
    // The last InstallCallSiteTable result (the right-trigger features need it).
    bool installed = false;
};

// The program-wide table.
CallSiteTable& CallSites();
// Fills `table` with the pad hooks and, `withWeaponHudGates`, the four gates. False when a
// pad site calls neither the game's routine nor GInput's; the steps then expect the game's.
bool BuildCallSiteTable(CallSiteTable& table, bool withWeaponHudGates);
// Verifies and writes the whole table, or nothing. Attempted once per process.
bool InstallCallSiteTable();
// Undoes the written steps, last first, each only where the game still calls ours.
void RemoveCallSiteTable();

}  // namespace keldor
