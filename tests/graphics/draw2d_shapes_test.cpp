// Colours, the layout transform and the shapes: what each primitive submits (vertices,
// counts, colours) and the stage-0 state it sets before drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "graphics/shapes.h"
#include "graphics/texture_upload.h"
#include "tests/graphics/draw2d_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordingGpu;

// --- Colours -------------------------------------------------------------------------------

struct AlphaCase {
    std::uint32_t colour;
    float opacity;
    std::uint32_t expected;
};

// ScaleAlpha multiplies only the alpha byte by the opacity, truncates it and holds it within
// 0..255. The three colour bytes are untouched, so 0x80 x 0.5 gives exactly 0x40.
TEST(ScaleAlpha, MultipliesAlphaAndTruncates) {
    const AlphaCase cases[] = {
        {0xFF123456u, 1.0f, 0xFF123456u},    // opacity 1 leaves the colour as it is
        {0xFF123456u, 0.0f, 0x00123456u},    // opacity 0: alpha 0, colour bytes kept
        {0xFF123456u, 0.999f, 0xFE123456u},  // 254.745 truncates to 254
        {0x80ABCDEFu, 0.5f, 0x40ABCDEFu},
        {0x03000000u, 0.5f, 0x01000000u},    // 1.5 truncates to 1
        {0x00FFFFFFu, 1.0f, 0x00FFFFFFu},
        // Outside 0..1 the alpha is held to its byte instead of spilling into red.
        {0xFF102030u, 2.0f, 0xFF102030u},
        {0xFF102030u, -1.0f, 0x00102030u},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " x " << c.opacity);
        EXPECT_EQ(ScaleAlpha(c.colour, c.opacity), c.expected);
    }
}

// Alpha is first scaled and truncated as in ScaleAlpha, then each colour byte c becomes (c * a +
// 127) / 255. For the wheel tint, 0xE1 = 225 gives (225 * 170 + 127) / 255 = 150.
TEST(PremultipliedTint, ScalesColourBytesByTheScaledAlpha) {
    const AlphaCase cases[] = {
        {0x00FFFFFFu, 1.0f, 0x00000000u},  // alpha 0: all four bytes zero
        {0xFF123456u, 0.0f, 0x00000000u},
        {0xFF123456u, 1.0f, 0xFF123456u},  // alpha 255: colour unchanged
        // a = 128: r = (255*128+127)/255 = 128, g = (128*128+127)/255 = 64, b = (64*128+127)/255 = 32
        {0x80FF8040u, 1.0f, 0x80804020u},
        // a = 127 (255 x 0.5 truncated): (255*127+127)/255 = 127, (1*127+127)/255 = 0
        {0xFFFF0101u, 0.5f, 0x7F7F0000u},
        // The wheel's dimmed tint: a = 0xAA, 0xE1 -> 150, 0xD7 -> 143, 0xC9 -> 134
        {0xAAE1D7C9u, 1.0f, 0xAA968F86u},
    };
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " x " << c.opacity);
        EXPECT_EQ(PremultipliedTint(c.colour, c.opacity), c.expected);
    }
}

// The cases fit min(width / 1430, height / 1080). For example, 1920 x 1080 gives min(1.34, 1) = 1,
// and 3840 x 1600 gives min(2.69, 1.48) = 1600 / 1080.
TEST(WheelBaseScale, IsTheSmallerOfTheTwoReferenceRatios) {
    EXPECT_FLOAT_EQ(WheelBaseScale({0, 0, 1430, 1080, 0, 1}), 1.0f);
    EXPECT_FLOAT_EQ(WheelBaseScale({0, 0, 1920, 1080, 0, 1}), 1.0f);
    EXPECT_FLOAT_EQ(WheelBaseScale({0, 0, 1280, 1024, 0, 1}), 1280.0f / 1430.0f);
    EXPECT_FLOAT_EQ(WheelBaseScale({0, 0, 3840, 1600, 0, 1}), 1600.0f / 1080.0f);
}

// The table takes 48 steps of 7.5 degrees: pair 8 is 60 degrees, 12 a quarter turn and 24 a half.
// Pair 48 repeats pair 0 exactly, not just nearly, so a shape built from it closes without a seam.
TEST(UnitCircle, HoldsFortyNineClosingPairs) {
    const UnitCircleTable& t = UnitCircle();
    EXPECT_EQ(t.pairs[0].x, 1.0f);
    EXPECT_EQ(t.pairs[0].y, 0.0f);
    EXPECT_NEAR(t.pairs[12].x, 0.0f, 1e-6f);
    EXPECT_NEAR(t.pairs[12].y, 1.0f, 1e-6f);
    EXPECT_NEAR(t.pairs[24].x, -1.0f, 1e-6f);
    EXPECT_NEAR(t.pairs[36].y, -1.0f, 1e-6f);
    EXPECT_NEAR(t.pairs[8].x, 0.5f, 1e-6f);  // 60 degrees
    EXPECT_EQ(t.pairs[48].x, t.pairs[0].x);
    EXPECT_EQ(t.pairs[48].y, t.pairs[0].y);
}

// --- Primitives ----------------------------------------------------------------------------

class ShapeTest : public Draw2DTest {
protected:
    // The single draw of the pass and its vertices.
    std::vector<Vertex2D> OnlyDraw(PrimitiveType type, std::uint32_t primitives) {
        // The recording keeps the primitive type in the call's state field and the primitive count
        // in count. Stride 28 is seven 4-byte fields per Vertex2D. An empty log returns before
        // indexing, so a missing draw gives a failure, not a crash.
        const std::vector<GpuCall> draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
        EXPECT_EQ(draws.size(), 1u);
        if (draws.empty()) return {};
        EXPECT_EQ(draws[0].state, static_cast<std::uint32_t>(type));
        EXPECT_EQ(draws[0].count, primitives);
        EXPECT_EQ(draws[0].stride, 28u);
        return gpu.Vertices(draws[0]);
    }
    // Stage 0 as set immediately before draw number `index`: texture and both operations.
    void ExpectStage0BeforeDraw(std::size_t index, std::uintptr_t texture, std::uint32_t op) {
        // Walks the log counting draws until draw number index. It then checks the three calls
        // just before that draw: the stage-0 texture, then the colour and alpha operations, both
        // set to op.
        const auto& calls = gpu.Calls();
        std::size_t seen = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].op != GpuOp::DrawPrimitiveUP) continue;
            if (seen++ != index) continue;
            // Keeps i - 3 from wrapping when a draw comes too early in the log.
            ASSERT_GE(i, 3u);
            EXPECT_EQ(calls[i - 3].op, GpuOp::SetTexture);
            EXPECT_EQ(calls[i - 3].stage, 0u);
            EXPECT_EQ(calls[i - 3].object, texture);
            EXPECT_EQ(calls[i - 2].op, GpuOp::SetTextureStageState);
            EXPECT_EQ(calls[i - 2].state, 1u);  // colour operation
            EXPECT_EQ(calls[i - 2].value, op);
            EXPECT_EQ(calls[i - 1].op, GpuOp::SetTextureStageState);
            EXPECT_EQ(calls[i - 1].state, 4u);  // alpha operation
            EXPECT_EQ(calls[i - 1].value, op);
            return;
        }
        // Reached only when the log holds fewer than index + 1 draws.
        ADD_FAILURE() << "no draw number " << index;
    }
};

// Layout units are scaled, moved by the origin and shifted half a pixel: 10 x 1.5 + 960 - 0.5 =
// 974.5.
TEST_F(ShapeTest, TransformScalesOffsetsAndMovesToPixelCentres) {
    renderer.originX = 960.0f;
    renderer.originY = 492.48f;
    renderer.scale = 1.5f;
    EXPECT_FLOAT_EQ(ScreenX(renderer, 10.0f), 10.0f * 1.5f + 960.0f - 0.5f);
    EXPECT_FLOAT_EQ(ScreenY(renderer, -20.0f), -20.0f * 1.5f + 492.48f - 0.5f);
}

// 64 segments need the centre, 64 rim points and a repeat of the first rim point, 66 vertices in
// all. The last colour argument goes to the centre and the first to the rim. The untextured fan
// uses texture 0 with SelectArg2.
TEST_F(ShapeTest, EllipseIsAFanOfSixtyFourSegmentsClockwiseOnScreen) {
    renderer.originX = 100.0f;
    renderer.originY = 200.0f;
    renderer.scale = 2.0f;
    FillEllipse(renderer, 5.0f, -5.0f, 40.0f, 20.0f, 0x80FF0000u, 0xFF00FF00u);
    const std::vector<Vertex2D> v = OnlyDraw(PrimitiveType::TriangleFan, 64);
    ASSERT_EQ(v.size(), 66u);
    ExpectStage0BeforeDraw(0, 0, kTopSelectArg2);

    EXPECT_FLOAT_EQ(v[0].x, 5.0f * 2 + 100 - 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, -5.0f * 2 + 200 - 0.5f);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    // i = 0 on the right, i = 16 (a quarter turn) below the centre, i = 64 back on the first.
    EXPECT_FLOAT_EQ(v[1].x, (5.0f + 40.0f) * 2 + 100 - 0.5f);
    EXPECT_FLOAT_EQ(v[1].y, v[0].y);
    // Screen y grows downwards, so the quarter turn at i = 16 lies below the centre and the fan
    // runs clockwise on screen.
    EXPECT_NEAR(v[17].x, v[0].x, 1e-4f);
    EXPECT_FLOAT_EQ(v[17].y, (-5.0f + 20.0f) * 2 + 200 - 0.5f);
    EXPECT_NEAR(v[65].x, v[1].x, 1e-3f);
    EXPECT_NEAR(v[65].y, v[1].y, 1e-3f);
    for (std::size_t i = 1; i < v.size(); ++i) {
        EXPECT_EQ(v[i].colour, 0x80FF0000u);
        // Every rim point lies on the ellipse.
        const float ex = ((v[i].x + 0.5f - 100) / 2 - 5.0f) / 40.0f;
        const float ey = ((v[i].y + 0.5f - 200) / 2 + 5.0f) / 20.0f;
        EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-5f);
    }
    for (const Vertex2D& vertex : v) {
        EXPECT_EQ(vertex.z, 0.0f);
        EXPECT_EQ(vertex.rhw, 1.0f);
        EXPECT_EQ(vertex.u, 0.0f);
        EXPECT_EQ(vertex.v, 0.0f);
    }
}

// Zero opacity still issues all three draws: the ellipse's single draw and the rounded rectangle's
// two. Alpha is 0 but the colour bytes are kept, as the centre's 0x00445566 shows.
TEST_F(ShapeTest, OpacityZeroStillSubmitsGeometryWithAlphaZero) {
    renderer.opacity = 0.0f;
    FillEllipse(renderer, 0, 0, 10, 10, 0xFF112233u, 0xFF445566u);
    FillRoundedRect(renderer, 0, 0, 50, 30, 6, 0xFF778899u);
    const std::vector<GpuCall> draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 3u);
    for (const GpuCall& draw : draws) {
        for (const Vertex2D& vertex : gpu.Vertices(draw)) EXPECT_EQ(vertex.colour >> 24, 0u);
    }
    EXPECT_EQ(gpu.Vertices(draws[0])[0].colour, 0x00445566u);
}

struct RoundedCase {
    float scale;
    float radius;
    float feather;  // expected, layout units
};

// Inner points at radius - feather (never below 0), outer points at radius + feather.
TEST_F(ShapeTest, RoundedRectBodyAndFeatherRing) {
    // The expected feathers fit 0.65 / max(scale, 0.1) layout units, a steady 0.65 screen pixels.
    // Scale 2 gives 0.325, and scale 0.05 counts as 0.1, giving 6.5.
    const RoundedCase cases[] = {
        {1.0f, 10.0f, 0.65f},
        {2.0f, 10.0f, 0.325f},
        {1.0f, 0.3f, 0.65f},   // radius below the feather: inner radius 0
        {0.05f, 20.0f, 6.5f},  // scale below 0.1 counts as 0.1
    };
    for (const RoundedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " radius " << c.radius);
        gpu.ClearLog();
        renderer.scale = c.scale;
        const float cx = 30.0f, cy = -10.0f, w = 120.0f, h = 60.0f;
        FillRoundedRect(renderer, cx, cy, w, h, c.radius, 0xC0336699u);
        const std::vector<GpuCall> draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].state, static_cast<std::uint32_t>(PrimitiveType::TriangleFan));
        // The fan's 48 triangles come from 12 points on each of 4 corners, so it needs centre + 48
        // + a closing point = 50 vertices. The strip pairs each point with an outer one: 96
        // triangles from 98 vertices.
        EXPECT_EQ(draws[0].count, 48u);
        EXPECT_EQ(draws[1].state, static_cast<std::uint32_t>(PrimitiveType::TriangleStrip));
        EXPECT_EQ(draws[1].count, 96u);
        ExpectStage0BeforeDraw(0, 0, kTopSelectArg2);
        ExpectStage0BeforeDraw(1, 0, kTopSelectArg2);
        const std::vector<Vertex2D> body = gpu.Vertices(draws[0]);
        const std::vector<Vertex2D> ring = gpu.Vertices(draws[1]);
        ASSERT_EQ(body.size(), 50u);
        ASSERT_EQ(ring.size(), 98u);

        // These undo only scale and the half-pixel shift. This test never sets the origin, and the
        // inversion takes it as 0.
        auto layoutX = [&](const Vertex2D& v) { return (v.x + 0.5f) / c.scale; };
        auto layoutY = [&](const Vertex2D& v) { return (v.y + 0.5f) / c.scale; };
        EXPECT_NEAR(layoutX(body[0]), cx, 1e-3f);
        EXPECT_NEAR(layoutY(body[0]), cy, 1e-3f);
        const float inner = std::max(c.radius - c.feather, 0.0f);
        const float outer = c.radius + c.feather;
        const float hw = w / 2, hh = h / 2, r = c.radius;
        // Corner centres are inset by the radius and run (+x, +y), (-x, +y), (-x, -y), (+x, -y)
        // from the rectangle centre. Point p belongs to corner p / 12.
        const float centreX[4] = {cx + hw - r, cx - hw + r, cx - hw + r, cx + hw - r};
        const float centreY[4] = {cy + hh - r, cy + hh - r, cy - hh + r, cy - hh + r};
        for (int p = 0; p < 48; ++p) {
            const int k = p / 12;
            const Vertex2D& in = body[p + 1];
            // The strip alternates vertices. Even ones repeat the body's edge point at full
            // colour; odd ones sit on the outer radius with alpha 0, so the edge fades across the
            // feather.
            const Vertex2D& out = ring[2 * p + 1];
            EXPECT_EQ(ring[2 * p].x, in.x);
            EXPECT_EQ(ring[2 * p].y, in.y);
            EXPECT_NEAR(std::hypot(layoutX(in) - centreX[k], layoutY(in) - centreY[k]), inner, 2e-3f);
            EXPECT_NEAR(std::hypot(layoutX(out) - centreX[k], layoutY(out) - centreY[k]), outer, 2e-3f);
            EXPECT_EQ(in.colour, 0xC0336699u);
            EXPECT_EQ(ring[2 * p].colour, 0xC0336699u);
            EXPECT_EQ(out.colour, 0x00336699u);
        }
        // Each corner's arc ends where the next begins (both ends of the quarter are present).
        EXPECT_NEAR(layoutX(ring[2 * 11 + 1]), centreX[0] + 0.0f, 2e-3f);  // j = 11: 90 degrees
        EXPECT_NEAR(layoutY(ring[2 * 11 + 1]), centreY[0] + outer, 2e-3f);
        // The fan and the strip close on their first points.
        EXPECT_EQ(body[49].x, body[1].x);
        EXPECT_EQ(body[49].y, body[1].y);
        EXPECT_EQ(ring[96].x, ring[0].x);
        EXPECT_EQ(ring[97].y, ring[1].y);
    }
}

// Radius 0.5 is below the 0.65 feather at scale 1, so the inner radius is 0. Each corner's 12
// points collapse onto its centre, which is inset 0.5 from the half sizes 50 and 20.
TEST_F(ShapeTest, RoundedRectBelowTheFeatherDegeneratesToTheCornerCentres) {
    FillRoundedRect(renderer, 0, 0, 100, 40, 0.5f, 0xFFFFFFFFu);
    const std::vector<Vertex2D> body = gpu.Vertices(gpu.CallsOf(GpuOp::DrawPrimitiveUP)[0]);
    ASSERT_EQ(body.size(), 50u);
    // All 12 points of a corner sit on its centre: the body is the quadrilateral of the
    // four centres (49.5, 19.5), (-49.5, 19.5), (-49.5, -19.5), (49.5, -19.5).
    const float expectX[4] = {49.5f, -49.5f, -49.5f, 49.5f};
    const float expectY[4] = {19.5f, 19.5f, -19.5f, -19.5f};
    for (int p = 0; p < 48; ++p) {
        EXPECT_FLOAT_EQ(body[p + 1].x, expectX[p / 12] - 0.5f);
        EXPECT_FLOAT_EQ(body[p + 1].y, expectY[p / 12] - 0.5f);
    }
}

struct PictureCase {
    std::uint32_t width, height;
    float boxWidth, boxHeight;
    float drawnWidth, drawnHeight;
};

// The picture is scaled by min(boxWidth / width, boxHeight / height) and centred on the box. For
// example, 512 x 128 into 149 x 50 uses min(0.291, 0.391), giving 149 x 37.25; 64 x 256 into 298 x
// 96 uses 0.375, giving 24 x 96. The fixture's scale of 1 makes layout and screen sizes equal.
TEST_F(ShapeTest, PictureFitsItsBoxCentredKeepingItsAspect) {
    const PictureCase cases[] = {
        {100, 50, 200, 200, 200, 100},  // enlarged to the box width
        {64, 256, 298, 96, 24, 96},     // tall: height decides
        {512, 128, 149, 50, 149, 37.25f},
        {40, 40, 80, 20, 20, 20},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Picture picture;
        picture.texture.Reset(gpu.AddTexture(c.width, c.height));
        picture.width = c.width;
        picture.height = c.height;
        gpu.ClearLog();
        renderer.originX = 700;
        renderer.originY = 500;
        DrawPicture(renderer, picture, 10, -72, c.boxWidth, c.boxHeight, 0xFFFFFFFFu);
        const std::vector<Vertex2D> v = OnlyDraw(PrimitiveType::TriangleStrip, 2);
        ASSERT_EQ(v.size(), 4u);
        const float cx = 10 + 700 - 0.5f, cy = -72 + 500 - 0.5f;
        EXPECT_FLOAT_EQ(v[0].x, cx - c.drawnWidth / 2);
        EXPECT_FLOAT_EQ(v[0].y, cy - c.drawnHeight / 2);
        EXPECT_FLOAT_EQ(v[1].x, cx + c.drawnWidth / 2);
        EXPECT_FLOAT_EQ(v[1].y, v[0].y);
        EXPECT_FLOAT_EQ(v[2].x, v[0].x);
        EXPECT_FLOAT_EQ(v[2].y, cy + c.drawnHeight / 2);
        EXPECT_FLOAT_EQ(v[3].x, v[1].x);
        EXPECT_FLOAT_EQ(v[3].y, v[2].y);
        // The strip runs top-left, top-right, bottom-left, bottom-right and maps the whole
        // texture.
        const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].u, uv[i][0]);
            EXPECT_EQ(v[i].v, uv[i][1]);
        }
    }
}

// Exactly six calls are made. First the source blend (render state 19) is set to One. Then come
// the three stage-0 calls with Modulate and the draw. Last the blend goes back to SrcAlpha, so the
// next primitive finds the usual blend again.
TEST_F(ShapeTest, PictureDrawsPremultipliedWithOneAsSourceBlendThenPutsItBack) {
    Picture picture;
    picture.texture.Reset(gpu.AddTexture(32, 32));
    picture.width = picture.height = 32;
    renderer.opacity = 0.5f;
    gpu.ClearLog();
    DrawPicture(renderer, picture, 0, 0, 32, 32, 0xAAE1D7C9u);
    const auto& calls = gpu.Calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].op, GpuOp::SetRenderState);
    EXPECT_EQ(calls[0].state, 19u);
    EXPECT_EQ(calls[0].value, kBlendOne);
    ExpectStage0BeforeDraw(0, static_cast<std::uintptr_t>(picture.texture.Get()), kTopModulate);
    EXPECT_EQ(calls[5].op, GpuOp::SetRenderState);
    EXPECT_EQ(calls[5].state, 19u);
    EXPECT_EQ(calls[5].value, kBlendSrcAlpha);
    // 0xAA x 0.5 = 85: red (225*85+127)/255 = 75, green 72, blue 67.
    for (const Vertex2D& v : gpu.Vertices(calls[4])) EXPECT_EQ(v.colour, 0x554B4843u);
}

// Without a texture the call returns before touching anything, not even the blend state, even
// though width and height are set.
TEST_F(ShapeTest, PictureWithoutTextureTouchesNothing) {
    Picture empty;
    empty.width = 100;
    empty.height = 100;
    DrawPicture(renderer, empty, 0, 0, 50, 50, 0xFFFFFFFFu);
    EXPECT_TRUE(gpu.Calls().empty());
}

// Caller vertices go out exactly as built, with no origin, scale or opacity applied. A texture
// selects Modulate on stage 0; GpuTexture::None selects SelectArg2 with texture 0.
TEST_F(ShapeTest, DrawVerticesSubmitsUnchangedAndReturnsTheDrawResult) {
    renderer.originX = 500;  // must not move caller-built vertices
    renderer.scale = 3;
    renderer.opacity = 0.25f;
    const Vertex2D tri[3] = {{1.5f, 2.5f, 0, 1, 0xFF010203u, 0.1f, 0.2f},
                             {10, 2, 0, 1, 0x80040506u, 0.3f, 0.4f},
                             {5, 9, 0, 1, 0x00070809u, 0.5f, 0.6f}};
    const GpuTexture texture = gpu.AddTexture(8, 8);
    EXPECT_EQ(DrawVertices(renderer, PrimitiveType::TriangleList, 1, tri, texture), kD3dOk);
    ExpectStage0BeforeDraw(0, static_cast<std::uintptr_t>(texture), kTopModulate);
    const std::vector<Vertex2D> v = OnlyDraw(PrimitiveType::TriangleList, 1);
    ASSERT_EQ(v.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].x, tri[i].x);
        EXPECT_EQ(v[i].y, tri[i].y);
        EXPECT_EQ(v[i].colour, tri[i].colour);
        EXPECT_EQ(v[i].u, tri[i].u);
        EXPECT_EQ(v[i].v, tri[i].v);
    }

    gpu.ClearLog();
    // With the draw made to fail, its error code is what DrawVertices returns. Stage 0 is still
    // set before the attempt.
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 1, kD3dErrInvalidCall);
    EXPECT_EQ(DrawVertices(renderer, PrimitiveType::TriangleList, 1, tri, GpuTexture::None),
              kD3dErrInvalidCall);
    ExpectStage0BeforeDraw(0, 0, kTopSelectArg2);
}

// Texel coordinates divide the viewport edges by the given 1000 x 800, not the texture's own 125 x
// 100. So u = 100 / 1000 = 0.1 and 900 / 1000 = 0.9, and v = 50 / 800 = 0.0625 and 650 / 800 =
// 0.8125. A successful draw adds one to drawCount and leaves lastError alone.
TEST_F(ShapeTest, ViewportQuadMapsViewportPixelsOntoTexels) {
    const Viewport viewport{100, 50, 800, 600, 0, 1};
    const GpuTexture texture = gpu.AddTexture(125, 100);
    std::uint32_t drawCount = 4;
    HResult lastError = 0;
    EXPECT_EQ(DrawViewportQuad(RecordingGpu::kDevice, viewport, texture, 1000, 800, 0xFF123456u,
                               0.5f, drawCount, lastError),
              kD3dOk);
    EXPECT_EQ(drawCount, 5u);
    EXPECT_EQ(lastError, 0);
    ExpectStage0BeforeDraw(0, static_cast<std::uintptr_t>(texture), kTopModulate);
    const std::vector<Vertex2D> v = OnlyDraw(PrimitiveType::TriangleStrip, 2);
    ASSERT_EQ(v.size(), 4u);
    const float xs[4] = {99.5f, 899.5f, 99.5f, 899.5f};
    const float ys[4] = {49.5f, 49.5f, 649.5f, 649.5f};
    const float us[4] = {0.1f, 0.9f, 0.1f, 0.9f};
    const float vs[4] = {0.0625f, 0.0625f, 0.8125f, 0.8125f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, xs[i]);
        EXPECT_FLOAT_EQ(v[i].y, ys[i]);
        EXPECT_FLOAT_EQ(v[i].u, us[i]);
        EXPECT_FLOAT_EQ(v[i].v, vs[i]);
        // 0.5 x 255 = 127.5 rounds to 128; only the low 24 bits of rgb count.
        EXPECT_EQ(v[i].colour, 0x80123456u);
    }
}

TEST_F(ShapeTest, ViewportQuadWithoutTextureAndAFailingDraw) {
    const Viewport viewport{0, 0, 640, 480, 0, 1};
    std::uint32_t drawCount = 0;
    HResult lastError = 0;
    // The failed draw is still counted, from 0 to 1, and its code is both returned and stored in
    // lastError. With no texture and zero sizes, the quad maps the full 0..1 texture range.
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 1, kD3dErrDeviceLost);
    EXPECT_EQ(DrawViewportQuad(RecordingGpu::kDevice, viewport, GpuTexture::None, 0, 0, 0x000000u,
                               1.7f, drawCount, lastError),
              kD3dErrDeviceLost);
    EXPECT_EQ(drawCount, 1u);
    EXPECT_EQ(lastError, kD3dErrDeviceLost);
    ExpectStage0BeforeDraw(0, 0, kTopSelectArg2);
    const std::vector<Vertex2D> v = gpu.Vertices(gpu.CallsOf(GpuOp::DrawPrimitiveUP)[0]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].colour, 0xFF000000u);  // opacity clamped to 1
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    EXPECT_FLOAT_EQ(v[3].x, 639.5f);

    // A later successful draw keeps the earlier error.
    gpu.ClearLog();
    DrawViewportQuad(RecordingGpu::kDevice, viewport, GpuTexture::None, 0, 0, 0, 0.2f, drawCount,
                     lastError);
    EXPECT_EQ(drawCount, 2u);
    EXPECT_EQ(lastError, kD3dErrDeviceLost);
    // 0.2 x 255 = 51 is the second draw's alpha. lastError still holds the first draw's failure.
    EXPECT_EQ(gpu.Vertices(gpu.CallsOf(GpuOp::DrawPrimitiveUP)[0])[0].colour >> 24, 51u);
}

// Begin2D sets vertex and pixel shader to 0 and the FVF to 0x144, then sets render, stage and
// sampler states. The pairs below are (state number, value), checked against the device state the
// recording keeps. It issues no draw.
TEST_F(ShapeTest, Begin2DSetsTheWheelPipeline) {
    Begin2D(renderer);
    const auto& calls = gpu.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, GpuOp::SetVertexShader);
    EXPECT_EQ(calls[0].object, 0u);
    EXPECT_EQ(calls[1].op, GpuOp::SetPixelShader);
    EXPECT_EQ(calls[1].object, 0u);
    EXPECT_EQ(calls[2].op, GpuOp::SetFVF);
    EXPECT_EQ(calls[2].value, 0x144u);
    EXPECT_EQ(calls[3].op, GpuOp::SetRenderState);
    EXPECT_EQ(calls[3].state, 9u);  // shade mode first

    const std::pair<std::uint32_t, std::uint32_t> renderStates[] = {
        {9, 2}, {7, 0}, {14, 0}, {15, 0}, {27, 1}, {206, 0}, {19, 5}, {20, 6}, {171, 1},
        {22, 1}, {8, 3}, {28, 0}, {52, 0}, {174, 0}, {152, 0}, {168, 15}, {194, 0}};
    for (const auto& [rs, value] : renderStates) {
        EXPECT_EQ(gpu.state.renderStates[rs], value) << "render state " << rs;
    }
    const std::pair<std::uint32_t, std::uint32_t> stage0[] = {{2, 2}, {3, 0}, {5, 2}, {6, 0}, {11, 0}, {24, 0}};
    for (const auto& [ts, value] : stage0) {
        EXPECT_EQ(gpu.state.stageStates[0][ts], value) << "stage 0 state " << ts;
    }
    // Stage 0's operations are the primitives' business; stage 1 is switched off.
    EXPECT_EQ(gpu.state.stageStates[0][1], 0x2001u);
    EXPECT_EQ(gpu.state.stageStates[0][4], 0x2004u);
    EXPECT_EQ(gpu.state.stageStates[1][1], kTopDisable);
    const std::pair<std::uint32_t, std::uint32_t> sampler0[] = {{6, 2}, {5, 2}, {7, 2}, {1, 3}, {2, 3}, {11, 0}};
    for (const auto& [ss, value] : sampler0) {
        EXPECT_EQ(gpu.state.samplerStates[0][ss], value) << "sampler state " << ss;
    }
    EXPECT_EQ(gpu.state.vertexShader, 0u);
    EXPECT_EQ(gpu.state.fvf, 0x144u);
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
}

// The test above checks final values; this one pins the exact sequence and count of calls. An
// added, dropped or reordered call fails here even when the final state matches, and every call
// must go to the fixture's device.
TEST_F(ShapeTest, Begin2DSetsStatesInItsOrder) {
    Begin2D(renderer);
    struct Expected {
        GpuOp op;
        std::uint32_t stage;
        std::uint32_t state;
    };
    const Expected order[] = {
        {GpuOp::SetVertexShader, 0, 0}, {GpuOp::SetPixelShader, 0, 0}, {GpuOp::SetFVF, 0, 0x144},
        {GpuOp::SetRenderState, 0, 9},   {GpuOp::SetRenderState, 0, 7},   {GpuOp::SetRenderState, 0, 14},
        {GpuOp::SetRenderState, 0, 15},  {GpuOp::SetRenderState, 0, 27},  {GpuOp::SetRenderState, 0, 206},
        {GpuOp::SetRenderState, 0, 19},  {GpuOp::SetRenderState, 0, 20},  {GpuOp::SetRenderState, 0, 171},
        {GpuOp::SetRenderState, 0, 22},  {GpuOp::SetRenderState, 0, 8},   {GpuOp::SetRenderState, 0, 28},
        {GpuOp::SetRenderState, 0, 52},  {GpuOp::SetRenderState, 0, 174}, {GpuOp::SetRenderState, 0, 152},
        {GpuOp::SetRenderState, 0, 168}, {GpuOp::SetRenderState, 0, 194},
        {GpuOp::SetTextureStageState, 0, 2},  {GpuOp::SetTextureStageState, 0, 3},
        {GpuOp::SetTextureStageState, 0, 5},  {GpuOp::SetTextureStageState, 0, 6},
        {GpuOp::SetTextureStageState, 0, 11}, {GpuOp::SetTextureStageState, 0, 24},
        {GpuOp::SetTextureStageState, 1, 1},
        {GpuOp::SetSamplerState, 0, 6}, {GpuOp::SetSamplerState, 0, 5}, {GpuOp::SetSamplerState, 0, 7},
        {GpuOp::SetSamplerState, 0, 1}, {GpuOp::SetSamplerState, 0, 2}, {GpuOp::SetSamplerState, 0, 11},
    };
    const auto& calls = gpu.Calls();
    // Checking the counts first keeps the indexed loop from reading past order.
    ASSERT_EQ(calls.size(), std::size(order));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].op, order[i].op);
        EXPECT_EQ(calls[i].stage, order[i].stage);
        EXPECT_EQ(calls[i].state, order[i].state);
        EXPECT_EQ(calls[i].device, RecordingGpu::kDevice);
    }
}

}  // namespace
}  // namespace keldor
