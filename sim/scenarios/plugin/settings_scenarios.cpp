// Settings as the plug-in reads them through Windows' own profile-string reader, seen from
// what the plug-in then does to the game; and groups of changes that fail half-way.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

// One ini text and whether the weapon display sites should end up calling the plug-in with it.
struct SettingCase {
    const char* ini;
    bool hidden;  // the weapon display calls end up redirected
};

// A value the profile reader does not take as a boolean, or a missing key, gives the default,
// which hides the corner display.
const SettingCase hideCases[] = {
    {"[Visual]\r\nHideNativeWeaponHud=off ; the corner display stays\r\n", false},
    {"[Visual]\r\nHideNativeWeaponHud=OFF\r\n", false},
    {"[Visual]\r\nHideNativeWeaponHud = 0 \r\n", false},
    {"[visual]\r\nhidenativeweaponhud=False\r\n", false},
    {"[Visual]\r\nHideNativeWeaponHud=yes\r\n", true},  // not a boolean: the default
    {"[Visual]\r\nHideNativeWeaponHud=offoffoffoffoffoffoffoffoffoffoffoffoffoffoffoffoffoffoffoffoffoff\r\n", true},
    {"[Visual]\r\n", true},
    {"[Visual]\r\nHideNativeWeaponHud=TRUE\r\n", true},
};

}  // namespace

SIM_SCENARIO(settings_booleans_as_the_profile_reader_gives_them) {
    for (const SettingCase& c : hideCases) {
        sim.game.LayDown();
        if (!sim.Load(c.ini)) return;
        sim.Frames(1);
        // Hidden means both the first and the fourth weapon display sites call the plug-in; the
        // pad sites must be taken whatever this setting says.
        const bool hidden = sim.CallsPlugin(SiteWeaponHud[0]) && sim.CallsPlugin(SiteWeaponHud[3]);
        // c.ini + 10 skips the 10 characters of "[Visual]\r\n" (8 for the header, 2 for CR LF), so
        // the message shows the key line.
        sim.Check(hidden == c.hidden, "with \"%.40s...\" the weapon display calls are %s", c.ini + 10,
                  hidden ? "redirected" : "left to the game");
        sim.Check(sim.CallsPlugin(SitePadA), "with \"%.40s...\" the pad sites were not taken", c.ini + 10);
        sim.Unload();
    }
}

SIM_SCENARIO(settings_enabled_spellings) {
    const struct {
        const char* label;
        const char* ini;
        bool active;
    } cases[] = {
        {"[General] Enabled=FALSE", "[General]\r\nEnabled=FALSE\r\n", false},
        {"[General] Enabled=off;", "[General]\r\nEnabled=off;\r\n", false},
        {"[General] Enabled=2", "[General]\r\nEnabled=2\r\n", true},  // not a boolean: the default
        {"[General] Enabled=on", "[General]\r\nEnabled=on\r\n", true},
        {"[WeaponWheel] Enabled=0", "[WeaponWheel]\r\nEnabled=0\r\n", false},
    };
    // Each case starts from a freshly laid-down game and must leave its image exactly as it was
    // once unloaded, whether the plug-in ran or not.
    for (const auto& c : cases) {
        sim.game.LayDown();
        const Image before = sim.Snapshot();
        if (!sim.Load(c.ini)) return;
        sim.Check(sim.CallsPlugin(SiteFrameHook) == c.active, "with %s the frame sites are %s", c.label,
                  c.active ? "untouched" : "redirected");
        sim.Unload();
        sim.ExpectSameImage(before, c.label);
    }
}

SIM_SCENARIO(protect_failing_on_the_third_table_record_puts_the_first_two_back) {
    if (!sim.Load()) return;
    const Image loaded = sim.Snapshot();
    // Protection fails from this address on, inside the table group, so the whole table must roll
    // back while the other groups still install.
    sim.platform.failProtectAt = SiteWeaponHud[0] + 1;  // the third record of the table
    sim.Frames(1);
    sim.Check(sim.platform.protectFailures > 0, "the table never asked to unprotect 0x58F944");
    sim.Check(CallTarget(SitePadA) == HostPadCycleWeaponRightJustDown && CallTarget(SitePadB) == HostPadCycleWeaponLeftJustDown,
              "the pad sites call 0x%08X and 0x%08X after the table failed", CallTarget(SitePadA),
              CallTarget(SitePadB));
    for (std::uint32_t s : SiteWeaponHud)
        sim.Check(!sim.CallsPlugin(s), "0x%06X was redirected although the table failed", s);
    const std::uint32_t icons = sim.game.seen.weaponIconDraw.calls;
    sim.platform.failProtectAt = 0;
    sim.Frames(2);
    // With the failure cleared, two frames must run the game's own weapon display four times in
    // all, two draws per frame, because the table is not tried again.
    sim.Check(sim.game.seen.weaponIconDraw.calls == icons + 4, "without the table the weapon display ran %u times in 2 frames",
              sim.game.seen.weaponIconDraw.calls - icons);
    sim.Check(CallTarget(SitePadA) == HostPadCycleWeaponRightJustDown, "the table was tried again on a later frame");
    // The other first-frame groups stand alone.
    std::vector<ByteRange> others = {{SiteGuardA + 1, 4}, {SiteGuardB + 1, 4},
                                     {SiteGuardC, 6}, {SiteBackground + 1, 4}};
    for (std::uint32_t s : SiteSlowMotion) others.push_back({s + 1, 4});
    sim.ExpectSameImage(loaded, "after the failed table", others);
    sim.Check(sim.CallsPlugin(SiteGuardA), "the guard did not install beside the failed table");
}

SIM_SCENARIO(protect_failing_on_a_guard_site_leaves_the_guard_out) {
    if (!sim.Load()) return;
    // The third guard change fails, so the first two must go back to the game's call targets and
    // the byte at SiteGuardC must still read 0x0F.
    sim.platform.failProtectAt = SiteGuardC + 1;  // the last of the guard's three changes
    sim.Frames(1);
    sim.Check(CallTarget(SiteGuardA) == HostPadGetWeapon && CallTarget(SiteGuardB) == HostCameraUsing1stPersonWeaponMode &&
                  At<std::uint8_t>(SiteGuardC) == 0x0F,
              "a guard change stayed after the group failed (0x%08X, 0x%08X, %02X)", CallTarget(SiteGuardA),
              CallTarget(SiteGuardB), At<std::uint8_t>(SiteGuardC));
    sim.Check(sim.CallsPlugin(SitePadA), "the table did not install beside the failed guard");
    sim.platform.failProtectAt = 0;
    sim.Frames(1);
    // One more frame without the failure; these are the counts the scenario expects from the
    // game's own guard sites.
    sim.Check(sim.game.seen.emptyWeaponSeen == 7 && sim.game.seen.guardJumpBranch == 2, "the game's guard sites misbehave");
}
