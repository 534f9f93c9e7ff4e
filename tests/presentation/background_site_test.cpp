/*
 * Checks that the background call site is hooked only when it still calls what the game put there.
 * A hook is undone byte for byte, and a site calling elsewhere is refused and left as found. After
 * each test the fixture empties the patch table and expects no unprotected code writes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "presentation/background_site.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

class PatchingTest : public ::testing::Test {
protected:
    FakeGame game;
    // The table is the feature's record: back to its state at load after every test.
    ~PatchingTest() override { BackgroundSite() = PatchTable{}; }
    void TearDown() override { EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0); }
};

// ---- The background site --------------------------------------------------------------------

TEST_F(PatchingTest, BackgroundSiteIsHookedOnlyOverTheGamesCall) {
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(HookBackgroundSite());
    EXPECT_EQ(game.CalleeAt(SiteBackground), OurRoutines().backgroundHook);
    UnhookBackgroundSite();
    EXPECT_EQ(game.memory.Snapshot(), before);

    // Aims the site's call at another target, so the hook must refuse and the unhook must leave
    // that target in place.
    game.memory.PokeCall(SiteBackground, 0x55550000);
    EXPECT_FALSE(HookBackgroundSite());
    UnhookBackgroundSite();
    EXPECT_EQ(game.CalleeAt(SiteBackground), 0x55550000u);
}

}  // namespace
}  // namespace keldor
