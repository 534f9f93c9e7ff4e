// The wheel's text atlas build (rasterise 4 x 95 glyphs, pack, upload 1024 x 1024) at the
// base scales of a 1080p and a 4K viewport, with the synthetic rasteriser and the recording
// device; and one label drawn from a ready atlas, the per-frame cost of text.

#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/renderer2d.h"
#include "graphics/wheel_text.h"
#include "host/ports.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

struct TextBench {
    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    std::unique_ptr<Renderer2D> renderer = std::make_unique<Renderer2D>();
    GlyphRasteriser* previousGlyphs = CurrentPorts().glyphs;
    fakes::ScopedGpuPort port{gpu};

    TextBench() {
        CurrentPorts().glyphs = &rasteriser;
        renderer->context.device = fakes::RecordingGpu::kDevice;
    }
    ~TextBench() {
        renderer.reset();
        CurrentPorts().glyphs = previousGlyphs;
    }
};

void AtlasBuild(benchmark::State& state, float scale) {
    TextBench bench;
    for (auto _ : state) {
        bench.renderer->text.textAtlas.texture.Reset();  // forces a rebuild
        const bool built = PrepareText(bench.renderer->text, fakes::RecordingGpu::kDevice, scale);
        benchmark::DoNotOptimize(built);
        if (!built) state.SkipWithError("atlas build failed");
        bench.gpu.ClearLog();
    }
}

// 1920 x 1080: base scale min(1.34, 1.0) = 1. 3840 x 2160: base scale 2.
void BM_WheelAtlasBuild1080p(benchmark::State& state) { AtlasBuild(state, 1.0f); }
void BM_WheelAtlasBuild4K(benchmark::State& state) { AtlasBuild(state, 2.0f); }

void BM_DrawTextLabel(benchmark::State& state) {
    TextBench bench;
    if (!PrepareText(bench.renderer->text, fakes::RecordingGpu::kDevice, 1.0f)) {
        state.SkipWithError("atlas build failed");
    }
    bench.renderer->context.scale = 1.0f;
    bench.renderer->context.originX = 960.0f;
    bench.renderer->context.originY = 540.0f;
    bench.renderer->context.opacity = 1.0f;
    bench.gpu.Reserve(64, 1 << 16);
    for (auto _ : state) {
        DrawText(bench.renderer->context, bench.renderer->text, "Heat-Seeking Launcher", 0.0f,
                 -11.0f, WheelFont::Name, 0xFFF5FAF7u, 0.0f);
        bench.gpu.ClearLog();
    }
}

BENCHMARK(BM_WheelAtlasBuild1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WheelAtlasBuild4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTextLabel);

}  // namespace
}  // namespace keldor
