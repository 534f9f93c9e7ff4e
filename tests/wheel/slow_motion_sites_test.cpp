/*
 * Tests installing and removing the slow-motion wrapper at the five call sites in SiteSlowMotion.
 * InstallSlowMotionSites works as a group: it succeeds only when every site holds the expected
 * call and nearby bytes and a wrapper address exists, and any failure leaves memory byte-identical
 * with installedCount at 0. Removal restores only the sites that still call the wrapper. The
 * fixture resets the shared PatchTable in its destructor, and in TearDown checks that no write
 * reached code without a change of protection.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "wheel/slow_motion_sites.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

class PatchingTest : public ::testing::Test {
protected:
    FakeGame game;
    // The table is the feature's record: back to its state at load after every test.
    ~PatchingTest() override { SlowMotionSites() = PatchTable{}; }
    void TearDown() override { EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0); }
};

// ---- The slow-motion group ----------------------------------------------------------------

TEST_F(PatchingTest, SlowMotionGroupInstallsAndComesOutAgain) {
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(InstallSlowMotionSites());
    // One installed site per entry of SiteSlowMotion, each call now going to the wrapper.
    EXPECT_EQ(SlowMotionSites().installedCount, 5u);
    for (HostAddr site : SiteSlowMotion)
        EXPECT_EQ(game.CalleeAt(site), OurRoutines().slowMotionWrapper);
    RemoveSlowMotionSites();
    EXPECT_EQ(SlowMotionSites().installedCount, 0u);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

class SlowMotionSite : public PatchingTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlowMotionSite, WrongCalleeOrTestKeepsTheGroupOut) {
    const HostAddr site = SiteSlowMotion[GetParam()];
    // Three ways a site can look wrong: a call to another target, changed bytes at site+5, and a
    // changed byte at site+6; any one keeps the whole group out.
    for (int variant = 0; variant < 3; ++variant) {
        FakeGame fresh;
        if (variant == 0) fresh.memory.PokeCall(site, HostTimerGetIsSlowMotionActive + 0x10);
        if (variant == 1) fresh.memory.Poke(site + 5, {0x85, 0xC0});  // test eax,eax
        if (variant == 2) fresh.memory.Poke(site + 6, {0xC9});
        const auto before = fresh.memory.Snapshot();
        EXPECT_FALSE(InstallSlowMotionSites()) << variant;
        EXPECT_EQ(fresh.memory.Snapshot(), before) << variant;
        EXPECT_EQ(SlowMotionSites().installedCount, 0u);
    }
}

TEST_P(SlowMotionSite, ProtectionFailureRollsBackToByteIdentical) {
    const auto before = game.memory.Snapshot();
    // Protection fails four bytes into one site, so any sites already written must be undone.
    game.memory.FailProtectAt(SiteSlowMotion[GetParam()] + 4);
    EXPECT_FALSE(InstallSlowMotionSites());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(SlowMotionSites().installedCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sites, SlowMotionSite, ::testing::Range(0, 5));

TEST_F(PatchingTest, SlowMotionRemovalLeavesAForeignSite) {
    ASSERT_TRUE(InstallSlowMotionSites());
    // Another party rewrites site 2 after the install; removal must leave that call alone and
    // restore the other four.
    game.memory.PokeCall(SiteSlowMotion[2], 0x55550000);
    RemoveSlowMotionSites();
    EXPECT_EQ(game.CalleeAt(SiteSlowMotion[2]), 0x55550000u);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(game.CalleeAt(SiteSlowMotion[i]), HostTimerGetIsSlowMotionActive);
}

TEST_F(PatchingTest, SlowMotionGroupNeedsOurWrapper) {
    // With no wrapper address there is nothing to point the sites at, so the install refuses
    // without touching memory.
    OurRoutines().slowMotionWrapper = 0;
    const auto before = game.memory.Snapshot();
    EXPECT_FALSE(InstallSlowMotionSites());
    EXPECT_EQ(game.memory.Snapshot(), before);
}

}  // namespace
}  // namespace keldor
