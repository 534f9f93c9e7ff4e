/*
 * Builds and installs the one program-wide patch table for the pad hooks and weapon-display gates.
 * BuildCallSiteTable first settles which callees the two pad sites are expected to call, then
 * rebuilds the steps from scratch. InstallCallSiteTable builds with the current
 * HideNativeWeaponHud setting and applies the table only when both callees resolved.
 * RemoveCallSiteTable undoes whatever was applied, and `installed` records the latest outcome.
 */
#include "input/call_site_table.h"

#include "host/host_addresses.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"

namespace keldor {

CallSiteTable& CallSites() {
    static CallSiteTable table;
    return table;
}

bool BuildCallSiteTable(CallSiteTable& table, bool withWeaponHudGates) {
    table.expectedA = ResolveExpectedCallee(SitePadA, HostPadCycleWeaponRightJustDown,
                                            GinputPadAOffset, GinputPadSignature,
                                            sizeof GinputPadSignature);
    table.expectedB = ResolveExpectedCallee(SitePadB, HostPadCycleWeaponLeftJustDown,
                                            GinputPadBOffset, GinputPadSignature,
                                            sizeof GinputPadSignature);
    // Both callees must resolve; if either is 0, both fall back to the game's own routines, so no
    // step ever expects callee 0.
    const bool resolved = table.expectedA != 0 && table.expectedB != 0;
    if (!resolved) {
        table.expectedA = HostPadCycleWeaponRightJustDown;
        table.expectedB = HostPadCycleWeaponLeftJustDown;
    }

    const ProgramRoutines& ours = OurRoutines();
    // Only the base part is reset, so a rebuild starts with no steps while expectedA and
    // expectedB, just set, survive.
    PatchTable& steps = table;
    steps = PatchTable{};
    AddStep(steps, CallStep(SitePadA, table.expectedA, ours.padHookA));
    AddStep(steps, CallStep(SitePadB, table.expectedB, ours.padHookB));
    if (withWeaponHudGates) {
        for (int i = 0; i < 4; ++i) {
            // Each gate site is routed by its expected callee: the icon draw goes to gate A, any
            // other callee to gate B.
            const HostAddr gate = SiteWeaponHudCallee[i] == HostHudDrawWeaponIcon
                                      ? ours.weaponHudGateA
                                      : ours.weaponHudGateB;
            AddStep(steps, CallStep(SiteWeaponHud[i], SiteWeaponHudCallee[i], gate));
        }
    }
    // Reports resolution only; the steps are built either way.
    return resolved;
}

bool InstallCallSiteTable() {
    CallSiteTable& table = CallSites();
    table.installed = false;
    if (!BuildCallSiteTable(table, CurrentSettings().HideNativeWeaponHud)) {
        static_cast<PatchTable&>(table) = PatchTable{};  // nothing of it is ours to undo
        return false;
    }
    // `installed` mirrors Apply's result.
    table.installed = Apply(table);
    return table.installed;
}

void RemoveCallSiteTable() {
    CallSiteTable& table = CallSites();
    Undo(table);
    table.installed = false;
}

}  // namespace keldor
