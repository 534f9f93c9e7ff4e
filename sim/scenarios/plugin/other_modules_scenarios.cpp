// The plug-in next to other parties' plug-ins: CLEO's and GInput's redirects made before
// it loads are accepted and chained to, and a site another module takes while the plug-in
// is loaded is left to that module at unload.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

SIM_SCENARIO(cleo_redirect_is_accepted_and_runs_inside_the_frame_hook) {
    const StandIn cleo = sim.LoadStandIn("CLEO.asi");
    if (!cleo.module) return;
    auto redirect = cleo.Export<CleoRedirectFrameSiteFn>("SimCleoRedirectFrameSite");
    CleoLog* log = cleo.Export<CleoLogFn>("SimCleoLog")();
    if (!sim.Check(redirect(), "CLEO's stand-in could not redirect 0x53E981")) return;
    const std::uint32_t cleoRoutine = cleo.Base() + 0xE430;
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Check(sim.CallsPlugin(SiteFrameHook), "0x53E981 calls 0x%08X, not the plug-in", CallTarget(SiteFrameHook));
    sim.Check(sim.CallsPlugin(SiteDrawHook) && sim.CallsPlugin(SiteController), "the other frame sites were not taken");
    ExpectFramesReachTheGame(sim, 3, "with CLEO");
    sim.Check(log->calls == 3 && log->frameStepReturns == 3, "CLEO's routine ran %u times (%u returns) in 3 frames",
              log->calls, log->frameStepReturns);
    sim.Check(sim.InPlugin(log->lastReturnAddress), "CLEO's routine was called from 0x%08X, not from the plug-in",
              log->lastReturnAddress);
    sim.Unload();
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "after unload 0x53E981 calls 0x%08X, not CLEO's 0x%08X",
              CallTarget(SiteFrameHook), cleoRoutine);
    sim.ExpectSameImage(before, "after unload with CLEO");
    const std::uint32_t calls = log->calls;
    sim.Frames(1);
    sim.Check(log->calls == calls + 1, "CLEO's routine no longer runs after the unload");
}

SIM_SCENARIO(ginput_redirects_are_accepted_and_written_back) {
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    if (!sim.Check(ginput.Export<GinputRedirectSitesFn>("SimGinputRedirectSites")(),
                   "GInput's stand-in could not redirect its sites"))
        return;
    const std::uint32_t padA = ginput.Base() + 0x39B0, padB = ginput.Base() + 0x3A10;
    const std::uint32_t weapon = ginput.Base() + 0x3770;
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Frames(1);
    sim.Check(sim.CallsPlugin(SitePadA) && sim.CallsPlugin(SitePadB),
              "the pad sites call 0x%08X and 0x%08X, not the plug-in", CallTarget(SitePadA),
              CallTarget(SitePadB));
    sim.Check(sim.CallsPlugin(SiteGuardA), "0x68628E calls 0x%08X, not the plug-in",
              CallTarget(SiteGuardA));
    const std::uint32_t hostCalls = sim.game.seen.padQueryA.calls + sim.game.seen.padQueryB.calls;
    sim.Frames(2);
    const HostObservations& s = sim.game.seen;
    // With the wheel closed the pad hooks pass GInput's answers through unchanged.
    sim.Check(s.padQueryASeen == log->padAResult && s.padQueryBSeen == log->padBResult,
              "the game got %u and %u from the pad sites, GInput answers %u and %u", s.padQueryASeen,
              s.padQueryBSeen, log->padAResult, log->padBResult);
    sim.Check(log->padACalls >= 2 && log->padBCalls >= 2 && log->padAEcx == PadRecord && log->padBEcx == PadRecord,
              "GInput's pad routines ran %u and %u times with ECX 0x%08X", log->padACalls, log->padBCalls,
              log->padAEcx);
    sim.Check(s.padQueryA.calls + s.padQueryB.calls == hostCalls, "the game's own pad queries were called");
    sim.Check(s.emptyWeaponSeen == static_cast<std::uint32_t>(log->guardResult) && log->guardArg == PlayerRecord &&
                  log->guardEcx == GuardObject,
              "0x68628E gave %u (GInput answers %d), GInput got argument 0x%08X and ECX 0x%08X", s.emptyWeaponSeen,
              log->guardResult, log->guardArg, log->guardEcx);
    sim.Unload();
    sim.Check(CallTarget(SitePadA) == padA && CallTarget(SitePadB) == padB &&
                  CallTarget(SiteGuardA) == weapon,
              "after unload the GInput sites call 0x%08X, 0x%08X, 0x%08X", CallTarget(SitePadA),
              CallTarget(SitePadB), CallTarget(SiteGuardA));
    sim.ExpectSameImage(before, "after unload with GInput");
}

SIM_SCENARIO(ginput_with_other_code_bytes_is_not_chained) {
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    if (!sim.Check(ginput.Export<GinputRedirectSitesFn>("SimGinputRedirectSites")(),
                   "GInput's stand-in could not redirect its sites"))
        return;
    // Another build of GInput: the second byte of the pad routine A differs. It compares the
    // byte, not the word (0x80, not 0x83): an instruction of the same length, so the routine
    // still runs when the game calls it. A longer one (0x81, an imm16) ran the bytes after it
    // as other instructions, whose effect hung on the caller's registers and crashed once the
    // simulator's own code changed.
    const std::uint8_t other = 0x80;
    WriteCodeBytes(ginput.Base() + 0x39B0 + 1, &other, 1);
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Frames(2);
    // The whole call-site table stays off, weapon-display gates included.
    sim.ExpectSameImage(before, "with an unknown GInput build, after frames",
                        Join(Join(FrameSiteBytes(), HudStartBytes()),
                             {{SiteGuardA + 1, 4}, {SiteGuardB + 1, 4}, {SiteGuardC, 6},
                              {SiteBackground + 1, 4}, {SiteSlowMotion[0] + 1, 4}, {SiteSlowMotion[1] + 1, 4},
                              {SiteSlowMotion[2] + 1, 4}, {SiteSlowMotion[3] + 1, 4}, {SiteSlowMotion[4] + 1, 4}}));
    sim.Check(CallTarget(SitePadA) == ginput.Base() + 0x39B0 && CallTarget(SitePadB) == ginput.Base() + 0x3A10,
              "a pad site was taken from an unknown GInput build");
    sim.Check(sim.game.seen.weaponIconDraw.calls == 4, "weapon icon display drawn %u times in 2 frames without the table, not 4",
              sim.game.seen.weaponIconDraw.calls);
    sim.Unload();
    sim.ExpectSameImage(before, "with an unknown GInput build, after unload");
}

// Another module redirects sites over ours and chains to our routines, as a hooking module
// does: a start-up site (the frame step and the HUD), a first-frame site (a pad query) and an
// Integrated HUD site (the money). Unload leaves them to that module and keeps the plug-in
// mapped, so the game's frames through that module's chain go on: our routines pass straight
// through to the game's.
SIM_SCENARIO(unload_leaves_sites_another_module_redirected) {
    const Image before = sim.Snapshot();
    HMODULE plugin = sim.Load();
    if (!plugin) return;
    sim.Frames(1);
    const std::uint32_t drawHud = ForeignRoutine(0, CallTarget(SiteDrawHook));
    const std::uint32_t padA = ForeignRoutine(1, CallTarget(SitePadA));
    const std::uint32_t money = ForeignRoutine(2, CallTarget(SiteMoney));
    const std::uint32_t frame = ForeignRoutine(3, CallTarget(SiteFrameHook));
    const std::uint32_t ourDraw = CallTarget(SiteDrawHook);
    RedirectCall(SiteDrawHook, drawHud);
    RedirectCall(SitePadA, padA);
    RedirectCall(SiteMoney, money);
    RedirectCall(SiteFrameHook, frame);
    sim.Frames(1);
    sim.Unload();
    sim.Check(CallTarget(SiteDrawHook) == drawHud && CallTarget(SitePadA) == padA &&
                  CallTarget(SiteMoney) == money && CallTarget(SiteFrameHook) == frame,
              "unload overwrote another module's redirect (0x%08X, 0x%08X, 0x%08X, 0x%08X)", CallTarget(SiteDrawHook),
              CallTarget(SitePadA), CallTarget(SiteMoney), CallTarget(SiteFrameHook));
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    sim.Check(pinned && sim.InModule(plugin, ourDraw), "the plug-in did not keep itself mapped for the module on top");

    // Frames through the other module's chain reach the game's routines as before the load.
    HostGame& g = sim.game;
    for (int i = 0; i < 3; ++i) {
        const HostObservations was = g.seen;
        sim.Frames(1);
        bool moneyPrinted = false;
        for (const PrintCall& call : g.seen.prints)
            moneyPrinted = moneyPrinted || (call.text == g.script.moneyText && call.x == g.script.moneyX &&
                                            call.y == g.seen.moneyY);
        const std::uint32_t step = g.seen.frameStep.calls - was.frameStep.calls;
        const std::uint32_t read = g.seen.updatePads.calls - was.updatePads.calls;
        const std::uint32_t hud = g.seen.drawHud.calls - was.drawHud.calls;
        const std::uint32_t hudRoutine = g.seen.hudRoutine.calls - was.hudRoutine.calls;
        sim.Check(step == 1 && read == 1 && hud == 1 && hudRoutine == 1,
                  "frame %d after unload: frame step %u, input read %u, HUD %u, HUD routine %u calls (1 each expected)",
                  i, step, read, hud, hudRoutine);
        const std::uint32_t padQueries = g.seen.padQueryA.calls - was.padQueryA.calls;
        sim.Check(padQueries == 1 && g.seen.padQueryASeen == g.script.padQueryA,
                  "frame %d after unload: the pad query ran %u times and the game heard %u", i, padQueries,
                  g.seen.padQueryASeen);
        sim.Check(moneyPrinted, "frame %d after unload: the game's own money print did not run", i);
    }
    // Everything else is back; the foreign routines themselves were written at 0x7F0000.
    sim.ExpectSameImage(before, "after unload with foreign redirects",
                        {CallSiteRange(SiteDrawHook), CallSiteRange(SitePadA), CallSiteRange(SiteMoney),
                         CallSiteRange(SiteFrameHook), {0x7F0000, 64}});
}
