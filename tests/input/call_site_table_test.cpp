/*
 * Checks that installing the call-site table redirects the two pad call sites and the four
 * weapon-HUD call sites to this program's routines, and that removing it restores them.
 * Installation is all or nothing: a site calling something unexpected, a failed protection change
 * or a missing routine leaves the memory snapshot unchanged. Each test works on the shared table
 * returned by CallSites(), so the fixture resets it after every test. The teardown check requires
 * every code write in every test to go through a protection change.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "input/call_site_table.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

class PatchingTest : public ::testing::Test {
protected:
    FakeGame game;
    // The table is the feature's record: back to its state at load after every test.
    ~PatchingTest() override { CallSites() = CallSiteTable{}; }
    // Runs after each test body, so a write to code memory without unprotecting it first fails the
    // test that made it.
    void TearDown() override { EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0); }
};

// ---- The call-site table -----------------------------------------------------------------

TEST_F(PatchingTest, TableInstallsPadHooksAndWeaponHudGates) {
    ASSERT_TRUE(InstallCallSiteTable());
    const CallSiteTable& table = CallSites();
    EXPECT_TRUE(table.installed);
    // Six entries: the two pad sites plus the four weapon-HUD sites, with the HUD hiding setting
    // at its default.
    EXPECT_EQ(table.entryCount, 6u);
    EXPECT_EQ(table.installedCount, 6u);
    // Without GInput, each pad site is expected to call the host's own weapon-cycle routine.
    EXPECT_EQ(table.expectedA, HostPadCycleWeaponRightJustDown);
    EXPECT_EQ(table.expectedB, HostPadCycleWeaponLeftJustDown);
    const ProgramRoutines& ours = OurRoutines();
    EXPECT_EQ(game.CalleeAt(SitePadA), ours.padHookA);
    EXPECT_EQ(game.CalleeAt(SitePadB), ours.padHookB);
    EXPECT_EQ(game.CalleeAt(0x58F944), ours.weaponHudGateA);
    EXPECT_EQ(game.CalleeAt(0x58F9B1), ours.weaponHudGateA);
    EXPECT_EQ(game.CalleeAt(0x58FA25), ours.weaponHudGateB);
    EXPECT_EQ(game.CalleeAt(0x58FABE), ours.weaponHudGateB);
}

TEST_F(PatchingTest, TableLeavesTheWeaponDisplayWhenItIsShown) {
    CurrentSettings().HideNativeWeaponHud = false;
    ASSERT_TRUE(InstallCallSiteTable());
    // With the native HUD shown, only the two pad entries are made, and the four HUD sites keep
    // their original callees.
    EXPECT_EQ(CallSites().entryCount, 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(game.CalleeAt(SiteWeaponHud[i]), SiteWeaponHudCallee[i]);
}

TEST_F(PatchingTest, TableChainsToGinputAndGivesItsRoutinesBack) {
    const HostAddr base = game.AddGinput();
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(InstallCallSiteTable());
    // With GInput loaded, the expected callees move to GInput's routines at fixed offsets from its
    // base, and the table chains onto them.
    EXPECT_EQ(CallSites().expectedA, base + GinputPadAOffset);
    EXPECT_EQ(CallSites().expectedB, base + GinputPadBOffset);
    EXPECT_EQ(game.CalleeAt(SitePadA), OurRoutines().padHookA);
    RemoveCallSiteTable();
    // Removal puts back GInput's calls, so memory matches the snapshot taken before installation.
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_FALSE(CallSites().installed);
}

// One fault to inject: which site to overwrite, and the callee it is given instead.
struct TableFault {
    const char* name;
    HostAddr site;
    HostAddr otherCallee;
};

class TableVerification : public PatchingTest,
                          public ::testing::WithParamInterface<TableFault> {};

TEST_P(TableVerification, AnyForeignSiteKeepsTheWholeTableOut) {
    // The fault is poked in before installation, so the table's check finds one site calling
    // something other than what it expects.
    game.memory.PokeCall(GetParam().site, GetParam().otherCallee);
    const auto before = game.memory.Snapshot();
    EXPECT_FALSE(InstallCallSiteTable());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_EQ(CallSites().expectedA, HostPadCycleWeaponRightJustDown);
    EXPECT_EQ(CallSites().expectedB, HostPadCycleWeaponLeftJustDown);
    EXPECT_FALSE(CallSites().installed);
    // No protection call at all shows the checks run over every site before anything is
    // unprotected or written.
    EXPECT_TRUE(game.memory.ProtectCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, TableVerification,
    ::testing::Values(TableFault{"padA", SitePadA, 0x12340000},
                      TableFault{"padB", SitePadB, 0x12340000},
                      TableFault{"padBToA", SitePadB, HostPadCycleWeaponRightJustDown},
                      TableFault{"hud1", 0x58F944, 0x5893B0},
                      TableFault{"hud4", 0x58FABE, 0x58D7D0}),
    [](const auto& info) { return info.param.name; });

class TableProtectionFailure : public PatchingTest,
                               public ::testing::WithParamInterface<int> {};

// Protection fails at one of the six sites in turn, and the writes already made must be undone
// exactly.
TEST_P(TableProtectionFailure, RollsBackToByteIdentical) {
    const HostAddr failing[6] = {SitePadA, SitePadB, 0x58F944, 0x58F9B1, 0x58FA25, 0x58FABE};
    const auto before = game.memory.Snapshot();
    game.memory.FailProtectAt(failing[GetParam()]);
    EXPECT_FALSE(InstallCallSiteTable());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_FALSE(CallSites().installed);
}

INSTANTIATE_TEST_SUITE_P(Records, TableProtectionFailure, ::testing::Range(0, 6));

// A site that no longer calls our routine at removal is left alone, while the other five sites go
// back to their host callees.
TEST_F(PatchingTest, TableRemovalSkipsASiteAnotherPluginTookMeanwhile) {
    ASSERT_TRUE(InstallCallSiteTable());
    game.memory.PokeCall(0x58F9B1, 0x55550000);
    RemoveCallSiteTable();
    EXPECT_EQ(game.CalleeAt(0x58F9B1), 0x55550000u);
    EXPECT_EQ(game.CalleeAt(SitePadA), HostPadCycleWeaponRightJustDown);
    EXPECT_EQ(game.CalleeAt(SitePadB), HostPadCycleWeaponLeftJustDown);
    EXPECT_EQ(game.CalleeAt(0x58F944), HostHudDrawWeaponIcon);
    EXPECT_EQ(game.CalleeAt(0x58FA25), HostHudDrawAmmo);
    EXPECT_EQ(game.CalleeAt(0x58FABE), HostHudDrawAmmo);
    EXPECT_EQ(CallSites().installedCount, 0u);
}

// A zero routine address makes the whole installation refuse before anything is written.
TEST_F(PatchingTest, TableWithoutOurRoutinesIsNotWritten) {
    OurRoutines().padHookB = 0;
    const auto before = game.memory.Snapshot();
    EXPECT_FALSE(InstallCallSiteTable());
    EXPECT_EQ(game.memory.Snapshot(), before);
}

}  // namespace
}  // namespace keldor
