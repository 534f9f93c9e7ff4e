// The right-trigger gesture frame by frame: each case is a run of frames with the trigger
// value, the two permissions and XInput's key-up event, and what the gesture answers.

#include <gtest/gtest.h>

#include <vector>

#include "input/trigger_gesture.h"

namespace keldor {
namespace {

using A = GestureAction;
using S = GestureState;

// One frame. `allowed` and `open` are the gesture's two permissions.
struct Frame {
    // Milliseconds after the case's start; the test adds a base of 1,000,000 to make the gesture's
    // clock.
    std::uint64_t atMs;
    // The trigger reading, compared with the case's press and release thresholds.
    std::uint32_t value;
    // If this is false when a pull begins, the gesture goes to Blocked until the trigger is let go
    // back to rest. If it turns false while Holding, the frame gives Abort, then Blocked if the
    // trigger is still down or Idle if it is up.
    bool allowed;
    // False keeps a pull Pending without timing it. The hold time counts from the first frame it
    // is true again: allowed at 616 opens at 1016, allowed at 548 opens at 948. A let-go while it
    // is false is no Tap.
    bool open;
    // XInput's key-up ends the pull even when the value has not fallen to release. A Pending pull
    // at 40 taps. A Holding pull at 90 releases and, with the trigger still down, a new pull
    // starts timing there (432 + 400 opens at 832).
    bool releaseEvent;
    A action;
    // The gesture's state after this frame. It is checked apart from the action because most state
    // changes return None.
    S state;
};

constexpr bool Y = true;
constexpr bool N = false;

// Most cases use these defaults; the last two set their own press, release or hold time.
struct GestureCase {
    const char* name;
    std::vector<Frame> frames;
    // A reading at or above press starts a pull from rest. Under 64, a reading of 63 stays Idle;
    // with press 32, a reading of 32 presses.
    std::uint32_t press = 64;
    // A reading at or below release ends a hold: 25 keeps Holding and 24 releases. Readings
    // between the two thresholds change nothing once the trigger is pressed.
    std::uint32_t release = 24;
    // HoldOpen comes on the first frame at least holdMs after timing began: 16 + 400 opens at 416,
    // not 415, and 1032 + 1500 opens at 2532. A let-go before that is a Tap; one at exactly 416 is
    // not.
    std::uint32_t holdMs = 400;
};

class TriggerGestureTable : public ::testing::TestWithParam<GestureCase> {};

// One TriggerGesture lives through every frame of a case, so each frame's expectation depends on
// the frames before it. The thresholds and hold time stay fixed for the whole case.
TEST_P(TriggerGestureTable, AnswersEachFrame) {
    const GestureCase& c = GetParam();
    // A first frame with the trigger already down is Blocked rather than Pending.
    TriggerGesture gesture;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        const Frame& f = c.frames[i];
        GestureInput input;
        input.now = 1'000'000 + f.atMs;
        input.value = f.value;
        input.gestureAllowed = f.allowed;
        input.openAllowed = f.open;
        input.holdMs = c.holdMs;
        input.press = c.press;
        input.release = c.release;
        input.releaseEventSeen = f.releaseEvent;
        // UpdateTriggerGesture moves gesture.gestureState and returns this frame's action, which
        // is None when nothing fires.
        const A action = UpdateTriggerGesture(gesture, input);
        EXPECT_EQ(action, f.action) << "frame " << i << " at " << f.atMs << " ms";
        EXPECT_EQ(gesture.gestureState, f.state) << "frame " << i << " at " << f.atMs << " ms";
    }
}

// The first frame of every case starts the gesture with the trigger up (Idle), except where
// the case is about the trigger being down at load.
INSTANTIATE_TEST_SUITE_P(
    Frames, TriggerGestureTable,
    ::testing::Values(
        GestureCase{"PullTo70HeldFor400msOpensDropTo30KeepsIt24ReleasesAndEquips",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 70, Y, Y, N, A::None, S::Pending},
                     {415, 70, Y, Y, N, A::None, S::Pending},
                     {416, 70, Y, Y, N, A::HoldOpen, S::Holding},
                     {432, 30, Y, Y, N, A::None, S::Holding},
                     {448, 25, Y, Y, N, A::None, S::Holding},
                     {464, 24, Y, Y, N, A::Release, S::Idle}}},
        GestureCase{"ValueBetweenTheThresholdsDoesNotPressFromRest",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 63, Y, Y, N, A::None, S::Idle},
                     {432, 63, Y, Y, N, A::None, S::Idle}}},
        GestureCase{"ShortPullAndReleaseIsATap",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {200, 90, Y, Y, N, A::None, S::Pending},
                     {216, 10, Y, Y, N, A::Tap, S::Idle}}},
        GestureCase{"KeyUpEventEndsAPullTheValueMissed",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {100, 40, Y, Y, Y, A::Tap, S::Idle}}},
        GestureCase{"KeyUpEventWhileHoldingReleasesAndAFreshPullStartsOver",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {416, 90, Y, Y, N, A::HoldOpen, S::Holding},
                     {432, 90, Y, Y, Y, A::Release, S::Pending},
                     {831, 90, Y, Y, N, A::None, S::Pending},
                     {832, 90, Y, Y, N, A::HoldOpen, S::Holding}}},
        GestureCase{"PullBegunWhileOpeningIsNotAllowedIsNoTap",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, N, N, A::None, S::Pending},
                     {32, 90, Y, Y, N, A::None, S::Pending},
                     {48, 0, Y, Y, N, A::None, S::Idle}}},
        GestureCase{"PullBegunWhileOpeningIsNotAllowedIsTimedFromWhenItIs",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, N, N, A::None, S::Pending},
                     {600, 90, Y, N, N, A::None, S::Pending},
                     {616, 90, Y, Y, N, A::None, S::Pending},
                     {1015, 90, Y, Y, N, A::None, S::Pending},
                     {1016, 90, Y, Y, N, A::HoldOpen, S::Holding}}},
        GestureCase{"TapNeedsOpeningAllowedAtTheRelease",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {48, 0, Y, N, N, A::None, S::Idle}}},
        GestureCase{"ReleaseAtTheHoldTimeIsNoTap",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {415, 90, Y, Y, N, A::None, S::Pending},
                     {416, 0, Y, Y, N, A::None, S::Idle}}},
        // A pull that has outlasted the hold time while opening was not allowed starts its
        // hold over when it is allowed: it opens the full hold time later, not at once.
        GestureCase{"HoldStartsOverWhenOpeningBecomesAllowed",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {500, 90, Y, N, N, A::None, S::Pending},
                     {516, 90, Y, Y, N, A::None, S::Pending},
                     {532, 90, Y, N, N, A::None, S::Pending},
                     {548, 90, Y, Y, N, A::None, S::Pending},
                     {947, 90, Y, Y, N, A::None, S::Pending},
                     {948, 90, Y, Y, N, A::HoldOpen, S::Holding}}},
        GestureCase{"PullBegunWhileNotAllowedStaysBlockedUntilLetGo",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, N, N, N, A::None, S::Blocked},
                     {32, 90, Y, Y, N, A::None, S::Blocked},
                     {800, 90, Y, Y, N, A::None, S::Blocked},
                     {816, 0, Y, Y, N, A::None, S::Idle},
                     {832, 90, Y, Y, N, A::None, S::Pending}}},
        GestureCase{"TriggerDownAtLoadIsBlockedUntilLetGo",
                    {{0, 200, Y, Y, N, A::None, S::Blocked},
                     {600, 200, Y, Y, N, A::None, S::Blocked},
                     {616, 0, Y, Y, N, A::None, S::Idle},
                     {632, 70, Y, Y, N, A::None, S::Pending}}},
        GestureCase{"LosingPermissionWhileHoldingAborts",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {416, 90, Y, Y, N, A::HoldOpen, S::Holding},
                     {432, 90, N, N, N, A::Abort, S::Blocked},
                     {448, 0, N, N, N, A::None, S::Idle}}},
        GestureCase{"LosingPermissionWhileHoldingWithTheTriggerUpAbortsToIdle",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {416, 90, Y, Y, N, A::HoldOpen, S::Holding},
                     {432, 0, N, N, N, A::Abort, S::Idle}}},
        // Press 32 with a release asked of 40: the settings clamp the release to 31.
        GestureCase{"LowestPressWithItsClampedRelease",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 32, Y, Y, N, A::None, S::Pending},
                     {416, 32, Y, Y, N, A::HoldOpen, S::Holding},
                     {432, 31, Y, Y, N, A::Release, S::Idle}},
                    32, 31},
        GestureCase{"LongerHoldTime",
                    {{0, 0, Y, Y, N, A::None, S::Idle},
                     {16, 90, Y, Y, N, A::None, S::Pending},
                     {1000, 90, Y, Y, N, A::None, S::Pending},
                     {1016, 10, Y, Y, N, A::Tap, S::Idle},
                     {1032, 90, Y, Y, N, A::None, S::Pending},
                     {2531, 90, Y, Y, N, A::None, S::Pending},
                     {2532, 90, Y, Y, N, A::HoldOpen, S::Holding}},
                    64, 24, 1500}),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

// The fields are set directly rather than reached through frames. Settling a gesture whose trigger
// is still down gives Blocked, so a fresh pull needs a let-go first; settling one whose trigger is
// up gives Idle.
TEST(TriggerGesture, SettleBlocksAHeldTriggerAndIdlesALetGoOne) {
    TriggerGesture gesture;
    gesture.initialised = true;
    gesture.gestureState = GestureState::Holding;
    gesture.pressed = true;
    SettleGesture(gesture);
    EXPECT_EQ(gesture.gestureState, GestureState::Blocked);
    gesture.pressed = false;
    SettleGesture(gesture);
    EXPECT_EQ(gesture.gestureState, GestureState::Idle);
}

}  // namespace
}  // namespace keldor
