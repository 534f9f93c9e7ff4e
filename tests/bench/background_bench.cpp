// The background behind the open wheel: one whole pass at 1920 x 1080 with the player wanted
// (the blur's three copies and its quad, the shade and both police glows), the capture
// alone, and one glow. On the recording gpu, with the capture's targets already made and the
// Reset hook in place, as on every frame after the first. The allocations counter must stay 0.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/settings.h"
#include "presentation/background_effect.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

constexpr HostAddr kD3d9Base = 0x4FE00000;
constexpr HostAddr kResetEntry = kD3d9Base + 0x8040;

class BackgroundBench {
public:
    explicit BackgroundBench(std::uint32_t width, std::uint32_t height) {
        saved_ = CurrentPorts().gpu;
        CurrentPorts().gpu = &gpu;
        game.memory.Map(kD3d9Base, 0x10000, kPageExecuteRead);
        game.memory.AddModule(L"d3d9.dll", kD3d9Base, L"C:\\Windows\\system32\\");
        game.memory.Put(kResetEntry, kD3d9Base + 0x1230);
        gpu.resetEntry = kResetEntry;
        gpu.viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
        gpu.SetBackBuffer(width, height);
        gpu.BindGameObjects(true);
        gpu.Reserve(4096, 1 << 20);
        ClearResetHookLink();
        Frame();  // the targets are made and Reset hooked once
    }
    ~BackgroundBench() {
        Unhook(state.capture);
        ClearResetHookLink();
        CurrentPorts().gpu = saved_;
    }

    bool Frame() {
        gpu.ClearLog();
        now += 16;
        return RenderBackgroundEffect(state, fakes::RecordingGpu::kDevice, settings, now, 500'000,
                                      3, 1.0f);
    }

    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    BackgroundEffectState state;
    Settings settings;
    std::uint64_t now = 500'000;

private:
    Gpu* saved_ = nullptr;
};

void BM_BackgroundPass(benchmark::State& state, std::uint32_t width, std::uint32_t height) {
    BackgroundBench bench(width, height);
    long allocations = 0;
    for (auto _ : state) {
        fakes::AllocationCounter counter;
        benchmark::DoNotOptimize(bench.Frame());
        allocations += counter.Stop();
    }
    state.counters["draws"] = static_cast<double>(bench.state.drawCount);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["memoryBytes"] = static_cast<double>(bench.state.capture.memoryBytes);
    if (allocations != 0) state.SkipWithError("the pass allocated");
}
BENCHMARK_CAPTURE(BM_BackgroundPass, 1080p, 1920, 1080);
BENCHMARK_CAPTURE(BM_BackgroundPass, 4K, 3840, 2160);

// Per frame the capture only checks the hook and the back buffer, then copies three times.
void BM_SoftFocusCapture(benchmark::State& state) {
    BackgroundBench bench(1920, 1080);
    for (auto _ : state) {
        bench.gpu.ClearLog();
        benchmark::DoNotOptimize(CaptureSoftFocus(bench.state.capture, fakes::RecordingGpu::kDevice));
    }
}
BENCHMARK(BM_SoftFocusCapture);

void BM_RadialGlow(benchmark::State& state) {
    BackgroundBench bench(1920, 1080);
    for (auto _ : state) {
        bench.gpu.ClearLog();
        benchmark::DoNotOptimize(FillRadialGlow(bench.state, fakes::RecordingGpu::kDevice, -96.0f,
                                                518.4f, 864.0f, 918.0f, kPoliceRedRgb, 0.6f));
    }
}
BENCHMARK(BM_RadialGlow);

}  // namespace
}  // namespace keldor
