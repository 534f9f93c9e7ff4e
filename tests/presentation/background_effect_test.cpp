// The background pass: the blurred copy over the viewport, the dark shade behind the wheel,
// the two police glows and their pulse, in screen pixels on the recording device, with the
// device state given back on every path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/settings_file.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/presentation/background_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordingGpu;

// Positions are checked to a hundredth of a pixel; rim points use a looser 0.05.
constexpr float kTolerance = 0.01f;

// ---- Pulse ---------------------------------------------------------------------------------

TEST(PolicePulseTest, SwingsOverThePeriodWhichIsKeptWithin900And1800) {
    // The expected pulse is 0.5 + 0.5 sin(2π × phase / period), with phase = now mod period and
    // the period held to 900–1800. Now 300 at period 1200 is a quarter turn, giving 1.0, and 900
    // is three quarters, giving 0.0. Period 0 becomes 900, so 225 is its quarter; 5000 becomes
    // 1800, so 450 is its quarter.
    struct Case {
        std::uint64_t now;
        std::uint32_t periodMs;
        float pulse;
    };
    // The largest clock leaves a phase of 15 ms at period 1200. The expected value repeats the
    // float arithmetic so the 1e-6 tolerance holds.
    const Case cases[] = {
        {0, 1200, 0.5f},
        {300, 1200, 1.0f},
        {600, 1200, 0.5f},
        {900, 1200, 0.0f},
        {1200 * 1000 + 300, 1200, 1.0f},  // the phase is taken modulo the period
        {225, 0, 1.0f},                   // below the range: 900
        {225, 900, 1.0f},
        {450, 1800, 1.0f},
        {450, 5000, 1.0f},                // above the range: 1800
        {std::numeric_limits<std::uint64_t>::max(), 1200,
         0.5f + 0.5f * static_cast<float>(std::sin(double(float(15) * 6.2831855f / 1200.0f)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " / " + std::to_string(c.periodMs));
        EXPECT_NEAR(PolicePulse(c.now, c.periodMs), c.pulse, 1e-6f);
    }
}

// ---- One glow ------------------------------------------------------------------------------

class GlowTest : public BackgroundTest {};

// These are the shade's own arguments at 1920 × 1080. The mesh is 8 rings × 48 sectors × 2
// triangles, which is 768 triangles and 2304 vertices of 28 bytes each (x, y, z, rhw, colour, u,
// v).
TEST_F(GlowTest, AMeshOfEightRingsFadingFromTheCentreToTheRim) {
    ASSERT_EQ(FillRadialGlow(state, RecordingGpu::kDevice, 960.0f, 492.48f, 470.4f, 410.0f,
                             0x101916, 0.5f),
              kD3dOk);
    const std::vector<SeenDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const SeenDraw& glow = draws[0];
    EXPECT_EQ(glow.call.state, std::uint32_t(PrimitiveType::TriangleList));
    EXPECT_EQ(glow.call.count, 768u);
    EXPECT_EQ(glow.call.stride, 28u);
    ASSERT_EQ(glow.vertices.size(), 2304u);
    EXPECT_EQ(glow.texture, 0u);  // untextured
    EXPECT_EQ(state.drawCount, 1u);

    // Alpha (1 - r^2)^2 x 0.5 x 255 at each ring boundary, rounded.
    for (int k = 0; k <= kGlowRings; ++k) {
        // Ring k sits at r = k / 8. Ring 0 gives 0.5 × 255 = 127.5, rounded to 128; ring 4 gives
        // 0.5625 × 127.5 ≈ 71.7, rounded to 72; ring 8 gives 0.
        const double r = k / 8.0;
        const auto expected = std::uint32_t(std::lround((1 - r * r) * (1 - r * r) * 0.5 * 255));
        for (const int pair : {0, 17, 47}) {
            const Vertex2D& v = GlowVertex(glow, k, pair);
            EXPECT_EQ(AlphaOf(v), expected) << "ring " << k;
            EXPECT_EQ(v.colour & 0xFFFFFFu, 0x101916u);
            EXPECT_EQ(v.z, 0.0f);
            EXPECT_EQ(v.rhw, 1.0f);
            EXPECT_EQ(v.u, 0.0f);
            EXPECT_EQ(v.v, 0.0f);
        }
    }
    // Centre and rim, with the -0.5 that puts pixel centres on whole numbers.
    EXPECT_NEAR(GlowVertex(glow, 0, 5).x, 959.5f, kTolerance);
    EXPECT_NEAR(GlowVertex(glow, 0, 5).y, 491.98f, kTolerance);
    // Pair 0 points along +x and pair 12 of 48 is a quarter turn on, along +y, so the rim lands at
    // cx + rx and cy + ry. Pair 24 at ring 4 is half the radius on the −x side, at 960 − 235.2.
    EXPECT_NEAR(GlowVertex(glow, 8, 0).x, 960.0f + 470.4f - 0.5f, kTolerance);
    EXPECT_NEAR(GlowVertex(glow, 8, 0).y, 491.98f, kTolerance);
    EXPECT_NEAR(GlowVertex(glow, 8, 12).x, 959.5f, kTolerance);
    EXPECT_NEAR(GlowVertex(glow, 8, 12).y, 492.48f + 410.0f - 0.5f, kTolerance);
    EXPECT_NEAR(GlowVertex(glow, 4, 24).x, 960.0f - 235.2f - 0.5f, kTolerance);
    // Every cell is two triangles over its inner and outer points at pairs j and j + 1.
    const Vertex2D* cell = &glow.vertices[(3 * kGlowSectors + 47) * 6];
    EXPECT_EQ(cell[0].x, cell[3].x);  // inner j twice
    EXPECT_EQ(cell[2].x, cell[4].x);  // outer j + 1 twice
    EXPECT_NEAR(cell[5].x, GlowVertex(glow, 3, 0).x, kTolerance);  // pair 48 closes the ring
}

TEST_F(GlowTest, AlphaOutsideZeroToOneIsHeldThere) {
    struct Case {
        float alpha;
        std::uint32_t centre;
    };
    for (const Case c : {Case{1.5f, 255}, Case{-0.2f, 0}, Case{std::nanf(""), 0}, Case{1.0f, 255}}) {
        gpu.ClearLog();
        FillRadialGlow(state, RecordingGpu::kDevice, 10, 10, 5, 5, 0xF43A43, c.alpha);
        EXPECT_EQ(AlphaOf(GlowVertex(Draws().at(0), 0, 0)), c.centre) << c.alpha;
    }
}

// The draw is counted even though it failed. Its error is both returned and stored, so the pass
// can report it.
TEST_F(GlowTest, AFailedDrawIsKeptForThePass) {
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 1, kD3dErrInvalidCall);
    EXPECT_EQ(FillRadialGlow(state, RecordingGpu::kDevice, 10, 10, 5, 5, 0, 1.0f), kD3dErrInvalidCall);
    EXPECT_EQ(state.lastDrawError, kD3dErrInvalidCall);
    EXPECT_EQ(state.drawCount, 1u);
}

// ---- The pass ------------------------------------------------------------------------------

class BackgroundPassTest : public BackgroundTest {
protected:
    // The glows of a pass, each as its own mesh; the pass sends them all in one draw after
    // the textured quad of the blur.
    std::vector<SeenDraw> Glows() const {
        // Only draws whose vertex count is a whole number of glow meshes are split, so the
        // four-vertex blur quad is skipped. Each copy keeps the draw's call record and texture.
        std::vector<SeenDraw> glows;
        for (const SeenDraw& d : Draws()) {
            if (d.vertices.size() % kGlowVertexCount != 0) continue;
            for (std::size_t at = 0; at < d.vertices.size(); at += kGlowVertexCount) {
                SeenDraw glow = d;
                glow.vertices.assign(d.vertices.begin() + std::ptrdiff_t(at),
                                     d.vertices.begin() + std::ptrdiff_t(at + kGlowVertexCount));
                glows.push_back(glow);
            }
        }
        return glows;
    }
    // Checks the centre, the rim at pair 0 (x) and pair 12 (y), each with the −0.5 pixel-centre
    // shift, and the RGB of the centre.
    static void ExpectGlowAt(const SeenDraw& glow, float cx, float cy, float rx, float ry,
                             std::uint32_t rgb, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(GlowVertex(glow, 0, 0).x, cx - 0.5f, kTolerance);
        EXPECT_NEAR(GlowVertex(glow, 0, 0).y, cy - 0.5f, kTolerance);
        EXPECT_NEAR(GlowVertex(glow, 8, 0).x, cx + rx - 0.5f, 0.05f);
        EXPECT_NEAR(GlowVertex(glow, 8, 12).y, cy + ry - 0.5f, 0.05f);
        EXPECT_EQ(GlowVertex(glow, 0, 0).colour & 0xFFFFFFu, rgb);
    }
};

// The second argument is the wanted level. The shade sits at half the width and 0.456 of the
// height, with rx = 0.245 × 1920 = 470.4 and ry = 410. The glows sit at −0.05 and 1.05 of the
// width and 0.48 of the height, with radii 0.45 × 1920 = 864 and 0.85 × 1080 = 918.
TEST_F(BackgroundPassTest, At1080pTheShadeSitsBehindTheWheelAndTheGlowsJustOutsideTheEdges) {
    ASSERT_TRUE(Pass(kNow, 2));
    const std::vector<SeenDraw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertices.size(), 4u);  // the blur first, then the glows in one draw
    const std::vector<SeenDraw> glows = Glows();
    ASSERT_EQ(glows.size(), 3u);
    ExpectGlowAt(glows[0], 960.0f, 492.48f, 470.4f, 410.0f, kShadeRgb, "shade");
    ExpectGlowAt(glows[1], -96.0f, 518.4f, 864.0f, 918.0f, kPoliceRedRgb, "red");
    ExpectGlowAt(glows[2], 2016.0f, 518.4f, 864.0f, 918.0f, kPoliceBlueRgb, "blue");
    EXPECT_EQ(state.drawCount, 2u);
    EXPECT_EQ(state.viewportWidth, 1920u);
    EXPECT_EQ(state.viewportHeight, 1080u);
}

// At 1280 × 720 from (100, 50), every layer shifts by the offset. Red lands at 100 − 64 = 36, blue
// at 100 + 1344 = 1444, both at y = 50 + 345.6; the shade lands at 740, 50 + 328.32. The shade's
// rx is 0.245 × 1280 = 313.6, which is below 570 × 720 / 1080 = 380.
TEST_F(BackgroundPassTest, AViewportOffsetAndAnotherAspectMoveEveryLayer) {
    gpu.viewport = Viewport{100, 50, 1280, 720, 0.0f, 1.0f};
    ASSERT_TRUE(Pass(kNow, 1));
    const std::vector<SeenDraw> glows = Glows();
    ASSERT_EQ(glows.size(), 3u);
    const float s = 720.0f / 1080.0f;  // height-bound
    ExpectGlowAt(glows[0], 740.0f, 378.32f, 1280 * 0.245f, 410.0f * s, kShadeRgb, "shade");
    ExpectGlowAt(glows[1], 36.0f, 395.6f, 576.0f, 612.0f, kPoliceRedRgb, "red");
    ExpectGlowAt(glows[2], 1444.0f, 395.6f, 576.0f, 612.0f, kPoliceBlueRgb, "blue");
    // A narrow screen: the shade is bound by 570 units of the scale.
    gpu.viewport = Viewport{0, 0, 3000, 600, 0.0f, 1.0f};
    gpu.ClearLog();
    ASSERT_TRUE(Pass(kNow, 0));
    ExpectGlowAt(Glows().at(0), 1500.0f, 273.6f, 570.0f * (600.0f / 1080.0f), 410.0f * (600.0f / 1080.0f),
                 kShadeRgb, "shade on a wide screen");
}

TEST_F(BackgroundPassTest, TheBlurIsTheEighthCopyStretchedOverTheViewport) {
    // The third argument is the opacity. 0.8 × strength 0.5 = 0.4, so the quad's alpha is
    // lround(0.4 × 255) = 102 over white. Its corners run from −0.5 to 1919.5, with u and v from 0
    // to 1.
    settings.WorldSoftFocusStrength = 0.5f;
    ASSERT_TRUE(Pass(kNow, 0, 0.8f));
    const SeenDraw quad = Draws().at(0);
    EXPECT_EQ(quad.texture, std::uintptr_t(state.capture.eighthTexture.Get()));
    EXPECT_EQ(quad.call.state, std::uint32_t(PrimitiveType::TriangleStrip));
    ASSERT_EQ(quad.vertices.size(), 4u);
    EXPECT_EQ(AlphaOf(quad.vertices[0]), std::uint32_t(std::lround(0.4f * 255.0f)));
    EXPECT_EQ(quad.vertices[0].colour & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(quad.vertices[0].x, -0.5f);
    EXPECT_EQ(quad.vertices[3].x, 1919.5f);
    EXPECT_EQ(quad.vertices[3].u, 1.0f);
    EXPECT_EQ(quad.vertices[3].v, 1.0f);
    EXPECT_TRUE(state.capture.captured);
    // The soft focus at strength 0 is still drawn, transparent.
    settings.WorldSoftFocusStrength = 0.0f;
    gpu.ClearLog();
    ASSERT_TRUE(Pass());
    EXPECT_EQ(AlphaOf(Draws().at(0).vertices[0]), 0u);
}

TEST_F(BackgroundPassTest, WithoutSoftFocusNoRenderTargetIsTouched) {
    // With soft focus off, the pass drops any earlier capture and makes no render-target calls.
    // Its only draw is the shade and the glows together.
    settings.WorldSoftFocus = false;
    state.capture.captured = true;
    ASSERT_TRUE(Pass(kNow, 3));
    for (const GpuOp op : {GpuOp::GetRenderTarget, GpuOp::StretchRect, GpuOp::CreateTexture,
                           GpuOp::GetSurfaceLevel, GpuOp::ResetEntryAddress})
        EXPECT_EQ(gpu.CountOf(op), 0u) << fakes::GpuOpName(op);
    EXPECT_FALSE(state.capture.captured);
    EXPECT_EQ(Glows().size(), 3u);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(BackgroundPassTest, WithoutAHookTheShadeAndGlowsStillDraw) {
    // When the Reset entry holds another value, no copy is taken and the entry is left as found;
    // only the blur is missing.
    SetResetEntry(kOverlayReset);
    ASSERT_TRUE(Pass(kNow, 3));
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Glows().size(), 3u);
    EXPECT_EQ(gpu.CountOf(GpuOp::StretchRect), 0u);
    EXPECT_EQ(ResetEntry(), kOverlayReset);
}

TEST_F(BackgroundPassTest, ThePassSetsItsOwnPipelineBeforeDrawing) {
    ASSERT_TRUE(Pass(kNow, 2));
    // The value each state holds at the first draw.
    std::map<std::uint32_t, std::uint32_t> render, stage0, stage1, sampler0;
    std::uint32_t fvf = 0;
    std::uintptr_t vs = 1, ps = 1;
    for (const GpuCall& call : gpu.Calls()) {
        if (call.op == GpuOp::DrawPrimitiveUP) break;
        if (call.op == GpuOp::SetRenderState) render[call.state] = call.value;
        if (call.op == GpuOp::SetTextureStageState) (call.stage == 0 ? stage0 : stage1)[call.state] = call.value;
        if (call.op == GpuOp::SetSamplerState && call.stage == 0) sampler0[call.state] = call.value;
        if (call.op == GpuOp::SetFVF) fvf = call.value;
        if (call.op == GpuOp::SetVertexShader) vs = call.object;
        if (call.op == GpuOp::SetPixelShader) ps = call.object;
    }
    EXPECT_EQ(vs, 0u);
    EXPECT_EQ(ps, 0u);
    EXPECT_EQ(fvf, 0x144u);
    for (const RenderStateValue& s : kCapturedRenderStates)
        EXPECT_EQ(render[std::uint32_t(s.state)], s.value) << "render state " << std::uint32_t(s.state);
    // Keys are Direct3D 9 stage-state numbers: 1 colour op, 2–3 colour args, 4 alpha op, 5–6 alpha
    // args, 11 texture-coordinate index, 24 transform flags. Stage 1 is turned off for both colour
    // and alpha.
    const std::map<std::uint32_t, std::uint32_t> stage0Expected = {
        {1, kTopModulate},  // the blur quad binds its texture
        {4, kTopSelectArg2},  // and takes its opacity from the vertices alone
        {2, kTaTexture},  {5, kTaTexture},
        {3, kTaDiffuse},    {6, kTaDiffuse},  {11, 0},          {24, kTtffDisable}};
    EXPECT_EQ(stage0, stage0Expected);
    EXPECT_EQ(stage1, (std::map<std::uint32_t, std::uint32_t>{{1, kTopDisable}, {4, kTopDisable}}));
    // Sampler keys 5 and 6 are the magnification and minification filters (linear), 7 is the mip
    // filter (none), and 1 and 2 are U and V addressing (clamp).
    const std::map<std::uint32_t, std::uint32_t> samplerExpected = {
        {6, kFilterLinear}, {5, kFilterLinear}, {7, kFilterNone}, {1, kAddressClamp}, {2, kAddressClamp}, {11, 0}};
    EXPECT_EQ(sampler0, samplerExpected);
    // The glows draw flat: no texture, the diffuse colour alone.
    std::uint32_t colourOp = 0;
    std::uintptr_t texture = 1;
    int glowDraws = 0;
    for (const GpuCall& call : gpu.Calls()) {
        if (call.op == GpuOp::SetTextureStageState && call.stage == 0 && call.state == 1) colourOp = call.value;
        if (call.op == GpuOp::SetTexture && call.stage == 0) texture = call.object;
        if (call.op == GpuOp::DrawPrimitiveUP && call.count == 3 * 768) {
            ++glowDraws;
            EXPECT_EQ(colourOp, kTopSelectArg2);
            EXPECT_EQ(texture, 0u);
        }
    }
    EXPECT_EQ(glowDraws, 1);
}

TEST_F(BackgroundPassTest, TheDeviceStateIsGivenBackOnEveryPath) {
    // A failing call of the pass (none for the first case): false, and the draws submitted.
    struct Case {
        const char* what;
        GpuOp op;
        int nth;
        HResult error;
        std::size_t draws;
    };
    // nth is which call of that op fails. Failures during setup give no draws. A failed glow draw,
    // or a loss after it, leaves both draws submitted, and every case still ends with the device
    // state as it was.
    const Case cases[] = {
        {"a full pass", GpuOp::GetViewport, 0, kD3dOk, 2},
        {"no viewport", GpuOp::GetViewport, 1, kErrorFail, 0},
        {"device lost", GpuOp::TestCooperativeLevel, 1, kD3dErrDeviceLost, 0},
        {"state capture", GpuOp::GetStreamSource, 1, kErrorFail, 0},
        {"shade mode", GpuOp::GetRenderState, 18, kErrorFail, 0},
        {"texture-coordinate index", GpuOp::GetTextureStageState, 9, kErrorFail, 0},
        {"transform flags", GpuOp::GetTextureStageState, 10, kErrorFail, 0},
        {"the glows' draw", GpuOp::DrawPrimitiveUP, 2, kD3dErrInvalidCall, 2},
        {"lost while drawing", GpuOp::TestCooperativeLevel, 3, kD3dErrDeviceLost, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu.ClearLog();
        gpu.ClearFailures();
        const fakes::RecordedDeviceState before = gpu.state;
        // When nothing was held before a case, 6 more references are held after it: the capture's
        // targets, made once. Otherwise the count must be unchanged.
        const int handedOut = gpu.referencesHandedOut - gpu.referencesReleased;
        if (c.error != kD3dOk) gpu.FailCall(c.op, c.nth, c.error);
        EXPECT_EQ(Pass(kNow, 2), c.error == kD3dOk);
        EXPECT_EQ(Draws().size(), c.draws);
        EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
        // Only the capture's own targets are still held.
        EXPECT_EQ(gpu.referencesHandedOut - gpu.referencesReleased, handedOut + (handedOut == 0 ? 6 : 0));
        EXPECT_EQ(gpu.useAfterRelease, 0);
        EXPECT_EQ(gpu.overReleases, 0);
    }
}

// The second StretchRect fails. The capture is marked failed and the pass still succeeds with one
// draw. Later passes try no copy at all until Release(state.capture), as the game's Reset would
// do, clears the failure and the blur draws again.
TEST_F(BackgroundPassTest, AFailedCopyLeavesTheBlurOffButThePassSucceeds) {
    gpu.FailCall(GpuOp::StretchRect, 2, kD3dErrInvalidCall);
    EXPECT_TRUE(Pass(kNow, 1));
    EXPECT_TRUE(state.capture.failed);
    EXPECT_EQ(Draws().size(), 1u);  // shade and glows
    gpu.ClearLog();
    EXPECT_TRUE(Pass(kNow + 16, 1));
    EXPECT_EQ(gpu.CountOf(GpuOp::StretchRect), 0u);
    EXPECT_EQ(Draws().size(), 1u);
    // The game's Reset releases the targets and the blur comes back.
    Release(state.capture);
    gpu.ClearLog();
    EXPECT_TRUE(Pass(kNow + 32, 1));
    EXPECT_EQ(Draws().size(), 2u);
}

// With the effect off, or with no device, the pass returns false before any device call.
TEST_F(BackgroundPassTest, NothingWhenTheEffectIsOffOrThereIsNoDevice) {
    settings.BackgroundEffect = false;
    EXPECT_FALSE(Pass());
    settings.BackgroundEffect = true;
    EXPECT_FALSE(RenderBackgroundEffect(state, GpuDevice::None, settings, kNow, kOpenTime, 0, 1.0f));
    EXPECT_TRUE(gpu.Calls().empty());
}

// ---- Police --------------------------------------------------------------------------------

TEST_F(BackgroundPassTest, TheGlowsNeedAWantedLevelAndThePoliceSetting) {
    // Three glows need both a wanted level of at least 1 and PoliceReactive; otherwise only the
    // shade draws. State is rebuilt and the capture released for each case, so nothing carries
    // over.
    struct Case {
        bool policeReactive;
        std::uint32_t wantedLevel;
        std::size_t glows;
    };
    for (const Case c : {Case{true, 0, 1}, Case{true, 1, 3}, Case{true, 6, 3}, Case{false, 4, 1}}) {
        SCOPED_TRACE(std::to_string(c.policeReactive) + " " + std::to_string(c.wantedLevel));
        state = BackgroundEffectState{};
        settings.PoliceReactive = c.policeReactive;
        gpu.ClearLog();
        ASSERT_TRUE(Pass(kNow, c.wantedLevel));
        EXPECT_EQ(Glows().size(), c.glows);
        Release(state.capture);
    }
}

TEST_F(BackgroundPassTest, RedAndBlueSwingAgainstEachOther) {
    struct Case {
        std::uint64_t now;
        float red, blue;
    };
    // 0.6 x opacity 0.4: at pulse 1 red has all of it and blue 80 %, at pulse 0 the reverse.
    for (const Case c : {Case{kPulsePeak, 0.24f, 0.192f}, Case{kPulseTrough, 0.192f, 0.24f}}) {
        SCOPED_TRACE(c.now);
        gpu.ClearLog();
        ASSERT_TRUE(Pass(c.now, 2, 0.4f, kOpenTime));
        // Red is 0.24 × (0.8 + 0.2 × pulse) and blue is the reverse, so the peak gives 0.24 and
        // 0.192. Each glow's centre alpha is its amount × 255 rounded, 61 for 0.24.
        EXPECT_NEAR(state.redAmount, c.red, 1e-5f);
        EXPECT_NEAR(state.blueAmount, c.blue, 1e-5f);
        const std::vector<SeenDraw> glows = Glows();
        ASSERT_EQ(glows.size(), 3u);
        EXPECT_EQ(AlphaOf(GlowVertex(glows[1], 0, 0)), std::uint32_t(std::lround(c.red * 255.0f)));
        EXPECT_EQ(AlphaOf(GlowVertex(glows[2], 0, 0)), std::uint32_t(std::lround(c.blue * 255.0f)));
    }
}

TEST_F(BackgroundPassTest, AWantedLevelDuringAnOpeningRisesOverAQuarterSecond) {
    struct Step {
        std::uint64_t now;
        std::uint32_t wanted;
        float level;
    };
    // Each pass is given this opening time. policeLevel moves toward 1 with a wanted level and
    // toward 0 without one, by at most elapsed / 250 ms. +100 gives 0.4, +200 gives 0.8 and +300
    // reaches 1.0. At +350 with no wanted level it falls by 0.2 to 0.8, +340 changes nothing, and
    // +600, 260 ms on from +340, reaches 0.
    const std::uint64_t open = 50'000;
    const Step steps[] = {
        {open, 0, 0.0f},          // the opening's first pass: straight to the target
        {open + 100, 2, 0.4f},    // then at most 1 per 250 ms
        {open + 200, 2, 0.8f},
        {open + 300, 2, 1.0f},
        {open + 350, 0, 0.8f},
        {open + 340, 0, 0.8f},    // a clock going back moves nothing
        {open + 600, 0, 0.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now - open);
        ASSERT_TRUE(Pass(s.now, s.wanted, 1.0f, open));
        EXPECT_NEAR(state.policeLevel, s.level, 1e-5f);
    }
    // A new opening while wanted shows the glows at full strength at once.
    ASSERT_TRUE(Pass(open + 5000, 3, 1.0f, open + 4990));
    EXPECT_EQ(state.policeLevel, 1.0f);
    EXPECT_EQ(state.policeOpenTime, open + 4990);
}

// ---- Settings as read from the file -------------------------------------------------------

TEST_F(BackgroundPassTest, TheIntensitiesAndThePulseAsTheFileGivesThem) {
    // Each case writes one key in the Visual section and reads the settings anew. Every other
    // value stays at its default: shade 0.12, police 0.6, pulse 1200 ms.
    struct Case {
        const wchar_t* key;
        const wchar_t* value;
        std::uint64_t now;
        float shade;  // centre alpha of the shade / 255
        float red;    // of the red glow, wanted level 2, opacity 1
    };
    // At 900 x 1000 + 225 ms the pulse peaks for a 900 ms period only; at 1800 x 1000 + 450
    // for 1800 only.
    const std::uint64_t peak900 = 900'225, peak1800 = 1'800'450;
    // red mirrors the red glow's amount at wanted level 2 and opacity 1. With 5000 held to 1800,
    // peak900 gives phase 225 of 1800, an eighth turn, so the pulse is below 1 and red is below
    // 0.6.
    const auto red = [](float intensity, std::uint64_t now, std::uint32_t period) {
        return intensity * (0.8f + 0.2f * PolicePulse(now, period));
    };
    // BackgroundIntensity 25 gives 0.25, 40 is held at 0.25, and unreadable text keeps 0.12.
    // PoliceIntensity 70 gives 0.7 and 95 is held at 0.7. PolicePulseMs 0 becomes 900 and 5000
    // becomes 1800, so each matching peak time gives the full 0.6.
    const Case cases[] = {
        {L"BackgroundIntensity", L"0", kNow, 0.0f, red(0.6f, kNow, 1200)},
        {L"BackgroundIntensity", L"25", kNow, 0.25f, red(0.6f, kNow, 1200)},
        {L"BackgroundIntensity", L"40", kNow, 0.25f, red(0.6f, kNow, 1200)},
        {L"BackgroundIntensity", L"a lot", kNow, 0.12f, red(0.6f, kNow, 1200)},
        {L"PoliceIntensity", L"0", kNow, 0.12f, 0.0f},
        {L"PoliceIntensity", L"70", kNow, 0.12f, 0.7f},
        {L"PoliceIntensity", L"95", kNow, 0.12f, 0.7f},
        {L"PolicePulseMs", L"0", peak900, 0.12f, 0.6f},
        {L"PolicePulseMs", L"900", peak900, 0.12f, 0.6f},
        {L"PolicePulseMs", L"1800", peak1800, 0.12f, 0.6f},
        {L"PolicePulseMs", L"5000", peak1800, 0.12f, 0.6f},
        {L"PolicePulseMs", L"5000", peak900, 0.12f, red(0.6f, peak900, 1800)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key, c.key + std::wcslen(c.key)) + "=" +
                     std::string(c.value, c.value + std::wcslen(c.value)));
        game.platform.ClearProfile();
        game.platform.SetProfile(L"Visual", c.key, c.value);
        settings = Settings{};
        SettingsFile file{fakes::FakeGame::kIniPath};
        ReadSettings(file, settings);
        state = BackgroundEffectState{};
        gpu.ClearLog();
        ASSERT_TRUE(Pass(c.now, 2));
        const std::vector<SeenDraw> glows = Glows();
        ASSERT_FALSE(glows.empty());
        EXPECT_EQ(AlphaOf(GlowVertex(glows[0], 0, 0)), std::uint32_t(std::lround(c.shade * 255.0f)));
        EXPECT_NEAR(state.redAmount, c.red, 1e-5f);
        // A police intensity of 0 leaves red at 0, and then only the shade is drawn.
        EXPECT_EQ(glows.size(), c.red > 0.0f ? 3u : 1u);
        Release(state.capture);
    }
}

// ---- No heap in the frame -----------------------------------------------------------------

TEST_F(BackgroundPassTest, APassAllocatesNothing) {
    ASSERT_TRUE(Pass(kNow, 2));  // the targets are made once
    // The first pass, made before counting, creates the capture's targets. Reserve gives the
    // recording device's logs room ahead, so only allocations made by the pass itself are counted.
    gpu.Reserve(4096, 4 << 20);
    gpu.ClearLog();
    fakes::AllocationCounter counter;
    const bool drawn = Pass(kNow + 16, 2);
    const long allocations = counter.Stop();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace keldor
