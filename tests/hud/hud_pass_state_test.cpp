// The HUD's three hooks on state blocks: each hook holds and gives back the game's state for
// itself (the game draws its own HUD between them), a steady frame stays within 30 device
// calls, the block path draws what the getter path draws with the same device state, every
// fault of the block path leaves the game's state as it was, the blocks go before Reset, with
// the textures they bind and on a new device, and on a pure device the hooks draw with
// blocks made for each pass.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "graphics/pass_state.h"
#include "hud/hud_draw.h"
#include "hud/hud_resources.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/pass_state_checks.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordedDeviceState;

constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00E0E0E0u);

bool Covered(GpuDevice) { return true; }

class HudPassStateTest : public HudTest {
public:
    HudPassStateTest() {
        RegisterHudResourceOwner();
        IntegratedHud& hud = Hud();
        hud.clockTransitionMs = 140;
        hud.blinkPatchCount = 2;
        hud.wantedBlinkCycleMs = 800;
        MakePlayer(6);
        clock = GameString("21:47");
        money = GameString("-$00012345");
        star = GameString("]");
        game.routines.starRow = [this] {
            for (std::uint32_t i = 0; i < 6; ++i) StarCaptureHook(1850.0f, 130.0f, star, i);
        };
        gpu.BindGameObjects(true);
        // As in the game with the background's Reset hook on the device.
        SetPassStateResetCovered(Covered);
    }
    ~HudPassStateTest() override { SetPassStateResetCovered(nullptr); }

    // The three hooks of one frame; after each the device state is as the game left it.
    void HudFrame(GpuDevice device = kDevice) {
        game.memory.Put(HostDevicePointer, static_cast<HostAddr>(device));
        game.platform.now += 16;
        game.memory.Put(HostTimerFrameCounter, ++frame);
        const auto checked = [this](const char* hook, auto&& call) {
            const RecordedDeviceState before = gpu.state;
            call();
            EXPECT_FALSE(gpu.Recording()) << hook;
            EXPECT_TRUE(gpu.state == before) << hook << ": " << fakes::StateDifferences(before, gpu.state);
        };
        checked("clock", [&] { ClockHook(1800.0f, 40.0f, clock); });
        checked("money", [&] { MoneyHook(1860.0f, 90.0f, money); });
        checked("stars", [&] { WantedStarsHook(); });
    }
    void ExpectNothingHeldAfterRelease() {
        ReleaseAllDeviceResources();
        fakes::ExpectNothingHeld(gpu);
    }

    HostAddr clock = 0, money = 0, star = 0;
    std::uint32_t frame = 1;
};

TEST_F(HudPassStateTest, ASteadyFrameHoldsTheStateInBlocksWithinThirtyDeviceCalls) {
    HudFrame();  // builds the textures and records the blocks
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 3u);  // ours, saved, the text's
    EXPECT_EQ(gpu.LiveStateBlocks(), 3);
    gpu.Reserve(4096, 1 << 20);
    game.routines.findPlayerCalls.reserve(64);
    game.routines.rowYCalls.reserve(64);
    gpu.ClearLog();

    fakes::AllocationCounter counter;
    HudFrame();
    EXPECT_EQ(counter.Stop(), 0);
    EXPECT_TRUE(game.routines.printCalls.empty());
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 0u);
    EXPECT_EQ(gpu.StateGetterCalls(), 0u);
    // Each hook: the game's state into saved, ours, and saved back; the two texts apply the
    // text block.
    EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 3u);
    EXPECT_EQ(gpu.CountOf(GpuOp::ApplyStateBlock), 3u * 2u + 2u);
    // Clock: plate, badge, shadow, glyphs; money: plate, shadow, glyphs; the six stars.
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 8u);
    EXPECT_LE(gpu.Calls().size(), 30u);
    ExpectNothingHeldAfterRelease();
}

TEST_F(HudPassStateTest, TheBlockPathDrawsWhatTheGetterPathDrawsWithTheSameState) {
    for (const bool withFvf : {true, false}) {
        SCOPED_TRACE(withFvf ? "game drew with an FVF" : "game drew with a declaration");
        gpu.BindGameObjects(withFvf);
        HudFrame();
        gpu.ClearLog();
        const std::uint64_t now = game.platform.now;
        HudFrame();
        EXPECT_EQ(gpu.StateGetterCalls(), 0u);
        const auto withBlocks = fakes::DrawsWithState(gpu);

        // The same frame again on the getters.
        SetPassStateResetCovered(nullptr);
        game.platform.now = now;
        --frame;
        gpu.ClearLog();
        HudFrame();
        EXPECT_GT(gpu.StateGetterCalls(), 0u);
        EXPECT_EQ(gpu.LiveStateBlocks(), 0);
        const auto withGetters = fakes::DrawsWithState(gpu);
        SetPassStateResetCovered(Covered);

        ASSERT_EQ(withBlocks.size(), 8u);
        fakes::ExpectSameDraws(withBlocks, withGetters);
        ExpectNothingHeldAfterRelease();
    }
}

// One device call of the first clock hook failing at a time. The hook leaves the game's state
// as it found it (but where both tries of the final restore fail), and the blocks, or the
// getters where blocks will not work, serve the frames after it.
TEST_F(HudPassStateTest, EveryBlockCallFailureLeavesTheGameStateAsItWas) {
    struct Row {
        const char* what;
        GpuOp op;
        int nth;
        int nthAgain;         // a second failing call of the same op (0: none)
        bool clockDrawn;      // the HUD drew the clock (else the game printed it)
        bool keepsState;      // the hook gave the game its state back
        int blocksAfter;      // live blocks after the hook: ours, saved and the text's
        bool blocksServe;     // the next frame runs on the blocks (else on the getters)
        bool textLater = false;  // the pass never opened: the text block is recorded next
    };
    const Row rows[] = {
        {"ours' BeginStateBlock", GpuOp::BeginStateBlock, 1, 0, true, true, 0, false},
        {"saved's BeginStateBlock", GpuOp::BeginStateBlock, 2, 0, true, true, 0, false},
        {"EndStateBlock", GpuOp::EndStateBlock, 1, 0, true, true, 0, false},
        {"a Set while recording", GpuOp::SetRenderState, 3, 0, true, true, 0, false},
        {"the text block's recording", GpuOp::BeginStateBlock, 3, 0, true, true, 2, true},
        {"saved.Capture", GpuOp::CaptureStateBlock, 1, 0, false, true, 2, true, true},
        {"ours.Apply", GpuOp::ApplyStateBlock, 1, 0, false, true, 2, true, true},
        {"the text block's Apply", GpuOp::ApplyStateBlock, 2, 0, true, true, 3, true},
        {"the final saved.Apply", GpuOp::ApplyStateBlock, 3, 0, true, true, 3, true},
        {"both tries of the final saved.Apply", GpuOp::ApplyStateBlock, 3, 4, true, false, 1, false},
    };
    const HostAddr player = game.routines.player;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetIntegratedHud();
        Hud().clockTransitionMs = 140;
        gpu.BindGameObjects(true);
        game.routines.printCalls.clear();
        ASSERT_TRUE(PrepareHud(Hud(), kDevice));
        gpu.ClearLog();
        gpu.FailCall(row.op, row.nth);
        if (row.nthAgain != 0) gpu.FailCall(row.op, row.nthAgain);

        const RecordedDeviceState before = gpu.state;
        ClockHook(1800.0f, 40.0f, clock);
        EXPECT_EQ(game.routines.printCalls.empty(), row.clockDrawn);
        EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP) > 0, row.clockDrawn);
        EXPECT_EQ(gpu.state == before, row.keepsState) << fakes::StateDifferences(before, gpu.state);
        EXPECT_FALSE(gpu.Recording());
        // The text block stays when only the saved pair went (both tries failing).
        EXPECT_EQ(gpu.LiveStateBlocks(), row.blocksAfter);
        gpu.ClearFailures();
        gpu.state = before;
        game.routines.printCalls.clear();

        gpu.ClearLog();
        game.routines.player = player;
        HudFrame();
        EXPECT_TRUE(game.routines.printCalls.empty());
        EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock) == 3, row.blocksServe);
        EXPECT_EQ(gpu.StateGetterCalls() > 0, !row.blocksServe);
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), row.textLater ? 1u : 0u);
        ExpectNothingHeldAfterRelease();
        gpu.ClearLog();
    }
}

TEST_F(HudPassStateTest, TheBlocksGoBeforeResetWithTheirTexturesAndOnANewDevice) {
    HudFrame();
    EXPECT_EQ(gpu.LiveStateBlocks(), 3);
    EXPECT_EQ(gpu.BlockingResetObjects(), 3);
    const GpuTexture plate = Hud().plate.Get();
    ReleaseBeforeReset(kDevice);
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    EXPECT_EQ(Hud().plate.Get(), plate);  // the managed textures stay
    EXPECT_EQ(gpu.CallReset(gpu.resetEntry, kDevice, 0), kD3dOk);
    gpu.ClearLog();
    HudFrame();
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 3u);
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);

    // A new scale rebuilds the textures; the blocks that bound the old ones go with them and
    // the new ones bind the new plate and shadow atlas.
    SetViewport(2560, 1440);
    gpu.ClearLog();
    HudFrame();
    EXPECT_GT(gpu.CountOf(GpuOp::CreateTexture), 0u);
    EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), 3u);
    EXPECT_EQ(gpu.Refs(plate), 0);
    const fakes::RecordingGpu::Object* oldPlate = gpu.Find(static_cast<std::uintptr_t>(plate));
    ASSERT_NE(oldPlate, nullptr);
    EXPECT_EQ(oldPlate->internalRefs, 0);
    const auto* ours = gpu.Find(static_cast<std::uintptr_t>(Hud().passState.ours.Get()));
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->values.textures[0], static_cast<std::uintptr_t>(Hud().plate.Get()));
    const auto* text = gpu.Find(static_cast<std::uintptr_t>(Hud().textState.Get()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->values.textures[0], static_cast<std::uintptr_t>(Hud().shadowAtlas.Get()));

    // Another device: the old blocks go before anything is made on it.
    gpu.ClearLog();
    HudFrame(kOtherDevice);
    for (const fakes::GpuCall& call : gpu.CallsOf(GpuOp::BeginStateBlock)) EXPECT_EQ(call.device, kOtherDevice);
    EXPECT_EQ(gpu.LiveStateBlocks(), 3);
    ExpectNothingHeldAfterRelease();
}

// A pure device answers no state getter. With our Reset hook on it the blocks are kept as
// anywhere; without it each hook makes its two blocks and lets them go.
TEST_F(HudPassStateTest, OnAPureDeviceTheHooksDrawWithBlocksMadeForEachPass) {
    gpu.pureDevice = true;
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "Reset hooked" : "no Reset hook");
        SetPassStateResetCovered(covered ? Covered : nullptr);
        HudFrame();
        gpu.ClearLog();
        HudFrame();
        EXPECT_TRUE(game.routines.printCalls.empty());
        EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 8u);
        EXPECT_EQ(gpu.CountOf(GpuOp::CaptureStateBlock), 3u);
        EXPECT_EQ(gpu.CountOf(GpuOp::BeginStateBlock), covered ? 0u : 6u);
        EXPECT_EQ(gpu.LiveStateBlocks(), covered ? 3 : 0);
        EXPECT_EQ(gpu.CountOf(GpuOp::GetCreationParameters), 0u);  // asked once per device
        EXPECT_EQ(gpu.BlockingResetObjects(), covered ? 3 : 0);
        ExpectNothingHeldAfterRelease();
    }
    // Where blocks cannot be made at all the HUD leaves the drawing to the game.
    SetPassStateResetCovered(nullptr);
    gpu.FailEvery(GpuOp::BeginStateBlock);
    game.routines.printCalls.clear();
    gpu.ClearLog();
    HudFrame();
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
    EXPECT_FALSE(game.routines.printCalls.empty());
}

}  // namespace
}  // namespace keldor
