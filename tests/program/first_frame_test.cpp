// The program's first-frame steps run by the controller's first call: every feature's game
// changes go in once, and a switched-off feature leaves its sites as the game has them.

#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "hud/integrated_hud.h"
#include "program/program.h"
#include "tests/fakes/fake_game.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/frame_hooks.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

class FirstFrameTest : public ::testing::Test {
protected:
    FirstFrameTest() {
        wheel_tests::ResetWheelRecords();
        game.MakeReady();
        CurrentFeatures() = ProgramFeatureList();
        CurrentWheelLinks().firstFrame = ProgramWheelLinks().firstFrame;
    }
    ~FirstFrameTest() override {
        CurrentFeatures() = ProgramFeatures{};
        CurrentWheelLinks() = InertWheelLinks();
    }
    ControllerFlags& Flags() { return CurrentControllerFlags(); }
    fakes::FakeGame game;
};

TEST_F(FirstFrameTest, FirstCallInstallsOnceEvenWhenNothingOpens) {
    ControllerStep();
    EXPECT_TRUE(Flags().tableInstalled);
    EXPECT_TRUE(Flags().guardInstalled);
    EXPECT_TRUE(Flags().slowMotionSitesInstalled);
    EXPECT_TRUE(Flags().backgroundHooked);
    EXPECT_EQ(game.CalleeAt(SiteBackground), OurRoutines().backgroundHook);
    EXPECT_EQ(game.CalleeAt(SiteGuardA), OurRoutines().guardHookA);
    EXPECT_EQ(game.CalleeAt(SitePadA), OurRoutines().padHookA);
    EXPECT_EQ(game.CalleeAt(SiteSlowMotion[0]), OurRoutines().slowMotionWrapper);
    const auto installed = game.memory.Snapshot();
    const std::size_t protectCalls = game.memory.ProtectCalls().size();
    ControllerStep();
    ControllerStep();
    // Nothing is tried again.
    EXPECT_EQ(game.memory.Snapshot(), installed);
    EXPECT_EQ(game.memory.ProtectCalls().size(), protectCalls);
}

TEST_F(FirstFrameTest, SwitchedOffFeaturesAreNotInstalled) {
    CurrentSettings().SlowMotion = false;
    CurrentSettings().BackgroundEffect = false;
    game.memory.PokeCall(SitePadB, 0x12340000);  // the table stays out
    const auto backgroundCall = game.memory.Peek(SiteBackground, 5);
    ControllerStep();
    EXPECT_FALSE(Flags().slowMotionSitesInstalled);
    EXPECT_FALSE(Flags().backgroundHooked);
    EXPECT_FALSE(Flags().tableInstalled);
    EXPECT_TRUE(Flags().guardInstalled);
    EXPECT_EQ(game.memory.Peek(SiteBackground, 5), backgroundCall);
    for (HostAddr site : SiteSlowMotion) EXPECT_EQ(game.CalleeAt(site), HostTimerGetIsSlowMotionActive);
    EXPECT_EQ(game.CalleeAt(SitePadA), HostPadCycleWeaponRightJustDown);
}

// The gates hide the game's weapon display; when the table cannot go in, the display stays
// and the HUD's clock badge must leave it room.
TEST_F(FirstFrameTest, WithTheGatesInTheClockBadgeKeepsItsWidth) {
    ResetIntegratedHud();
    ControllerStep();
    ASSERT_TRUE(Flags().tableInstalled);
    EXPECT_FALSE(Hud().nativeWeaponHudShown);
}

TEST_F(FirstFrameTest, WithoutTheGatesTheClockLeavesRoomForTheWeaponDisplay) {
    ResetIntegratedHud();
    game.memory.PokeCall(SitePadB, 0x12340000);
    ControllerStep();
    ASSERT_FALSE(Flags().tableInstalled);
    EXPECT_EQ(game.CalleeAt(SiteWeaponHud[0]), HostHudDrawWeaponIcon);
    EXPECT_TRUE(Hud().nativeWeaponHudShown);
    ResetIntegratedHud();
}

}  // namespace
}  // namespace keldor
