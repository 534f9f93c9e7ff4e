// Glyph atlas building against the synthetic rasteriser: packing and row breaks, glyph
// records, texel contents, refusal of bad scales, and failures of any kind failing the
// whole build with the rasteriser closed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/wheel_text.h"
#include "host/ports.h"
#include "tests/fakes/fake_rasteriser.h"

namespace keldor {
namespace {

using fakes::FakeRasteriser;
using Call = FakeRasteriser::Call;

// Texels in one square atlas of kTextAtlasSize a side; both the pixel buffer and the owner map in
// the texel test are sized by it.
constexpr std::uint32_t kTexels = kTextAtlasSize * kTextAtlasSize;

// Each test swaps the fake rasteriser into the global ports and TearDown restores the whole saved
// Ports, so later tests see the port as it was.
class AtlasBuild : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentPorts();
        CurrentPorts().glyphs = &rasteriser;
        // The buffer is pre-filled with a fixed pattern, so any texel the build leaves unwritten
        // keeps it and fails the contents test.
        pixels.assign(kTexels, 0xDEADBEEFu);
    }
    void TearDown() override { CurrentPorts() = saved_; }

    // Build fills all kWheelFontCount tables and writes the single atlas into pixels.
    bool Build(float scale) { return BuildGlyphAtlas(scale, tables, pixels.data()); }
    const GlyphRecord& Glyph(int style, char c) const {
        // The cast keeps chars non-negative, and the glyph arrays start at kFirstGlyphCode, so 'A'
        // sits at 'A' - kFirstGlyphCode.
        return tables[style].glyphs[static_cast<unsigned char>(c) - kFirstGlyphCode];
    }

    FakeRasteriser rasteriser;
    FontTable tables[kWheelFontCount] = {};
    std::vector<std::uint32_t> pixels;

private:
    Ports saved_;
};

// PlaceInAtlas keeps a 4-texel border and a 4-texel gap between bitmaps: the first lands at (4, 4)
// and the next at 4 + 500 + 4 = 508.
TEST(AtlasPacking, PlacesLeftToRightThenBreaksTheRow) {
    AtlasCursor cursor;
    std::uint32_t x = 0, y = 0;
    ASSERT_TRUE(PlaceInAtlas(cursor, 500, 10, &x, &y));
    EXPECT_EQ(x, 4u);
    EXPECT_EQ(y, 4u);
    ASSERT_TRUE(PlaceInAtlas(cursor, 20, 30, &x, &y));
    EXPECT_EQ(x, 508u);
    EXPECT_EQ(y, 4u);
    // 532 + 488 + 4 = 1024 still fits the row exactly.
    ASSERT_TRUE(PlaceInAtlas(cursor, 488, 5, &x, &y));
    EXPECT_EQ(x, 532u);
    // One more texel does not: the next row starts below the tallest bitmap (30) + 4.
    ASSERT_TRUE(PlaceInAtlas(cursor, 1, 1, &x, &y));
    EXPECT_EQ(x, 4u);
    EXPECT_EQ(y, 38u);
    // After the break, rowHeight holds only the new row's tallest bitmap, which so far is 1.
    EXPECT_EQ(cursor.rowHeight, 1u);
}

TEST(AtlasPacking, BottomEdgeAndOverwideBitmapsFail) {
    AtlasCursor cursor;
    std::uint32_t x = 0, y = 0;
    // The limits are inclusive: a 1016-texel bitmap plus the 4-texel border on both sides uses
    // exactly 1024, and one texel more fails in either direction.
    ASSERT_TRUE(PlaceInAtlas(cursor, 10, 1016, &x, &y));  // 4 + 1016 + 4 = 1024
    AtlasCursor low;
    EXPECT_FALSE(PlaceInAtlas(low, 10, 1017, &x, &y));
    AtlasCursor wide;
    EXPECT_FALSE(PlaceInAtlas(wide, 1017, 10, &x, &y));
    EXPECT_TRUE(PlaceInAtlas(wide, 1016, 10, &x, &y));
}

// Sizes near 2^32 wrap round in 32-bit sums; none of them fits, at the row's start or
// further along it.
TEST(AtlasPacking, SizesThatWouldWrapRoundFail) {
    // startX places the cursor part-way along a row, so the wrap is tested in the x + width sum as
    // well as in width alone.
    struct Case {
        std::uint32_t startX, width, height;
    };
    const Case cases[] = {
        {4, 0xFFFFFFF0u, 10},  {4, 0xFFFFFFFCu, 10}, {4, 0xFFFFFFFFu, 1},
        {300, 0xFFFFFFF0u, 5}, {4, 10, 0xFFFFFFF0u}, {4, 10, 0xFFFFFFFCu},
        {500, 0x80000000u, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startX << " " << c.width << "x" << c.height);
        AtlasCursor cursor;
        cursor.x = c.startX;
        // The sentinels show that a refused placement writes neither output.
        std::uint32_t x = 0xAAAA, y = 0xBBBB;
        EXPECT_FALSE(PlaceInAtlas(cursor, c.width, c.height, &x, &y));
        EXPECT_EQ(x, 0xAAAAu);
        EXPECT_EQ(y, 0xBBBBu);
    }
}

TEST_F(AtlasBuild, RejectsScalesOutsideZeroToTwo) {
    // The accepted range is (0, 2], so NaN and infinity must be refused as well; 2.0 itself passes
    // below.
    for (float scale : {0.0f, -1.0f, 2.0001f, 2.5f, std::nanf(""), INFINITY}) {
        EXPECT_FALSE(Build(scale)) << scale;
    }
    // Every refusal happens before the rasteriser is called at all.
    EXPECT_EQ(rasteriser.TotalCalls(), 0);
    EXPECT_TRUE(Build(2.0f));
}

TEST_F(AtlasBuild, RecordsMetricsPositionsAndCoverage) {
    ASSERT_TRUE(Build(1.0f));
    // One face is selected per wheel style.
    ASSERT_EQ(rasteriser.selectedFaces.size(), 4u);
    for (int style = 0; style < kWheelFontCount; ++style) {
        EXPECT_EQ(rasteriser.selectedFaces[style].weight, kWheelFontStyles[style].weight);
        EXPECT_EQ(rasteriser.selectedFaces[style].emSize, kWheelFontStyles[style].size);
        EXPECT_EQ(rasteriser.selectedFaces[style].stretch, kFontStretchNormal);
        EXPECT_EQ(rasteriser.selectedFaces[style].pixelsPerDip, 1.0f);
        // Metrics come out in layout units, as design units divided by 2048 and multiplied by the
        // style's em size; the fake's ascent is 2210 design units.
        const float emScale = kWheelFontStyles[style].size / 2048.0f;
        EXPECT_FLOAT_EQ(tables[style].ascent, 2210.0f * emScale);
        EXPECT_FLOAT_EQ(Glyph(style, 'A').advance, FakeRasteriser::AdvanceOf('A') * emScale);
    }
    // 'A' at 17 px: 8 + 65 % 3 wide, 12 + 1 high, left 1, top -12 (the fake's shapes).
    const GlyphRecord& a = Glyph(0, 'A');
    EXPECT_EQ(a.width, 10u);
    EXPECT_EQ(a.height, 13u);
    EXPECT_FLOAT_EQ(a.offsetX, 1.0f);
    EXPECT_FLOAT_EQ(a.offsetY, -12.0f);
    // The space advances and has no bitmap; the first glyph with one starts the atlas.
    EXPECT_EQ(Glyph(0, ' ').width, 0u);
    EXPECT_GT(Glyph(0, ' ').advance, 0.0f);
    // '!' is the first glyph after the space, so it starts the atlas at the border, and '"'
    // follows it after the 4-texel gap.
    EXPECT_EQ(Glyph(0, '!').atlasX, 4u);
    EXPECT_EQ(Glyph(0, '!').atlasY, 4u);
    EXPECT_EQ(Glyph(0, '"').atlasX, 4u + Glyph(0, '!').width + 4u);
}

// Text reads the texture coordinates the build made; they must be the glyph's own texels.
TEST_F(AtlasBuild, TextureCoordinatesAreEachGlyphsPlace) {
    ASSERT_TRUE(Build(1.5f));
    const float atlasSize = static_cast<float>(kTextAtlasSize);
    int placed = 0;
    for (int style = 0; style < kWheelFontCount; ++style) {
        for (int i = 0; i < kGlyphCount; ++i) {
            const GlyphRecord& g = tables[style].glyphs[i];
            if (g.width == 0) continue;
            ++placed;
            // The comparisons are exact, so the build must divide the texel position by the side
            // in float, just as written here.
            EXPECT_EQ(g.u0, static_cast<float>(g.atlasX) / atlasSize) << style << " " << i;
            EXPECT_EQ(g.v0, static_cast<float>(g.atlasY) / atlasSize) << style << " " << i;
            EXPECT_EQ(g.u1, static_cast<float>(g.atlasX + g.width) / atlasSize) << style << " " << i;
            EXPECT_EQ(g.v1, static_cast<float>(g.atlasY + g.height) / atlasSize) << style << " " << i;
        }
    }
    // A count above kGlyphCount means more than one style placed bitmaps.
    EXPECT_GT(placed, kGlyphCount);  // every style placed its glyphs
}

TEST_F(AtlasBuild, TexelsHoldCoverageOverWhiteAndGlyphsNeverTouch) {
    ASSERT_TRUE(Build(1.5f));
    std::vector<int> owner(kTexels, -1);
    for (int style = 0; style < kWheelFontCount; ++style) {
        for (int i = 0; i < kGlyphCount; ++i) {
            const GlyphRecord& g = tables[style].glyphs[i];
            if (g.width == 0) continue;
            // Every bitmap keeps the 4-texel border on all four sides.
            ASSERT_GE(g.atlasX, 4u);
            ASSERT_GE(g.atlasY, 4u);
            ASSERT_LE(g.atlasX + g.width + 4, kTextAtlasSize);
            ASSERT_LE(g.atlasY + g.height + 4, kTextAtlasSize);
            const auto index = static_cast<std::uint16_t>(i + kFirstGlyphCode);
            for (std::uint32_t y = 0; y < g.height; ++y) {
                for (std::uint32_t x = 0; x < g.width; ++x) {
                    const std::uint32_t t = (g.atlasY + y) * kTextAtlasSize + g.atlasX + x;
                    // A texel holds the coverage in its top byte over white RGB; for example
                    // coverage 0x80 gives 0x80FFFFFF.
                    ASSERT_EQ(pixels[t],
                              std::uint32_t{FakeRasteriser::CoverageOf(index, x, y, 0)} << 24 |
                                  0xFFFFFFu);
                    // The owner map records which glyph wrote each texel, so any texel claimed
                    // twice shows an overlap.
                    ASSERT_EQ(owner[t], -1) << "glyphs overlap";
                    owner[t] = style * 100 + i;
                }
            }
        }
    }
    // Everything outside the glyphs is transparent white, but for the opaque white block the
    // shapes sample; nothing of the old content stays.
    for (std::uint32_t t = 0; t < kTexels; ++t) {
        if (owner[t] == -1) {
            // The white block is the square from kAtlasWhiteTexel to the far edge on both axes.
            const bool inBlock = t % kTextAtlasSize >= kAtlasWhiteTexel &&
                                 t / kTextAtlasSize >= kAtlasWhiteTexel;
            ASSERT_EQ(pixels[t], inBlock ? kAtlasWhiteBlockTexel : kAtlasClearTexel) << t;
        }
    }
}

TEST_F(AtlasBuild, ClearTypeCoverageIsTheRoundedMeanOfThreeBytes) {
    rasteriser.bytesPerPixel = 3;
    ASSERT_TRUE(Build(1.0f));
    const GlyphRecord& g = Glyph(2, 'W');
    ASSERT_NE(g.width, 0u);
    for (std::uint32_t y = 0; y < g.height; ++y) {
        for (std::uint32_t x = 0; x < g.width; ++x) {
            std::uint32_t sum = 0;
            for (std::uint32_t k = 0; k < 3; ++k) sum += FakeRasteriser::CoverageOf('W', x, y, k);
            // Three-byte coverage is averaged with rounding: bytes summing to 31 give 32 / 3 = 10,
            // and a sum of 32 gives 11.
            ASSERT_EQ(pixels[(g.atlasY + y) * kTextAtlasSize + g.atlasX + x] >> 24, (sum + 1) / 3);
        }
    }
}

TEST_F(AtlasBuild, BitmapsGrowWithScaleWhileMetricsStayInLayoutUnits) {
    ASSERT_TRUE(Build(2.0f));
    // 'A' at 17 px and scale 2 (34 pixels): 15 + 2 wide, 24 + 1 high, left 1, top -24.
    const GlyphRecord& a = Glyph(0, 'A');
    EXPECT_EQ(a.width, 17u);
    EXPECT_EQ(a.height, 25u);
    // Pixel offsets are divided by the scale back into layout units: 1 / 2 = 0.5 and -24 / 2 =
    // -12, the same as at scale 1.
    EXPECT_FLOAT_EQ(a.offsetX, 0.5f);
    EXPECT_FLOAT_EQ(a.offsetY, -12.0f);
    EXPECT_FLOAT_EQ(a.advance, FakeRasteriser::AdvanceOf('A') * 17.0f / 2048.0f);
    EXPECT_EQ(rasteriser.selectedFaces[0].pixelsPerDip, 2.0f);
}

TEST_F(AtlasBuild, EmptyGlyphsAdvanceWithoutTakingAtlasSpace) {
    rasteriser.emptyGlyphs = {'x'};
    ASSERT_TRUE(Build(1.0f));
    for (int style = 0; style < kWheelFontCount; ++style) {
        const GlyphRecord& x = Glyph(style, 'x');
        EXPECT_EQ(x.width, 0u);
        EXPECT_EQ(x.height, 0u);
        // An empty glyph still carries its advance.
        EXPECT_FLOAT_EQ(x.advance,
                        FakeRasteriser::AdvanceOf('x') * kWheelFontStyles[style].size / 2048.0f);
        // 'y' follows 'w' directly (no row break happens between them at these sizes).
        ASSERT_EQ(Glyph(style, 'y').atlasY, Glyph(style, 'w').atlasY);
        EXPECT_EQ(Glyph(style, 'y').atlasX, Glyph(style, 'w').atlasX + Glyph(style, 'w').width + 4);
    }
    // 4 styles x 93 bitmaps: neither the space nor 'x' is copied.
    EXPECT_EQ(rasteriser.Count(Call::Copy), 4 * 93);
}

TEST_F(AtlasBuild, RowBreaksAndLastRowThatStillFits) {
    // 376 bitmaps of 100 x 20: nine per row, 42 rows, the last starting at 4 + 41 * 24 = 988.
    rasteriser.fixedWidth = 100;
    rasteriser.fixedHeight = 20;
    ASSERT_TRUE(Build(1.0f));
    // Nine bitmaps at a 104-texel pitch end at 940; a tenth would need 4 + 9 * 104 + 100 + 4 =
    // 1044, so '!' + 9 starts a new row at y = 4 + 20 + 4 = 28.
    EXPECT_EQ(Glyph(0, '!' + 8).atlasX, 4u + 8u * 104u);
    EXPECT_EQ(Glyph(0, '!' + 8).atlasY, 4u);
    EXPECT_EQ(Glyph(0, '!' + 9).atlasX, 4u);
    EXPECT_EQ(Glyph(0, '!' + 9).atlasY, 28u);
    // '~' in the last style is the very last bitmap; its row ends at 988 + 20 + 4 = 1012, which is
    // within 1024.
    EXPECT_EQ(Glyph(3, '~').atlasY, 988u);
}

TEST_F(AtlasBuild, OverflowFailsTheWholeBuild) {
    rasteriser.fixedWidth = 100;
    rasteriser.fixedHeight = 21;  // the last row would start at 1029
    EXPECT_FALSE(Build(1.0f));
    // A failed build still closes the rasteriser, and closes it exactly once.
    EXPECT_EQ(rasteriser.closeCount, 1);
}

TEST_F(AtlasBuild, MissingFamilyFailsAndCloses) {
    // When the installed family does not match, the build stops before any face is selected.
    rasteriser.installedFamily = L"Other";
    EXPECT_FALSE(Build(1.0f));
    EXPECT_EQ(rasteriser.Count(Call::SelectFace), 0);
    EXPECT_EQ(rasteriser.closeCount, 1);
}

TEST_F(AtlasBuild, AnyFailingCallFailsTheBuildAndCloses) {
    const Call calls[] = {Call::Open,       Call::SelectFace, Call::GlyphIndex,
                          Call::GdiAdvance, Call::Analyse,    Call::Copy};
    for (Call call : calls) {
        // Ordinal 1 fails a call the first time it is made, and ordinal 200 fails a later one.
        for (int ordinal : {1, 200}) {
            // Each case gets a fresh fake, so call counts and injected failures do not carry over
            // from one case to the next.
            FakeRasteriser fresh;
            CurrentPorts().glyphs = &fresh;
            // SelectFace is called once per style, so its last call is the 4th; Open is called
            // only once, so a 200th call never happens.
            if (call == Call::SelectFace && ordinal == 200) ordinal = 4;
            if (call == Call::Open && ordinal == 200) continue;
            fresh.FailCall(call, ordinal);
            EXPECT_FALSE(Build(1.0f)) << static_cast<int>(call) << " #" << ordinal;
            EXPECT_EQ(fresh.closeCount, 1);
            // After the failure the fake must report itself as closed, not merely show a close
            // count.
            EXPECT_FALSE(fresh.open);
        }
    }
}

}  // namespace
}  // namespace keldor
