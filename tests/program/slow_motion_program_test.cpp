/*
 * Loads the program on a fake game that is already ready, lets its first-frame steps install the
 * slow-motion sites, opens the wheel, and then checks how the wheel's links and the unload move
 * the host's time scale. SetUp keeps a snapshot of the game's memory from before the load, so each
 * unload test can demand that memory come back byte for byte. TearDown puts the inert wheel links
 * back, so no program routine outlives its fixture.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "hud/integrated_hud.h"
#include "program/program.h"
#include "tests/fakes/fake_game.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/slow_motion.h"
#include "wheel/slow_motion_sites.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

constexpr std::uintptr_t kModule = 0x6E000000;
constexpr std::uint64_t kFirstDraw = 7'000'000;

// The program loaded on a ready game, its first-frame changes made, and the wheel open.
class SlowMotionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        wheel_tests::ResetWheelRecords();
        Hud() = IntegratedHud{};
        game.MakeReady();
        WireProgram();
        // Taken before LibraryEntry attaches, so it holds memory with no site patched yet.
        before = game.memory.Snapshot();
        ASSERT_TRUE(LibraryEntry(kModule, ReasonProcessAttach, false));
        RunFirstFrameSteps();
        ASSERT_TRUE(CurrentControllerFlags().slowMotionSitesInstalled);
        CurrentWheel().isOpen = true;
        CurrentWheel().openPlayer = game.routines.player;
    }
    void TearDown() override {
        Hud() = IntegratedHud{};
        CurrentFeatures() = ProgramFeatures{};
        wheel_tests::ResetWheelRecords();
        CurrentWheelLinks() = InertWheelLinks();
    }
    void SlowDown() {
        const WheelLinks& links = CurrentWheelLinks();
        links.resetSlowMotion();
        links.slowMotionStep(kFirstDraw);
        links.slowMotionStep(kFirstDraw + 60);
        // 0.65 is midway between 1.0 and 0.3; the near match allows for float rounding, while the
        // later 0.3 must match exactly.
        ASSERT_NEAR(TimeScale(), 0.65f, 1e-4f);
        links.slowMotionStep(kFirstDraw + 200);
        ASSERT_EQ(TimeScale(), 0.3f);
    }
    float TimeScale() const { return ReadHost<float>(game.memory, HostTimerTimeScale); }
    void Unload() { LibraryEntry(kModule, ReasonProcessDetach, false); }

    fakes::FakeGame game;
    std::map<HostAddr, std::vector<std::uint8_t>> before;
};

TEST_F(SlowMotionProgramTest, TheWheelsLinksDriveTheTimeScale) {
    SlowDown();
    CurrentWheelLinks().endSlowMotion();
    EXPECT_EQ(TimeScale(), 1.0f);
    EXPECT_TRUE(CurrentTimeScaleControl().restoredThisOpening);
}

TEST_F(SlowMotionProgramTest, UnloadPutsNormalSpeedBackAndTheSites) {
    SlowDown();
    Unload();
    EXPECT_EQ(TimeScale(), 1.0f);
    EXPECT_EQ(SlowMotionSites().installedCount, 0u);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(SlowMotionProgramTest, UnloadKeepsAnotherPartysTimeScale) {
    SlowDown();
    // Stands in for some other code setting its own scale while slow motion is on; the unload must
    // then leave that value alone.
    game.memory.Put(HostTimerTimeScale, 0.5f);
    Unload();
    EXPECT_EQ(TimeScale(), 0.5f);
    for (HostAddr site : SiteSlowMotion) EXPECT_EQ(game.CalleeAt(site), HostTimerGetIsSlowMotionActive);
    // Writing 1.0 back undoes only the test's own write, so any difference left from the snapshot
    // would have to come from the unload.
    game.memory.Put(HostTimerTimeScale, 1.0f);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

}  // namespace
}  // namespace keldor
