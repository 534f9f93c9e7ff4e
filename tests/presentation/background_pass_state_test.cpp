// The background pass on state blocks: a steady pass holds the game's state with three block
// calls and stays within 20 device calls, draws what the getter path draws with the same
// device state, leaves the game's state as it was at every fault of the block path, and on
// a pure device draws with blocks made for the pass alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/device_resources.h"
#include "graphics/pass_state.h"
#include "tests/fakes/pass_state_checks.h"
#include "tests/presentation/background_fixture.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordedDeviceState;

bool Covered(GpuDevice device) { return ResetHookCovers(device); }

class BackgroundPassStateTest : public BackgroundTest {
protected:
    BackgroundPassStateTest() {
        RegisterBackgroundCaptureOwner();
        SetPassStateResetCovered(Covered);
        // The Reset hook on the device, as the wheel's graphics loading makes it.
        EXPECT_TRUE(Prepare(state.capture, kDevice));
    }
    ~BackgroundPassStateTest() override {
        ReleasePassStateBlocks(state.passState);
        Unhook(state.capture);
        SetPassStateResetCovered(nullptr);
    }

    static constexpr GpuDevice kDevice = fakes::RecordingGpu::kDevice;

    // One wanted pass; the device state must be as the pass found it.
    bool CheckedPass() {
        const RecordedDeviceState before = gpu.state;
        const bool drawn = Pass(kNow, 2);
        EXPECT_FALSE(gpu.Recording());
        EXPECT_TRUE(gpu.state == before) << fakes::StateDifferences(before, gpu.state);
        return drawn;
    }
};

TEST_F(BackgroundPassStateTest, ASteadyPassHoldsTheStateInBlocksWithinTwentyDeviceCalls) {
    for (const bool withFvf : {true, false}) {
        SCOPED_TRACE(withFvf ? "game drew with an FVF" : "game drew with a declaration");
        gpu.BindGameObjects(withFvf);
        ASSERT_TRUE(CheckedPass());  // records the blocks
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
        gpu.ClearLog();
        ASSERT_TRUE(CheckedPass());
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 1u);
        EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock), 2u);
        EXPECT_EQ(gpu.StateGetterCalls(), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::StretchRect), 3u);
        EXPECT_EQ(gpu.CountOf(GpuOp::GetRenderTarget), 1u);  // one look serves Prepare and the copy
        // The blur, then the shade and both glows as one draw.
        const std::vector<SeenDraw> draws = Draws();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[1].call.count, 3u * kGlowVertexCount / 3);
        EXPECT_EQ(state.drawCount, 2u);
        EXPECT_LE(gpu.Calls().size(), 20u);
        ReleasePassStateBlocks(state.passState);
        EXPECT_EQ(gpu.LiveStateBlocks(), 0);
        gpu.ClearLog();
    }
}

TEST_F(BackgroundPassStateTest, TheBlockPathDrawsWhatTheGetterPathDrawsWithTheSameState) {
    for (const std::uint32_t wanted : {0u, 2u}) {
        SCOPED_TRACE(wanted ? "wanted" : "not wanted");
        ASSERT_TRUE(Pass(kNow, wanted));
        gpu.ClearLog();
        ASSERT_TRUE(Pass(kNow, wanted));
        EXPECT_EQ(gpu.StateGetterCalls(), 0u);
        const auto withBlocks = fakes::DrawsWithState(gpu);

        state.passState.refused = true;  // the getter path on the same device
        gpu.ClearLog();
        ASSERT_TRUE(Pass(kNow, wanted));
        EXPECT_GT(gpu.StateGetterCalls(), 0u);
        const auto withGetters = fakes::DrawsWithState(gpu);
        ReleasePassStateBlocks(state.passState);

        ASSERT_EQ(withBlocks.size(), 2u);
        fakes::ExpectSameDraws(withBlocks, withGetters);
        gpu.ClearLog();
    }
}

// The blur takes its colour from the copy and its opacity from the vertices alone: whatever
// alpha the game left in an A8R8G8B8 back buffer does not make it patchy.
TEST_F(BackgroundPassStateTest, TheBlurTakesItsOpacityFromTheVerticesAlone) {
    gpu.SetBackBuffer(1920, 1080, GpuFormat::A8R8G8B8);
    ASSERT_TRUE(Pass(kNow, 2));
    const auto draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
    ASSERT_EQ(draws.size(), 2u);
    const RecordedDeviceState& blur = gpu.StateAtDraw(draws[0]);
    EXPECT_EQ(blur.textures[0], std::uintptr_t(state.capture.eighthTexture.Get()));
    EXPECT_EQ(blur.stageStates[0][int(StageState::ColorOp)], kTopModulate);
    EXPECT_EQ(blur.stageStates[0][int(StageState::AlphaOp)], kTopSelectArg2);
    EXPECT_EQ(blur.stageStates[0][int(StageState::AlphaArg2)], kTaDiffuse);
    const RecordedDeviceState& glows = gpu.StateAtDraw(draws[1]);
    EXPECT_EQ(glows.textures[0], 0u);
    EXPECT_EQ(glows.stageStates[0][int(StageState::ColorOp)], kTopSelectArg2);
    EXPECT_EQ(glows.stageStates[0][int(StageState::AlphaOp)], kTopSelectArg2);
}

// The glows in one draw are the three draws they were, vertex for vertex and in order.
TEST_F(BackgroundPassStateTest, TheMergedGlowsAreTheThreeGlowsInTheirOrder) {
    ASSERT_TRUE(Pass(kNow, 2));
    const SeenDraw merged = Draws().at(1);
    ASSERT_EQ(merged.vertices.size(), std::size_t(3 * kGlowVertexCount));
    BackgroundEffectState alone;
    alone.policeLevel = state.policeLevel;
    gpu.ClearLog();
    // The pass's own expressions at 1920 x 1080 (scale 1).
    const float w = 1920.0f, h = 1080.0f, x = 0.0f, y = 0.0f;
    FillRadialGlow(alone, kDevice, w * 0.5f + x, h * 0.456f + y, std::min(w * 0.245f, 570.0f * 1.0f),
                   410.0f * 1.0f, kShadeRgb, state.shadeAmount);
    FillRadialGlow(alone, kDevice, x - 0.05f * w, y + 0.48f * h, 0.45f * w, 0.85f * h, kPoliceRedRgb,
                   state.redAmount);
    FillRadialGlow(alone, kDevice, x + 1.05f * w, y + 0.48f * h, 0.45f * w, 0.85f * h, kPoliceBlueRgb,
                   state.blueAmount);
    const std::vector<SeenDraw> separate = Draws();
    ASSERT_EQ(separate.size(), 3u);
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE("glow " + std::to_string(g));
        EXPECT_EQ(0, std::memcmp(merged.vertices.data() + g * kGlowVertexCount, separate[g].vertices.data(),
                                 sizeof(Vertex2D) * kGlowVertexCount));
    }
}

// One device call of the first passes failing at a time, as the wheel's table.
TEST_F(BackgroundPassStateTest, EveryBlockCallFailureLeavesTheGameStateAsItWas) {
    for (const fakes::PassBlockFault& row : fakes::kPassBlockFaults) {
        SCOPED_TRACE(row.what);
        ReleasePassStateBlocks(state.passState);
        gpu.BindGameObjects(true);
        gpu.ClearLog();
        gpu.FailCall(row.op, row.nth);
        if (row.nthAgain != 0) gpu.FailCall(row.op, row.nthAgain);

        const RecordedDeviceState before = gpu.state;
        EXPECT_EQ(Pass(kNow, 2), row.drawn);
        EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP) > 0, row.drawn);
        EXPECT_EQ(gpu.state == before, row.keepsState) << fakes::StateDifferences(before, gpu.state);
        EXPECT_FALSE(gpu.Recording());
        EXPECT_EQ(gpu.LiveStateBlocks(), row.blocksAfter ? 2 : 0);
        gpu.ClearFailures();
        gpu.state = before;

        gpu.ClearLog();
        EXPECT_TRUE(CheckedPass());
        EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock) == 2, row.blocksAfter);
        EXPECT_EQ(gpu.StateGetterCalls() > 0, !row.blocksAfter);
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
    }
    ReleaseAllDeviceResources();
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.overReleases, 0);
    EXPECT_EQ(gpu.useAfterRelease, 0);
}

// A pure device answers no state getter. With our Reset hook the blocks are kept; without
// it (another module's Reset) the pass makes its blocks and lets them go, so that nothing
// keeps the game's Reset from succeeding, and the shade and glows still draw.
TEST_F(BackgroundPassStateTest, OnAPureDeviceThePassDrawsWithBlocksMadeForIt) {
    gpu.pureDevice = true;
    ReleasePassStateBlocks(state.passState);
    ASSERT_TRUE(CheckedPass());
    gpu.ClearLog();
    ASSERT_TRUE(CheckedPass());
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
    EXPECT_EQ(gpu.LiveStateBlocks(), 2);
    EXPECT_EQ(Draws().size(), 2u);

    Unhook(state.capture);
    SetResetEntry(kOverlayReset);
    gpu.ClearLog();
    ASSERT_TRUE(CheckedPass());
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
    EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 1u);
    EXPECT_EQ(Draws().size(), 1u);  // no blur without the hook
    EXPECT_EQ(gpu.CallReset(gpu.resetEntry, kDevice, 0), kD3dOk);

    // Where the device will not record, nothing is drawn and nothing changes.
    gpu.FailEvery(GpuOp::EndStateBlock);
    gpu.ClearLog();
    EXPECT_FALSE(CheckedPass());
    EXPECT_EQ(Draws().size(), 0u);
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
}

}  // namespace
}  // namespace keldor
