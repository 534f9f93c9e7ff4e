// The wheel pass's device state through two state blocks: recorded once per device, three
// calls of state traffic per frame, every fault leaving the game's state as it was, the
// blocks gone before Reset and on a new device and recorded again afterwards; and the
// recording device's model of state blocks that these rest on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/device_resources.h"
#include "graphics/draw_context.h"
#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/state_capture.h"
#include "graphics/weapon_art.h"
#include "tests/fakes/pass_state_checks.h"
#include "tests/presentation/wheel_frame_fixture.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordedDeviceState;
using fakes::RecordingGpu;

constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00E0E0E0u);
constexpr std::int32_t kPistol = 22;

class WheelPassStateTest : public WheelFrameTest {
protected:
    WheelPassStateTest() {
        ClearDeviceResourceOwners();
        RegisterWheelGraphicsOwners();
        AddArt(kPistol, 64, 32);
        Carry(frame, HeldWeapon(kPistol, 17, 102));
        Select(frame, WeaponCategory::Pistols, HeldWeapon(kPistol, 17, 102));
        frame.dimPercent = 30;
        frame.showControlHint = true;
    }
    ~WheelPassStateTest() override { ClearDeviceResourceOwners(); }

    // Draws one frame; the device state must be as the frame found it.
    bool DrawChecked(GpuDevice device = RecordingGpu::kDevice) {
        const RecordedDeviceState before = gpu.state;
        const bool drawn = Draw(frame, device);
        EXPECT_FALSE(gpu.Recording());
        EXPECT_TRUE(gpu.state == before) << fakes::StateDifferences(before, gpu.state);
        return drawn;
    }
    // Everything the pass took is given back once its owners have released.
    void ExpectNothingHeldAfterRelease() {
        ReleaseAllDeviceResources();
        fakes::ExpectNothingHeld(gpu);
        const RecordingGpu::Object* texture = gpu.Find(gpu.state.textures[0]);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->internalRefs, 0);
    }

    WheelFrame frame;
};

TEST_F(WheelPassStateTest, SteadyFrameSavesAppliesAndRestoresWithThreeBlockCalls) {
    for (const bool withFvf : {true, false}) {
        SCOPED_TRACE(withFvf ? "game drew with an FVF" : "game drew with a declaration");
        gpu.BindGameObjects(withFvf);
        LoadGraphics();
        ASSERT_TRUE(DrawChecked());  // records the blocks
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
        EXPECT_EQ(gpu.CountOf(GpuOp::EndStateBlock), 2u);
        gpu.ClearLog();

        ASSERT_TRUE(DrawChecked());
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 1u);
        EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock), 2u);
        EXPECT_EQ(gpu.StateGetterCalls(), 0u);
        EXPECT_GT(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
        EXPECT_LE(gpu.Calls().size(), 100u);
        // Capture, then ours, the draws, and the saved block last.
        const auto& calls = gpu.Calls();
        std::size_t capture = calls.size(), firstApply = calls.size(), lastApply = 0,
                    firstDraw = calls.size(), lastDraw = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].op == GpuOp::CaptureStateBlock) capture = i;
            if (calls[i].op == GpuOp::ApplyStateBlock) {
                firstApply = std::min(firstApply, i);
                lastApply = i;
            }
            if (calls[i].op == GpuOp::DrawPrimitiveUP) {
                firstDraw = std::min(firstDraw, i);
                lastDraw = i;
            }
        }
        EXPECT_LT(capture, firstApply);
        EXPECT_LT(firstApply, firstDraw);
        EXPECT_LT(lastDraw, lastApply);
        // The saved block holds the game's texture while it waits for the next frame, without
        // a reference the game could see.
        const RecordingGpu::Object* texture = gpu.Find(gpu.state.textures[0]);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->refs, 1);
        EXPECT_EQ(texture->internalRefs, 1);
        ExpectNothingHeldAfterRelease();
        gpu.ClearLog();
    }
}

TEST_F(WheelPassStateTest, BlockPathDrawsWhatTheGetterPathDraws) {
    LoadGraphics();
    ASSERT_TRUE(DrawChecked());
    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    const auto withBlocks = Draws();

    WheelRenderer().passState.refused = true;  // the getter path on the same device
    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    EXPECT_GT(gpu.StateGetterCalls(), 0u);
    const auto withGetters = Draws();

    ASSERT_EQ(withBlocks.size(), withGetters.size());
    for (std::size_t i = 0; i < withBlocks.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i));
        EXPECT_EQ(withBlocks[i].type, withGetters[i].type);
        EXPECT_EQ(withBlocks[i].texture, withGetters[i].texture);
        ASSERT_EQ(withBlocks[i].vertices.size(), withGetters[i].vertices.size());
        EXPECT_EQ(0, std::memcmp(withBlocks[i].vertices.data(), withGetters[i].vertices.data(),
                                 withBlocks[i].vertices.size() * sizeof(Vertex2D)));
    }
}

// The set the blocks record is exactly what the getter path reads and gives back, and ours
// puts on the device what the getter path's pipeline does (sampler filters aside, which the
// pass writes after either).
TEST_F(WheelPassStateTest, BlocksCoverWhatTheGetterPathRestores) {
    LoadGraphics();
    ASSERT_TRUE(DrawChecked());
    const PassStateBlocks& blocks = WheelRenderer().passState;
    for (const GpuStateBlock handle : {blocks.ours.Get(), blocks.saved.Get()}) {
        const RecordingGpu::Object* block = gpu.Find(static_cast<std::uintptr_t>(handle));
        ASSERT_NE(block, nullptr);
        const fakes::RecordedStateSet& set = block->recorded;
        fakes::RecordedStateSet expected;
        for (const RenderStateValue& rs : kCapturedRenderStates) {
            expected.renderStates[static_cast<int>(rs.state)] = true;
        }
        for (const StageState s : kCapturedStageStates) expected.stageStates[0][static_cast<int>(s)] = true;
        expected.stageStates[0][static_cast<int>(StageState::TexCoordIndex)] = true;
        expected.stageStates[0][static_cast<int>(StageState::TextureTransformFlags)] = true;
        expected.stageStates[1][static_cast<int>(StageState::ColorOp)] = true;
        expected.stageStates[1][static_cast<int>(StageState::AlphaOp)] = true;
        for (const SamplerStateValue& s : kCapturedSamplerStates) {
            expected.samplerStates[0][static_cast<int>(s.state)] = true;
        }
        expected.textures[0] = true;
        expected.vertexShader = expected.pixelShader = expected.vertexFormat = true;
        expected.stream0 = true;
        EXPECT_EQ(0, std::memcmp(&set, &expected, sizeof set));
    }

    // The getter path's pipeline on one device, ours applied on another from the same start.
    RecordingGpu other;
    fakes::ScopedGpuPort port(other);
    DrawContext context;
    context.device = RecordingGpu::kDevice;
    TexCoordStateGuard texCoords;
    Begin(texCoords, context.device);
    ASSERT_TRUE(texCoords.active);
    Begin2D(context);
    other.SetTexture(context.device, 0, GpuTexture::None);
    other.SetStreamSource(context.device, 0, GpuVertexBuffer::None, 0, 0);
    other.SetTextureStageState(context.device, 0, StageState::ColorOp, kTopModulate);
    other.SetTextureStageState(context.device, 0, StageState::AlphaOp, kTopModulate);
    other.SetTextureStageState(context.device, 1, StageState::AlphaOp, kTopDisable);
    const RecordedDeviceState pipeline = other.state;
    texCoords.active = false;  // the state stays as the pipeline left it

    RecordedDeviceState fresh = RecordingGpu().state;
    gpu.state = fresh;
    {
        fakes::ScopedGpuPort back(gpu);
        ASSERT_EQ(gpu.ApplyStateBlock(blocks.ours.Get()), kD3dOk);
    }
    EXPECT_TRUE(gpu.state == pipeline) << fakes::StateDifferences(pipeline, gpu.state);
}

// One device call of the first frames failing at a time. Each frame leaves the game's state
// as it found it (but where both tries of the final restore fail), and the blocks, or the
// getters where blocks will not work, serve the frames after it.
TEST_F(WheelPassStateTest, EveryBlockCallFailureLeavesTheGameStateAsItWas) {
    for (const fakes::PassBlockFault& row : fakes::kPassBlockFaults) {
        SCOPED_TRACE(row.what);
        WheelRenderer() = Renderer2D{};
        gpu.BindGameObjects(true);
        LoadGraphics();
        gpu.FailCall(row.op, row.nth);
        if (row.nthAgain != 0) gpu.FailCall(row.op, row.nthAgain);

        const RecordedDeviceState before = gpu.state;
        EXPECT_EQ(Draw(frame), row.drawn);
        EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP) > 0, row.drawn);
        EXPECT_EQ(gpu.state == before, row.keepsState)
            << fakes::StateDifferences(before, gpu.state);
        EXPECT_FALSE(gpu.Recording());
        // A recording that failed leaves no block behind.
        EXPECT_EQ(gpu.LiveStateBlocks(), row.blocksAfter ? 2 : 0);
        gpu.ClearFailures();
        gpu.state = before;

        gpu.ClearLog();
        EXPECT_TRUE(DrawChecked());
        EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock) == 2, row.blocksAfter);
        EXPECT_EQ(gpu.StateGetterCalls() > 0, !row.blocksAfter);
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
        ExpectNothingHeldAfterRelease();
        gpu.ClearLog();
    }
}

TEST_F(WheelPassStateTest, BlocksGoBeforeResetAndAreRecordedAgainAfter) {
    LoadGraphics();
    ASSERT_TRUE(DrawChecked());
    // Held state blocks keep Direct3D 9 from resetting the device.
    EXPECT_EQ(gpu.LiveStateBlocks(), 2);
    EXPECT_EQ(gpu.BlockingResetObjects(), 2);
    ReleaseBeforeReset(RecordingGpu::kDevice);
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    EXPECT_EQ(gpu.CallReset(gpu.resetEntry, RecordingGpu::kDevice, 0), kD3dOk);

    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
    EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 1u);
    EXPECT_EQ(gpu.LiveStateBlocks(), 2);

    // A device that refused its blocks is tried again after its Reset.
    WheelRenderer().passState.refused = true;
    ReleaseBeforeReset(RecordingGpu::kDevice);
    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
    ExpectNothingHeldAfterRelease();
}

// Without our Reset hook on the device nothing would release the blocks before the game's
// Reset, which Direct3D 9 then refuses: the getters serve, and blocks already made go as soon
// as the hook is gone.
TEST_F(WheelPassStateTest, WithoutTheResetHookNoBlockOutlivesTheFrame) {
    LoadGraphics();
    ASSERT_TRUE(DrawChecked());
    EXPECT_EQ(gpu.LiveStateBlocks(), 2);

    SetPassStateResetCovered(nullptr);
    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
    EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock), 0u);
    EXPECT_GT(gpu.StateGetterCalls(), 0u);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    EXPECT_EQ(gpu.CallReset(gpu.resetEntry, RecordingGpu::kDevice, 0), kD3dOk);

    // The hook on another device does not cover this one.
    SetPassStateResetCovered([](GpuDevice d) { return d == kOtherDevice; });
    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_GT(gpu.StateGetterCalls(), 0u);
    ExpectNothingHeldAfterRelease();
}

TEST_F(WheelPassStateTest, ANewDeviceRecordsItsOwnBlocks) {
    LoadGraphics();
    ASSERT_TRUE(DrawChecked());
    const GpuStateBlock oldOurs = WheelRenderer().passState.ours.Get();
    const GpuStateBlock oldSaved = WheelRenderer().passState.saved.Get();

    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked(kOtherDevice));
    EXPECT_EQ(gpu.Refs(oldOurs), 0);
    EXPECT_EQ(gpu.Refs(oldSaved), 0);
    const auto begins = gpu.CallsOf(GpuOp::BeginStateBlock);
    ASSERT_EQ(begins.size(), 2u);
    for (const fakes::GpuCall& call : begins) EXPECT_EQ(call.device, kOtherDevice);
    const PassStateBlocks& blocks = WheelRenderer().passState;
    EXPECT_EQ(blocks.device, kOtherDevice);
    for (const GpuStateBlock handle : {blocks.ours.Get(), blocks.saved.Get()}) {
        const RecordingGpu::Object* block = gpu.Find(static_cast<std::uintptr_t>(handle));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->device, kOtherDevice);
    }

    // The device-change walk releases them too.
    NotifyDeviceChanged(kOtherDevice, RecordingGpu::kDevice);
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    ExpectNothingHeldAfterRelease();
}

// A pure device answers no state getter, so the getter path cannot hold the game's state
// there. With our Reset hook the wheel keeps its blocks as anywhere; without it each frame
// records its two blocks and releases them when it gives the state back, so that none
// outlives the frame; where the device records no block the wheel draws nothing.
TEST_F(WheelPassStateTest, OnAPureDeviceTheWheelDrawsWithBlocksMadeForTheFrame) {
    gpu.pureDevice = true;
    LoadGraphics();
    SetPassStateResetCovered(nullptr);
    for (int frameNo = 0; frameNo < 2; ++frameNo) {
        gpu.ClearLog();
        ASSERT_TRUE(DrawChecked());
        EXPECT_GT(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
        EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 1u);
        EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock), 2u);
        EXPECT_EQ(gpu.LiveStateBlocks(), 0);
        EXPECT_EQ(gpu.BlockingResetObjects(), 0);
        // The device was asked once whether it is pure; no getter was tried after that.
        EXPECT_EQ(gpu.CountOf(GpuOp::GetCreationParameters), frameNo == 0 ? 1u : 0u);
        EXPECT_EQ(gpu.StateGetterCalls(), 0u);
    }
    SetPassStateResetCovered(ResetCovered);
    gpu.ClearLog();
    ASSERT_TRUE(DrawChecked());
    ASSERT_TRUE(DrawChecked());
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 2u);
    EXPECT_EQ(gpu.LiveStateBlocks(), 2);

    SetPassStateResetCovered(nullptr);
    gpu.FailEvery(GpuOp::BeginStateBlock);
    gpu.ClearLog();
    EXPECT_FALSE(DrawChecked());
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    gpu.ClearFailures();
    ExpectNothingHeldAfterRelease();
}

// ---- The recording device's state blocks ----------------------------------------------------

TEST(RecordingGpuPureDevice, EveryStateGetterFailsWhileBlocksWork) {
    RecordingGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    const GpuDevice d = RecordingGpu::kDevice;
    gpu.BindGameObjects(true);
    DeviceCreation created;
    ASSERT_EQ(gpu.GetCreationParameters(d, &created), kD3dOk);
    EXPECT_EQ(created.behaviorFlags & kCreatePureDevice, 0u);
    gpu.pureDevice = true;
    ASSERT_EQ(gpu.GetCreationParameters(d, &created), kD3dOk);
    EXPECT_NE(created.behaviorFlags & kCreatePureDevice, 0u);
    EXPECT_TRUE(IsPureDevice(d));

    std::uint32_t value = 0, offset = 0, stride = 0;
    GpuTexture texture;
    GpuVertexShader vs;
    GpuPixelShader ps;
    GpuVertexDeclaration declaration;
    GpuVertexBuffer buffer;
    EXPECT_EQ(gpu.GetRenderState(d, RenderState::ZEnable, &value), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetTextureStageState(d, 0, StageState::ColorOp, &value), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetSamplerState(d, 0, SamplerState::MinFilter, &value), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetTexture(d, 0, &texture), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetVertexShader(d, &vs), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetPixelShader(d, &ps), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetVertexDeclaration(d, &declaration), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetFVF(d, &value), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.GetStreamSource(d, 0, &buffer, &offset, &stride), kD3dErrInvalidCall);
    EXPECT_EQ(gpu.referencesHandedOut, 0);
    Viewport viewport;
    EXPECT_EQ(gpu.GetViewport(d, &viewport), kD3dOk);

    const RecordedDeviceState game = gpu.state;
    ASSERT_EQ(gpu.BeginStateBlock(d), kD3dOk);
    gpu.SetRenderState(d, RenderState::ZEnable, 0);
    GpuStateBlock block = GpuStateBlock::None;
    ASSERT_EQ(gpu.EndStateBlock(d, &block), kD3dOk);
    ASSERT_EQ(gpu.CaptureStateBlock(block), kD3dOk);
    gpu.SetRenderState(d, RenderState::ZEnable, 9);
    ASSERT_EQ(gpu.ApplyStateBlock(block), kD3dOk);
    EXPECT_TRUE(gpu.state == game) << fakes::StateDifferences(game, gpu.state);
    gpu.Release(static_cast<std::uintptr_t>(block));
}



TEST(RecordingGpuStateBlocks, RecordCaptureApplyAndReferences) {
    RecordingGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    const GpuDevice d = RecordingGpu::kDevice;
    gpu.BindGameObjects(false);
    const RecordedDeviceState game = gpu.state;
    const GpuTexture gameTexture = static_cast<GpuTexture>(game.textures[0]);

    ASSERT_EQ(gpu.BeginStateBlock(d), kD3dOk);
    EXPECT_EQ(gpu.BeginStateBlock(d), kD3dErrInvalidCall);  // one recording at a time
    gpu.SetRenderState(d, RenderState::ZEnable, 0);
    gpu.SetTexture(d, 0, GpuTexture::None);
    gpu.SetFVF(d, kFvfVertex2D);
    const Vertex2D quad[4] = {};
    EXPECT_EQ(gpu.DrawPrimitiveUP(d, PrimitiveType::TriangleStrip, 2, quad, 28),
              kD3dErrInvalidCall);
    GpuStateBlock block = GpuStateBlock::None;
    EXPECT_EQ(gpu.CaptureStateBlock(block), kD3dErrInvalidCall);
    ASSERT_EQ(gpu.EndStateBlock(d, &block), kD3dOk);
    EXPECT_TRUE(gpu.state == game) << "recording changed the device";
    EXPECT_EQ(gpu.Refs(block), 1);
    GpuStateBlock none = GpuStateBlock::None;
    EXPECT_EQ(gpu.EndStateBlock(d, &none), kD3dErrInvalidCall);  // nothing recording

    // Apply writes the recorded values, FVF and declaration as one state, and nothing else.
    ASSERT_EQ(gpu.ApplyStateBlock(block), kD3dOk);
    RecordedDeviceState expected = game;
    expected.renderStates[static_cast<int>(RenderState::ZEnable)] = 0;
    expected.textures[0] = 0;
    expected.fvf = kFvfVertex2D;
    expected.vertexDeclaration = 0;
    EXPECT_TRUE(gpu.state == expected) << fakes::StateDifferences(expected, gpu.state);

    // Capture reads the recorded states only; the block then holds the texture internally.
    gpu.state = game;
    gpu.SetRenderState(d, RenderState::FogEnable, 7);  // not recorded
    ASSERT_EQ(gpu.CaptureStateBlock(block), kD3dOk);
    EXPECT_EQ(gpu.Find(game.textures[0])->internalRefs, 1);
    EXPECT_EQ(gpu.Find(game.vertexDeclaration)->internalRefs, 1);
    EXPECT_EQ(gpu.Refs(gameTexture), 1);
    gpu.SetRenderState(d, RenderState::ZEnable, 9);
    gpu.SetFVF(d, 0x152);
    gpu.SetTexture(d, 0, GpuTexture::None);
    gpu.SetRenderState(d, RenderState::FogEnable, 8);
    ASSERT_EQ(gpu.ApplyStateBlock(block), kD3dOk);
    expected = game;
    expected.renderStates[static_cast<int>(RenderState::FogEnable)] = 8;
    EXPECT_TRUE(gpu.state == expected) << fakes::StateDifferences(expected, gpu.state);

    // The block blocks Reset and gives its holds back with its last reference.
    EXPECT_EQ(gpu.BlockingResetObjects(), 1);
    gpu.Release(static_cast<std::uintptr_t>(block));
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.Find(game.textures[0])->internalRefs, 0);
    EXPECT_EQ(gpu.Find(game.vertexDeclaration)->internalRefs, 0);
    gpu.ApplyStateBlock(block);
    EXPECT_EQ(gpu.useAfterRelease, 1);
}

}  // namespace
}  // namespace keldor
