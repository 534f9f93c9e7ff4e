// The pass's stream: shapes' angle tables hold what the per-shape formulas give, strips joined
// into one keep every triangle with its vertex order and add only empty ones, and the text's
// rounding is std::round's.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/draw_context.h"
#include "graphics/draw_stream.h"
#include "graphics/shapes.h"
#include "graphics/texture_upload.h"
#include "graphics/wheel_text.h"
#include "tests/graphics/draw2d_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;

float Cos(float theta) { return static_cast<float>(std::cos(static_cast<double>(theta))); }
float Sin(float theta) { return static_cast<float>(std::sin(static_cast<double>(theta))); }

TEST(ShapeAngleTables, HoldTheEllipseAndRingFormulasBitForBit) {
    const ShapeAngleTables& t = ShapeAngles();
    for (int i = 0; i <= 64; ++i) {
        SCOPED_TRACE(i);
        // The ellipse's angle and the ring's (which divides first) are the same float.
        const float ellipse = static_cast<float>(i) * 6.2831855f * 0.015625f;
        const float ring = static_cast<float>(i) * (6.2831855f / 64);
        ASSERT_EQ(ellipse, ring);
        EXPECT_EQ(t.circle[i].x, Cos(ellipse));
        EXPECT_EQ(t.circle[i].y, Sin(ellipse));
    }
}

TEST(ShapeAngleTables, HoldTheRoundedCornerFormulaBitForBit) {
    const ShapeAngleTables& t = ShapeAngles();
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 12; ++j) {
            SCOPED_TRACE(k * 12 + j);
            const float theta = (static_cast<float>(j) / 11.0f + static_cast<float>(k)) * 1.5707964f;
            EXPECT_EQ(t.corners[k * 12 + j].x, Cos(theta));
            EXPECT_EQ(t.corners[k * 12 + j].y, Sin(theta));
        }
    }
    // Both ends of every quarter arc are there: the corners meet the straight edges.
    EXPECT_NEAR(t.corners[11].x, 0.0f, 1e-6f);
    EXPECT_NEAR(t.corners[11].y, 1.0f, 1e-6f);
}

TEST(RoundHalfAway, MatchesStdRound) {
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f,
                                 0.49999997f, -0.49999997f, 0.50000006f, 94.75f, -94.75f,
                                 8388607.5f, -8388607.5f, 8388608.0f, 16777217.0f, 3.0e9f,
                                 -3.0e9f, std::numeric_limits<float>::infinity()};
    for (int k = -4000; k <= 4000; ++k) values.push_back(static_cast<float>(k) * 0.25f + 0.125f * (k % 3));
    for (const float v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(RoundHalfAway(v), std::round(v));
    }
    EXPECT_TRUE(std::isnan(RoundHalfAway(std::numeric_limits<float>::quiet_NaN())));
}

// One triangle as Direct3D takes it from a strip: every other one with its first two swapped.
struct Tri {
    float a, b, c;  // the x of each vertex, which names it here
    bool operator==(const Tri&) const = default;
};

std::vector<Tri> StripTriangles(const std::vector<Vertex2D>& v, bool skipEmpty) {
    std::vector<Tri> out;
    for (std::size_t i = 0; i + 2 < v.size(); ++i) {
        Tri t = (i % 2 == 0) ? Tri{v[i].x, v[i + 1].x, v[i + 2].x} : Tri{v[i + 1].x, v[i].x, v[i + 2].x};
        if (skipEmpty && (t.a == t.b || t.b == t.c || t.a == t.c)) continue;
        out.push_back(t);
    }
    return out;
}

class StreamTest : public Draw2DTest {
protected:
    StreamTest() { BeginStream(renderer, stream, atlas, 0.75f, 0.25f, kFilterPoint, kFilterNone); }

    // Strips of the given lengths, vertex x = 100 * strip + index, each with its own triangles.
    std::vector<Tri> AppendStrips(const std::vector<std::uint32_t>& lengths, int firstStrip = 0) {
        std::vector<Tri> expected;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            std::vector<Vertex2D> alone(lengths[s]);
            for (std::uint32_t i = 0; i < lengths[s]; ++i) {
                alone[i].x = float(100 * (firstStrip + int(s)) + int(i));
            }
            Vertex2D* out = BeginStrip(renderer, lengths[s]);
            for (std::uint32_t i = 0; i < lengths[s]; ++i) out[i] = alone[i];
            EndStrip(renderer, out);
            for (const Tri& t : StripTriangles(alone, false)) expected.push_back(t);
        }
        return expected;
    }
    std::vector<Tri> DrawnTriangles() {
        std::vector<Tri> out;
        for (const GpuCall& draw : gpu.CallsOf(GpuOp::DrawPrimitiveUP)) {
            EXPECT_EQ(draw.state, static_cast<std::uint32_t>(PrimitiveType::TriangleStrip));
            EXPECT_EQ(draw.count + 2, draw.vertexCount);
            for (const Tri& t : StripTriangles(gpu.Vertices(draw), true)) out.push_back(t);
        }
        return out;
    }

    DrawStream stream;
    GpuTexture atlas = static_cast<GpuTexture>(0x5000);
};

TEST_F(StreamTest, JoinedStripsKeepEveryTriangleInOrderWithItsVertexOrder) {
    const std::vector<std::vector<std::uint32_t>> cases = {
        {3}, {4, 4}, {3, 4}, {4, 3}, {5, 3, 6}, {3, 3, 3, 3}, {98, 48, 4, 129},
    };
    for (const auto& lengths : cases) {
        SCOPED_TRACE(::testing::PrintToString(lengths));
        gpu.ClearLog();
        const std::vector<Tri> expected = AppendStrips(lengths);
        FlushStream(renderer);
        EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 1u);
        EXPECT_EQ(DrawnTriangles(), expected);
    }
}

TEST_F(StreamTest, QuadsJoinAsTwoTrianglesInTheListOrder) {
    for (const std::uint32_t before : {0u, 3u, 4u}) {
        SCOPED_TRACE(before);
        gpu.ClearLog();
        std::vector<Tri> expected = AppendStrips(before == 0 ? std::vector<std::uint32_t>{}
                                                             : std::vector<std::uint32_t>{before});
        // Upper left 1000, upper right 1001, lower left 1002, lower right 1003.
        StreamQuad(renderer, 1000.0f, 5.0f, 1001.0f, 6.0f, 0xFF00FF00u, 0.0f, 0.0f, 1.0f, 1.0f);
        expected.push_back({1000.0f, 1001.0f, 1000.0f});
        expected.push_back({1000.0f, 1001.0f, 1001.0f});
        FlushStream(renderer);
        std::vector<Tri> drawn;
        for (const GpuCall& draw : gpu.CallsOf(GpuOp::DrawPrimitiveUP)) {
            const std::vector<Vertex2D> v = gpu.Vertices(draw);
            for (std::size_t i = 0; i + 2 < v.size(); ++i) {
                const Vertex2D* t[3] = {&v[i], &v[i + 1], &v[i + 2]};
                if (i % 2 != 0) std::swap(t[0], t[1]);
                const auto same = [](const Vertex2D* p, const Vertex2D* q) { return p->x == q->x && p->y == q->y; };
                if (same(t[0], t[1]) || same(t[1], t[2]) || same(t[0], t[2])) continue;
                drawn.push_back({t[0]->x, t[1]->x, t[2]->x});
                if (t[0]->x >= 1000.0f) {
                    // The quad's own triangles: (UL, UR, LL) then (LL, UR, LR), by position.
                    const bool first = t[2]->y == 6.0f && t[2]->x == 1000.0f && t[0]->y == 5.0f;
                    const bool second = t[0]->y == 6.0f && t[0]->x == 1000.0f && t[1]->y == 5.0f &&
                                        t[2]->x == 1001.0f && t[2]->y == 6.0f;
                    EXPECT_TRUE(first || second);
                }
            }
        }
        EXPECT_EQ(drawn, expected);
    }
}

TEST_F(StreamTest, AFullStreamDrawsWhatWaitsAndStartsAnew) {
    // Strips of 1000 vertices: the thirteenth does not fit in 12288 with its links.
    std::vector<std::uint32_t> lengths(13, 1000);
    const std::vector<Tri> expected = AppendStrips(lengths);
    FlushStream(renderer);
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 2u);
    EXPECT_EQ(DrawnTriangles(), expected);
    for (const GpuCall& draw : gpu.CallsOf(GpuOp::DrawPrimitiveUP)) {
        EXPECT_LE(draw.vertexCount, kStreamCapacity);
    }
    // The second draw's vertices took the first one's place: the frame cannot be sent again.
    EndStream(renderer);
    gpu.ClearLog();
    EXPECT_FALSE(ReplayStream(renderer, stream));
    EXPECT_EQ(gpu.Calls().size(), 0u);
}

// Strips, a picture between them and text: sent again, the same calls with the same bytes.
TEST_F(StreamTest, AReplaySendsTheRecordedDrawsAgainToTheLastByte) {
    Picture picture;
    picture.texture = GpuRef<GpuTexture>(gpu.AddTexture(32, 16));
    gpu.AddRef(static_cast<std::uintptr_t>(picture.texture.Get()));
    picture.width = 32;
    picture.height = 16;
    renderer.originX = 300.0f;
    renderer.originY = 200.0f;
    renderer.opacity = 0.8f;
    const auto record = [&] {
        gpu.ClearLog();
        BeginStream(renderer, stream, atlas, 0.75f, 0.25f, kFilterPoint, kFilterNone);
        FillRoundedRect(renderer, 0.0f, 0.0f, 40.0f, 20.0f, 6.0f, 0xFF102030u);
        stream.pictureMipFilter = kFilterNone;
        DrawPicture(renderer, picture, 5.0f, 5.0f, 32.0f, 16.0f, 0xFFFFFFFFu);
        stream.pictureMipFilter = kFilterLinear;
        FillEllipse(renderer, 0.0f, 0.0f, 10.0f, 8.0f, 0x00102030u, 0xFF405060u);
        StreamQuad(renderer, 1.0f, 2.0f, 9.0f, 12.0f, 0xFF00FF00u, 0.0f, 0.0f, 0.5f, 0.5f);
        DrawPicture(renderer, picture, -5.0f, 5.0f, 16.0f, 16.0f, 0x80FFFFFFu);
        EndStream(renderer);
        return fakes::TakeFrame(gpu);
    };
    const fakes::RecordedFrame recorded = record();
    ASSERT_EQ(recorded.vertices.size(), 4u);  // strip, picture, strip, picture
    EXPECT_TRUE(stream.kept);

    // Whatever the device held since (the game drew in between), the replay sets what its
    // draws need as the recording did from Begin2D's state.
    gpu.SetTexture(fakes::RecordingGpu::kDevice, 0, picture.texture.Get());
    gpu.ClearLog();
    EXPECT_TRUE(ReplayStream(renderer, stream));
    EXPECT_EQ(fakes::FirstDifference(fakes::TakeFrame(gpu), recorded), "");
    EXPECT_EQ(renderer.stream, nullptr);

    // Once forgotten, nothing is sent until the next recording.
    ForgetStream(stream);
    gpu.ClearLog();
    EXPECT_FALSE(ReplayStream(renderer, stream));
    EXPECT_EQ(gpu.Calls().size(), 0u);
    EXPECT_EQ(fakes::FirstDifference(record(), recorded), "");
}

// A recording that ends with the strip on another filter than the pass's (narrowed text last)
// is sent again from Begin2D's filter, as it was recorded.
TEST_F(StreamTest, AReplayAfterAFilterSwitchSetsTheFiltersAsTheRecordingDid) {
    const auto record = [&] {
        gpu.ClearLog();
        BeginStream(renderer, stream, atlas, 0.75f, 0.25f, kFilterPoint, kFilterNone);
        StreamQuad(renderer, 1.0f, 2.0f, 9.0f, 12.0f, 0xFF00FF00u, 0.0f, 0.0f, 0.5f, 0.5f);
        SetStripFilter(renderer, kFilterLinear);
        StreamQuad(renderer, 11.0f, 2.0f, 19.0f, 12.0f, 0xFF00FF00u, 0.0f, 0.0f, 0.5f, 0.5f);
        SetStripFilter(renderer, kFilterLinear);  // no change: no draw
        StreamQuad(renderer, 21.0f, 2.0f, 29.0f, 12.0f, 0xFF00FF00u, 0.0f, 0.0f, 0.5f, 0.5f);
        EndStream(renderer);
        return fakes::TakeFrame(gpu);
    };
    const fakes::RecordedFrame recorded = record();
    ASSERT_EQ(recorded.vertices.size(), 2u);
    EXPECT_EQ(gpu.state.samplerStates[0][static_cast<int>(SamplerState::MinFilter)],
              kFilterLinear);

    // The pass begins again: Begin2D puts the point filter back before the replay.
    gpu.SetSamplerState(fakes::RecordingGpu::kDevice, 0, SamplerState::MinFilter, kFilterPoint);
    gpu.SetSamplerState(fakes::RecordingGpu::kDevice, 0, SamplerState::MagFilter, kFilterPoint);
    gpu.ClearLog();
    EXPECT_TRUE(ReplayStream(renderer, stream));
    EXPECT_EQ(fakes::FirstDifference(fakes::TakeFrame(gpu), recorded), "");
}

// A draw the stream did not make itself (the caller's vertices) cannot be sent again.
TEST_F(StreamTest, AFrameWithADrawOfItsOwnCannotBeSentAgain) {
    AppendStrips({4});
    Vertex2D own[3] = {};
    DrawVertices(renderer, PrimitiveType::TriangleList, 1, own, GpuTexture::None);
    AppendStrips({4}, 1);
    EndStream(renderer);
    gpu.ClearLog();
    EXPECT_FALSE(ReplayStream(renderer, stream));
    EXPECT_EQ(gpu.Calls().size(), 0u);
}

TEST_F(StreamTest, StatesAreSetOnlyWhereTheDeviceDiffers) {
    AppendStrips({4});
    FlushStream(renderer);
    AppendStrips({4}, 1);
    FlushStream(renderer);
    // The texture once for both draws; the operations once, at the start.
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 2u);
    EXPECT_EQ(gpu.CountOf(GpuOp::SetTexture), 1u);
    EXPECT_EQ(gpu.CountOf(GpuOp::SetTextureStageState), 2u);
    EXPECT_EQ(gpu.CountOf(GpuOp::SetSamplerState), 0u);
    EXPECT_EQ(gpu.state.textures[0], static_cast<std::uintptr_t>(atlas));
    EXPECT_EQ(gpu.state.stageStates[0][1], kTopModulate);
    EXPECT_EQ(gpu.state.stageStates[0][4], kTopModulate);
}

TEST_F(StreamTest, APictureEndsTheStripAndTheStripGoesOnAfterIt) {
    Picture picture;
    picture.texture = GpuRef<GpuTexture>(gpu.AddTexture(32, 16));
    gpu.AddRef(static_cast<std::uintptr_t>(picture.texture.Get()));
    picture.width = 32;
    picture.height = 16;
    AppendStrips({4});
    DrawPicture(renderer, picture, 0.0f, 0.0f, 32.0f, 16.0f, 0xFFFFFFFFu);
    AppendStrips({4}, 1);
    EndStream(renderer);
    EXPECT_EQ(renderer.stream, nullptr);

    // The log replayed for the texture, source blend and filter at each draw.
    std::vector<std::uintptr_t> textures;
    std::vector<std::uint32_t> blends;
    std::vector<std::uint32_t> filters;
    std::uintptr_t texture = 0;
    std::uint32_t srcBlend = kBlendSrcAlpha;
    std::uint32_t minFilter = kFilterPoint;
    for (const GpuCall& c : gpu.Calls()) {
        if (c.op == GpuOp::SetTexture) texture = c.object;
        if (c.op == GpuOp::SetRenderState && c.state == static_cast<std::uint32_t>(RenderState::SrcBlend)) {
            srcBlend = c.value;
        }
        if (c.op == GpuOp::SetSamplerState && c.state == static_cast<std::uint32_t>(SamplerState::MinFilter)) {
            minFilter = c.value;
        }
        if (c.op == GpuOp::DrawPrimitiveUP) {
            textures.push_back(texture);
            blends.push_back(srcBlend);
            filters.push_back(minFilter);
        }
    }
    const auto atlasHandle = static_cast<std::uintptr_t>(atlas);
    const auto pictureHandle = static_cast<std::uintptr_t>(picture.texture.Get());
    EXPECT_EQ(textures, (std::vector<std::uintptr_t>{atlasHandle, pictureHandle, atlasHandle}));
    EXPECT_EQ(blends, (std::vector<std::uint32_t>{kBlendSrcAlpha, kBlendOne, kBlendSrcAlpha}));
    EXPECT_EQ(filters, (std::vector<std::uint32_t>{kFilterPoint, kFilterLinear, kFilterPoint}));
}

TEST_F(StreamTest, ShapesSampleTheStreamsWhiteTexel) {
    renderer.originX = 100.0f;
    renderer.originY = 50.0f;
    FillRoundedRect(renderer, 0.0f, 0.0f, 40.0f, 20.0f, 6.0f, 0xFF102030u);
    FillEllipse(renderer, 0.0f, 0.0f, 10.0f, 8.0f, 0x00102030u, 0xFF405060u);
    EndStream(renderer);
    const std::vector<GpuCall> draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 1u);
    for (const Vertex2D& v : gpu.Vertices(draws[0])) {
        EXPECT_EQ(v.u, 0.75f);
        EXPECT_EQ(v.v, 0.25f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.rhw, 1.0f);
    }
}

}  // namespace
}  // namespace keldor
