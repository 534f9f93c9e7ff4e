// The wheel on screen: one open-wheel frame, one frame of the close fade, and what the
// wheel's graphics cost the draw hook on a frame while the wheel is closed. All on the
// recording gpu (the drawing plus the fake's bookkeeping), with the text atlas built from
// synthetic glyphs and two weapon pictures loaded, as in the game after the first preload.

#include <benchmark/benchmark.h>

#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "tests/bench/wheel_scene.h"
#include "wheel/wheel_animation.h"

namespace keldor {
namespace {

// The well-stocked player of the wheel benchmarks, the pistol chosen, backdrop and hint on.
using bench::WheelScene;

// One frame with the recording gpu's log emptied first.
bool LoggedFrame(WheelScene& scene, float opacity, float scaleFactor, std::uint32_t dimPercent) {
    scene.gpu.ClearLog();
    return scene.Frame(opacity, scaleFactor, dimPercent);
}

void BM_OpenWheelFrame(benchmark::State& state) {
    WheelScene bench;
    bench.Frame(1.0f, 1.0f, 25);  // records the pass's state blocks, once per device
    for (auto _ : state) benchmark::DoNotOptimize(LoggedFrame(bench, 1.0f, 1.0f, 25));
    state.counters["draws"] = static_cast<double>(bench.gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP));
    state.counters["ports"] = static_cast<double>(bench.gpu.Calls().size());
}
BENCHMARK(BM_OpenWheelFrame);

void BM_ClosingWheelFrame(benchmark::State& state) {
    WheelScene bench;
    WheelFade fade;
    ClosingFade(1'000'050, 1'000'000, fade);
    bench.Frame(fade.opacity, fade.scaleFactor, 25);  // records the pass's state blocks
    for (auto _ : state) benchmark::DoNotOptimize(LoggedFrame(bench, fade.opacity, fade.scaleFactor, 25));
}
BENCHMARK(BM_ClosingWheelFrame);

// A closed wheel draws nothing: per frame the draw hook only asks whether the graphics are
// ready for the device (and the art loading returns at once when they are).
void BM_ClosedWheelFrame(benchmark::State& state) {
    WheelScene bench;
    for (auto _ : state) {
        EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, bench::kSceneModuleDir);
        benchmark::DoNotOptimize(WheelGraphicsReady(WheelRenderer(), fakes::RecordingGpu::kDevice));
    }
}
BENCHMARK(BM_ClosedWheelFrame);

}  // namespace
}  // namespace keldor
