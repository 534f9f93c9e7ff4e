// Start-up and unload walk the program's features: start steps in list order once the frame
// sites are in, only the ones that run alone when the wheel is switched off, unload steps in
// reverse before the frame sites go back. Recording features stand in for the real ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/program_routines.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

// Module handle that every LibraryEntry call in these tests passes in.
constexpr std::uintptr_t kModule = 0x6E000000;

// Records what the recording features saw; the fixture replaces it with a fresh Journal before
// each test.
struct Journal {
    std::vector<std::string> events;
    // Context handed to the most recent start step; with "one" and "alone" both starting, it ends
    // up as the one "alone" received.
    FeatureStart lastStart;
    // At unload: whether the frame sites still held ours when the feature's step ran.
    bool frameSitesHeldAtUnload = false;
};

// A function-local static lets the capture-free template steps in kRecorded reach the journal; it
// lives across tests, so the fixture resets it.
Journal& Log() {
    static Journal journal;
    return journal;
}

// The template argument gives each feature its own function and tag without any captured state.
template <int N>
void Start(const FeatureStart& context) {
    Log().events.push_back("start " + std::to_string(N));
    Log().lastStart = context;
}
template <int N>
void FirstFrame() {
    Log().events.push_back("first " + std::to_string(N));
}
template <int N>
void Unload() {
    Log().events.push_back("unload " + std::to_string(N));
    // Three is the count of frame sites a successful start-up installs, so true means this unload
    // step ran while they were still ours.
    Log().frameSitesHeldAtUnload = FrameSites().installedCount == 3;
}

// Order matters: start and first-frame steps follow this list, unload steps run it backwards.
// "two" has no start step, "alone" has no first-frame step, and only "alone" sets the last field,
// which lets it start with the wheel off.
const ProgramFeature kRecorded[] = {
    {"one", Start<1>, FirstFrame<1>, Unload<1>, false},
    {"two", nullptr, FirstFrame<2>, Unload<2>, false},
    {"alone", Start<3>, nullptr, Unload<3>, true},
};

class FeaturesTest : public ::testing::Test {
protected:
    FeaturesTest() {
        Log() = Journal{};
        // The count 3 matches the entries of kRecorded.
        CurrentFeatures() = ProgramFeatures{kRecorded, 3};
    }
    // Leaves the feature list empty once the test ends.
    ~FeaturesTest() override { CurrentFeatures() = ProgramFeatures{}; }
    // Simulates the process loading the library and reports whether the lifecycle finished
    // start-up.
    bool Attach() {
        LibraryEntry(kModule, ReasonProcessAttach, false);
        return Lifecycle().initialized;
    }
    FakeGame game;
};

TEST_F(FeaturesTest, StartStepsRunInListOrderAfterTheFrameSites) {
    // With this key at 0 the start context shows the native weapon display; left unset, it is
    // hidden.
    game.platform.SetProfile(L"Visual", L"HideNativeWeaponHud", L"0");
    ASSERT_TRUE(Attach());
    // "two" has no start step, so only features 1 and 3 appear.
    EXPECT_EQ(Log().events, (std::vector<std::string>{"start 1", "start 3"}));
    EXPECT_TRUE(Log().lastStart.wheelRunning);
    EXPECT_TRUE(Log().lastStart.nativeWeaponHudShown);
    EXPECT_STREQ(Log().lastStart.iniPath, FakeGame::kIniPath);
    EXPECT_EQ(FrameSites().installedCount, 3u);
    EXPECT_EQ(game.CalleeAt(SiteController), OurRoutines().controller);
}

TEST_F(FeaturesTest, WithTheWheelOffOnlyTheFeaturesThatRunAloneStart) {
    game.platform.SetProfile(L"WeaponWheel", L"Enabled", L"off");
    // The snapshot shows that a start-up with the wheel off leaves game memory untouched.
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(Attach());
    EXPECT_EQ(Log().events, (std::vector<std::string>{"start 3"}));
    EXPECT_FALSE(Log().lastStart.wheelRunning);
    EXPECT_TRUE(Log().lastStart.nativeWeaponHudShown);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(FeaturesTest, TheWeaponDisplayIsHiddenByDefault) {
    ASSERT_TRUE(Attach());
    EXPECT_FALSE(Log().lastStart.nativeWeaponHudShown);
}

TEST_F(FeaturesTest, AFailedStartUpStartsNothingAndUnloadsNothing) {
    // A call at the draw site into no module makes start-up refuse, so no start step runs.
    game.memory.PokeCall(SiteDrawHook, 0x12345678);
    EXPECT_FALSE(Attach());
    // Detaching after a refused start-up must not run any unload step.
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_TRUE(Log().events.empty());
}

TEST_F(FeaturesTest, FirstFrameStepsRunInListOrder) {
    ASSERT_TRUE(Attach());
    Log().events.clear();
    // "alone" has no first-frame step, so only 1 and 2 run.
    RunFirstFrameSteps();
    EXPECT_EQ(Log().events, (std::vector<std::string>{"first 1", "first 2"}));
}

TEST_F(FeaturesTest, UnloadRunsInReverseBeforeTheFrameSitesGoBack) {
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(Attach());
    Log().events.clear();
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(Log().events, (std::vector<std::string>{"unload 3", "unload 2", "unload 1"}));
    EXPECT_TRUE(Log().frameSitesHeldAtUnload);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(FeaturesTest, ProcessExitUnloadsNothing) {
    ASSERT_TRUE(Attach());
    Log().events.clear();
    // With the last argument true, the detach runs no unload step.
    LibraryEntry(kModule, ReasonProcessDetach, true);
    EXPECT_TRUE(Log().events.empty());
}

}  // namespace
}  // namespace keldor
