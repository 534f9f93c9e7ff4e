#pragma once
// A gpu port that answers every call with success and touches nothing but the vertices of a
// user-pointer draw, which it copies as the Direct3D 9 runtime does (into its own vertex
// buffer, before the call returns): what remains of a frame's cost on it is the drawing
// layer's own work plus that copy, which a real device always costs. Shared by the benchmarks.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>

#include "graphics/gpu.h"

namespace keldor::bench {

// The number of vertices a user-pointer draw of `primitives` primitives reads.
inline std::uint32_t UserPointerVertexCount(PrimitiveType type, std::uint32_t primitives) {
    switch (type) {
        case PrimitiveType::PointList: return primitives;
        case PrimitiveType::LineList: return 2 * primitives;
        case PrimitiveType::LineStrip: return primitives + 1;
        case PrimitiveType::TriangleList: return 3 * primitives;
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::TriangleFan: return primitives + 2;
    }
    return 0;
}

// Answers every call with success; a user-pointer draw copies its vertices.
class NullGpu final : public Gpu {
public:
    HResult TestCooperativeLevel(GpuDevice) override { return kD3dOk; }
    HResult GetViewport(GpuDevice, Viewport* v) override {
        *v = {0, 0, 1920, 1080, 0.0f, 1.0f};
        return kD3dOk;
    }
    HResult GetMaxTextureSize(GpuDevice, std::uint32_t* w, std::uint32_t* h) override {
        *w = *h = 4096;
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
    HResult DrawPrimitiveUP(GpuDevice, PrimitiveType type, std::uint32_t primitives,
                            const void* vertices, std::uint32_t stride) override {
        // The runtime copies the whole draw into its dynamic buffer, wrapping round when full.
        std::size_t bytes = std::size_t{UserPointerVertexCount(type, primitives)} * stride;
        const auto* from = static_cast<const unsigned char*>(vertices);
        while (bytes != 0) {
            if (used_ == sizeof copy_) used_ = 0;
            const std::size_t chunk = bytes < sizeof copy_ - used_ ? bytes : sizeof copy_ - used_;
            std::memcpy(copy_ + used_, from, chunk);
            used_ += chunk;
            from += chunk;
            bytes -= chunk;
        }
        benchmark::DoNotOptimize(copy_);
        benchmark::ClobberMemory();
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

private:
    // The runtime's vertex buffer for user-pointer draws (1 MiB, as large as a frame needs).
    alignas(64) unsigned char copy_[1 << 20] = {};
    std::size_t used_ = 0;
};

}  // namespace keldor::bench
