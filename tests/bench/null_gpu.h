#pragma once
// A gpu port that answers every call with success and touches nothing: what remains of a
// frame's cost on it is the drawing layer's own work. Shared by the benchmarks.

#include <benchmark/benchmark.h>

#include "graphics/gpu.h"

namespace keldor::bench {

// Answers every call with success and touches nothing: what remains is the layer's own work.
class NullGpu final : public Gpu {
public:
    HResult TestCooperativeLevel(GpuDevice) override { return kD3dOk; }
    HResult GetViewport(GpuDevice, Viewport* v) override {
        *v = {0, 0, 1920, 1080, 0.0f, 1.0f};
        return kD3dOk;
    }
    HResult GetCreationParameters(GpuDevice, DeviceCreation* p) override {
        *p = DeviceCreation{};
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
    // A 1920 x 1080 back buffer, so that the background's capture finds its targets made.
    HResult GetRenderTarget(GpuDevice, std::uint32_t, GpuSurface* s) override {
        *s = static_cast<GpuSurface>(0x5C);
        return kD3dOk;
    }
    HResult StretchRect(GpuDevice, GpuSurface, const GpuRect*, GpuSurface, const GpuRect*,
                        TextureFilter) override {
        return kD3dOk;
    }
    // A state block is a handle that does nothing, so the passes take their state-block path.
    HResult BeginStateBlock(GpuDevice) override { return kD3dOk; }
    HResult EndStateBlock(GpuDevice, GpuStateBlock* b) override {
        *b = static_cast<GpuStateBlock>(0x5B);
        return kD3dOk;
    }
    HResult CaptureStateBlock(GpuStateBlock) override { return kD3dOk; }
    HResult ApplyStateBlock(GpuStateBlock) override { return kD3dOk; }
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
    HResult GetDesc(GpuSurface, SurfaceDesc* desc) override {
        *desc = SurfaceDesc{};
        desc->format = GpuFormat::X8R8G8B8;
        desc->usage = kUsageRenderTarget;
        desc->width = 1920;
        desc->height = 1080;
        return kD3dOk;
    }
    std::uint32_t AddRef(std::uintptr_t) override { return 1; }
    std::uint32_t Release(std::uintptr_t) override { return 0; }
};

}  // namespace keldor::bench
