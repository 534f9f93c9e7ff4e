// The 2D drawing layer: a representative wheel-style pass, its shapes one by one, and the
// texture upload of a weapon picture. Each runs on the recording gpu (the cost of the layer
// plus the fake's bookkeeping) and, for the pass, on a gpu that does nothing (the layer's
// own cost).

#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/draw_context.h"
#include "graphics/shapes.h"
#include "graphics/texture_upload.h"
#include "tests/bench/null_gpu.h"
#include "tests/fakes/recording_gpu.h"
#include "tests/graphics/draw2d_pass.h"

namespace keldor {
namespace {

using bench::NullGpu;

constexpr GpuDevice kDevice = fakes::RecordingGpu::kDevice;

void BM_Draw2DPass_RecordingGpu(benchmark::State& state) {
    fakes::RecordingGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    gpu.BindGameObjects(false);
    DrawContext renderer;
    renderer.device = kDevice;
    Picture picture;
    CreateTextureFromPixels(renderer.device, picture, 128, 64,
                            std::make_unique<std::uint32_t[]>(128 * 64), 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(RunRepresentativePass(renderer, picture));
        gpu.ClearLog();
    }
}
BENCHMARK(BM_Draw2DPass_RecordingGpu);

void BM_Draw2DPass_NullGpu(benchmark::State& state) {
    static NullGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    DrawContext renderer;
    renderer.device = kDevice;
    Picture picture;  // a stand-in texture handle the silent gpu never dereferences
    picture.texture = GpuRef<GpuTexture>(static_cast<GpuTexture>(0x1000));
    picture.width = 128;
    picture.height = 64;
    for (auto _ : state) benchmark::DoNotOptimize(RunRepresentativePass(renderer, picture));
}
BENCHMARK(BM_Draw2DPass_NullGpu);

void BM_FillEllipse(benchmark::State& state) {
    static NullGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    DrawContext renderer;
    renderer.device = kDevice;
    renderer.scale = 1.3f;
    renderer.opacity = 0.9f;
    for (auto _ : state) FillEllipse(renderer, 0, 0, 140, 140, 0xE0101418u, 0xF0181C22u);
}
BENCHMARK(BM_FillEllipse);

void BM_FillRoundedRect(benchmark::State& state) {
    static NullGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    DrawContext renderer;
    renderer.device = kDevice;
    renderer.scale = 1.3f;
    renderer.opacity = 0.9f;
    for (auto _ : state) FillRoundedRect(renderer, 0, 0, 200, 110, 16, 0xD0202830u);
}
BENCHMARK(BM_FillRoundedRect);

// A 1024 x 1024 weapon picture with four levels (the largest the art loader accepts).
void BM_CreateTextureFromPixels_1024(benchmark::State& state) {
    fakes::RecordingGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    DrawContext renderer;
    renderer.device = kDevice;
    for (auto _ : state) {
        state.PauseTiming();
        auto pixels = std::make_unique<std::uint32_t[]>(1024 * 1024);
        for (std::uint32_t i = 0; i < 1024 * 1024; ++i) pixels[i] = i * 2654435761u;
        Picture picture;
        gpu.ClearLog();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            CreateTextureFromPixels(renderer.device, picture, 1024, 1024, std::move(pixels), 4));
    }
}
BENCHMARK(BM_CreateTextureFromPixels_1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keldor
