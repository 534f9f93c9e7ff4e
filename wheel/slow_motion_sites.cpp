/*
 * Keeps one program-wide patch table for the slow-motion call sites. Install rebuilds that table
 * and applies it, and removal undoes the same table.
 */
#include "wheel/slow_motion_sites.h"

#include "host/host_addresses.h"
#include "host/program_routines.h"

namespace keldor {

PatchTable& SlowMotionSites() {
    static PatchTable table;
    return table;
}

void BuildSlowMotionSites(PatchTable& table) {
    // The table is emptied first so that a repeated install does not add each site a second time.
    table = PatchTable{};
    for (HostAddr site : SiteSlowMotion) {
        AddStep(table, FollowedBy(CallStep(site, HostTimerGetIsSlowMotionActive,
                                           OurRoutines().slowMotionWrapper),
                                  SiteSlowMotionFollowing, sizeof SiteSlowMotionFollowing));
    }
}

bool InstallSlowMotionSites() {
    PatchTable& table = SlowMotionSites();
    BuildSlowMotionSites(table);
    return Apply(table);
}

void RemoveSlowMotionSites() { Undo(SlowMotionSites()); }

}  // namespace keldor
