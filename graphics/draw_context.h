#pragma once
// What every drawing primitive reads: the one pre-transformed vertex layout, the drawing
// context (device and layout transform) of a pass, the layout's reference screen, the
// wheel's pipeline set-up, and the colour and coordinate helpers the shapes and text share.

#include <cstdint>

#include "graphics/drawing_figures.h"
#include "graphics/gpu.h"

namespace keldor {

// Pre-transformed vertex, FVF 0x144 (XYZRHW | DIFFUSE | TEX1).
struct Vertex2D {
    float x = 0.0f;      // screen pixels, transformed and offset by -0.5
    float y = 0.0f;      // screen pixels, y down
    float z = 0.0f;      // always 0
    float rhw = 1.0f;    // always 1
    std::uint32_t colour = 0;  // ARGB
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(Vertex2D) == 28);
inline constexpr std::uint32_t kVertex2DStride = sizeof(Vertex2D);

// The layout's reference screen; base scale = min(width / 1430, height / 1080).
inline constexpr float ReferenceWidth = 1430.0f;
inline constexpr float ReferenceHeight = 1080.0f;

struct DrawStream;

// What the primitives read: the device they draw on and the layout transform. The drawing
// caller fills it at the start of each pass; it owns nothing.
struct DrawContext {
    GpuDevice device = GpuDevice::None;  // borrowed, for this pass
    // While set, shapes and text join this stream instead of drawing one by one.
    DrawStream* stream = nullptr;
    // Layout point (0, 0) in screen pixels, pixels per layout unit, alpha multiplier.
    float originX = 0.0f;
    float originY = 0.0f;
    float scale = 0.0f;
    float opacity = 0.0f;
};

// min(viewport width / 1430, viewport height / 1080), each division in single precision.
float WheelBaseScale(const Viewport& viewport);

// The wheel's pipeline state on the context's device, sampler 0 filtering with the given
// min/mag and mip filters (linear both unless a pass wants otherwise).
void Begin2D(const DrawContext& context, std::uint32_t minMagFilter = kFilterLinear,
             std::uint32_t mipFilter = kFilterLinear);

// SetTexture(0, texture) and stage 0's colour and alpha operation for it.
void BindStage0(GpuDevice device, GpuTexture texture);

// Alpha multiplied by opacity, truncated.
std::uint32_t ScaleAlpha(std::uint32_t colour, float opacity);
inline std::uint32_t ScaleAlpha(const DrawContext& context, std::uint32_t colour) {
    return ScaleAlpha(colour, context.opacity);
}
// ScaleAlpha, with red, green and blue premultiplied by the resulting alpha.
std::uint32_t PremultipliedTint(std::uint32_t colour, float opacity);

// Writes a vertex in place (the stream's storage is raw: nothing is cleared first).
inline void PutVertex(Vertex2D& v, float x, float y, std::uint32_t colour, float u, float w) {
    v.x = x;
    v.y = y;
    v.z = 0.0f;
    v.rhw = 1.0f;
    v.colour = colour;
    v.u = u;
    v.v = w;
}

// A layout point in screen pixels, with the -0.5 that puts pixel centres on integers.
inline float ScreenX(const DrawContext& context, float x) {
    return x * context.scale + context.originX - kPixelCentreOffset;
}
inline float ScreenY(const DrawContext& context, float y) {
    return y * context.scale + context.originY - kPixelCentreOffset;
}

}  // namespace keldor
