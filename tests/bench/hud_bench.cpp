// The Integrated HUD: its resource build (three pictures, two glyph atlases of 26 glyphs
// with their outline, five uploads) at 1080p and 4K with the synthetic rasteriser and the
// recording device; and one steady HUD frame (clock with badge, money, six stars) through
// the hooks, in the fake game.

#include <benchmark/benchmark.h>

#include "graphics/device_resources.h"
#include "host/host_addresses.h"
#include "hud/hud_resources.h"
#include "hud/integrated_hud.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

// Owns the fakes the HUD reaches through the global ports; the constructor points the ports at
// them and resets the HUD, so each benchmark starts from an unbuilt HUD.
struct HudBench {
    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder com;

    HudBench() {
        rasteriser.installedFamily = L"Bahnschrift";
        CurrentPorts().gpu = &gpu;
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &com;
        ResetIntegratedHud();
        // Game memory holds the recording gpu's device at the device pointer, the same device
        // PrepareHud is given.
        game.memory.Put(HostDevicePointer, static_cast<HostAddr>(fakes::RecordingGpu::kDevice));
        game.memory.Put(HostTextColour, 0xFFE1E1E1u);
    }
    ~HudBench() {
        // The HUD is reset while the ports still point at the fakes; only then are the ports
        // cleared.
        ResetIntegratedHud();
        CurrentPorts().gpu = nullptr;
        CurrentPorts().glyphs = nullptr;
        CurrentPorts().images = nullptr;
    }
};

void ResourceBuild(benchmark::State& state, std::uint32_t width, std::uint32_t height) {
    HudBench bench;
    // The recording gpu answers with this viewport, the only thing that differs between the 1080p
    // and 4K builds.
    bench.gpu.viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
    for (auto _ : state) {
        Hud().device = GpuDevice::None;  // forces a rebuild
        const bool ready = PrepareHud(Hud(), fakes::RecordingGpu::kDevice);
        benchmark::DoNotOptimize(ready);
        if (!ready) state.SkipWithError("HUD build failed");
        // Clearing the log on each pass keeps the recording gpu's call log from growing across
        // iterations.
        bench.gpu.ClearLog();
    }
}

void BM_HudResourceBuild1080p(benchmark::State& state) { ResourceBuild(state, 1920, 1080); }
void BM_HudResourceBuild4K(benchmark::State& state) { ResourceBuild(state, 3840, 2160); }

// One frame of the three hooks; kept out of line so that callgrind can count it alone
// (--toggle-collect='*HudFrameOnce*').
[[gnu::noinline]] void HudFrameOnce(fakes::FakeGame& game, std::uint32_t frame, HostAddr clock,
                                    HostAddr money) {
    // Each frame moves the fake clock on 16 ms and stores the new frame number before the hooks
    // run.
    game.platform.now += 16;
    game.memory.Put(HostTimerFrameCounter, frame);
    ClockHook(1800.0f, 40.0f, clock);
    MoneyHook(1860.0f, 90.0f, money);
    WantedStarsHook();
}

void BM_HudFrame(benchmark::State& state) {
    HudBench bench;
    IntegratedHud& hud = Hud();
    hud.clockTransitionMs = 140;
    hud.blinkPatchCount = 2;
    hud.wantedBlinkCycleMs = 800;
    hud.textSupportOpacity = 0.28f;
    // The player is made with 6, matching the six star captures of the star row below.
    bench.game.routines.player = bench.game.NewPlayer(6);
    const HostAddr clock = bench.game.Allocate(8);
    // The hooks receive only addresses, so the clock, money and star strings are written as
    // zero-terminated bytes into the fake game's memory.
    bench.game.memory.Poke(clock, {'2', '1', ':', '4', '7', 0});
    const HostAddr money = bench.game.Allocate(16);
    bench.game.memory.Poke(money, {'$', '0', '0', '0', '1', '2', '3', '4', '5', 0});
    const HostAddr star = bench.game.Allocate(4);
    bench.game.memory.Poke(star, {']', 0});
    // Each run of the game's star row calls the capture hook six times at one position, with
    // indices 0 to 5.
    bench.game.routines.starRow = [star] {
        for (std::uint32_t i = 0; i < 6; ++i) StarCaptureHook(1850.0f, 130.0f, star, i);
    };
    // The call log and the call records get their room before timing starts, so the timed frames
    // reuse it.
    bench.gpu.Reserve(4096, 1 << 20);
    bench.game.routines.findPlayerCalls.reserve(1 << 16);
    bench.game.routines.rowYCalls.reserve(1 << 16);
    std::uint32_t frame = 1;
    if (!PrepareHud(hud, fakes::RecordingGpu::kDevice)) state.SkipWithError("HUD build failed");
    for (auto _ : state) {
        HudFrameOnce(bench.game, ++frame, clock, money);
        bench.gpu.ClearLog();
        // Records are cleared once they pass 60000, below the 65536 reserved, so the vectors do
        // not grow while one frame adds fewer than 5536 calls.
        if (bench.game.routines.findPlayerCalls.size() > 60000) {
            bench.game.routines.findPlayerCalls.clear();
            bench.game.routines.rowYCalls.clear();
        }
    }
    // Any recorded call to the game's print routine fails the benchmark instead of reporting its
    // time.
    if (!bench.game.routines.printCalls.empty()) state.SkipWithError("the game printed");
}

BENCHMARK(BM_HudResourceBuild1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HudResourceBuild4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HudFrame);

}  // namespace
}  // namespace keldor
