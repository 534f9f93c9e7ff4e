// The Integrated HUD's start: [HUD] Enabled decides whether anything is kept.

#include <gtest/gtest.h>

#include "hud/integrated_hud.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

// A sink that does nothing; the test compares the stored sink against its address.
void QuietSink(const char*, ...) {}

class HudStartTest : public ::testing::Test {
protected:
    FakeGame game;
};

TEST_F(HudStartTest, SwitchedOffHudStoresNoSinkAndNoFlags) {
    // Starting from a default IntegratedHud, Enabled=0 must leave the sink and both flags at their
    // defaults even though true is passed for both; Enabled=1 stores all three.
    Hud() = IntegratedHud{};
    game.platform.SetProfile(L"HUD", L"Enabled", L"0");
    StartIntegratedHud(FakeGame::kIniPath, QuietSink, true, true);
    EXPECT_EQ(Hud().logSink, nullptr);
    EXPECT_FALSE(Hud().diagnostics);
    EXPECT_FALSE(Hud().nativeWeaponHudShown);
    game.platform.SetProfile(L"HUD", L"Enabled", L"1");
    StartIntegratedHud(FakeGame::kIniPath, QuietSink, true, true);
    EXPECT_EQ(Hud().logSink, &QuietSink);
    EXPECT_TRUE(Hud().diagnostics);
    EXPECT_TRUE(Hud().nativeWeaponHudShown);
    // Reset so later tests start from a default HUD.
    Hud() = IntegratedHud{};
}

}  // namespace
}  // namespace keldor
