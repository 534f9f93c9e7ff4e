/*
 * Checks the wheel's three time curves at fixed millisecond offsets from a start stamp. The
 * opening fade runs 135 ms, easing opacity out from 0 to 1 (0.36 at a fifth and 0.84 at three
 * fifths, matching 1 − (1 − t)²), while scale follows opacity from 0.965 to 1. The closing fade
 * runs 105 ms and is linear in both values; once it is over it returns false and leaves the fade
 * it was given untouched. Selection progress rises linearly to 1 over 80 ms.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "wheel/wheel_animation.h"

namespace keldor {
namespace {

constexpr std::uint64_t kT0 = 5'000'000;

TEST(OpeningFade, StartsTransparentAtNinetySixPointFivePercent) {
    const WheelFade fade = OpeningFade(kT0, kT0);
    EXPECT_FLOAT_EQ(fade.opacity, 0.0f);
    EXPECT_FLOAT_EQ(fade.scaleFactor, 0.965f);
}

// Offsets of 27 and 81 ms are 0.2 and 0.6 of 135 ms: whole milliseconds that land on exact
// fractions.
TEST(OpeningFade, EasesOutAndIsCompleteAfter135Ms) {
    struct Case { std::uint64_t elapsed; float opacity; float scale; };
    const Case cases[] = {
        {0, 0.0f, 0.965f},
        {27, 0.36f, 0.965f + 0.035f * 0.36f},   // t = 0.2: ahead of a linear fade
        {81, 0.84f, 0.965f + 0.035f * 0.84f},   // t = 0.6
        {135, 1.0f, 1.0f},
        {10'000, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const WheelFade fade = OpeningFade(kT0 + c.elapsed, kT0);
        EXPECT_NEAR(fade.opacity, c.opacity, 1e-6f);
        EXPECT_NEAR(fade.scaleFactor, c.scale, 1e-6f);
    }
}

// The start stamp is 10 ms after now, and the fade reads as finished rather than as just begun.
TEST(OpeningFade, ATimeStampAheadOfTheClockCountsAsLongPast) {
    const WheelFade fade = OpeningFade(kT0, kT0 + 10);
    EXPECT_FLOAT_EQ(fade.opacity, 1.0f);
    EXPECT_FLOAT_EQ(fade.scaleFactor, 1.0f);
}

TEST(ClosingFade, FadesLinearlyWhileShrinkingTowardsNinetyEightPercent) {
    // Halfway (52.5 ms) is not a whole tick; t = 0.2 and 0.6 pin the same line.
    WheelFade fade;
    // At t = 0.2 opacity is 1 − t = 0.8 and scale is 1 − 0.02 × 0.2 = 0.996.
    ASSERT_TRUE(ClosingFade(kT0 + 21, kT0, fade));
    EXPECT_NEAR(fade.opacity, 0.8f, 1e-6f);
    EXPECT_NEAR(fade.scaleFactor, 0.996f, 1e-6f);
    ASSERT_TRUE(ClosingFade(kT0 + 63, kT0, fade));  // t = 0.6
    EXPECT_NEAR(fade.opacity, 0.4f, 1e-6f);
    EXPECT_NEAR(fade.scaleFactor, 0.988f, 1e-6f);
}

TEST(ClosingFade, EndsExactlyAt105MsAndLeavesTheFadeAlone) {
    WheelFade fade{0.25f, 0.5f};
    EXPECT_TRUE(ClosingFade(kT0 + 104, kT0, fade));
    EXPECT_GT(fade.opacity, 0.0f);
    WheelFade untouched{0.25f, 0.5f};
    EXPECT_FALSE(ClosingFade(kT0 + 105, kT0, untouched));
    EXPECT_FALSE(ClosingFade(kT0 + 5000, kT0, untouched));
    EXPECT_FLOAT_EQ(untouched.opacity, 0.25f);
    EXPECT_FLOAT_EQ(untouched.scaleFactor, 0.5f);
}

TEST(ClosingFade, StartsFullyVisible) {
    WheelFade fade;
    ASSERT_TRUE(ClosingFade(kT0, kT0, fade));
    EXPECT_FLOAT_EQ(fade.opacity, 1.0f);
    EXPECT_FLOAT_EQ(fade.scaleFactor, 1.0f);
}

TEST(SelectionProgress, RisesLinearlyOver80MsThenHolds) {
    EXPECT_FLOAT_EQ(SelectionProgress(kT0, kT0), 0.0f);
    // 20 ms of 80 is a quarter.
    EXPECT_FLOAT_EQ(SelectionProgress(kT0 + 20, kT0), 0.25f);
    EXPECT_FLOAT_EQ(SelectionProgress(kT0 + 40, kT0), 0.5f);
    EXPECT_FLOAT_EQ(SelectionProgress(kT0 + 80, kT0), 1.0f);
    EXPECT_FLOAT_EQ(SelectionProgress(kT0 + 900, kT0), 1.0f);
}

}  // namespace
}  // namespace keldor
