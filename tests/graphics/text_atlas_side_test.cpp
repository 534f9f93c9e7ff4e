// The text atlas's side: 1024 texels while everything fits, the next size up (as far as the
// device's largest texture) when the player's letters have no room, and 1024 again on a
// device that does not offer or cannot make the larger texture.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/wheel_text.h"
#include "host/ports.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"
#include "weapons/labels.h"

namespace keldor {
namespace {

using fakes::FakeRasteriser;
using fakes::GpuOp;
using fakes::RecordingGpu;

class AtlasSide : public ::testing::Test {
protected:
    AtlasSide() : port_(gpu), savedLabels_(std::make_unique<LabelSet>(CurrentLabels())) {
        previousGlyphs_ = CurrentPorts().glyphs;
        CurrentPorts().glyphs = &rasteriser;
        atlas = std::make_unique<GlyphAtlas>();
        Letters(kMaxAtlasExtraGlyphs);
    }
    ~AtlasSide() override {
        atlas.reset();
        CurrentLabels() = *savedLabels_;
        CurrentPorts().glyphs = previousGlyphs_;
    }
    // The player's words need this many letters beyond ASCII.
    static void Letters(std::uint32_t count) {
        LabelSet& labels = CurrentLabels();
        labels.extraCount = count;
        for (std::uint32_t i = 0; i < count; ++i) labels.extraCodes[i] = 0x4E00 + i;
    }
    // Every glyph this many pixels square.
    void GlyphSize(std::uint32_t side) { rasteriser.fixedWidth = rasteriser.fixedHeight = side; }
    void DeviceOffers(std::uint32_t side) { gpu.maxTextureWidth = gpu.maxTextureHeight = side; }
    std::uint32_t Held() const {
        std::uint32_t held = 0;
        for (std::uint32_t i = 0; i < atlas->extras.count; ++i) held += atlas->extras.held[i];
        return held;
    }
    // The side of the textures made, in order.
    std::vector<std::uint32_t> TexturesMade() const {
        std::vector<std::uint32_t> sides;
        for (const fakes::GpuCall& call : gpu.CallsOf(GpuOp::CreateTexture)) sides.push_back(call.width);
        return sides;
    }

    RecordingGpu gpu;
    FakeRasteriser rasteriser;
    std::unique_ptr<GlyphAtlas> atlas;

private:
    fakes::ScopedGpuPort port_;
    std::unique_ptr<LabelSet> savedLabels_;
    GlyphRasteriser* previousGlyphs_ = nullptr;
};

TEST_F(AtlasSide, EnglishAloneStaysAt1024WhereLargerTexturesAreOffered) {
    Letters(0);
    DeviceOffers(8192);
    ASSERT_TRUE(PrepareText(*atlas, RecordingGpu::kDevice, 2.0f));
    EXPECT_EQ(atlas->side, 1024u);
    EXPECT_EQ(atlas->textAtlas.width, 1024u);
    EXPECT_EQ(TexturesMade(), std::vector<std::uint32_t>{1024});
}

struct SideCase {
    std::uint32_t glyph;    // pixels square
    std::uint32_t offered;  // the device's largest texture
    std::uint32_t side;     // the atlas made
    bool allHeld;           // every letter found room
};

class AtlasSideCases : public AtlasSide, public ::testing::WithParamInterface<SideCase> {};

// 40-pixel glyphs: the ASCII fits 1024, the 160 letters need 2048. 90-pixel glyphs: the ASCII
// alone needs 2048, everything 4096.
TEST_P(AtlasSideCases, TheSmallestSideTheLettersFitInWithinTheDevicesLargest) {
    const SideCase c = GetParam();
    GlyphSize(c.glyph);
    DeviceOffers(c.offered);
    ASSERT_TRUE(PrepareText(*atlas, RecordingGpu::kDevice, 2.0f));
    EXPECT_EQ(atlas->side, c.side);
    EXPECT_EQ(atlas->textAtlas.width, c.side);
    EXPECT_EQ(atlas->textAtlas.height, c.side);
    EXPECT_EQ(TexturesMade(), std::vector<std::uint32_t>{c.side});
    EXPECT_EQ(Held() == kMaxAtlasExtraGlyphs, c.allHeld) << Held();
    // Texture coordinates are of that side: a glyph's u0 times the side is its column.
    const GlyphRecord& w = atlas->fonts[3].glyphs['W' - kFirstGlyphCode];
    EXPECT_EQ(w.u0 * float(c.side), float(w.atlasX));
    EXPECT_EQ(w.v1 * float(c.side), float(w.atlasY + w.height));
    EXPECT_LE(w.atlasY + w.height + kAtlasPadding, c.side);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AtlasSideCases,
                         ::testing::Values(SideCase{40, 1024, 1024, false}, SideCase{40, 2048, 2048, true},
                                           SideCase{40, 16384, 2048, true}, SideCase{90, 4096, 4096, true},
                                           SideCase{90, 2048, 2048, false}));

TEST_F(AtlasSide, ADeviceThatCannotMakeTheLargerTextureKeepsThe1024Atlas) {
    GlyphSize(40);
    DeviceOffers(4096);
    gpu.FailCall(GpuOp::CreateTexture);
    ASSERT_TRUE(PrepareText(*atlas, RecordingGpu::kDevice, 2.0f));
    EXPECT_EQ(atlas->side, 1024u);
    EXPECT_EQ(TexturesMade(), (std::vector<std::uint32_t>{2048, 1024}));
    EXPECT_LT(Held(), kMaxAtlasExtraGlyphs);
    EXPECT_GT(Held(), 0u);
}

TEST_F(AtlasSide, ADeviceThatDoesNotSayItsLargestTextureGetsThe1024Atlas) {
    GlyphSize(40);
    DeviceOffers(4096);
    gpu.FailCall(GpuOp::GetMaxTextureSize);
    ASSERT_TRUE(PrepareText(*atlas, RecordingGpu::kDevice, 2.0f));
    EXPECT_EQ(atlas->side, 1024u);
    EXPECT_EQ(TexturesMade(), std::vector<std::uint32_t>{1024});
}

// The white block the wheel's shapes sample sits in the corner of whatever side is built.
TEST(AtlasWhiteBlock, SitsInTheLastTwoTexelsOfEachSide) {
    for (const std::uint32_t side : {1024u, 2048u, 4096u}) {
        EXPECT_EQ(AtlasWhiteTexel(side), side - 2);
        EXPECT_FLOAT_EQ(AtlasWhiteUV(side) * float(side), float(side - 1));
    }
    EXPECT_EQ(AtlasWhiteTexel(kTextAtlasSize), kAtlasWhiteTexel);
}

}  // namespace
}  // namespace keldor
