// The player's characters in the wheel's atlas: placed after all the ASCII, which stays
// exactly as without them; a character the font lacks and one that finds the atlas full
// are marked not held and never fail the build; text in UTF-8 draws them from the atlas.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/renderer2d.h"
#include "graphics/wheel_text.h"
#include "host/ports.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

using fakes::FakeRasteriser;
using fakes::GpuOp;
using fakes::RecordingGpu;

constexpr std::uint32_t kTexels = kTextAtlasSize * kTextAtlasSize;

class ExtraGlyphBuild : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentPorts();
        CurrentPorts().glyphs = &rasteriser;
    }
    void TearDown() override { CurrentPorts() = saved_; }

    static std::unique_ptr<ExtraGlyphs> Extras(std::uint32_t first, std::uint32_t count) {
        auto extras = std::make_unique<ExtraGlyphs>();
        for (std::uint32_t i = 0; i < count; ++i) extras->codes[i] = first + i;
        extras->count = count;
        return extras;
    }

    FakeRasteriser rasteriser;

private:
    Ports saved_;
};

TEST_F(ExtraGlyphBuild, AsciiStaysAsWithoutExtrasAndExtrasFollowIt) {
    FontTable plain[kWheelFontCount] = {};
    std::vector<std::uint32_t> plainPixels(kTexels);
    ASSERT_TRUE(BuildGlyphAtlas(1.0f, plain, plainPixels.data()));

    FontTable tables[kWheelFontCount] = {};
    std::vector<std::uint32_t> pixels(kTexels);
    auto extras = Extras(0x410, 32);  // А..Я
    ASSERT_TRUE(BuildGlyphAtlas(1.0f, tables, pixels.data(), extras.get()));
    EXPECT_EQ(std::memcmp(plain, tables, sizeof plain), 0);

    // Every texel the plain build wrote is the same; the extras only add glyphs below.
    std::uint32_t lastAsciiBottom = 0;
    for (const FontTable& t : tables) {
        for (const GlyphRecord& g : t.glyphs) lastAsciiBottom = std::max(lastAsciiBottom, g.atlasY);
    }
    std::size_t changed = 0;
    for (std::uint32_t i = 0; i < kTexels; ++i) {
        if (pixels[i] == plainPixels[i]) continue;
        ++changed;
        ASSERT_GE(i / kTextAtlasSize, lastAsciiBottom) << "texel " << i;
    }
    EXPECT_GT(changed, 0u);
    for (std::uint32_t i = 0; i < extras->count; ++i) {
        EXPECT_EQ(extras->held[i], 1) << i;
        EXPECT_EQ(extras->lacking[i], 0) << i;
        for (int style = 0; style < kWheelFontCount; ++style) {
            const GlyphRecord& g = extras->glyphs[style][i];
            EXPECT_GT(g.width, 0u);
            EXPECT_GE(g.atlasY, lastAsciiBottom);
            EXPECT_GT(g.advance, 0.0f);
            // Text reads the texture coordinates made with the place.
            EXPECT_EQ(g.u0 * kTextAtlasSize, static_cast<float>(g.atlasX));
            EXPECT_EQ(g.v0 * kTextAtlasSize, static_cast<float>(g.atlasY));
            EXPECT_EQ(g.u1 * kTextAtlasSize, static_cast<float>(g.atlasX + g.width));
            EXPECT_EQ(g.v1 * kTextAtlasSize, static_cast<float>(g.atlasY + g.height));
            // Its own coverage sits at its place.
            EXPECT_EQ(pixels[g.atlasY * kTextAtlasSize + g.atlasX] >> 24,
                      FakeRasteriser::CoverageOf(std::uint16_t(0x410 + i), 0, 0, 0));
        }
    }
}

TEST_F(ExtraGlyphBuild, ACharacterTheFontLacksIsMarkedAndTheBuildGoesOn) {
    rasteriser.lackingCodePoints = {0x0142};  // ł
    FontTable tables[kWheelFontCount] = {};
    std::vector<std::uint32_t> pixels(kTexels);
    auto extras = std::make_unique<ExtraGlyphs>();
    extras->codes[0] = 0x0105;
    extras->codes[1] = 0x0142;
    extras->codes[2] = 0x017C;
    extras->count = 3;
    ASSERT_TRUE(BuildGlyphAtlas(1.0f, tables, pixels.data(), extras.get()));
    EXPECT_EQ(extras->held[0], 1);
    EXPECT_EQ(extras->held[1], 0);
    EXPECT_EQ(extras->lacking[1], 1);
    EXPECT_EQ(extras->held[2], 1);
    EXPECT_EQ(extras->lacking[2], 0);
}

TEST_F(ExtraGlyphBuild, AFullAtlasDropsTheRemainingCharactersNotTheBuild) {
    // Large glyphs at scale 2: the 160 characters cannot all fit beside the ASCII.
    FontTable tables[kWheelFontCount] = {};
    std::vector<std::uint32_t> pixels(kTexels);
    auto extras = Extras(0x4E00, kMaxAtlasExtraGlyphs);
    ASSERT_TRUE(BuildGlyphAtlas(2.0f, tables, pixels.data(), extras.get()));
    std::uint32_t held = 0;
    bool gap = false;
    for (std::uint32_t i = 0; i < extras->count; ++i) {
        held += extras->held[i];
        if (!extras->held[i]) gap = true;
        // Once one is dropped, every later one is too: a word is whole or falls back.
        if (gap) EXPECT_EQ(extras->held[i], 0) << i;
        EXPECT_EQ(extras->lacking[i], 0) << i;
    }
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, kMaxAtlasExtraGlyphs);
    // The ASCII all there.
    EXPECT_GT(tables[3].glyphs['W' - kFirstGlyphCode].width, 0u);
}

class ExtraGlyphText : public ::testing::Test {
protected:
    ExtraGlyphText() : port_(gpu) {
        previousGlyphs_ = CurrentPorts().glyphs;
        CurrentPorts().glyphs = &rasteriser;
        renderer = std::make_unique<Renderer2D>();
        renderer->context.device = RecordingGpu::kDevice;
        renderer->context.scale = 1.0f;
        renderer->context.opacity = 1.0f;
    }
    ~ExtraGlyphText() override {
        renderer.reset();
        CurrentPorts().glyphs = previousGlyphs_;
    }
    std::vector<Vertex2D> Draw(const char* text) {
        gpu.ClearLog();
        DrawText(renderer->context, renderer->text, text, 0.0f, 10.0f, WheelFont::Label,
                 0xFFFFFFFFu, 0.0f);
        const auto draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
        return draws.empty() ? std::vector<Vertex2D>{} : gpu.Vertices(draws[0]);
    }

    RecordingGpu gpu;
    FakeRasteriser rasteriser;
    std::unique_ptr<Renderer2D> renderer;

private:
    fakes::ScopedGpuPort port_;
    GlyphRasteriser* previousGlyphs_ = nullptr;
};

TEST_F(ExtraGlyphText, Utf8TextDrawsHeldCharactersFromTheAtlasAndTheRestAsQuestionMarks) {
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    // An atlas with Ж (U+0416) held and ł (U+0142) dropped, made by hand.
    ExtraGlyphs& extras = renderer->text.extras;
    extras.codes[0] = 0x0142;
    extras.codes[1] = 0x0416;
    extras.count = 2;
    extras.held[1] = 1;
    extras.glyphs[1][1] = GlyphRecord{9.0f, 0.0f, -12.0f};
    SetGlyphCell(extras.glyphs[1][1], 600, 700, 8, 12);
    IndexExtraGlyphs(extras);
    const float kTexel = 1.0f / kTextAtlasSize;

    const auto v = Draw("a\xD0\x96" "b");  // aЖb
    ASSERT_EQ(v.size(), 18u);
    EXPECT_FLOAT_EQ(v[6].u, 600 * kTexel);
    EXPECT_FLOAT_EQ(v[6].v, 700 * kTexel);
    EXPECT_FLOAT_EQ(MeasureText(renderer->text, "\xD0\x96", WheelFont::Label), 9.0f);

    // ł is not held, a cut sequence is malformed: one '?' each, as a lone byte always was.
    const auto question = Draw("?");
    ASSERT_EQ(question.size(), 6u);
    for (const char* text : {"\xC5\x82", "\xD0", "\xE4\xB8"}) {
        const auto q = Draw(text);
        SCOPED_TRACE(text);
        ASSERT_EQ(q.size() % 6, 0u);
        ASSERT_GE(q.size(), 6u);
        EXPECT_FLOAT_EQ(q[0].u, question[0].u);
    }
    EXPECT_EQ(Draw("\xC5\x82").size(), 6u);   // one character, one '?'
    EXPECT_EQ(Draw("\xE4\xB8").size(), 12u);  // two stray bytes, two
}

}  // namespace
}  // namespace keldor
