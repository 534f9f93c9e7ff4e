// PrepareText's rebuild rules and DrawText's quads on the recording device: pixel
// snapping, shrinking, unknown bytes, the 96-glyph cut and the sampler states around the
// one draw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/draw_stream.h"
#include "graphics/renderer2d.h"
#include "graphics/wheel_text.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

using fakes::FakeRasteriser;
using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordingGpu;

// Fixture that installs the fake rasteriser as the glyph port and makes a renderer aimed at the
// recording device. Members are built in declaration order, so gpu exists before port_ is
// constructed from it and outlives it. The destructor body runs before any member is destroyed, so
// the renderer can release its textures first.
class TextTest : public ::testing::Test {
protected:
    TextTest() : port_(gpu) {
        // Saved so the destructor can restore whatever glyph port was installed before the test.
        previousGlyphs_ = CurrentPorts().glyphs;
        CurrentPorts().glyphs = &rasteriser;
        renderer = std::make_unique<Renderer2D>();
        renderer->context.device = RecordingGpu::kDevice;
    }
    ~TextTest() override {
        renderer.reset();  // textures go back to the device while its port is installed
        CurrentPorts().glyphs = previousGlyphs_;
    }

    // An atlas at scale 1 with hand-made glyphs in font 1: 'a' and 'b' advance 5.5 with
    // 4 x 10 bitmaps, '?' advances 7 with a 3 x 9 bitmap, the space advances 3.
    void PrepareHandMadeFont() {
        // The real build runs first so that a texture exists. The table for font 1 is then
        // replaced, so the atlas texels stay as built but the glyph records are hand-made, and
        // every position below can be worked out by hand.
        ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
        FontTable& t = renderer->text.fonts[1];
        // Value-initialising the table zeroes every other glyph, so only the four set below have
        // advances or bitmaps.
        t = FontTable{};
        t.ascent = 15.3f;
        // Fields in order: advance, x offset, offset of the bitmap top from the baseline, atlas x
        // and y, width and height, in texels at scale 1.
        Set(t, 'a', {5.5f, 0.0f, -10.2f, 100, 200, 4, 10});
        Set(t, 'b', {5.5f, 0.4f, -10.2f, 120, 200, 4, 10});
        Set(t, '?', {7.0f, 0.0f, -9.0f, 140, 200, 3, 9});
        Set(t, ' ', {3.0f, 0.0f, 0.0f, 0, 0, 0, 0});
        renderer->context.scale = 1.0f;
        // The quarter-pixel origin puts unsnapped positions between pixels, which gives the
        // rounding checks below something to catch.
        renderer->context.originX = 100.25f;
        renderer->context.originY = 50.0f;
        renderer->context.opacity = 1.0f;
        // Drops the build's calls so that tests see only the draw's calls.
        gpu.ClearLog();
    }
    static void Set(FontTable& t, char c, GlyphRecord record) {
        // Fills the glyph's texture coordinates from its cell. For example, 'a' gets u from 100 /
        // 1024 to 104 / 1024, as the corner checks expect.
        SetGlyphCell(record, record.atlasX, record.atlasY, record.width, record.height);
        // Tables are indexed from kFirstGlyphCode. The unsigned char cast keeps a byte above 127
        // from turning negative.
        t.glyphs[static_cast<unsigned char>(c) - kFirstGlyphCode] = record;
    }

    // Draws centred on x 0 at y 10 in the Label font, which reads table 1. Returns the vertices of
    // the one DrawPrimitiveUP, or nothing when no draw was made.
    std::vector<Vertex2D> Draw(const char* text, float maxWidth = 0.0f,
                               std::uint32_t colour = 0xFFFFFFFFu) {
        gpu.ClearLog();
        DrawText(renderer->context, renderer->text, text, 0.0f, 10.0f, WheelFont::Label, colour,
                 maxWidth);
        // A second draw would mean the text was split, and the expectation below reports that.
        const auto draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
        if (draws.empty()) return {};
        EXPECT_EQ(draws.size(), 1u);
        return gpu.Vertices(draws[0]);
    }

    RecordingGpu gpu;
    FakeRasteriser rasteriser;
    std::unique_ptr<Renderer2D> renderer;

private:
    fakes::ScopedGpuPort port_;
    GlyphRasteriser* previousGlyphs_ = nullptr;
};

// --- PrepareText ---------------------------------------------------------------------------

TEST_F(TextTest, FirstPrepareBuildsAManagedSingleLevelAtlas) {
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    ASSERT_TRUE(renderer->text.textAtlas.texture);
    EXPECT_EQ(renderer->text.textAtlas.width, 1024u);
    EXPECT_EQ(renderer->text.textAtlas.height, 1024u);
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.0f);
    // Exactly one texture is created, with a level count of 1, so the atlas has no mip chain.
    const auto creates = gpu.CallsOf(GpuOp::CreateTexture);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].count, 1u);
    EXPECT_EQ(creates[0].width, 1024u);
    EXPECT_EQ(creates[0].format, static_cast<std::uint32_t>(GpuFormat::A8R8G8B8));
    EXPECT_EQ(creates[0].pool, static_cast<std::uint32_t>(GpuPool::Managed));
    // The uploaded texels are the build's: a glyph's first texel, and a gap texel.
    const GlyphRecord& g = renderer->text.fonts[2].glyphs['W' - kFirstGlyphCode];
    // Level 0 as the recording device holds it: one 32-bit texel per pixel, row after row.
    const auto level = gpu.LevelPixels(renderer->text.textAtlas.texture.Get(), 0);
    ASSERT_EQ(level.size(), 1024u * 1024u);
    // Coverage goes in the alpha byte with white RGB, so the vertex colour tints it: coverage c
    // gives c << 24 | 0xFFFFFF.
    EXPECT_EQ(level[g.atlasY * 1024 + g.atlasX],
              std::uint32_t{FakeRasteriser::CoverageOf('W', 0, 0, 0)} << 24 | 0xFFFFFFu);
    // Texel 0 lies in no glyph cell, so it keeps the clear value.
    EXPECT_EQ(level[0], kAtlasClearTexel);
}

TEST_F(TextTest, RebuildsOnlyWhenTheScaleMovesByAThousandthOrMore) {
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    const GpuTexture first = renderer->text.textAtlas.texture.Get();
    const int callsAfterBuild = rasteriser.TotalCalls();

    // 1.0005 differs from 1.0 by 0.0005, which is under 0.001. Nothing is rasterised, the texture
    // is kept, and textScale stays at the built 1.0 rather than the requested value.
    EXPECT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0005f));
    EXPECT_EQ(rasteriser.TotalCalls(), callsAfterBuild);
    EXPECT_EQ(renderer->text.textAtlas.texture.Get(), first);
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.0f);

    // 1.002 differs by 0.002, so a full build runs, shown by a second Open on the rasteriser. A
    // new texture replaces the old one, and textScale takes the new value.
    EXPECT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.002f));
    EXPECT_EQ(rasteriser.Count(FakeRasteriser::Call::Open), 2);
    EXPECT_NE(renderer->text.textAtlas.texture.Get(), first);
    EXPECT_EQ(gpu.Refs(first), 0) << "the old atlas is released";
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.002f);
}

TEST_F(TextTest, ScaleAboveTwoFailsAndKeepsTheAtlas) {
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    const GpuTexture atlas = renderer->text.textAtlas.texture.Get();
    const GlyphRecord before = renderer->text.fonts[3].glyphs['M' - kFirstGlyphCode];
    // A refused scale changes nothing: same texture, still one reference, same scale, and the 'M'
    // record is byte-identical.
    EXPECT_FALSE(PrepareText(renderer->text, RecordingGpu::kDevice, 2.5f));
    EXPECT_EQ(renderer->text.textAtlas.texture.Get(), atlas);
    EXPECT_EQ(gpu.Refs(atlas), 1);
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &renderer->text.fonts[3].glyphs['M' - kFirstGlyphCode],
                          sizeof before),
              0);
}

TEST_F(TextTest, ScalesTheBuilderRefusesMakeNoPixelsAndRasteriseNothing) {
    // 5120 x 2880 gives a base scale of 2.667; the art loading asks again every second, so a
    // refused scale must cost nothing.
    const float scales[] = {2.0001f, 5120.0f / 1430.0f < 2880.0f / 1080.0f ? 5120.0f / 1430.0f
                                                                          : 2880.0f / 1080.0f,
                            0.0f, -1.0f, std::nanf(""), INFINITY};
    // Each scale is tried both before any atlas exists and with one in place.
    for (const bool withAtlas : {false, true}) {
        if (withAtlas) ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
        for (const float scale : scales) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (withAtlas ? ", atlas" : ""));
            const int rasteriserCalls = rasteriser.TotalCalls();
            const std::size_t textures = gpu.CountOf(GpuOp::CreateTexture);
            // Counts only the allocations made during the PrepareText call.
            fakes::AllocationCounter counter;
            const bool prepared = PrepareText(renderer->text, RecordingGpu::kDevice, scale);
            const long allocations = counter.Stop();
            EXPECT_FALSE(prepared);
            EXPECT_EQ(allocations, 0);
            EXPECT_EQ(rasteriser.TotalCalls(), rasteriserCalls);
            EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), textures);
        }
    }
    // The scale at the limit is still built.
    EXPECT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, kMaxTextScale));
    // kMaxTextScale is 2.0 and is itself accepted, so refusal starts strictly above it.
    EXPECT_FLOAT_EQ(renderer->text.textScale, 2.0f);
}

TEST_F(TextTest, FailedRebuildKeepsTablesTextureAndScale) {
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    const GpuTexture atlas = renderer->text.textAtlas.texture.Get();
    FontTable before[kWheelFontCount];
    std::memcpy(before, renderer->text.fonts, sizeof before);

    // A glyph failing late in the build: the tables were already being rewritten aside.
    rasteriser.FailCodePoint(FakeRasteriser::Call::Copy, 'z');
    EXPECT_FALSE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.5f));
    EXPECT_EQ(renderer->text.textAtlas.texture.Get(), atlas);
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.0f);
    EXPECT_EQ(std::memcmp(before, renderer->text.fonts, sizeof before), 0);
}

TEST_F(TextTest, TextureCreationFailureKeepsTheOldAtlas) {
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    const GpuTexture atlas = renderer->text.textAtlas.texture.Get();
    FontTable before[kWheelFontCount];
    std::memcpy(before, renderer->text.fonts, sizeof before);
    // Every texture creation fails, so the new pixels have nowhere to go, and the old atlas and
    // tables must stay.
    gpu.FailEvery(GpuOp::CreateTexture);
    EXPECT_FALSE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.5f));
    EXPECT_EQ(renderer->text.textAtlas.texture.Get(), atlas);
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.0f);
    EXPECT_EQ(std::memcmp(before, renderer->text.fonts, sizeof before), 0);
}

TEST_F(TextTest, NoAtlasYetAndAFailedBuildLeavesNone) {
    // With this family name on the fake rasteriser the first build fails. No texture is left and
    // none was ever requested.
    rasteriser.installedFamily = L"Nothing";
    EXPECT_FALSE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    EXPECT_FALSE(renderer->text.textAtlas.texture);
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
}

TEST_F(TextTest, AnAtlasMadeOnAnotherDeviceIsRebuiltOnThisOne) {
    // A handle unlike the recording device's. Calls are still logged on gpu, tagged with the
    // device they were made on.
    constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00E0E0E0u);
    ASSERT_TRUE(PrepareText(renderer->text, RecordingGpu::kDevice, 1.0f));
    const GpuTexture first = renderer->text.textAtlas.texture.Get();
    gpu.ClearLog();
    // The scale is unchanged, so the thousandth rule alone would skip the build. The new device
    // forces it: the texture is created on kOtherDevice, text.device follows, and the first atlas
    // drops to zero references.
    ASSERT_TRUE(PrepareText(renderer->text, kOtherDevice, 1.0f));
    const auto creates = gpu.CallsOf(GpuOp::CreateTexture);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].device, kOtherDevice);
    EXPECT_EQ(renderer->text.device, kOtherDevice);
    EXPECT_NE(renderer->text.textAtlas.texture.Get(), first);
    EXPECT_EQ(gpu.Refs(first), 0);
}

// --- DrawText ------------------------------------------------------------------------------

TEST_F(TextTest, PenStartsOnAWholePixelAndQuadsSitOnPixelEdges) {
    PrepareHandMadeFont();
    // Two glyphs with six vertices each, one quad as two triangles.
    const auto v = Draw("ab");
    ASSERT_EQ(v.size(), 12u);
    // Total 11: start -5.5 -> 94.75 on screen, rounded to pixel 95.
    EXPECT_FLOAT_EQ(v[0].x, 94.5f);
    EXPECT_FLOAT_EQ(v[1].x, 98.5f);  // 4 texels wide at scale = textScale
    // Baseline: 10 + 15.3 + 50 = 75.3 -> 75; top 75 - 10.2 = 64.8 -> 65.
    EXPECT_FLOAT_EQ(v[0].y, 64.5f);
    EXPECT_FLOAT_EQ(v[2].y, 74.5f);
    // 'b': pen -5.25 + 5.5 = 0.25, offset 0.4 -> 100.9 on screen -> 101.
    EXPECT_FLOAT_EQ(v[6].x, 100.5f);
    // The pen carries the snapped start, -5.25 rather than -5.5, so 'b' is placed from the rounded
    // position. Every coordinate plus 0.5 is whole, and z 0 with rhw 1 marks screen-space
    // vertices.
    for (const Vertex2D& vertex : v) {
        EXPECT_FLOAT_EQ(vertex.x + 0.5f, std::round(vertex.x + 0.5f));
        EXPECT_FLOAT_EQ(vertex.y + 0.5f, std::round(vertex.y + 0.5f));
        EXPECT_EQ(vertex.z, 0.0f);
        EXPECT_EQ(vertex.rhw, 1.0f);
    }
    // Corner order: upper left, upper right, lower left, lower left, upper right, lower right.
    EXPECT_FLOAT_EQ(v[0].u, 100.0f / 1024.0f);
    EXPECT_FLOAT_EQ(v[0].v, 200.0f / 1024.0f);
    EXPECT_FLOAT_EQ(v[1].u, 104.0f / 1024.0f);
    EXPECT_FLOAT_EQ(v[2].v, 210.0f / 1024.0f);
    // The two triangles share the lower-left and upper-right corners, so vertices 3 and 4 repeat
    // vertices 2 and 1.
    EXPECT_EQ(v[3].x, v[2].x);
    EXPECT_EQ(v[3].y, v[2].y);
    EXPECT_EQ(v[4].x, v[1].x);
    EXPECT_FLOAT_EQ(v[5].x, v[1].x);
    EXPECT_FLOAT_EQ(v[5].y, v[2].y);
}

// Before the draw, the mip filter is switched off and min and mag are set to point. The atlas is
// bound, and afterwards all three sampler states are set to linear.
TEST_F(TextTest, OneTriangleListWithPointSamplingAtTheAtlasScale) {
    PrepareHandMadeFont();
    Draw("ab");
    std::vector<GpuCall> relevant;
    for (const GpuCall& c : gpu.Calls()) {
        if (c.op == GpuOp::SetSamplerState || c.op == GpuOp::DrawPrimitiveUP ||
            c.op == GpuOp::SetTexture)
            relevant.push_back(c);
    }
    // Three sampler sets, the texture, the draw, and three sampler sets again make eight calls, so
    // no other sampler change or draw slips in.
    ASSERT_EQ(relevant.size(), 8u);
    const auto sampler = [](const GpuCall& c, SamplerState s, std::uint32_t value) {
        return c.op == GpuOp::SetSamplerState && c.stage == 0 &&
               c.state == static_cast<std::uint32_t>(s) && c.value == value;
    };
    EXPECT_TRUE(sampler(relevant[0], SamplerState::MipFilter, kFilterNone));
    EXPECT_TRUE(sampler(relevant[1], SamplerState::MinFilter, kFilterPoint));
    EXPECT_TRUE(sampler(relevant[2], SamplerState::MagFilter, kFilterPoint));
    EXPECT_EQ(relevant[3].op, GpuOp::SetTexture);
    EXPECT_EQ(relevant[3].object,
              static_cast<std::uintptr_t>(renderer->text.textAtlas.texture.Get()));
    EXPECT_EQ(relevant[4].op, GpuOp::DrawPrimitiveUP);
    EXPECT_EQ(relevant[4].state, static_cast<std::uint32_t>(PrimitiveType::TriangleList));
    // Primitive count 4: two triangles per quad for the two glyphs.
    EXPECT_EQ(relevant[4].count, 4u);
    EXPECT_TRUE(sampler(relevant[5], SamplerState::MinFilter, kFilterLinear));
    EXPECT_TRUE(sampler(relevant[6], SamplerState::MagFilter, kFilterLinear));
    EXPECT_TRUE(sampler(relevant[7], SamplerState::MipFilter, kFilterLinear));
    // The stage 0 colour and alpha operations are left at modulate, so texture and vertex colour
    // are multiplied.
    EXPECT_EQ(gpu.state.stageStates[0][static_cast<int>(StageState::ColorOp)], kTopModulate);
    EXPECT_EQ(gpu.state.stageStates[0][static_cast<int>(StageState::AlphaOp)], kTopModulate);
}

// At context scale 1.5 over an atlas built at 1.0, quads grow by 1.5 / textScale and are sampled
// linearly. The width is 5.5 * 1.5 = 8.25, so the start is 100 - 4.125 = 95.875, which rounds to
// 96, minus 0.5.
TEST_F(TextTest, ZoomedTextIsFilteredAndScaledFromTheAtlasScale) {
    PrepareHandMadeFont();
    renderer->context.scale = 1.5f;
    renderer->context.originX = 100.0f;
    const auto v = Draw("a");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[1].x - v[0].x, 6.0f, 1e-4);   // 4 texels * 1.5
    EXPECT_NEAR(v[2].y - v[0].y, 15.0f, 1e-4);  // 10 texels * 1.5
    EXPECT_FLOAT_EQ(v[0].x, 95.5f);             // still on a pixel edge
    const auto samplers = gpu.CallsOf(GpuOp::SetSamplerState);
    ASSERT_GE(samplers.size(), 3u);
    // Indexes 1 and 2 are the min and mag filters, set after the mip filter.
    EXPECT_EQ(samplers[1].value, kFilterLinear);
    EXPECT_EQ(samplers[2].value, kFilterLinear);
}

// Vertex alpha is the colour's alpha times opacity, 0x80 * 0.5 = 0x40. The RGB bytes pass through
// unchanged.
TEST_F(TextTest, ColourAlphaFollowsOpacity) {
    PrepareHandMadeFont();
    renderer->context.opacity = 0.5f;
    const auto v = Draw("a", 0.0f, 0x80A4F2CEu);
    ASSERT_FALSE(v.empty());
    for (const Vertex2D& vertex : v) EXPECT_EQ(vertex.colour, 0x40A4F2CEu);
}

// maxWidth only narrows. A width equal to or above the natural 11, zero, or a negative width draws
// exactly as unlimited.
TEST_F(TextTest, ShrinkNarrowsGlyphsKeepsHeightAndCentres) {
    PrepareHandMadeFont();
    renderer->context.originX = 100.0f;
    const auto full = Draw("ab", 11.0f);  // equal to the natural width: no shrink
    EXPECT_FLOAT_EQ(full[1].x - full[0].x, 4.0f);
    const auto unlimited = Draw("ab", 0.0f);
    ASSERT_EQ(full.size(), unlimited.size());
    for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(full[i].x, unlimited[i].x);
    EXPECT_EQ(Draw("ab", 50.0f)[0].x, unlimited[0].x);
    EXPECT_EQ(Draw("ab", -3.0f)[0].x, unlimited[0].x);

    // Half the natural width gives a factor of 0.5: advances, offsets and quad widths halve, but
    // the 10-texel height does not.
    const auto half = Draw("ab", 5.5f);
    ASSERT_EQ(half.size(), 12u);
    EXPECT_FLOAT_EQ(half[1].x - half[0].x, 2.0f);
    EXPECT_FLOAT_EQ(half[2].y - half[0].y, 10.0f);
    // Start -2.75 -> 97.25 -> 97; second pen 97 + 2.75 = 99.75, offset 0.2 -> 99.95 -> 100.
    EXPECT_FLOAT_EQ(half[0].x, 96.5f);
    EXPECT_FLOAT_EQ(half[6].x, 99.5f);
}

// Narrowed glyphs are not texel for pixel: point sampling would drop texel columns, and a
// pixel centre falling exactly between two texels is a tie devices break differently (Wine's
// Direct3D 9 and ours did, on a narrowed label at 1280 x 720). Such text is filtered.
TEST_F(TextTest, NarrowedTextIsFilteredLinearlyAtTheAtlasScale) {
    PrepareHandMadeFont();
    // Zero and the natural width 11 draw unnarrowed, while 9.9 narrows by 9.9 / 11.
    const struct {
        float maxWidth;
        std::uint32_t filter;
    } cases[] = {{0.0f, kFilterPoint}, {11.0f, kFilterPoint}, {9.9f, kFilterLinear}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxWidth);
        Draw("ab", c.maxWidth);
        const auto samplers = gpu.CallsOf(GpuOp::SetSamplerState);
        ASSERT_GE(samplers.size(), 3u);
        EXPECT_EQ(samplers[1].value, c.filter);  // min, then mag, before the draw
        EXPECT_EQ(samplers[2].value, c.filter);
    }
}

// In a pass's stream, narrowed text draws with the linear filter and the text after it with
// the pass's own again; narrowed strings in a row share one draw.
TEST_F(TextTest, InAStreamNarrowedTextSwitchesTheStripsFilterOnlyWhereItMust) {
    PrepareHandMadeFont();
    const auto stream = std::make_unique<DrawStream>();  // too large for the stack
    DrawContext& context = renderer->context;
    // The stream starts on the atlas with the point min filter and no mip filter, the pass's own
    // filter that unnarrowed text keeps.
    BeginStream(context, *stream, renderer->text.textAtlas.texture.Get(), kAtlasWhiteUV,
                kAtlasWhiteUV, kFilterPoint, kFilterNone);
    const std::pair<const char*, float> strings[] = {
        {"ab", 0.0f}, {"ab", 9.9f}, {"ba", 6.0f}, {"a", 0.0f}, {"b", 50.0f}, {"ab", 9.0f}};
    for (const auto& [text, width] : strings) {
        DrawText(context, renderer->text, text, 0.0f, 10.0f, WheelFont::Label, 0xFFFFFFFFu,
                 width);
    }
    // Four draws are expected in all, so the last batch, the narrowed "ab", has been issued by the
    // time EndStream returns.
    EndStream(context);

    std::vector<std::uint32_t> filters;  // the min filter each draw saw
    std::vector<std::uint32_t> quads;
    std::uint32_t minFilter = kFilterPoint;  // as Begin2D leaves it
    for (const GpuCall& c : gpu.Calls()) {
        if (c.op == GpuOp::SetSamplerState &&
            c.state == static_cast<std::uint32_t>(SamplerState::MinFilter)) {
            minFilter = c.value;
        }
        if (c.op == GpuOp::DrawPrimitiveUP) {
            filters.push_back(minFilter);
            // A strip of n quads has 4n vertices plus 2 linking each pair, 6n - 2 in all. Adding 2
            // and dividing by 6 gives n, for example 22 vertices for 4 quads.
            quads.push_back((c.vertexCount + 2) / 6);  // 4 a quad and 2 to link it
        }
    }
    EXPECT_EQ(filters, (std::vector<std::uint32_t>{kFilterPoint, kFilterLinear, kFilterPoint,
                                                   kFilterLinear}));
    // The unnarrowed "ab" draws alone, the 9.9 and 6.0 strings share one linear draw, "a" and "b"
    // share one point draw, and the last "ab" draws alone.
    EXPECT_EQ(quads, (std::vector<std::uint32_t>{2, 4, 2, 2}));
}

TEST_F(TextTest, BytesOutsidePrintableAsciiDrawAsQuestionMarks) {
    PrepareHandMadeFont();
    const auto expected = Draw("a?b");
    ASSERT_EQ(expected.size(), 18u);
    // Each byte ends its own literal so the hex escape stops before 'b', which is itself a hex
    // digit. Each byte must give the same positions and texture coordinates as '?'.
    for (const char* text : {"a\x7f" "b", "a\x1f" "b", "a\xff" "b", "a\x80" "b", "a\x01" "b"}) {
        const auto v = Draw(text);
        ASSERT_EQ(v.size(), expected.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].x, expected[i].x);
            EXPECT_EQ(v[i].u, expected[i].u);
        }
    }
    // 'a' at 5.5 plus '?' at 7 for the unknown byte gives 12.5, so measuring agrees with drawing.
    EXPECT_FLOAT_EQ(MeasureText(renderer->text, "a\x90", WheelFont::Label), 12.5f);
}

TEST_F(TextTest, EmptyOrBlankTextTouchesNoState) {
    PrepareHandMadeFont();
    // Blank text makes no quads, and then not even the sampler or texture states are set.
    for (const char* text : {"", "   ", " "}) {
        gpu.ClearLog();
        DrawText(renderer->context, renderer->text, text, 0.0f, 0.0f, WheelFont::Label,
                 0xFFFFFFFFu, 0.0f);
        EXPECT_TRUE(gpu.Calls().empty()) << '"' << text << '"';
    }
    gpu.ClearLog();
    // A null string, and then a font value of 4, likewise reach the device with no call at all.
    DrawText(renderer->context, renderer->text, nullptr, 0.0f, 0.0f, WheelFont::Label,
             0xFFFFFFFFu, 0.0f);
    DrawText(renderer->context, renderer->text, "ab", 0.0f, 0.0f, static_cast<WheelFont>(4),
             0xFFFFFFFFu, 0.0f);
    EXPECT_TRUE(gpu.Calls().empty());
}

TEST_F(TextTest, NoAtlasDrawsNothing) {
    // PrepareText never ran, so there is no atlas, and drawing must not touch the device.
    renderer->context.scale = 1.0f;
    renderer->context.opacity = 1.0f;
    DrawText(renderer->context, renderer->text, "abc", 0.0f, 0.0f, WheelFont::Title, 0xFFFFFFFFu,
             0.0f);
    EXPECT_TRUE(gpu.Calls().empty());
}

TEST_F(TextTest, LongTextIsCutAfterTheNinetySixthGlyphButCentredOnItsWholeWidth) {
    PrepareHandMadeFont();
    renderer->context.originX = 1000.0f;
    std::string text;
    // Each "a " pair advances 5.5 + 3 = 8.5, and only the 'a's make quads.
    for (int i = 0; i < 100; ++i) text += "a ";  // 100 glyphs, total 850
    const auto v = Draw(text.c_str());
    // 96 quads of six vertices: the cut counts drawn glyphs, not bytes, so spaces do not use it
    // up.
    ASSERT_EQ(v.size(), 576u);
    const auto draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    // Two triangles per quad gives 192.
    EXPECT_EQ(draws[0].count, 192u);
    // The start is half of the full 850, not of the 96 drawn glyphs: 1000 - 425 = 575, minus 0.5.
    EXPECT_FLOAT_EQ(v[0].x, 1000.0f - 425.0f - 0.5f);
    // The 96th glyph's pen: -425 + 95 * 8.5 = 382.5, on screen 1382.5, rounded to 1383.
    EXPECT_FLOAT_EQ(v[570].x, 1382.5f);
}

}  // namespace
}  // namespace keldor
