// The background hook at the game's call of its 2D step: the pass runs only while the wheel is
// shown for the player it was opened for, fades with the wheel, and stamps the frame only
// when it drew.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/renderer2d.h"
#include "host/host_addresses.h"
#include "host/settings.h"
#include "tests/presentation/background_fixture.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordingGpu;

constexpr std::uint32_t kFrame = 4321;

// The value placed in the host's frame counter below; the hook copies it into BackgroundFrame only
// when its pass drew.
class BackgroundHookTest : public BackgroundTest {
protected:
    // Sets up a wheel that is shown: the game is ready, its device pointer names the recording
    // device, and the wheel is open for the current player. The renderer has its art ready and a
    // text atlas texture.
    BackgroundHookTest() {
        game.MakeReady();
        game.memory.Put(HostDevicePointer, std::uint32_t(RecordingGpu::kDevice));
        game.memory.Put(HostTimerFrameCounter, kFrame);
        WheelState& wheel = CurrentWheel();
        wheel = WheelState{};
        wheel.isOpen = true;
        wheel.openPlayer = game.routines.player;
        // 500 ms is well past the 135 ms fade-in that the fade test uses, so the pass runs at full
        // opacity.
        wheel.openTime = game.platform.now - 500;  // past the fade-in
        Renderer2D& renderer = WheelRenderer();
        renderer.art.device = RecordingGpu::kDevice;
        renderer.art.artReady = true;
        renderer.text.textAtlas.texture.Reset(gpu.AddTexture(1024, 1024));
    }
    // The wheel, renderer, effect state and stamp are shared state that outlives each test. The
    // capture is released first, then each piece is reset so the next test starts with no stamp
    // (-1).
    ~BackgroundHookTest() override {
        Release(BackgroundEffect().capture);
        BackgroundEffect() = BackgroundEffectState{};
        WheelRenderer() = Renderer2D{};
        CurrentWheel() = WheelState{};
        BackgroundFrame() = -1;
    }

    // The shade's strength this frame: the pass's opacity times BackgroundIntensity.
    float ShadeAlpha() const {
        // Only a draw with exactly one glow's vertex count qualifies, so this finds the shade when
        // it is drawn alone. The centre vertex (ring 0, pair 0) gives the alpha.
        for (const SeenDraw& d : Draws())
            if (d.vertices.size() == std::size_t(kGlowVertexCount)) return AlphaOf(GlowVertex(d, 0, 0)) / 255.0f;
        // No lone shade draw, either because nothing was drawn or because the shade was merged
        // with the police glows.
        return -1.0f;
    }
};

TEST_F(BackgroundHookTest, TheOpenWheelsFrameIsStampedWhenThePassDrew) {
    BackgroundHookStep();
    EXPECT_EQ(BackgroundFrame(), std::int32_t(kFrame));
    // The default player has no wanted level, so no police glows join the shade.
    EXPECT_EQ(Draws().size(), 2u);  // blur and shade, the player is not wanted
    EXPECT_EQ(BackgroundEffect().capture.hookedDevice, RecordingGpu::kDevice);
}

TEST_F(BackgroundHookTest, NoPassAndNoStampWhenTheWheelIsNotShownHere) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each case breaks one condition for the wheel being shown here. Each must leave the stamp at
    // -1.
    const Case cases[] = {
        {"background effect off", [this] { CurrentSettings().BackgroundEffect = false; }},
        {"wheel closed", [this] { CurrentWheel().isOpen = false; }},
        {"game not in front", [this] { game.platform.foregroundProcessId = 77; }},
        {"a block flag", [this] { game.memory.Put(HostBlockFlags[3], std::uint8_t(1)); }},
        {"another player", [this] { game.routines.player = game.NewPlayer(); }},
        {"another area", [this] { game.memory.Put(HostGameCurrArea, std::uint32_t(3)); }},
        {"art not loaded", [this] { WheelRenderer().art.artReady = false; }},
        {"no text atlas", [this] { WheelRenderer().text.textAtlas.texture.Reset(); }},
        {"player dead", [this] { game.memory.Put(game.routines.player + PlayerRecord::health, 0.0f); }},
        {"no pad", [this] { game.routines.pad = 0; }},
        {"close fade over",
         [this] {
             CurrentWheel().isOpen = false;
             CurrentWheel().isClosing = true;
             // The fade-out lasts 105 ms, so at 105 ms its opacity 1 - 105/105 is 0 and the pass
             // does not run.
             CurrentWheel().closeTime = game.platform.now - 105;
         }},
        {"no device", [this] { game.memory.Put(HostDevicePointer, std::uint32_t(0)); }},
        {"device lost", [this] { gpu.cooperativeLevel = kD3dErrDeviceLost; }},
        {"a draw failed", [this] { gpu.FailCall(GpuOp::DrawPrimitiveUP, 2, kErrorFail); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settings settings = CurrentSettings();
        const WheelState wheel = CurrentWheel();
        const HostAddr player = game.routines.player, pad = game.routines.pad;
        c.arrange();
        // Set to the previous frame so the test shows the hook clears a stale stamp even when it
        // skips the pass.
        BackgroundFrame() = std::int32_t(kFrame - 1);  // last frame's stamp goes in any case
        gpu.ClearLog();
        BackgroundHookStep();
        EXPECT_EQ(BackgroundFrame(), -1);
        // The failure hits the second DrawPrimitiveUP, so one draw is still logged; only the stamp
        // is checked here.
        if (std::string(c.what) != "a draw failed") EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
        // Back to a wheel that is shown.
        CurrentSettings() = settings;
        CurrentWheel() = wheel;
        game.routines.player = player;
        game.routines.pad = pad;
        game.platform.foregroundProcessId = game.platform.currentProcessId;
        for (const HostAddr flag : HostBlockFlags) game.memory.Put(flag, std::uint8_t(0));
        game.memory.Put(HostGameCurrArea, std::uint32_t(0));
        game.memory.Put(player + PlayerRecord::health, 100.0f);
        game.memory.Put(HostDevicePointer, std::uint32_t(RecordingGpu::kDevice));
        WheelRenderer().art.artReady = true;
        // A smaller texture is enough; it is replaced only when the case removed the atlas.
        if (!WheelRenderer().text.textAtlas.texture) WheelRenderer().text.textAtlas.texture.Reset(gpu.AddTexture(64, 64));
        gpu.cooperativeLevel = kD3dOk;
        gpu.ClearFailures();
        BackgroundHookStep();
        // Shows the restore brought back every condition. ASSERT stops the loop so a leftover
        // break cannot mask the next case.
        ASSERT_EQ(BackgroundFrame(), std::int32_t(kFrame)) << "the wheel is shown again";
    }
}

TEST_F(BackgroundHookTest, TheBackgroundFadesWithTheWheel) {
    struct Case {
        const char* what;
        bool open;
        std::uint64_t sinceMs;  // since the opening or the close
        float opacity;
    };
    const Case cases[] = {
        {"half the fade-in", true, 67, 1.0f - (1.0f - 67 / 135.0f) * (1.0f - 67 / 135.0f)},
        {"after the fade-in", true, 400, 1.0f},
        {"half the fade-out", false, 52, 1.0f - 52 / 105.0f},
        {"end of the fade-out", false, 104, 1.0f - 104 / 105.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelState& wheel = CurrentWheel();
        wheel.isOpen = c.open;
        wheel.isClosing = !c.open;
        // When closing, the opening is put 1000 ms back so only the close fade applies.
        wheel.openTime = c.open ? game.platform.now - c.sinceMs : game.platform.now - 1000;
        wheel.closeTime = c.open ? 0 : game.platform.now - c.sinceMs;
        gpu.ClearLog();
        BackgroundHookStep();
        EXPECT_EQ(BackgroundFrame(), std::int32_t(kFrame));
        // The expected alpha is the opacity times 0.12, rounded to a byte. At full opacity, 0.12 ×
        // 255 = 30.6 rounds to 31, giving 31/255.
        EXPECT_NEAR(ShadeAlpha(), std::lround(c.opacity * 0.12f * 255.0f) / 255.0f, 1e-6f);
    }
}

TEST_F(BackgroundHookTest, ThePoliceGlowsFollowThePlayersWantedLevel) {
    game.routines.player = game.NewPlayer(3);
    // The new player must also be the wheel's open player, or the pass would be skipped.
    CurrentWheel().openPlayer = game.routines.player;
    BackgroundHookStep();
    // The blur, then the shade and both glows in one draw.
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // The shade and both police glows share one draw of three meshes.
    EXPECT_EQ(draws[1].vertices.size(), std::size_t(3 * kGlowVertexCount));
    EXPECT_EQ(BackgroundEffect().policeLevel, 1.0f);
}

// ReadWantedLevel follows the player to its wanted block and record. Any zero link yields 0, and
// levels above 6 are held at 6.
TEST(WantedLevelTest, ReadThroughThePlayersRecordAndHeldAtSix) {
    fakes::FakeGame game;
    struct Case {
        const char* what;
        std::function<HostAddr()> player;
        std::uint32_t level;
    };
    const Case cases[] = {
        {"no player", [] { return HostAddr(0); }, 0},
        {"level 2", [&] { return game.NewPlayer(2); }, 2},
        {"level 6", [&] { return game.NewPlayer(6); }, 6},
        {"level 9", [&] { return game.NewPlayer(9); }, 6},
        {"no wanted block",
         [&] {
             const HostAddr p = game.NewPlayer(4);
             game.memory.Put(p + PlayerRecord::wantedBlock, std::uint32_t(0));
             return p;
         },
         0},
        {"no wanted record",
         [&] {
             const HostAddr p = game.NewPlayer(4);
             // Zeroes the first word of the block that the player's wantedBlock points to.
             game.memory.Put(ReadHost<std::uint32_t>(game.memory, p + PlayerRecord::wantedBlock), std::uint32_t(0));
             return p;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadWantedLevel(c.player()), c.level);
    }
    // No case, including the zero links, read memory the fake game had not set up.
    EXPECT_EQ(game.memory.StrayAccesses(), 0);
}

}  // namespace
}  // namespace keldor
