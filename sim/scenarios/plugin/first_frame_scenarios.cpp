// The controller's first call: the call-site table, the empty-weapon guard, the slow-motion
// sites and the background site go in, and with the wheel closed every one of them gives
// the game exactly what its own routine gives.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

// Scripts each game routine behind a redirected site to return a chosen value, runs one frame, and
// checks that the game got that same value and the routine got the expected ECX and arguments. It
// then runs two more frames with the results flipped, so a site that repeats a remembered answer
// instead of asking again fails.
void ExpectPassThrough(Sim& sim, const char* when) {
    HostGame& g = sim.game;
    const HostObservations& s = g.seen;
    // Distinct values (3, 9, 4) let a wrong pass-through show as a wrong number, and padQueryB
    // starts at 0 so a zero result is tested as well.
    g.script.padQueryA = 3;
    g.script.padQueryB = 0;
    g.script.emptyWeaponCheck = 9;
    g.script.weaponSwitchCheck = 1;
    g.script.guardTestValue = 4;
    g.script.slowMotionQuery = 1;
    sim.Frames(1);
    sim.Check(s.padQueryASeen == 3 && s.padQueryBSeen == 0, "%s: pad sites gave %u and %u, the game's routines 3 and 0",
              when, s.padQueryASeen, s.padQueryBSeen);
    sim.Check(s.padQueryA.ecx == PadRecord && s.padQueryB.ecx == PadRecord, "%s: pad queries got ECX 0x%08X, 0x%08X",
              when, s.padQueryA.ecx, s.padQueryB.ecx);
    sim.Check(s.emptyWeaponSeen == 9 && s.emptyWeaponCheck.args[0] == PlayerRecord && s.emptyWeaponCheck.ecx == GuardObject,
              "%s: 0x68628E gave %u; the game's routine got argument 0x%08X, ECX 0x%08X", when, s.emptyWeaponSeen,
              s.emptyWeaponCheck.args[0], s.emptyWeaponCheck.ecx);
    sim.Check(s.weaponSwitchBranch == 1 && s.weaponSwitchCheck.ecx == GuardObject,
              "%s: 0x60F259 took branch %u with ECX 0x%08X", when, s.weaponSwitchBranch, s.weaponSwitchCheck.ecx);
    // With EAX 4 the checks expect branch 2; with 0 and with -7 they expect branch 1. The guard
    // must also leave the registers as the game had them.
    sim.Check(s.guardJumpBranch == 2 && s.guardRegistersKept, "%s: jg with EAX 4 went to branch %u, registers %s",
              when, s.guardJumpBranch, s.guardRegistersKept ? "kept" : "changed");
    for (std::uint32_t i = 0; i < 5; ++i)
        sim.Check(s.slowMotionSeen[i] == 1, "%s: slow-motion site %u gave %u", when, i, s.slowMotionSeen[i]);
    sim.Check(s.slowMotionQuery.args[0] == 4 && s.slowMotionQuery.ecx == 0x5154,
              "%s: the slow-motion query got argument %u and ECX 0x%08X", when, s.slowMotionQuery.args[0],
              s.slowMotionQuery.ecx);

    // Every result moves to the other side: weaponSwitchCheck 1 becomes 0 (branch 2 expected),
    // padQueryB 0 becomes 1, and slowMotionQuery becomes 0.
    g.script.weaponSwitchCheck = 0;
    g.script.guardTestValue = 0;
    g.script.slowMotionQuery = 0;
    g.script.padQueryB = 1;
    sim.Frames(1);
    sim.Check(s.weaponSwitchBranch == 2, "%s: 0x60F259 with a zero result took branch %u", when, s.weaponSwitchBranch);
    sim.Check(s.guardJumpBranch == 1 && s.guardRegistersKept, "%s: jg with EAX 0 went to branch %u, registers %s", when,
              s.guardJumpBranch, s.guardRegistersKept ? "kept" : "changed");
    sim.Check(s.slowMotionSeen[0] == 0 && s.padQueryBSeen == 1, "%s: pass-through of zero results", when);
    // jg compares signed, so -7 must not take the jump even though it is a large number when read
    // as unsigned.
    g.script.guardTestValue = -7;
    sim.Frames(1);
    sim.Check(s.guardJumpBranch == 1 && s.guardRegistersKept, "%s: jg with EAX -7 went to branch %u", when,
              s.guardJumpBranch);
}

}  // namespace

// Checks the first frame after load: every listed call site now calls the plug-in, and 0x60DA1F
// holds a jump into the plug-in. The image may differ from the load-time snapshot only in the
// FirstFrameBytes ranges.
SIM_SCENARIO(first_frame_installs_the_remaining_changes) {
    if (!sim.Load()) return;
    // Taken after load but before any frame, so it catches anything the first frame writes outside
    // the allowed ranges.
    const Image loaded = sim.Snapshot();
    sim.Frames(1);
    std::vector<std::uint32_t> sites = {SitePadA, SitePadB, SiteGuardA, SiteGuardB,
                                        SiteBackground};
    for (std::uint32_t s : SiteWeaponHud) sites.push_back(s);
    for (std::uint32_t s : SiteSlowMotion) sites.push_back(s);
    for (std::uint32_t s : sites)
        sim.Check(sim.CallsPlugin(s), "after the first frame 0x%06X calls 0x%08X, not the plug-in", s, CallTarget(s));
    // Reads the patch as E9 plus rel32, with a NOP as the sixth byte. The target is the end of the
    // 5-byte jump plus rel. memcpy avoids an unaligned 32-bit read.
    const std::uint8_t* jump = &At<std::uint8_t>(SiteGuardC);
    std::uint32_t rel;
    std::memcpy(&rel, jump + 1, 4);
    sim.Check(jump[0] == 0xE9 && jump[5] == 0x90 && sim.InPlugin(SiteGuardC + 5 + rel),
              "0x60DA1F holds %02X .. %02X, not a jump into the plug-in and a NOP", jump[0], jump[5]);
    sim.ExpectSameImage(loaded, "after the first frame", FirstFrameBytes());
    // The weapon display is hidden by default: the game's routines are no longer reached.
    const std::uint32_t icons = sim.game.seen.weaponIconDraw.calls, ammo = sim.game.seen.weaponAmmoDraw.calls;
    ExpectPassThrough(sim, "wheel closed");
    sim.Check(sim.game.seen.weaponIconDraw.calls == icons && sim.game.seen.weaponAmmoDraw.calls == ammo,
              "the hidden weapon display was drawn");
    // Two more frames must leave the image byte for byte unchanged, so nothing is patched a second
    // time.
    const Image later = sim.Snapshot();
    sim.Frames(2);
    sim.ExpectSameImage(later, "on later frames");  // installed once, not again
    sim.Check(At<float>(HostTimerTimeScale) == 1.0f, "time scale %.3f with the wheel closed", At<float>(HostTimerTimeScale));
}

// With HideNativeWeaponHud=0, the weapon HUD call sites stay the game's own, and the scripted
// frames reach both draw routines twice per frame (4 calls in 2 frames).
SIM_SCENARIO(first_frame_with_hide_native_weapon_hud_0_keeps_the_weapon_display) {
    if (!sim.Load("[Visual]\r\nHideNativeWeaponHud=0\r\n")) return;
    const Image loaded = sim.Snapshot();
    sim.Frames(1);
    sim.Check(sim.CallsPlugin(SitePadA) && sim.CallsPlugin(SitePadB), "the pad sites were not taken");
    for (std::uint32_t s : SiteWeaponHud)
        sim.Check(!sim.CallsPlugin(s), "0x%06X was redirected with HideNativeWeaponHud=0", s);
    const std::uint32_t icons = sim.game.seen.weaponIconDraw.calls, ammo = sim.game.seen.weaponAmmoDraw.calls;
    sim.Frames(2);
    sim.Check(sim.game.seen.weaponIconDraw.calls == icons + 4 && sim.game.seen.weaponAmmoDraw.calls == ammo + 4,
              "the weapon display routines ran %u and %u times in 2 frames", sim.game.seen.weaponIconDraw.calls - icons,
              sim.game.seen.weaponAmmoDraw.calls - ammo);
    sim.Check(sim.game.seen.weaponIconDraw.args[0] == 11 && sim.game.seen.weaponIconDraw.args[3] == 0x3F800000,
              "the weapon display got arguments %u .. 0x%08X", sim.game.seen.weaponIconDraw.args[0],
              sim.game.seen.weaponIconDraw.args[3]);
    (void)loaded;
}

// With both settings off, the slow-motion and background sites keep the game's call targets, while
// the pad sites still go in.
SIM_SCENARIO(first_frame_with_slow_motion_and_background_off_leaves_their_sites) {
    if (!sim.Load("[Gameplay]\r\nSlowMotion=0\r\n[Visual]\r\nBackgroundEffect=0\r\n")) return;
    sim.Frames(2);
    for (std::uint32_t s : SiteSlowMotion)
        sim.Check(CallTarget(s) == HostTimerGetIsSlowMotionActive, "0x%06X was redirected with SlowMotion=0", s);
    sim.Check(CallTarget(SiteBackground) == HostRender2dStuff, "0x53EB12 was redirected with BackgroundEffect=0");
    sim.Check(sim.CallsPlugin(SitePadA), "the pad sites were not taken");
}

// The foreign redirect is made before the snapshot and before the load, so the "before" image
// already holds it. After unload, that image must come back with no allowed differences.
SIM_SCENARIO(first_frame_unknown_weapon_check_leaves_the_guard_out) {
    // Some other module's routine sits at 0x68628E: the guard is not installed at all.
    RedirectCall(SiteGuardA, ForeignRoutine(0, HostPadGetWeapon));
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Frames(1);
    // The guard is all or nothing: neither call site is taken, and 0x60DA1F still begins with
    // 0x0F, the first byte of the game's two-byte conditional jump, rather than 0xE9.
    sim.Check(!sim.CallsPlugin(SiteGuardA) && CallTarget(SiteGuardB) == HostCameraUsing1stPersonWeaponMode &&
                  At<std::uint8_t>(SiteGuardC) == 0x0F,
              "a guard site was changed although 0x68628E calls another module");
    sim.Check(sim.CallsPlugin(SitePadA), "the pad sites were not taken");
    sim.Unload();
    sim.ExpectSameImage(before, "after unload without the guard");
}
