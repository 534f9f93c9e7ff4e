// Instruction counts and device calls of the HUD's and the background's frames, for
// scripts/bench.sh --callgrind.
//
//   pass_frames <side> <frames>     side: hud, background
//
// hud: one steady HUD frame of the game's three hooks (clock with its badge, money, six
// stars), as the game calls them. background: one steady background pass at 1920 x 1080
// with the player wanted (blur, shade, both police glows), the capture's targets made and the
// Reset hook in place. Each as in the game with the background's Reset hook on the device.
//
// It prints the draws and gpu-port calls of one steady frame on the recording gpu, then draws
// <frames> more frames inside MeasuredPassFrames on the null gpu, after warm-up frames, so that
// callgrind run with --toggle-collect=MeasuredPassFrames counts the steady state only: what
// remains on a gpu that does nothing is the plug-in's own work beyond the device calls.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/device_resources.h"
#include "graphics/pass_state.h"
#include "host/host_addresses.h"
#include "host/settings.h"
#include "hud/hud_resources.h"
#include "hud/integrated_hud.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"
#include "presentation/background_effect.h"
#include "tests/bench/null_gpu.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor::bench {
namespace {

constexpr HostAddr kD3d9Base = 0x4FE00000;
constexpr HostAddr kResetEntry = kD3d9Base + 0x8040;

// Everything both sides stand on: the fake game, the recording device with d3d9.dll's Reset
// in its method table, and the fake rasteriser and decoder for the HUD's build.
struct PassScene {
    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder com;
    Settings settings;
    HostAddr clockText = 0;
    HostAddr moneyText = 0;
    std::uint32_t frame = 1;
    std::uint64_t openTime = 500'000;

    PassScene() {
        CurrentPorts().gpu = &gpu;
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &com;
        rasteriser.installedFamily = L"Bahnschrift";
        game.memory.Map(kD3d9Base, 0x10000, kPageExecuteRead);
        game.memory.AddModule(L"d3d9.dll", kD3d9Base, L"C:\\Windows\\system32\\");
        game.memory.Put(kResetEntry, kD3d9Base + 0x1230);
        gpu.resetEntry = kResetEntry;
        gpu.SetBackBuffer(1920, 1080);
        gpu.BindGameObjects(true);
        gpu.Reserve(4096, 1 << 20);
        ClearResetHookLink();
        ResetIntegratedHud();
        SetPassStateResetCovered(ResetHookCovers);

        game.memory.Put(HostDevicePointer, static_cast<HostAddr>(fakes::RecordingGpu::kDevice));
        game.memory.Put(HostTextColour, 0xFFE1E1E1u);
        IntegratedHud& hud = Hud();
        hud.clockTransitionMs = 140;
        hud.blinkPatchCount = 2;
        hud.wantedBlinkCycleMs = 800;
        hud.textSupportOpacity = 0.28f;
        game.routines.player = game.NewPlayer(6);
        clockText = game.Allocate(8);
        game.memory.Poke(clockText, {'2', '1', ':', '4', '7', 0});
        moneyText = game.Allocate(16);
        game.memory.Poke(moneyText, {'$', '0', '0', '0', '1', '2', '3', '4', '5', 0});
        const HostAddr star = game.Allocate(4);
        game.memory.Poke(star, {']', 0});
        game.routines.starRow = [star] {
            for (std::uint32_t i = 0; i < 6; ++i) StarCaptureHook(1850.0f, 130.0f, star, i);
        };
        game.routines.findPlayerCalls.reserve(1 << 16);
        game.routines.rowYCalls.reserve(1 << 16);
        // The background's Reset hook on the device, as the wheel's graphics loading makes it.
        PrepareBackgroundCapture(fakes::RecordingGpu::kDevice);
    }
    ~PassScene() {
        CurrentPorts().gpu = &gpu;
        ResetIntegratedHud();
        UnhookBackgroundCapture();
        ReleaseAllDeviceResources();
        ClearResetHookLink();
        SetPassStateResetCovered(nullptr);
        CurrentPorts().gpu = nullptr;
        CurrentPorts().glyphs = nullptr;
        CurrentPorts().images = nullptr;
    }

    bool HudFrame() {
        game.platform.now += 16;
        game.memory.Put(HostTimerFrameCounter, ++frame);
        ClockHook(1800.0f, 40.0f, clockText);
        MoneyHook(1860.0f, 90.0f, moneyText);
        WantedStarsHook();
        if (game.routines.findPlayerCalls.size() > 60000) {
            game.routines.findPlayerCalls.clear();
            game.routines.rowYCalls.clear();
        }
        // The game prints for itself only where the HUD could not draw.
        const bool drawn = game.routines.printCalls.empty();
        game.routines.printCalls.clear();
        return drawn;
    }

    bool BackgroundFrame() {
        game.platform.now += 16;
        return RenderBackgroundEffect(BackgroundEffect(), fakes::RecordingGpu::kDevice, settings,
                                      game.platform.now, openTime, 3, 1.0f);
    }
};

enum class Side { Hud, Background };

bool OneFrame(Side side, PassScene& scene) {
    return side == Side::Hud ? scene.HudFrame() : scene.BackgroundFrame();
}

}  // namespace

// The counted region: callgrind's --toggle-collect names this function.
[[gnu::noinline]] int MeasuredPassFrames(Side side, PassScene& scene, int frames) {
    int drawn = 0;
    for (int i = 0; i < frames; ++i) drawn += OneFrame(side, scene) ? 1 : 0;
    return drawn;
}

}  // namespace keldor::bench

int main(int argc, char** argv) {
    using namespace keldor;
    using namespace keldor::bench;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s hud|background <frames>\n", argv[0]);
        return 2;
    }
    Side side;
    if (std::strcmp(argv[1], "hud") == 0) side = Side::Hud;
    else if (std::strcmp(argv[1], "background") == 0) side = Side::Background;
    else return 2;
    const int frames = std::atoi(argv[2]);

    PassScene scene;
    // The first frames build the HUD's textures and record any state blocks: not counted.
    for (int i = 0; i < 2; ++i) OneFrame(side, scene);
    scene.gpu.ClearLog();
    fakes::AllocationCounter counter;
    const bool ok = OneFrame(side, scene);
    const long allocations = counter.Stop();
    const std::size_t draws = scene.gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP);
    const std::size_t ports = scene.gpu.Calls().size();
    if (!ok) {
        std::fprintf(stderr, "the frame was not drawn\n");
        return 1;
    }
    std::printf("draws %zu ports %zu allocations %ld frames %d\n", draws, ports, allocations,
                frames);

    static NullGpu nullGpu;
    CurrentPorts().gpu = &nullGpu;
    for (int i = 0; i < 3; ++i) OneFrame(side, scene);  // warm-up, not counted
    const int drawn = MeasuredPassFrames(side, scene, frames);
    CurrentPorts().gpu = &scene.gpu;
    return drawn == frames ? 0 : 1;
}
