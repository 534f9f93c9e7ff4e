#pragma once
// The wheel's flat shapes in layout units (ellipses, rounded rectangles, pictures), the
// angle tables they are made from, and the full-viewport quad of the background effect.
// Inside a stream (draw_stream.h) a shape joins the strip; otherwise it draws alone.

#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/gpu.h"
#include "graphics/texture_upload.h"

namespace keldor {

struct UnitCirclePair {
    float x = 0.0f;  // cos
    float y = 0.0f;  // sin
};

// cos and sin of i * 2 pi / 48 for i = 0..48; pair 48 repeats pair 0.
struct UnitCircleTable {
    UnitCirclePair pairs[49];
};

const UnitCircleTable& UnitCircle();

// The shapes' angles, made once: cos and sin of i * 2 pi / 64 for i = 0..64 (ellipse rims and
// the wheel's ring), and of (j / 11 + k) * pi / 2 for the 12 points j of each rounded corner
// k. Each value is what the per-shape formula gives: the float angle, its cosine and sine in
// double precision, stored as float.
inline constexpr int kCircleSegments = 64;
inline constexpr int kCornerPoints = 12;
struct ShapeAngleTables {
    UnitCirclePair circle[kCircleSegments + 1];
    UnitCirclePair corners[4 * kCornerPoints];
};
const ShapeAngleTables& ShapeAngles();
// The angles themselves, as the tables were made from them.
float CircleAngle(int i);
float CornerAngle(int k, int j);

// Filled ellipse, colour ramping linearly from the centre to the rim (layout units).
void FillEllipse(const DrawContext& context, float cx, float cy, float rx, float ry,
                 std::uint32_t rimColour, std::uint32_t centreColour);

// Filled rectangle with round corners and an edge feathered over about 1.3 pixels.
void FillRoundedRect(const DrawContext& context, float cx, float cy, float width, float height,
                     float cornerRadius, std::uint32_t colour);

// The picture scaled to fit the box, centred, aspect ratio kept; nothing without texture.
void DrawPicture(const DrawContext& context, const Picture& picture, float cx, float cy,
                 float boxWidth, float boxHeight, std::uint32_t tint);

// Caller-built vertices, already in screen pixels, submitted unchanged.
HResult DrawVertices(const DrawContext& context, PrimitiveType type,
                     std::uint32_t primitiveCount, const Vertex2D* vertices,
                     GpuTexture texture);

// The vertices of the full-viewport quad below (a triangle strip), in screen pixels.
void BuildViewportQuad(Vertex2D (&quad)[4], const Viewport& viewport, GpuTexture texture,
                       std::uint32_t textureWidth, std::uint32_t textureHeight,
                       std::uint32_t rgb, float opacity);

// The background effect's full-viewport quad, in screen pixels. With a texture its
// coordinates map viewport pixels one to one onto a textureWidth x textureHeight texture.
// Adds one to drawCount; a failing draw's result is kept in lastDrawError.
HResult DrawViewportQuad(GpuDevice device, const Viewport& viewport, GpuTexture texture,
                         std::uint32_t textureWidth, std::uint32_t textureHeight,
                         std::uint32_t rgb, float opacity, std::uint32_t& drawCount,
                         HResult& lastDrawError);

}  // namespace keldor
