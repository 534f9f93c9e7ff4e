/*
 * Keeps one program-wide patch table for the background call site: hooking rebuilds it as one call
 * step pointed at our background stub and applies it, unhooking undoes it.
 */
#include "presentation/background_site.h"

#include "host/host_addresses.h"
#include "host/program_routines.h"

namespace keldor {

PatchTable& BackgroundSite() {
    static PatchTable table;
    return table;
}

void BuildBackgroundSite(PatchTable& table) {
    table = PatchTable{};
    AddStep(table, CallStep(SiteBackground, HostRender2dStuff, OurRoutines().backgroundHook));
}

bool HookBackgroundSite() {
    PatchTable& table = BackgroundSite();
    BuildBackgroundSite(table);
    return Apply(table);
}

void UnhookBackgroundSite() { Undo(BackgroundSite()); }

}  // namespace keldor
