// The HUD's generated pictures at pixels worked out from their shapes: the plate's solid
// middle and faded edges, the badge's line on its outline and its empty middle, the star
// pair's dark backing, coloured outline and the two cells kept apart.

#include <gtest/gtest.h>

#include <cmath>

#include "hud/hud_images.h"

namespace keldor {
namespace {

std::uint32_t At(const HudPixels& p, std::uint32_t x, std::uint32_t y) {
    return p.data[y * p.width + x];
}
int Alpha(std::uint32_t c) { return int(c >> 24); }
int Red(std::uint32_t c) { return int(c >> 16 & 0xFF); }
int Green(std::uint32_t c) { return int(c >> 8 & 0xFF); }
int Blue(std::uint32_t c) { return int(c & 0xFF); }

TEST(HudShapesTest, StarOutlineStartsStraightUpAndAlternatesRadii) {
    const HudPoint* star = StarOutline();
    EXPECT_NEAR(star[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(star[0].y, -14.6f, 1e-5f);
    EXPECT_NEAR(std::hypot(star[1].x, star[1].y), 6.2f, 1e-5f);
    EXPECT_GT(star[1].x, 0.0f);  // clockwise on screen: the next point is to the right
    EXPECT_NEAR(star[2].x, 13.8855f, 1e-3f);
    EXPECT_NEAR(star[8].x, -13.8855f, 1e-3f);
    EXPECT_EQ(StarOutline(), star);  // made once
}

TEST(HudShapesTest, DistanceAndInsideOfAPolygon) {
    const HudPoint square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_FLOAT_EQ(PolygonDistance(square, 4, 5, 5), 5.0f);
    EXPECT_FLOAT_EQ(PolygonDistance(square, 4, 13, 14), 5.0f);  // to the corner (10, 10)
    EXPECT_FLOAT_EQ(PolygonDistance(square, 4, 5, -2), 2.0f);
    EXPECT_FLOAT_EQ(PolygonDistance(square, 0, 5, 5), 100000000.0f);
    EXPECT_TRUE(InsidePolygon(square, 4, 5, 5));
    EXPECT_FALSE(InsidePolygon(square, 4, 11, 5));
    EXPECT_FALSE(InsidePolygon(square, 4, 5, -0.5f));
    // The badge's band is hollow to the even-odd test only in the sense of its outline:
    // its middle is inside.
    EXPECT_TRUE(InsidePolygon(kBadgeOutline, 6, 89, 26));
    EXPECT_FALSE(InsidePolygon(kBadgeOutline, 6, 1, 2));  // the cut upper left corner
}

TEST(HudPlateTest, SolidInTheMiddleClearAtTheCorner) {
    HudPixels p;
    ASSERT_TRUE(HudPlate(p, 128, 48, 128, 48));
    EXPECT_EQ(At(p, 64, 24), 0xFF000000u);
    EXPECT_EQ(At(p, 0, 0), 0x00000000u);
    EXPECT_EQ(At(p, 127, 47), 0x00000000u);
    // Edges fade over 20 % of the width and 18 % of the height, symmetric, black throughout.
    EXPECT_EQ(At(p, 30, 24), 0xFF000000u);
    EXPECT_LT(Alpha(At(p, 20, 24)), 255);
    EXPECT_GT(Alpha(At(p, 20, 24)), 0);
    EXPECT_EQ(At(p, 20, 24), At(p, 107, 24));
    EXPECT_EQ(At(p, 64, 5), At(p, 64, 42));
    for (std::uint32_t i = 0; i < 128 * 48; ++i) EXPECT_EQ(p.data[i] & 0xFFFFFFu, 0u);
}

// The gradient colour of the badge at x units (red left, silver middle, blue right).
void Gradient(float x, float rgb[3]) {
    const float g = std::fmin(std::fmax(x / 178.0f, 0.0f), 1.0f);
    if (g < 0.5f) {
        const float s = 2 * g;
        rgb[0] = 1 - 0.3f * s, rgb[1] = 0.12f + 0.62f * s, rgb[2] = 0.22f + 0.57f * s;
    } else {
        const float s = 2 * (g - 0.5f);
        rgb[0] = 0.7f - 0.62f * s, rgb[1] = 0.74f - 0.29f * s, rgb[2] = 0.79f + 0.21f * s;
    }
}

TEST(HudBadgeTest, ALineInTheGradientColourOnTheOutlineAndAnEmptyMiddle) {
    // Four pixels per unit: a pixel on the top edge has every sample within 0.25 units of it.
    HudPixels p;
    ASSERT_TRUE(HudBadge(p, 194 * 4, 68 * 4, 4.0f, 4.0f));
    for (float ux : {20.0f, 89.0f, 150.0f}) {
        const std::uint32_t px = std::uint32_t((ux + 8) * 4);
        const std::uint32_t c = At(p, px, 8 * 4);
        float rgb[3];
        Gradient(ux + 0.125f, rgb);
        EXPECT_EQ(Alpha(c), 255) << ux;
        EXPECT_NEAR(Red(c), rgb[0] * 255, 1.0) << ux;
        EXPECT_NEAR(Green(c), rgb[1] * 255, 1.0) << ux;
        EXPECT_NEAR(Blue(c), rgb[2] * 255, 1.0) << ux;
    }
    // The middle of the shape (89, 26 units) is transparent.
    EXPECT_EQ(At(p, (89 + 8) * 4, (26 + 8) * 4), 0u);
}

// Eight units from the outline the glow is exp(-6.4) x 0.22: nothing after rounding, at
// scales where a pixel is no wider than a unit.
TEST(HudBadgeTest, TheOutermostPixelsAreClear) {
    for (float scale : {1.0f, 1.3333334f, 2.0f}) {
        const std::uint32_t w = std::uint32_t(std::lround(194 * scale));
        const std::uint32_t h = std::uint32_t(std::lround(68 * scale));
        HudPixels p;
        ASSERT_TRUE(HudBadge(p, w, h, float(w) / 194.0f, float(h) / 68.0f));
        for (std::uint32_t x = 0; x < w; ++x) {
            EXPECT_EQ(Alpha(At(p, x, 0)), 0) << scale << " top " << x;
            EXPECT_EQ(Alpha(At(p, x, h - 1)), 0) << scale << " bottom " << x;
        }
        for (std::uint32_t y = 0; y < h; ++y) {
            EXPECT_EQ(Alpha(At(p, 0, y)), 0) << scale << " left " << y;
            EXPECT_EQ(Alpha(At(p, w - 1, y)), 0) << scale << " right " << y;
        }
    }
}

TEST(HudStarPairTest, TheInactiveStarsCentreIsTheDarkBacking) {
    HudPixels p;
    ASSERT_TRUE(HudStarPair(p, 108, 54, 1.0f, 1.0f));
    EXPECT_EQ(At(p, 54 + 27, 27), 0xFC060A0Fu);  // alpha 252, red 6, green 10, blue 15
}

TEST(HudStarPairTest, TheOutermostPixelsOfBothCellsAreClear) {
    for (std::uint32_t cell : {27u, 54u, 108u}) {
        HudPixels p;
        const float unit = float(cell) / 54.0f;
        ASSERT_TRUE(HudStarPair(p, 2 * cell, cell, unit, unit));
        for (std::uint32_t x = 0; x < 2 * cell; ++x) {
            EXPECT_EQ(Alpha(At(p, x, 0)), 0) << cell << " top " << x;
            EXPECT_EQ(Alpha(At(p, x, cell - 1)), 0) << cell << " bottom " << x;
        }
        for (std::uint32_t y = 0; y < cell; ++y) {
            for (std::uint32_t x : {0u, cell - 1, cell, 2 * cell - 1})
                EXPECT_EQ(Alpha(At(p, x, y)), 0) << cell << " column " << x << " row " << y;
        }
    }
}

TEST(HudStarPairTest, TheActiveStarGlowsBlueLeftAndRedRightTheInactiveOneIsSilver) {
    HudPixels p;
    ASSERT_TRUE(HudStarPair(p, 108, 54, 1.0f, 1.0f));
    // Star points 8 (left) and 2 (right), both 4.5 units above the centre line, enlarged 1.12.
    const std::uint32_t left = At(p, 11, 21);
    const std::uint32_t right = At(p, 42, 21);
    EXPECT_GT(Blue(left), Red(left));
    EXPECT_GT(Red(right), Blue(right));
    EXPECT_GT(Alpha(left), 200);
    EXPECT_GT(Alpha(right), 200);
    // The inactive star is grey and the same on both sides (the star is symmetric).
    const std::uint32_t greyLeft = At(p, 54 + 11, 21);
    const std::uint32_t greyRight = At(p, 54 + 42, 21);
    for (int shift : {0, 8, 16, 24})
        EXPECT_NEAR(int(greyLeft >> shift & 0xFF), int(greyRight >> shift & 0xFF), 1) << shift;
    EXPECT_LE(std::abs(Red(greyLeft) - Blue(greyLeft)), 40);
}

TEST(HudPixelsTest, ResizeKeepsALargeEnoughAllocation) {
    HudPixels p;
    ASSERT_TRUE(ResizePixels(p, 100, 10));
    const std::uint32_t* first = p.data.get();
    ASSERT_TRUE(ResizePixels(p, 10, 10));
    EXPECT_EQ(p.data.get(), first);
    EXPECT_EQ(p.width, 10u);
    EXPECT_FALSE(ResizePixels(p, 0, 10));
}

}  // namespace
}  // namespace keldor
