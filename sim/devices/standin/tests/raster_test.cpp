// Rasteriser of the stand-in device: coverage rules, interpolation, sampling, stage operations
// and blending, checked on known pixels.
#include "raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace simd3d {
namespace {

// An owned target image filled with one colour.
struct Canvas {
    std::vector<uint32_t> pixels;
    Image image;

    Canvas(int width, int height, uint32_t fill = 0, bool alphaIsOne = false)
        : pixels(static_cast<size_t>(width) * height, fill) {
        image.pixels = pixels.data();
        image.width = width;
        image.height = height;
        image.pitch = width;
        image.alphaIsOne = alphaIsOne;
    }

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * image.width + x]; }
};

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
uint32_t Alpha(uint32_t c) { return c >> 24; }

RasterVertex V(float x, float y, uint32_t colour, float u = 0.0f, float v = 0.0f) {
    return RasterVertex{x, y, 0.0f, 1.0f, colour, u, v};
}

// Untextured drawing of the vertex colour, no culling, blending off: what the wheel uses for shapes.
PipelineSetup Untextured(const Canvas& canvas) {
    PipelineSetup setup = DefaultPipeline(canvas.image.width, canvas.image.height);
    setup.cullMode = CullNone;
    setup.stages[0].colourOp = OpSelectArg2;
    setup.stages[0].colourArg2 = ArgDiffuse;
    setup.stages[0].alphaOp = OpSelectArg2;
    setup.stages[0].alphaArg2 = ArgDiffuse;
    return setup;
}

// Additive blending: a pixel covered twice shows twice the increment, so overlaps are visible.
PipelineSetup Additive(const Canvas& canvas) {
    PipelineSetup setup = Untextured(canvas);
    setup.alphaBlendEnable = true;
    setup.srcBlend = BlendOne;
    setup.destBlend = BlendOne;
    return setup;
}

DrawStats Draw(Canvas& canvas, const PipelineSetup& setup, PrimitiveType type, const std::vector<RasterVertex>& v,
               uint32_t count) {
    return DrawPrimitives(canvas.image, setup, type, count, v.data(), sizeof(RasterVertex));
}

// Counts pixels by how often the additive increment 0x10 landed on them.
struct Coverage {
    int once = 0;
    int more = 0;
};

Coverage CountCoverage(const Canvas& canvas) {
    Coverage c;
    for (uint32_t p : canvas.pixels) {
        if (Blue(p) == 0x10) ++c.once;
        if (Blue(p) > 0x10) ++c.more;
    }
    return c;
}

constexpr uint32_t Increment = 0x10101010u;

TEST(RasterFillRule, QuadSplitOnItsDiagonalCoversEachPixelOnce) {
    // The diagonal y = x passes exactly through pixel centres (i, i).
    Canvas canvas(12, 12);
    const std::vector<RasterVertex> quad = {V(0, 0, Increment), V(8, 0, Increment), V(8, 8, Increment),
                                            V(0, 0, Increment), V(8, 8, Increment), V(0, 8, Increment)};
    Draw(canvas, Additive(canvas), TriangleList, quad, 2);
    const Coverage c = CountCoverage(canvas);
    EXPECT_EQ(c.more, 0);
    EXPECT_EQ(c.once, 64);  // centres 0..7 on both axes: left and top edges in, right and bottom out
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Blue(canvas.At(i, i)), 0x10u) << "diagonal pixel " << i;
    EXPECT_EQ(canvas.At(8, 3), 0u);
    EXPECT_EQ(canvas.At(3, 8), 0u);
}

TEST(RasterFillRule, OtherDiagonalAndSharedVerticalEdgeCoverEachPixelOnce) {
    Canvas canvas(12, 12);
    // Two quads side by side sharing the edge x = 4, each split on its anti-diagonal.
    const std::vector<RasterVertex> quads = {
        V(0, 0, Increment), V(4, 0, Increment), V(0, 6, Increment), V(4, 0, Increment), V(4, 6, Increment),
        V(0, 6, Increment), V(4, 0, Increment), V(8, 0, Increment), V(4, 6, Increment), V(8, 0, Increment),
        V(8, 6, Increment), V(4, 6, Increment)};
    Draw(canvas, Additive(canvas), TriangleList, quads, 4);
    const Coverage c = CountCoverage(canvas);
    EXPECT_EQ(c.more, 0);
    EXPECT_EQ(c.once, 8 * 6);
}

TEST(RasterFillRule, FanOfManySegmentsLeavesNoDoubleOrMissingPixel) {
    // An ellipse as the wheel draws it: one centre and 65 rim points, the last repeating the first.
    Canvas canvas(64, 48);
    std::vector<RasterVertex> fan = {V(31.5f, 23.25f, Increment)};
    for (int i = 0; i <= 64; ++i) {
        const double t = i * 6.2831855 / 64.0;
        fan.push_back(V(static_cast<float>(31.5 + 25.0 * std::cos(t)), static_cast<float>(23.25 + 19.0 * std::sin(t)),
                        Increment));
    }
    Draw(canvas, Additive(canvas), TriangleFan, fan, 64);
    const Coverage c = CountCoverage(canvas);
    EXPECT_EQ(c.more, 0);
    // Every pixel whose centre is well inside the ellipse is covered.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const double dx = (x - 31.5) / 25.0, dy = (y - 23.25) / 19.0;
            if (dx * dx + dy * dy < 0.9) ASSERT_EQ(Blue(canvas.At(x, y)), 0x10u) << x << "," << y;
            if (dx * dx + dy * dy > 1.1) ASSERT_EQ(canvas.At(x, y), 0u) << x << "," << y;
        }
    }
}

TEST(RasterPixelCentres, HalfPixelOffsetQuadCoversExactlyTheTarget) {
    // Corners at -0.5 and size - 0.5 map one quad onto every pixel once (the full-viewport quad).
    Canvas canvas(10, 7);
    const std::vector<RasterVertex> strip = {V(-0.5f, -0.5f, Increment), V(9.5f, -0.5f, Increment),
                                             V(-0.5f, 6.5f, Increment), V(9.5f, 6.5f, Increment)};
    Draw(canvas, Additive(canvas), TriangleStrip, strip, 2);
    const Coverage c = CountCoverage(canvas);
    EXPECT_EQ(c.once, 70);
    EXPECT_EQ(c.more, 0);
}

TEST(RasterPixelCentres, IntegerCornersIncludeLeftTopAndExcludeRightBottom) {
    Canvas canvas(8, 8);
    const std::vector<RasterVertex> strip = {V(1.5f, 2, Increment), V(4.5f, 2, Increment), V(1.5f, 5, Increment),
                                             V(4.5f, 5, Increment)};
    Draw(canvas, Additive(canvas), TriangleStrip, strip, 2);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            EXPECT_EQ(Blue(canvas.At(x, y)), inside ? 0x10u : 0u) << x << "," << y;
        }
    }
}

TEST(RasterClip, NothingIsWrittenOutsideTheClipRectangle) {
    Canvas canvas(16, 16);
    PipelineSetup setup = Untextured(canvas);
    setup.clip = PixelRect{4, 3, 10, 9};
    const std::vector<RasterVertex> strip = {V(-10, -10, 0xFFFFFFFF), V(30, -10, 0xFFFFFFFF), V(-10, 30, 0xFFFFFFFF),
                                             V(30, 30, 0xFFFFFFFF)};
    const DrawStats stats = Draw(canvas, setup, TriangleStrip, strip, 2);
    EXPECT_EQ(stats.pixelsWritten, 6u * 6u);
    EXPECT_EQ(canvas.At(4, 3), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(9, 8), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(3, 3), 0u);
    EXPECT_EQ(canvas.At(10, 8), 0u);
    EXPECT_EQ(canvas.At(9, 9), 0u);
}

TEST(RasterGouraud, ColourIsInterpolatedLinearlyAcrossTheQuad) {
    // Black on the left edge (x = 0), white on the right (x = 100), opaque throughout.
    Canvas canvas(101, 4);
    const std::vector<RasterVertex> strip = {V(0, -0.5f, 0xFF000000), V(100, -0.5f, 0xFFFFFFFF),
                                             V(0, 3.5f, 0xFF000000), V(100, 3.5f, 0xFFFFFFFF)};
    Draw(canvas, Untextured(canvas), TriangleStrip, strip, 2);
    EXPECT_NEAR(static_cast<double>(Red(canvas.At(50, 1))), 127.5, 1.0);
    EXPECT_NEAR(static_cast<double>(Green(canvas.At(25, 2))), 63.75, 1.0);
    EXPECT_NEAR(static_cast<double>(Blue(canvas.At(75, 0))), 191.25, 1.0);
    EXPECT_EQ(Red(canvas.At(0, 1)), 0u);
    EXPECT_EQ(Alpha(canvas.At(50, 1)), 255u);
    for (int x = 1; x < 100; ++x) EXPECT_GE(Red(canvas.At(x, 1)), Red(canvas.At(x - 1, 1)));
}

TEST(RasterGouraud, FlatShadingUsesTheFirstVertexOfEachTriangle) {
    Canvas canvas(8, 8);
    PipelineSetup setup = Untextured(canvas);
    setup.shadeMode = ShadeFlat;
    const std::vector<RasterVertex> tri = {V(0, 0, 0xFF112233), V(8, 0, 0xFFFFFFFF), V(0, 8, 0xFF000000)};
    Draw(canvas, setup, TriangleList, tri, 1);
    EXPECT_EQ(canvas.At(1, 1), 0xFF112233u);
    EXPECT_EQ(canvas.At(5, 1), 0xFF112233u);
}

TEST(RasterPrimitives, StripAlternatesWindingSoCullingKeepsBothTriangles) {
    Canvas canvas(8, 8);
    PipelineSetup setup = Additive(canvas);
    setup.cullMode = CullCounterClockwise;  // the Direct3D default
    // Upper left, upper right, lower left, lower right: both triangles clockwise on screen.
    const std::vector<RasterVertex> front = {V(0, 0, Increment), V(4, 0, Increment), V(0, 4, Increment),
                                             V(4, 4, Increment)};
    const DrawStats drawn = Draw(canvas, setup, TriangleStrip, front, 2);
    EXPECT_EQ(drawn.trianglesDrawn, 2u);
    EXPECT_EQ(CountCoverage(canvas).once, 16);
    // The mirrored order makes both triangles counter-clockwise: both culled.
    Canvas other(8, 8);
    const std::vector<RasterVertex> back = {V(0, 0, Increment), V(0, 4, Increment), V(4, 0, Increment),
                                            V(4, 4, Increment)};
    const DrawStats culled = Draw(other, setup, TriangleStrip, back, 2);
    EXPECT_EQ(culled.trianglesCulled, 2u);
    EXPECT_EQ(CountCoverage(other).once, 0);
}

TEST(RasterPrimitives, StripOfSixVerticesDrawsFourConnectedTriangles) {
    Canvas canvas(12, 4);
    const std::vector<RasterVertex> strip = {V(0, 0, Increment), V(0, 4, Increment), V(4, 0, Increment),
                                             V(4, 4, Increment), V(8, 0, Increment), V(8, 4, Increment)};
    Draw(canvas, Additive(canvas), TriangleStrip, strip, 4);
    const Coverage c = CountCoverage(canvas);
    EXPECT_EQ(c.once, 32);
    EXPECT_EQ(c.more, 0);
}

TEST(RasterPrimitives, FanTrianglesShareTheFirstVertex) {
    // Centre and four corners; three triangles cover top, right and bottom but not the left part.
    Canvas canvas(8, 8);
    const std::vector<RasterVertex> fan = {V(4, 4, Increment), V(0, 0, Increment), V(8, 0, Increment),
                                           V(8, 8, Increment), V(0, 8, Increment)};
    Draw(canvas, Additive(canvas), TriangleFan, fan, 3);
    EXPECT_EQ(Blue(canvas.At(4, 1)), 0x10u);  // top
    EXPECT_EQ(Blue(canvas.At(6, 4)), 0x10u);  // right
    EXPECT_EQ(Blue(canvas.At(4, 6)), 0x10u);  // bottom
    EXPECT_EQ(Blue(canvas.At(1, 4)), 0x00u);  // left: the closing triangle was not requested
    EXPECT_EQ(CountCoverage(canvas).more, 0);
}

TEST(RasterPrimitives, VertexCountsFollowThePrimitiveType) {
    EXPECT_EQ(VertexCountFor(TriangleList, 768), 2304u);
    EXPECT_EQ(VertexCountFor(TriangleStrip, 96), 98u);
    EXPECT_EQ(VertexCountFor(TriangleFan, 64), 66u);
    EXPECT_EQ(VertexCountFor(LineList, 3), 6u);
    EXPECT_EQ(VertexCountFor(TriangleList, 0), 0u);
}

// A 2 x 2 texture: dark grey, white / black, mid grey; alpha 255.
struct Checker {
    uint32_t texels[4] = {0xFF404040, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
    Image level;
    TextureView view;
    Checker() {
        level.pixels = texels;
        level.width = level.height = level.pitch = 2;
        view.levels = &level;
        view.levelCount = 1;
    }
};

PipelineSetup Textured(const Canvas& canvas, const TextureView& view, uint32_t filter, uint32_t address) {
    PipelineSetup setup = DefaultPipeline(canvas.image.width, canvas.image.height);
    setup.cullMode = CullNone;
    setup.stages[0].colourOp = OpModulate;
    setup.stages[0].colourArg1 = ArgTexture;
    setup.stages[0].colourArg2 = ArgDiffuse;
    setup.stages[0].alphaOp = OpModulate;
    setup.stages[0].alphaArg1 = ArgTexture;
    setup.stages[0].alphaArg2 = ArgDiffuse;
    setup.stages[0].texture = view;
    setup.stages[0].sampler.minFilter = setup.stages[0].sampler.magFilter = filter;
    setup.stages[0].sampler.addressU = setup.stages[0].sampler.addressV = address;
    return setup;
}

// The texture stretched over an 8 x 8 pixel block, texel areas of 4 x 4 pixels.
std::vector<RasterVertex> TexturedBlock(uint32_t colour = 0xFFFFFFFF) {
    return {V(-0.5f, -0.5f, colour, 0, 0), V(7.5f, -0.5f, colour, 1, 0), V(-0.5f, 7.5f, colour, 0, 1),
            V(7.5f, 7.5f, colour, 1, 1)};
}

TEST(RasterSampling, PointSamplingRepeatsEachTexelOverItsArea) {
    Checker tex;
    Canvas canvas(8, 8);
    Draw(canvas, Textured(canvas, tex.view, FilterPoint, AddressClamp), TriangleStrip, TexturedBlock(), 2);
    EXPECT_EQ(canvas.At(0, 0), 0xFF404040u);
    EXPECT_EQ(canvas.At(3, 3), 0xFF404040u);
    EXPECT_EQ(canvas.At(4, 3), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.At(3, 4), 0xFF000000u);
    EXPECT_EQ(canvas.At(7, 7), 0xFF808080u);
}

TEST(RasterSampling, LinearSamplingWeighsNeighbouringTexels) {
    Checker tex;
    Canvas canvas(8, 8);
    Draw(canvas, Textured(canvas, tex.view, FilterLinear, AddressClamp), TriangleStrip, TexturedBlock(), 2);
    // Pixel 3 samples at texel coordinate 0.375: 62.5 % of texel 0 and 37.5 % of texel 1 on x.
    EXPECT_NEAR(static_cast<double>(Red(canvas.At(3, 0))), 0.625 * 0x40 + 0.375 * 0xFF, 1.0);
    // Pixel 4 is the mirror image: 37.5 % / 62.5 %.
    EXPECT_NEAR(static_cast<double>(Red(canvas.At(4, 0))), 0.375 * 0x40 + 0.625 * 0xFF, 1.0);
    // Four-way mix at the centre pixels (3, 3).
    const double w0 = 0.625 * 0.625, w1 = 0.375 * 0.625, w2 = 0.625 * 0.375, w3 = 0.375 * 0.375;
    EXPECT_NEAR(static_cast<double>(Red(canvas.At(3, 3))), w0 * 0x40 + w1 * 0xFF + w2 * 0x00 + w3 * 0x80, 1.0);
}

TEST(RasterSampling, ClampKeepsEdgeTexelsWhileWrapBlendsTheOppositeEdge) {
    Checker tex;
    Canvas clamped(8, 8);
    Draw(clamped, Textured(clamped, tex.view, FilterLinear, AddressClamp), TriangleStrip, TexturedBlock(), 2);
    EXPECT_EQ(clamped.At(0, 0), 0xFF404040u);  // coordinate -0.375 clamps to texel 0 on both axes
    EXPECT_EQ(clamped.At(7, 7), 0xFF808080u);
    Canvas wrapped(8, 8);
    Draw(wrapped, Textured(wrapped, tex.view, FilterLinear, AddressWrap), TriangleStrip, TexturedBlock(), 2);
    // With wrap the corner takes 37.5 % from the far column and row.
    const double w = 0.625 * 0.625 * 0x40 + 0.375 * 0.625 * 0xFF + 0.625 * 0.375 * 0x00 + 0.375 * 0.375 * 0x80;
    EXPECT_NEAR(static_cast<double>(Red(wrapped.At(0, 0))), w, 1.0);
}

TEST(RasterSampling, AddressingModesOnSingleSamples) {
    Checker tex;
    SamplerSetup sampler;
    sampler.addressU = sampler.addressV = AddressClamp;
    EXPECT_EQ(SampleLevel(tex.view, sampler, 0, FilterPoint, -3.0f, 0.25f), 0xFF404040u);
    EXPECT_EQ(SampleLevel(tex.view, sampler, 0, FilterPoint, 7.0f, 0.25f), 0xFFFFFFFFu);
    sampler.addressU = AddressWrap;
    EXPECT_EQ(SampleLevel(tex.view, sampler, 0, FilterPoint, 1.25f, 0.25f), 0xFF404040u);
    EXPECT_EQ(SampleLevel(tex.view, sampler, 0, FilterPoint, -0.25f, 0.25f), 0xFFFFFFFFu);
    sampler.addressU = AddressBorder;
    sampler.borderColour = 0x12345678;
    EXPECT_EQ(SampleLevel(tex.view, sampler, 0, FilterPoint, 1.25f, 0.25f), 0x12345678u);
}

TEST(RasterSampling, MinificationChoosesTheMipLevelByFootprint) {
    uint32_t big[16];
    uint32_t small[4];
    for (uint32_t& p : big) p = 0xFFFF0000;
    for (uint32_t& p : small) p = 0xFF00FF00;
    Image levels[2];
    levels[0] = Image{big, 4, 4, 4, false};
    levels[1] = Image{small, 2, 2, 2, false};
    const TextureView view{levels, 2};
    Canvas canvas(2, 2);
    PipelineSetup setup = Textured(canvas, view, FilterLinear, AddressClamp);
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, 0xFFFFFFFF, 0, 0), V(1.5f, -0.5f, 0xFFFFFFFF, 1, 0),
                                            V(-0.5f, 1.5f, 0xFFFFFFFF, 0, 1), V(1.5f, 1.5f, 0xFFFFFFFF, 1, 1)};
    setup.stages[0].sampler.mipFilter = FilterNone;
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(0, 0), 0xFFFF0000u);  // no mip filter: always the top level
    setup.stages[0].sampler.mipFilter = FilterPoint;
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(1, 1), 0xFF00FF00u);  // two texels per pixel: level 1
}

TEST(RasterStages, ModulateMultipliesTextureAndDiffuse) {
    uint32_t texel = 0x80C86432;  // a 128, r 200, g 100, b 50
    Image level{&texel, 1, 1, 1, false};
    const TextureView view{&level, 1};
    Canvas canvas(4, 4);
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, 0xFF80FF00, 0, 0), V(3.5f, -0.5f, 0xFF80FF00, 1, 0),
                                            V(-0.5f, 3.5f, 0xFF80FF00, 0, 1), V(3.5f, 3.5f, 0xFF80FF00, 1, 1)};
    Draw(canvas, Textured(canvas, view, FilterPoint, AddressClamp), TriangleStrip, quad, 2);
    const uint32_t p = canvas.At(2, 2);
    EXPECT_NEAR(static_cast<double>(Red(p)), 200.0 * 128.0 / 255.0, 1.0);
    EXPECT_EQ(Green(p), 100u);
    EXPECT_EQ(Blue(p), 0u);
    EXPECT_EQ(Alpha(p), 128u);
}

TEST(RasterStages, SelectArgumentsPickTheirSource) {
    uint32_t texel = 0x40102030;
    Image level{&texel, 1, 1, 1, false};
    const TextureView view{&level, 1};
    Canvas canvas(2, 2);
    PipelineSetup setup = Textured(canvas, view, FilterPoint, AddressClamp);
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, 0xC0A0B0C0, 0, 0), V(1.5f, -0.5f, 0xC0A0B0C0, 1, 0),
                                            V(-0.5f, 1.5f, 0xC0A0B0C0, 0, 1), V(1.5f, 1.5f, 0xC0A0B0C0, 1, 1)};
    setup.stages[0].colourOp = OpSelectArg1;  // texture colour
    setup.stages[0].alphaOp = OpSelectArg2;   // diffuse alpha
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(0, 0), 0xC0102030u);
    setup.stages[0].colourOp = OpSelectArg2;  // diffuse colour
    setup.stages[0].alphaOp = OpSelectArg1;   // texture alpha
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(1, 1), 0x40A0B0C0u);
    // Stage 0 disabled passes the diffuse colour through untouched.
    setup.stages[0].colourOp = OpDisable;
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(1, 0), 0xC0A0B0C0u);
}

TEST(RasterBlend, PremultipliedSourceOverOpaqueBackground) {
    Canvas canvas(4, 4, 0xFF204060);
    PipelineSetup setup = Untextured(canvas);
    setup.alphaBlendEnable = true;
    setup.srcBlend = BlendOne;
    setup.destBlend = BlendInvSrcAlpha;
    const uint32_t premultiplied = 0x80402010;
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, premultiplied), V(3.5f, -0.5f, premultiplied),
                                            V(-0.5f, 3.5f, premultiplied), V(3.5f, 3.5f, premultiplied)};
    Draw(canvas, setup, TriangleStrip, quad, 2);
    const double keep = 1.0 - 128.0 / 255.0;
    const uint32_t p = canvas.At(1, 2);
    EXPECT_NEAR(static_cast<double>(Red(p)), 0x40 + 0x20 * keep, 1.0);
    EXPECT_NEAR(static_cast<double>(Green(p)), 0x20 + 0x40 * keep, 1.0);
    EXPECT_NEAR(static_cast<double>(Blue(p)), 0x10 + 0x60 * keep, 1.0);
    EXPECT_NEAR(static_cast<double>(Alpha(p)), 0x80 + 0xFF * keep, 1.0);
}

TEST(RasterBlend, StraightAlphaSourceOverBackground) {
    Canvas canvas(4, 4, 0xFF000000 | 0x00FF00);
    PipelineSetup setup = Untextured(canvas);
    setup.alphaBlendEnable = true;
    setup.srcBlend = BlendSrcAlpha;
    setup.destBlend = BlendInvSrcAlpha;
    const uint32_t colour = 0x40FF0000;  // red at 25 %
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, colour), V(3.5f, -0.5f, colour), V(-0.5f, 3.5f, colour),
                                            V(3.5f, 3.5f, colour)};
    Draw(canvas, setup, TriangleStrip, quad, 2);
    const double a = 64.0 / 255.0;
    const uint32_t p = canvas.At(2, 2);
    EXPECT_NEAR(static_cast<double>(Red(p)), 255.0 * a, 1.0);
    EXPECT_NEAR(static_cast<double>(Green(p)), 255.0 * (1.0 - a), 1.0);
    EXPECT_EQ(Blue(p), 0u);
}

TEST(RasterBlend, BlendingOffReplacesTheDestination) {
    Canvas canvas(4, 4, 0xFF204060);
    const uint32_t colour = 0x10ABCDEF;
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, colour), V(3.5f, -0.5f, colour), V(-0.5f, 3.5f, colour),
                                            V(3.5f, 3.5f, colour)};
    Draw(canvas, Untextured(canvas), TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(3, 3), colour);
}

TEST(RasterBlend, OpaqueTargetReadsDestinationAlphaAsOne) {
    // X8R8G8B8: the stored alpha byte is garbage; INVDESTALPHA must see 0.
    Canvas canvas(2, 2, 0x00102030, true);
    PipelineSetup setup = Untextured(canvas);
    setup.alphaBlendEnable = true;
    setup.srcBlend = BlendInvDestAlpha;
    setup.destBlend = BlendOne;
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, 0xFFFFFFFF), V(1.5f, -0.5f, 0xFFFFFFFF),
                                            V(-0.5f, 1.5f, 0xFFFFFFFF), V(1.5f, 1.5f, 0xFFFFFFFF)};
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(0, 0) & 0x00FFFFFF, 0x00102030u);
}

TEST(RasterBlend, ColourWriteMaskKeepsMaskedChannels) {
    Canvas canvas(2, 2, 0x11223344);
    PipelineSetup setup = Untextured(canvas);
    setup.colourWriteEnable = 1 | 4;  // red and blue only
    const std::vector<RasterVertex> quad = {V(-0.5f, -0.5f, 0xAABBCCDD), V(1.5f, -0.5f, 0xAABBCCDD),
                                            V(-0.5f, 1.5f, 0xAABBCCDD), V(1.5f, 1.5f, 0xAABBCCDD)};
    Draw(canvas, setup, TriangleStrip, quad, 2);
    EXPECT_EQ(canvas.At(1, 1), 0x11BB33DDu);
}

TEST(RasterStretch, LinearHalvingAveragesTwoByTwoBlocks) {
    uint32_t src[16] = {0xFF000000, 0xFF0000FF, 0xFF000010, 0xFF000010, 0xFF000000, 0xFF0000FF,
                        0xFF000010, 0xFF000010, 0xFF808080, 0xFF808080, 0xFFFFFFFF, 0xFF000000,
                        0xFF808080, 0xFF808080, 0xFF000000, 0xFFFFFFFF};
    Image source{src, 4, 4, 4, false};
    Canvas half(2, 2);
    StretchImage(source, PixelRect{0, 0, 4, 4}, half.image, PixelRect{0, 0, 2, 2}, FilterLinear);
    EXPECT_NEAR(static_cast<double>(Blue(half.At(0, 0))), 127.5, 1.0);
    EXPECT_EQ(Blue(half.At(1, 0)), 0x10u);
    EXPECT_EQ(half.At(0, 1), 0xFF808080u);
    EXPECT_NEAR(static_cast<double>(Red(half.At(1, 1))), 127.5, 1.0);
    Canvas pointHalf(2, 2);
    StretchImage(source, PixelRect{0, 0, 4, 4}, pointHalf.image, PixelRect{0, 0, 2, 2}, FilterPoint);
    EXPECT_EQ(pointHalf.At(0, 0), 0xFF0000FFu);  // pixel centre 0.5 * 2 = 1 lands on source column 1
}


// Largest difference between two packed colours over the four channels.
int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

// The common set-ups take a shortcut (in fixed point) past the general stage cascade and
// blender; forcing the general path with an extra pass-through stage and a separate (but
// equal) alpha blend must give the same pixels, up to one step of 8-bit rounding.
TEST(RasterShortcuts, ModulateAndBlendShortcutsMatchTheGeneralPath) {
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = 0x11000000u * static_cast<uint32_t>(i % 15 + 1) | 0x00305070u * static_cast<uint32_t>(i % 3 + 1);
    Image level{texels, 4, 4, 4, false};
    const TextureView view{&level, 1};
    Canvas quick(24, 20, 0xFF405060);
    Canvas general(24, 20, 0xFF405060);
    PipelineSetup setup = Textured(quick, view, FilterLinear, AddressClamp);
    setup.alphaBlendEnable = true;
    setup.srcBlend = BlendSrcAlpha;
    setup.destBlend = BlendInvSrcAlpha;
    const std::vector<RasterVertex> tri = {V(1.3f, 0.7f, 0xFFFF8040, 0, 0), V(22.6f, 3.1f, 0x80FFFFFF, 1, 0.2f),
                                           V(4.2f, 18.9f, 0x4020F0A0, 0.1f, 1)};
    Draw(quick, setup, TriangleList, tri, 1);
    PipelineSetup slow = setup;
    slow.stages[1].colourOp = OpSelectArg1;
    slow.stages[1].colourArg1 = ArgCurrent;
    slow.stages[1].alphaOp = OpSelectArg1;
    slow.stages[1].alphaArg1 = ArgCurrent;
    slow.separateAlphaBlendEnable = true;
    slow.srcBlendAlpha = BlendSrcAlpha;
    slow.destBlendAlpha = BlendInvSrcAlpha;
    Draw(general, slow, TriangleList, tri, 1);
    int drawn = 0;
    for (size_t i = 0; i < quick.pixels.size(); ++i) {
        ASSERT_LE(ChannelDistance(quick.pixels[i], general.pixels[i]), 1) << "pixel " << i;
        ASSERT_EQ(quick.pixels[i] == 0xFF405060u, general.pixels[i] == 0xFF405060u) << "coverage at " << i;
        drawn += quick.pixels[i] != 0xFF405060u;
    }
    EXPECT_GT(drawn, 100);
}

TEST(RasterShortcuts, VertexColourShortcutMatchesTheGeneralPath) {
    Canvas quick(16, 16, 0xFF000000);
    Canvas general(16, 16, 0xFF000000);
    PipelineSetup setup = Untextured(quick);
    setup.alphaBlendEnable = true;
    setup.srcBlend = BlendOne;
    setup.destBlend = BlendInvSrcAlpha;
    const std::vector<RasterVertex> tri = {V(0.2f, 0.1f, 0xFF102030), V(15.7f, 2.0f, 0x80808080), V(3.0f, 15.2f, 0x20000000)};
    Draw(quick, setup, TriangleList, tri, 1);
    PipelineSetup slow = setup;
    slow.stages[0].colourOp = OpAdd;  // diffuse + nothing: the general path with the same result
    slow.stages[0].colourArg1 = ArgDiffuse;
    slow.stages[0].colourArg2 = ArgSpecular;
    Draw(general, slow, TriangleList, tri, 1);
    for (size_t i = 0; i < quick.pixels.size(); ++i) {
        ASSERT_LE(ChannelDistance(quick.pixels[i], general.pixels[i]), 1) << "pixel " << i;
    }
    EXPECT_NE(quick.At(2, 2), 0xFF000000u);
}

}  // namespace
}  // namespace simd3d

namespace simd3d {
namespace {

// A multisampled canvas: its samples beside the resolved pixels.
struct SampledCanvas : Canvas {
    std::vector<uint32_t> samples;

    SampledCanvas(int width, int height, int count, uint32_t fill)
        : Canvas(width, height, fill), samples(static_cast<size_t>(width) * height * count, fill) {
        image.samples = samples.data();
        image.sampleCount = count;
    }
};

// The distinct red levels of a row's pixels.
std::vector<uint32_t> RedLevels(const Canvas& canvas, int y) {
    std::vector<uint32_t> levels;
    for (int x = 0; x < canvas.image.width; ++x) levels.push_back(Red(canvas.At(x, y)));
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    return levels;
}

// A triangle with a shallow edge across a black canvas: with 4 samples its edge pixels take the
// share of their samples it covers (0, 64, 128, 191 or 255 after the resolve); without
// multisampling, or with the antialiasing state off, a pixel is in or out.
TEST(RasterMultisample, EdgePixelsResolveTheCoveredShareOfTheirSamples) {
    const std::vector<RasterVertex> triangle = {V(-0.5f, 1.3f, 0xFFFFFFFF), V(31.5f, 5.1f, 0xFFFFFFFF),
                                                V(-0.5f, 12.0f, 0xFFFFFFFF)};
    SampledCanvas sampled(32, 16, 4, 0xFF000000);
    Draw(sampled, Untextured(sampled), TriangleList, triangle, 1);
    std::vector<uint32_t> seen;
    for (int y = 0; y < 16; ++y) {
        for (uint32_t level : RedLevels(sampled, y)) seen.push_back(level);
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 64, 128, 191, 255}));
    // Each resolved pixel is the mean of its samples.
    for (int i = 0; i < 32 * 16; ++i) {
        uint32_t sum = 0;
        for (int s = 0; s < 4; ++s) sum += Red(sampled.samples[static_cast<size_t>(i) * 4 + s]);
        ASSERT_EQ(Red(sampled.pixels[i]), (sum + 2) / 4) << "pixel " << i;
    }

    Canvas single(32, 16, 0xFF000000);
    Draw(single, Untextured(single), TriangleList, triangle, 1);
    SampledCanvas centreOnly(32, 16, 4, 0xFF000000);
    PipelineSetup off = Untextured(centreOnly);
    off.multisampleAntialias = false;
    Draw(centreOnly, off, TriangleList, triangle, 1);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(RedLevels(centreOnly, y), RedLevels(single, y)) << "row " << y;
        for (uint32_t level : RedLevels(single, y)) EXPECT_TRUE(level == 0 || level == 255) << level;
    }
    EXPECT_EQ(centreOnly.pixels, single.pixels);
}

// Blending is per sample: half-covered pixels blend only their covered samples, and the sample
// mask keeps samples out.
TEST(RasterMultisample, BlendsEachCoveredSampleAndHonoursTheSampleMask) {
    SampledCanvas canvas(8, 8, 2, 0xFF000000);
    PipelineSetup additive = Additive(canvas);
    // A rectangle from x = 2 to 6: with the 2-sample pattern (+1/4, +1/4) and (-1/4, -1/4) the
    // pixel columns 2..5 are fully covered; one edge at x = 5.8 covers only the left sample of
    // column 6.
    const std::vector<RasterVertex> quad = {V(1.5f, 0.0f, 0xFF404040), V(5.8f, 0.0f, 0xFF404040),
                                            V(1.5f, 8.0f, 0xFF404040), V(5.8f, 8.0f, 0xFF404040)};
    Draw(canvas, additive, TriangleStrip, quad, 2);
    Draw(canvas, additive, TriangleStrip, quad, 2);
    EXPECT_EQ(Red(canvas.At(3, 3)), 0x80u);
    EXPECT_EQ(Red(canvas.At(6, 3)), 0x40u);  // one of two samples at 0x80
    EXPECT_EQ(Red(canvas.At(7, 3)), 0u);
    SampledCanvas masked(8, 8, 2, 0xFF000000);
    PipelineSetup firstOnly = Additive(masked);
    firstOnly.multisampleMask = 0x1;
    Draw(masked, firstOnly, TriangleStrip, quad, 2);
    EXPECT_EQ(Red(masked.At(3, 3)), 0x20u);
    EXPECT_EQ(masked.samples[(3 * 8 + 3) * 2 + 1] & 0xFFFFFFu, 0u);
    // Filling sets samples and pixels alike.
    FillImage(masked.image, PixelRect{0, 0, 8, 8}, 0xFF102030);
    EXPECT_EQ(masked.samples[(3 * 8 + 3) * 2 + 1], 0xFF102030u);
    EXPECT_EQ(masked.At(3, 3), 0xFF102030u);
}

}  // namespace
}  // namespace simd3d
