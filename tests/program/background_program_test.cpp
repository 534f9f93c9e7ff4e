// The background effect in the wired program: the wheel's graphics preloading prepares the
// capture and hooks Reset, the game's Reset then finds nothing of ours in the default pool,
// a new device moves everything, and unload takes the capture and the hook out before the
// background site.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/device_resources.h"
#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/settings.h"
#include "presentation/background_effect.h"
#include "program/program.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/graphics/capture_fixture.h"
#include "wheel/frame_hooks.h"
#include "wheel/wheel_links.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordingGpu;

constexpr HostAddr kDevice = HostAddr(RecordingGpu::kDevice);

class BackgroundProgramTest : public CaptureTest {
protected:
    BackgroundProgramTest() {
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        WheelRenderer() = Renderer2D{};
        BackgroundEffect() = BackgroundEffectState{};
        WireProgram();
        links = ProgramWheelLinks();
    }
    ~BackgroundProgramTest() override {
        BackgroundEffect() = BackgroundEffectState{};
        WheelRenderer() = Renderer2D{};
        CurrentFeatures() = ProgramFeatures{};
        CurrentWheelLinks() = InertWheelLinks();
        BackgroundFrame() = -1;
    }
    SoftFocusCapture& Capture() { return BackgroundEffect().capture; }
    int Objects() const { return gpu.BlockingResetObjects(); }

    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    WheelLinks links;
};

TEST_F(BackgroundProgramTest, PreloadingTheWheelPreparesTheCaptureAndHooksReset) {
    links.preloadWheelGraphics(kDevice);
    EXPECT_TRUE(links.graphicsReady(kDevice));
    EXPECT_TRUE(Capture().hookActive);
    EXPECT_EQ(ResetEntry(), OurReset());
    EXPECT_EQ(Capture().memoryBytes, 2'721'600u);
    EXPECT_EQ(Capture().creationCount, 1u);
}

TEST_F(BackgroundProgramTest, WithoutSoftFocusOrTheEffectNothingIsPrepared) {
    for (const bool softFocusOff : {true, false}) {
        SCOPED_TRACE(softFocusOff ? "WorldSoftFocus=0" : "BackgroundEffect=0");
        WheelRenderer() = Renderer2D{};
        CurrentSettings() = Settings{};
        (softFocusOff ? CurrentSettings().WorldSoftFocus : CurrentSettings().BackgroundEffect) = false;
        links.preloadWheelGraphics(kDevice);
        EXPECT_TRUE(links.graphicsReady(kDevice));
        EXPECT_FALSE(Capture().hookActive);
        EXPECT_EQ(ResetEntry(), kOwnReset);
    }
}

TEST_F(BackgroundProgramTest, TheGamesResetFindsNothingOfOursInTheDefaultPool) {
    links.preloadWheelGraphics(kDevice);
    ASSERT_GT(gpu.BlockingResetObjects(), 0);
    gpu.ClearLog();
    EXPECT_EQ(ResetHook(RecordingGpu::kDevice, kPresentParameters), kD3dOk);
    const std::vector<GpuCall> resets = gpu.CallsOf(GpuOp::CallReset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].count, 0u);
    // The wheel's managed textures survive a Reset.
    EXPECT_TRUE(links.graphicsReady(kDevice));
    EXPECT_TRUE(WheelRenderer().text.textAtlas.texture);
}

TEST_F(BackgroundProgramTest, ANewDevicePointerReloadsTheWheelAndMovesTheHook) {
    links.preloadWheelGraphics(kDevice);
    const std::uintptr_t atlas = std::uintptr_t(WheelRenderer().text.textAtlas.texture.Get());
    EXPECT_FALSE(links.graphicsReady(HostAddr(kSecondDevice)));  // tells the owners
    EXPECT_EQ(gpu.Refs(atlas), 0);
    EXPECT_FALSE(Capture().eighthTexture);
    links.preloadWheelGraphics(HostAddr(kSecondDevice));
    EXPECT_TRUE(links.graphicsReady(HostAddr(kSecondDevice)));
    EXPECT_EQ(Capture().hookedDevice, kSecondDevice);
    EXPECT_EQ(Capture().previousReset, kOwnReset);
    EXPECT_EQ(ResetEntry(), OurReset());
}

TEST_F(BackgroundProgramTest, TheDrawHookSeesTheFrameOfThePass) {
    BackgroundFrame() = 812;
    EXPECT_EQ(links.backgroundFrame(), 812);
    BackgroundFrame() = -1;
    EXPECT_EQ(links.backgroundFrame(), -1);
}

TEST_F(BackgroundProgramTest, UnloadTakesTheCaptureAndResetOutBeforeTheBackgroundSite) {
    RunFirstFrameSteps();
    ASSERT_EQ(game.CalleeAt(SiteBackground), OurRoutines().backgroundHook);
    links.preloadWheelGraphics(kDevice);
    ASSERT_EQ(ResetEntry(), OurReset());
    const std::size_t before = game.memory.ProtectCalls().size();
    Shutdown();
    EXPECT_EQ(ResetEntry(), kOwnReset);
    EXPECT_EQ(game.CalleeAt(SiteBackground), HostRender2dStuff);
    EXPECT_EQ(ResetHookOwner(), nullptr);
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    EXPECT_EQ(gpu.referencesHandedOut, gpu.referencesReleased);
    // The order of the writes: the Reset entry first, then the site.
    std::vector<HostAddr> written;
    const auto& protects = game.memory.ProtectCalls();
    for (std::size_t i = before; i < protects.size(); ++i)
        if (protects[i].protection == kPageExecuteReadWrite) written.push_back(protects[i].address);
    const auto reset = std::find(written.begin(), written.end(), kResetEntry);
    const auto site = std::find(written.begin(), written.end(), SiteBackground);
    ASSERT_NE(reset, written.end());
    ASSERT_NE(site, written.end());
    EXPECT_LT(reset, site);
}

// The module on top still calls our routine: the library stays mapped and the call goes on
// to the device's own Reset, releasing nothing (everything is released already).
TEST_F(BackgroundProgramTest, UnloadLeavesAResetEntryAnotherModuleTookOver) {
    links.preloadWheelGraphics(kDevice);
    SetResetEntry(kWindowedReset);
    Shutdown();
    EXPECT_EQ(ResetEntry(), kWindowedReset);
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    EXPECT_EQ(game.platform.pinnedModules.size(), 1u);
    gpu.ClearLog();
    EXPECT_EQ(ResetHook(RecordingGpu::kDevice, kPresentParameters), kD3dOk);
    ASSERT_EQ(gpu.CallsOf(GpuOp::CallReset).size(), 1u);
    EXPECT_EQ(gpu.CallsOf(GpuOp::CallReset)[0].value, kOwnReset);
    EXPECT_EQ(gpu.CountOf(GpuOp::Release), 0u);
}

// Everything Direct3D 9 wants gone before Reset (the capture's targets, the wheel's state
// blocks) is kept past a frame only while the device's Reset entry holds our routine. A
// module that replaces it without chaining while the wheel is closed: the next draw hook
// gives it all back, and the game's Reset through that module succeeds.
TEST_F(BackgroundProgramTest, AResetReplacedWhileTheWheelIsClosedFindsNothingOfOursAlive) {
    WriteHost(game.memory, HostDevicePointer, kDevice);
    links.preloadWheelGraphics(kDevice);
    {
        PassState pass;
        ASSERT_TRUE(SavePassState(pass, WheelPassState(), RecordingGpu::kDevice,
                                  WriteWheelPassState));
    }
    ASSERT_EQ(gpu.LiveStateBlocks(), 2);
    ASSERT_TRUE(Capture().eighthTexture);
    const int held = Objects();

    // While the entry is ours the frame keeps them.
    DrawStep();
    EXPECT_EQ(Objects(), held);
    EXPECT_EQ(gpu.LiveStateBlocks(), 2);

    SetResetEntry(kOverlayReset);
    DrawStep();
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_FALSE(Capture().eighthTexture);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    EXPECT_EQ(gpu.CallReset(kOverlayReset, RecordingGpu::kDevice, kPresentParameters), kD3dOk);
    // Nothing is made again on the uncovered device.
    DrawStep();
    links.preloadWheelGraphics(kDevice);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    SetResetEntry(kOwnReset);
}

}  // namespace
}  // namespace keldor
