// The 2D drawing layer: a representative wheel-style pass, its shapes one by one, and the
// texture upload of a weapon picture. Each runs on the recording gpu (the cost of the layer
// plus the fake's bookkeeping) and, for the pass, on a gpu that does nothing (the layer's
// own cost).

#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/renderer2d.h"
#include "tests/fakes/recording_gpu.h"
#include "tests/graphics/draw2d_pass.h"

namespace keldor {
namespace {

// Answers every call with success and touches nothing: what remains is the layer's own work.
class SilentGpu final : public Gpu {
public:
    HResult TestCooperativeLevel(GpuDevice) override { return kD3dOk; }
    HResult GetViewport(GpuDevice, Viewport* v) override {
        *v = {0, 0, 1920, 1080, 0.0f, 1.0f};
        return kD3dOk;
    }
    HResult GetRenderState(GpuDevice, RenderState, std::uint32_t* v) override { *v = 0; return kD3dOk; }
    HResult SetRenderState(GpuDevice, RenderState, std::uint32_t) override { return kD3dOk; }
    HResult GetTextureStageState(GpuDevice, std::uint32_t, StageState, std::uint32_t* v) override {
        *v = 0;
        return kD3dOk;
    }
    HResult SetTextureStageState(GpuDevice, std::uint32_t, StageState, std::uint32_t) override { return kD3dOk; }
    HResult GetSamplerState(GpuDevice, std::uint32_t, SamplerState, std::uint32_t* v) override {
        *v = 0;
        return kD3dOk;
    }
    HResult SetSamplerState(GpuDevice, std::uint32_t, SamplerState, std::uint32_t) override { return kD3dOk; }
    HResult GetTexture(GpuDevice, std::uint32_t, GpuTexture* t) override { *t = GpuTexture::None; return kD3dOk; }
    HResult SetTexture(GpuDevice, std::uint32_t, GpuTexture) override { return kD3dOk; }
    HResult GetVertexShader(GpuDevice, GpuVertexShader* s) override { *s = GpuVertexShader::None; return kD3dOk; }
    HResult SetVertexShader(GpuDevice, GpuVertexShader) override { return kD3dOk; }
    HResult GetPixelShader(GpuDevice, GpuPixelShader* s) override { *s = GpuPixelShader::None; return kD3dOk; }
    HResult SetPixelShader(GpuDevice, GpuPixelShader) override { return kD3dOk; }
    HResult GetVertexDeclaration(GpuDevice, GpuVertexDeclaration* d) override {
        *d = GpuVertexDeclaration::None;
        return kD3dOk;
    }
    HResult SetVertexDeclaration(GpuDevice, GpuVertexDeclaration) override { return kD3dOk; }
    HResult GetFVF(GpuDevice, std::uint32_t* f) override { *f = 0x152; return kD3dOk; }
    HResult SetFVF(GpuDevice, std::uint32_t) override { return kD3dOk; }
    HResult GetStreamSource(GpuDevice, std::uint32_t, GpuVertexBuffer* b, std::uint32_t* o,
                            std::uint32_t* s) override {
        *b = GpuVertexBuffer::None;
        *o = *s = 0;
        return kD3dOk;
    }
    HResult SetStreamSource(GpuDevice, std::uint32_t, GpuVertexBuffer, std::uint32_t, std::uint32_t) override {
        return kD3dOk;
    }
    HResult DrawPrimitiveUP(GpuDevice, PrimitiveType, std::uint32_t, const void* vertices,
                            std::uint32_t) override {
        benchmark::DoNotOptimize(vertices);
        return kD3dOk;
    }
    HResult CreateTexture(GpuDevice, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          GpuFormat, GpuPool, GpuTexture* t) override {
        *t = GpuTexture::None;
        return kD3dErrInvalidCall;
    }
    HResult CreateRenderTarget(GpuDevice, std::uint32_t, std::uint32_t, GpuFormat, std::uint32_t,
                               std::uint32_t, bool, GpuSurface* s) override {
        *s = GpuSurface::None;
        return kD3dErrInvalidCall;
    }
    HResult GetRenderTarget(GpuDevice, std::uint32_t, GpuSurface* s) override {
        *s = GpuSurface::None;
        return kD3dErrInvalidCall;
    }
    HResult StretchRect(GpuDevice, GpuSurface, const GpuRect*, GpuSurface, const GpuRect*,
                        TextureFilter) override {
        return kD3dOk;
    }
    HostAddr ResetEntryAddress(GpuDevice) override { return 0; }
    HResult CallReset(HostAddr, GpuDevice, std::uintptr_t) override { return kD3dOk; }
    HResult LockRect(GpuTexture, std::uint32_t, LockedRect*, const GpuRect*, std::uint32_t) override {
        return kD3dErrInvalidCall;
    }
    HResult UnlockRect(GpuTexture, std::uint32_t) override { return kD3dOk; }
    HResult GetSurfaceLevel(GpuTexture, std::uint32_t, GpuSurface* s) override {
        *s = GpuSurface::None;
        return kD3dErrInvalidCall;
    }
    HResult GetDesc(GpuSurface, SurfaceDesc*) override { return kD3dErrInvalidCall; }
    std::uint32_t AddRef(std::uintptr_t) override { return 1; }
    std::uint32_t Release(std::uintptr_t) override { return 0; }
};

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

void BM_Draw2DPass_SilentGpu(benchmark::State& state) {
    static SilentGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    DrawContext renderer;
    renderer.device = kDevice;
    Picture picture;  // a stand-in texture handle the silent gpu never dereferences
    picture.texture = GpuRef<GpuTexture>(static_cast<GpuTexture>(0x1000));
    picture.width = 128;
    picture.height = 64;
    for (auto _ : state) benchmark::DoNotOptimize(RunRepresentativePass(renderer, picture));
}
BENCHMARK(BM_Draw2DPass_SilentGpu);

void BM_FillEllipse(benchmark::State& state) {
    static SilentGpu gpu;
    fakes::ScopedGpuPort port(gpu);
    DrawContext renderer;
    renderer.device = kDevice;
    renderer.scale = 1.3f;
    renderer.opacity = 0.9f;
    for (auto _ : state) FillEllipse(renderer, 0, 0, 140, 140, 0xE0101418u, 0xF0181C22u);
}
BENCHMARK(BM_FillEllipse);

void BM_FillRoundedRect(benchmark::State& state) {
    static SilentGpu gpu;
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
