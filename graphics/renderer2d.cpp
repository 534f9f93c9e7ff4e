// The wheel's graphics record, the drawing context and the wheel's pipeline set-up, the
// pass's vertex stream and the flat shapes: one translation unit, so the shapes' calls into the
// stream and the colour helpers stay within it.

#include "graphics/renderer2d.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "graphics/draw_context.h"
#include "graphics/draw_stream.h"
#include "graphics/shapes.h"
#include "graphics/state_capture.h"

namespace keldor {

namespace {

constinit Renderer2D gWheelRenderer;

UnitCircleTable MakeUnitCircle() {
    UnitCircleTable table;
    for (int i = 0; i < 48; ++i) {
        const float theta = static_cast<float>(i) * 6.2831855f / 48.0f;
        table.pairs[i].x = static_cast<float>(std::cos(static_cast<double>(theta)));
        table.pairs[i].y = static_cast<float>(std::sin(static_cast<double>(theta)));
    }
    // The closing pair is the first one exactly, so rings built from it close without a seam.
    table.pairs[48] = table.pairs[0];
    return table;
}

const UnitCircleTable gUnitCircle = MakeUnitCircle();

// Angles in single precision, their cosine and sine in double, stored as float.
inline float CosOf(float theta) { return static_cast<float>(std::cos(static_cast<double>(theta))); }
inline float SinOf(float theta) { return static_cast<float>(std::sin(static_cast<double>(theta))); }

ShapeAngleTables MakeShapeAngles() {
    ShapeAngleTables tables;
    for (int i = 0; i <= kCircleSegments; ++i) {
        tables.circle[i] = {CosOf(CircleAngle(i)), SinOf(CircleAngle(i))};
    }
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < kCornerPoints; ++j) {
            tables.corners[k * kCornerPoints + j] = {CosOf(CornerAngle(k, j)), SinOf(CornerAngle(k, j))};
        }
    }
    return tables;
}

const ShapeAngleTables gShapeAngles = MakeShapeAngles();

constinit DrawStream gWheelStream;

inline std::uint32_t Alpha(std::uint32_t colour) { return colour >> 24; }

Vertex2D LayoutVertex(const DrawContext& r, float x, float y, std::uint32_t colour) {
    Vertex2D v;
    v.x = ScreenX(r, x);
    v.y = ScreenY(r, y);
    v.colour = colour;
    return v;
}

// Begin2D writes every captured render state exactly once, so a pass leaves none of them to
// the game's last value and sets nothing that its restore would not give back.
constexpr bool WritesEachCapturedStateOnce(
    const std::uint8_t (&order)[kCapturedRenderStateCount]) {
    bool seen[kCapturedRenderStateCount] = {};
    for (const std::uint8_t index : order) {
        if (index >= kCapturedRenderStateCount || seen[index]) return false;
        seen[index] = true;
    }
    return true;
}
static_assert(WritesEachCapturedStateOnce(kBegin2DRenderStateOrder));

inline void Put(Vertex2D& v, float x, float y, std::uint32_t colour, float u, float w) {
    PutVertex(v, x, y, colour, u, w);
}

// The order in which a zig-zag strip visits the corners of a convex polygon of n corners:
// 0, n - 1, 1, n - 2, ...
template <int N>
constexpr std::array<std::uint8_t, N> ZigZag() {
    std::array<std::uint8_t, N> order{};
    int lo = 0;
    int hi = N - 1;
    for (int n = 0; n < N; ++n) order[n] = static_cast<std::uint8_t>((n & 1) == 0 ? lo++ : hi--);
    return order;
}
constexpr auto kCircleZigZag = ZigZag<kCircleSegments>();
constexpr auto kRoundedZigZag = ZigZag<4 * kCornerPoints>();

// Sets on the device what a draw needs and the device does not hold already.
void ApplyDrawState(const DrawContext& context, const StreamDrawState& want) {
    DrawStream& s = *context.stream;
    Gpu& gpu = Gfx();
    const GpuDevice d = context.device;
    if (!s.deviceTextureKnown || s.device.texture != want.texture) {
        gpu.SetTexture(d, 0, want.texture);
        s.device.texture = want.texture;
        s.deviceTextureKnown = true;
    }
    if (s.device.srcBlend != want.srcBlend) {
        gpu.SetRenderState(d, RenderState::SrcBlend, want.srcBlend);
        s.device.srcBlend = want.srcBlend;
    }
    if (s.device.minMagFilter != want.minMagFilter) {
        gpu.SetSamplerState(d, 0, SamplerState::MinFilter, want.minMagFilter);
        gpu.SetSamplerState(d, 0, SamplerState::MagFilter, want.minMagFilter);
        s.device.minMagFilter = want.minMagFilter;
    }
    if (s.device.mipFilter != want.mipFilter) {
        gpu.SetSamplerState(d, 0, SamplerState::MipFilter, want.mipFilter);
        s.device.mipFilter = want.mipFilter;
    }
}

}  // namespace

float CircleAngle(int i) { return static_cast<float>(i) * 6.2831855f * 0.015625f; }
float CornerAngle(int k, int j) {
    return (static_cast<float>(j) / 11.0f + static_cast<float>(k)) * 1.5707964f;
}

const ShapeAngleTables& ShapeAngles() { return gShapeAngles; }

DrawStream& WheelStream() { return gWheelStream; }

namespace {

// The device as Begin2D leaves it for the stream, and stage 0 set to texture times vertex
// colour, for the strip and the pictures alike.
void StartStreamDevice(const DrawContext& context, DrawStream& stream) {
    // As Begin2D left them; the texture is whatever the game had bound.
    stream.device = {GpuTexture::None, kBlendSrcAlpha, stream.textFilter,
                     stream.strip.mipFilter};
    stream.deviceTextureKnown = false;
    Gfx().SetTextureStageState(context.device, 0, StageState::ColorOp, kTopModulate);
    Gfx().SetTextureStageState(context.device, 0, StageState::AlphaOp, kTopModulate);
}

// Sets what the draw needs, sends its vertices and lists it for a replay.
void SendDraw(const DrawContext& context, const StreamDrawState& state, std::uint32_t first,
              std::uint32_t count) {
    DrawStream& s = *context.stream;
    ApplyDrawState(context, state);
    Gfx().DrawPrimitiveUP(context.device, PrimitiveType::TriangleStrip, count - 2,
                          reinterpret_cast<const Vertex2D*>(s.storage) + first, kVertex2DStride);
    if (s.drawCount == kStreamDrawCapacity) {
        s.kept = false;
        return;
    }
    s.draws[s.drawCount++] = {state, first, count};
}

}  // namespace

void BeginStream(DrawContext& context, DrawStream& stream, GpuTexture texture, float whiteU,
                 float whiteV, std::uint32_t minMagFilter, std::uint32_t mipFilter) {
    stream.base = 0;
    stream.count = 0;
    stream.linkFrom = 0;
    stream.drawCount = 0;
    stream.kept = true;
    ++stream.recording;
    stream.whiteU = whiteU;
    stream.whiteV = whiteV;
    stream.strip = {texture, kBlendSrcAlpha, minMagFilter, mipFilter};
    stream.textFilter = minMagFilter;
    stream.pictureMipFilter = kFilterLinear;
    context.stream = &stream;
    StartStreamDevice(context, stream);
}

void FlushStream(const DrawContext& context) {
    DrawStream& s = *context.stream;
    if (s.count >= 3) {
        SendDraw(context, s.strip, s.base, s.count);
        s.base += s.count;
    }
    s.count = 0;
    s.linkFrom = 0;
}

void SetStripFilter(const DrawContext& context, std::uint32_t minMagFilter) {
    DrawStream& s = *context.stream;
    if (s.strip.minMagFilter == minMagFilter) return;
    FlushStream(context);
    s.strip.minMagFilter = minMagFilter;
}

void MakeStreamRoom(const DrawContext& context, std::uint32_t n) {
    FlushStream(context);
    DrawStream& s = *context.stream;
    if (s.base + n + 3 > kStreamCapacity) {
        // The draws sent so far are overwritten from here on: this frame cannot be sent again.
        s.base = 0;
        s.kept = false;
    }
}

void EndStream(DrawContext& context) {
    if (context.stream == nullptr) return;
    FlushStream(context);
    context.stream = nullptr;
}

bool ReplayStream(const DrawContext& context, DrawStream& stream) {
    if (!stream.kept) return false;
    DrawContext replay = context;
    replay.stream = &stream;
    StartStreamDevice(replay, stream);
    Gpu& gpu = Gfx();
    for (std::uint32_t i = 0; i < stream.drawCount; ++i) {
        const StreamDraw& draw = stream.draws[i];
        ApplyDrawState(replay, draw.state);
        gpu.DrawPrimitiveUP(context.device, PrimitiveType::TriangleStrip, draw.count - 2,
                            reinterpret_cast<const Vertex2D*>(stream.storage) + draw.first,
                            kVertex2DStride);
    }
    return true;
}

void ForgetStream(DrawStream& stream) {
    stream.kept = false;
    stream.drawCount = 0;
}

Renderer2D& WheelRenderer() { return gWheelRenderer; }

const UnitCircleTable& UnitCircle() { return gUnitCircle; }

float WheelBaseScale(const Viewport& viewport) {
    const float byWidth = static_cast<float>(viewport.width) / ReferenceWidth;
    const float byHeight = static_cast<float>(viewport.height) / ReferenceHeight;
    return std::min(byWidth, byHeight);
}

std::uint32_t ScaleAlpha(std::uint32_t colour, float opacity) {
    float alpha = static_cast<float>(Alpha(colour)) * opacity;
    // Opacity is meant to stay in 0..1; outside it (or NaN) the float-to-unsigned conversion
    // would be undefined or spill into the colour bytes, so the product is held to 0..255.
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 255.0f) alpha = 255.0f;
    const auto scaled = static_cast<std::uint32_t>(alpha);
    return scaled << 24 | (colour & 0xFFFFFFu);
}

std::uint32_t PremultipliedTint(std::uint32_t colour, float opacity) {
    const std::uint32_t a = Alpha(ScaleAlpha(colour, opacity));
    const std::uint32_t r = (((colour >> 16) & 0xFFu) * a + 127u) / 255u;
    const std::uint32_t g = (((colour >> 8) & 0xFFu) * a + 127u) / 255u;
    const std::uint32_t b = ((colour & 0xFFu) * a + 127u) / 255u;
    return a << 24 | r << 16 | g << 8 | b;
}

void Begin2D(const DrawContext& context, std::uint32_t minMagFilter, std::uint32_t mipFilter) {
    Gpu& gpu = Gfx();
    const GpuDevice d = context.device;
    gpu.SetVertexShader(d, GpuVertexShader::None);
    gpu.SetPixelShader(d, GpuPixelShader::None);
    gpu.SetFVF(d, kFvfVertex2D);

    for (const std::uint8_t index : kBegin2DRenderStateOrder) {
        const RenderStateValue& setting = kCapturedRenderStates[index];
        gpu.SetRenderState(d, setting.state, setting.value);
    }

    // Stage 0's operations are chosen per primitive (textured or not).
    gpu.SetTextureStageState(d, 0, StageState::ColorArg1, kTaTexture);
    gpu.SetTextureStageState(d, 0, StageState::ColorArg2, kTaDiffuse);
    gpu.SetTextureStageState(d, 0, StageState::AlphaArg1, kTaTexture);
    gpu.SetTextureStageState(d, 0, StageState::AlphaArg2, kTaDiffuse);
    gpu.SetTextureStageState(d, 0, StageState::TexCoordIndex, 0);
    gpu.SetTextureStageState(d, 0, StageState::TextureTransformFlags, kTtffDisable);

    gpu.SetTextureStageState(d, 1, StageState::ColorOp, kTopDisable);

    for (const SamplerStateValue& sampler : kCapturedSamplerStates) {
        std::uint32_t value = sampler.value;
        if (sampler.state == SamplerState::MinFilter || sampler.state == SamplerState::MagFilter) {
            value = minMagFilter;
        } else if (sampler.state == SamplerState::MipFilter) {
            value = mipFilter;
        }
        gpu.SetSamplerState(d, 0, sampler.state, value);
    }
}

void BindStage0(GpuDevice device, GpuTexture texture) {
    Gpu& gpu = Gfx();
    gpu.SetTexture(device, 0, texture);
    // Without a texture argument 2 (the diffuse colour) alone shows.
    const std::uint32_t op = texture != GpuTexture::None ? kTopModulate : kTopSelectArg2;
    gpu.SetTextureStageState(device, 0, StageState::ColorOp, op);
    gpu.SetTextureStageState(device, 0, StageState::AlphaOp, op);
}

void FillEllipse(const DrawContext& context, float cx, float cy, float rx, float ry,
                 std::uint32_t rimColour, std::uint32_t centreColour) {
    const UnitCirclePair* circle = ShapeAngles().circle;
    const std::uint32_t centre = ScaleAlpha(context, centreColour);
    const std::uint32_t rim = ScaleAlpha(context, rimColour);
    const float sx = ScreenX(context, cx);
    const float sy = ScreenY(context, cy);
    // Held locally: the stores into the stream below could otherwise alias them.
    const float scale = context.scale;
    const float originX = context.originX;
    const float originY = context.originY;
    // cx + rx cos, transformed, rounded as ScreenX rounds it.
    const auto rimX = [&](int i) { return (cx + rx * circle[i].x) * scale + originX - kPixelCentreOffset; };
    const auto rimY = [&](int i) { return (cy + ry * circle[i].y) * scale + originY - kPixelCentreOffset; };

    if (context.stream != nullptr) {
        const float u = context.stream->whiteU;
        const float v = context.stream->whiteV;
        if (rim == centre) {
            // One colour: the rim polygon alone, zig-zag across it, covers the same pixels.
            Vertex2D* out = BeginStrip(context, kCircleSegments);
            for (int n = 0; n < kCircleSegments; ++n) {
                const int i = kCircleZigZag[n];
                Put(out[n], rimX(i), rimY(i), rim, u, v);
            }
            EndStrip(context, out);
            return;
        }
        // The fan's triangles (rim i, centre, rim i + 1), centre repeated between them.
        Vertex2D* out = BeginStrip(context, 2 * kCircleSegments + 1);
        for (int i = 0; i < kCircleSegments; ++i) {
            Put(out[2 * i], rimX(i), rimY(i), rim, u, v);
            Put(out[2 * i + 1], sx, sy, centre, u, v);
        }
        Put(out[2 * kCircleSegments], rimX(kCircleSegments), rimY(kCircleSegments), rim, u, v);
        EndStrip(context, out);
        return;
    }

    alignas(Vertex2D) unsigned char storage[sizeof(Vertex2D) * (kCircleSegments + 2)];
    Vertex2D* vertices = reinterpret_cast<Vertex2D*>(storage);
    Put(vertices[0], sx, sy, centre, 0.0f, 0.0f);
    for (int i = 0; i <= kCircleSegments; ++i) {
        Put(vertices[i + 1], rimX(i), rimY(i), rim, 0.0f, 0.0f);
    }
    BindStage0(context.device, GpuTexture::None);
    Gfx().DrawPrimitiveUP(context.device, PrimitiveType::TriangleFan, kCircleSegments, vertices,
                          kVertex2DStride);
}

void FillRoundedRect(const DrawContext& context, float cx, float cy, float width, float height,
                     float cornerRadius, std::uint32_t colour) {
    constexpr int kPoints = 4 * kCornerPoints;

    // The feather's pixels in layout units, on each side of the nominal edge.
    const float feather = kFeatherPixels / std::max(0.1f, context.scale);
    const float inner = std::max(cornerRadius - feather, 0.0f);
    const float outer = cornerRadius + feather;
    const float hw = width * 0.5f;
    const float hh = height * 0.5f;
    const float r = cornerRadius;
    // Lower right, lower left, upper left, upper right: angles run clockwise on screen.
    const float centreX[4] = {cx + hw - r, cx - hw + r, cx - hw + r, cx + hw - r};
    const float centreY[4] = {cy + hh - r, cy + hh - r, cy - hh + r, cy - hh + r};

    const std::uint32_t solid = ScaleAlpha(context, colour);
    const std::uint32_t clear = colour & 0xFFFFFFu;

    // Held locally: the stores into the stream below could otherwise alias them.
    const float scale = context.scale;
    const float originX = context.originX;
    const float originY = context.originY;
    const UnitCirclePair* corners = ShapeAngles().corners;

    if (context.stream != nullptr) {
        const float u = context.stream->whiteU;
        const float v = context.stream->whiteV;
        // Body, link and feather reserved as one: the feather is written first, straight from
        // the angles, and the body copies its inner points. The body is one colour, so its
        // zig-zag across the inner polygon covers what the fan did; the feather is as it always
        // was, inner and outer point in turn, closed on the first.
        constexpr std::uint32_t kRing = 2 * kPoints + 2;
        Vertex2D* body = BeginStrip(context, kPoints + 2 + kRing);
        Vertex2D* ring = body + kPoints + 2;
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j < kCornerPoints; ++j) {
                const int p = k * kCornerPoints + j;
                const float c = corners[p].x;
                const float s = corners[p].y;
                // (x * scale + origin) - 0.5, rounded as ScreenX rounds it.
                Put(ring[2 * p], (centreX[k] + inner * c) * scale + originX - kPixelCentreOffset,
                    (centreY[k] + inner * s) * scale + originY - kPixelCentreOffset, solid, u, v);
                Put(ring[2 * p + 1], (centreX[k] + outer * c) * scale + originX - kPixelCentreOffset,
                    (centreY[k] + outer * s) * scale + originY - kPixelCentreOffset, clear, u, v);
            }
        }
        ring[2 * kPoints] = ring[0];
        ring[2 * kPoints + 1] = ring[1];
        // The zig-zag order 0, n - 1, 1, n - 2, ... as two strides through the inner points.
        static_assert(kRoundedZigZag[1] == kPoints - 1 && kRoundedZigZag[2] == 1);
        for (int i = 0; i < kPoints / 2; ++i) {
            body[2 * i] = ring[2 * i];
            body[2 * i + 1] = ring[2 * (kPoints - 1 - i)];
        }
        body[kPoints] = body[kPoints - 1];
        body[kPoints + 1] = ring[0];
        EndStrip(context, body);
        return;
    }

    // The inner and outer point of each angle, in screen pixels.
    float innerX[kPoints];
    float innerY[kPoints];
    float outerX[kPoints];
    float outerY[kPoints];
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < kCornerPoints; ++j) {
            const int p = k * kCornerPoints + j;
            const float c = corners[p].x;
            const float s = corners[p].y;
            innerX[p] = ScreenX(context, centreX[k] + inner * c);
            innerY[p] = ScreenY(context, centreY[k] + inner * s);
            outerX[p] = ScreenX(context, centreX[k] + outer * c);
            outerY[p] = ScreenY(context, centreY[k] + outer * s);
        }
    }

    alignas(Vertex2D) unsigned char bodyStorage[sizeof(Vertex2D) * (kPoints + 2)];
    alignas(Vertex2D) unsigned char ringStorage[sizeof(Vertex2D) * (2 * kPoints + 2)];
    Vertex2D* body = reinterpret_cast<Vertex2D*>(bodyStorage);
    Vertex2D* ring = reinterpret_cast<Vertex2D*>(ringStorage);
    Put(body[0], ScreenX(context, cx), ScreenY(context, cy), solid, 0.0f, 0.0f);
    for (int p = 0; p < kPoints; ++p) {
        Put(body[p + 1], innerX[p], innerY[p], solid, 0.0f, 0.0f);
        ring[2 * p] = body[p + 1];
        Put(ring[2 * p + 1], outerX[p], outerY[p], clear, 0.0f, 0.0f);
    }
    body[kPoints + 1] = body[1];
    ring[2 * kPoints] = ring[0];
    ring[2 * kPoints + 1] = ring[1];

    Gpu& gpu = Gfx();
    BindStage0(context.device, GpuTexture::None);
    gpu.DrawPrimitiveUP(context.device, PrimitiveType::TriangleFan, kPoints, body, kVertex2DStride);
    BindStage0(context.device, GpuTexture::None);
    gpu.DrawPrimitiveUP(context.device, PrimitiveType::TriangleStrip, 2 * kPoints, ring,
                        kVertex2DStride);
}

void DrawPicture(const DrawContext& context, const Picture& picture, float cx, float cy,
                 float boxWidth, float boxHeight, std::uint32_t tint) {
    // A texture without a size would divide by zero below; it has nothing to show either.
    if (!picture.texture || picture.width == 0 || picture.height == 0) return;
    const float w = static_cast<float>(picture.width);
    const float h = static_cast<float>(picture.height);
    const float k = std::min(boxWidth / w, boxHeight / h);
    const float hw = w * k * 0.5f;
    const float hh = h * k * 0.5f;
    const std::uint32_t colour = PremultipliedTint(tint, context.opacity);

    Vertex2D quad[4] = {
        LayoutVertex(context, cx - hw, cy - hh, colour),
        LayoutVertex(context, cx + hw, cy - hh, colour),
        LayoutVertex(context, cx - hw, cy + hh, colour),
        LayoutVertex(context, cx + hw, cy + hh, colour),
    };
    quad[1].u = 1.0f;
    quad[2].v = 1.0f;
    quad[3].u = 1.0f;
    quad[3].v = 1.0f;

    Gpu& gpu = Gfx();
    if (context.stream != nullptr) {
        // What waits is under the picture; the strip goes on after it. The quad is kept in the
        // storage like the strip's vertices, so the picture's draw can be sent again.
        MakeStreamRoom(context, 4);
        DrawStream& s = *context.stream;
        Vertex2D* kept = s.Vertices();
        for (int i = 0; i < 4; ++i) kept[i] = quad[i];
        // Picture textures hold premultiplied alpha; they are filtered linearly.
        SendDraw(context, {picture.texture.Get(), kBlendOne, kFilterLinear, s.pictureMipFilter},
                 s.base, 4);
        s.base += 4;
        return;
    }
    // Picture textures hold premultiplied alpha.
    gpu.SetRenderState(context.device, RenderState::SrcBlend, kBlendOne);
    BindStage0(context.device, picture.texture.Get());
    gpu.DrawPrimitiveUP(context.device, PrimitiveType::TriangleStrip, 2, quad, kVertex2DStride);
    gpu.SetRenderState(context.device, RenderState::SrcBlend, kBlendSrcAlpha);
}

HResult DrawVertices(const DrawContext& context, PrimitiveType type,
                     std::uint32_t primitiveCount, const Vertex2D* vertices,
                     GpuTexture texture) {
    if (context.stream == nullptr) {
        BindStage0(context.device, texture);
        return Gfx().DrawPrimitiveUP(context.device, type, primitiveCount, vertices,
                                     kVertex2DStride);
    }
    // On its own, after what waits, with stage 0 as outside a stream; then back to the
    // stream's operation. Its vertices are the caller's: the stream cannot send it again.
    FlushStream(context);
    context.stream->kept = false;
    BindStage0(context.device, texture);
    const HResult result =
        Gfx().DrawPrimitiveUP(context.device, type, primitiveCount, vertices, kVertex2DStride);
    DrawStream& s = *context.stream;
    s.device.texture = texture;
    s.deviceTextureKnown = true;
    Gfx().SetTextureStageState(context.device, 0, StageState::ColorOp, kTopModulate);
    Gfx().SetTextureStageState(context.device, 0, StageState::AlphaOp, kTopModulate);
    return result;
}

void BuildViewportQuad(Vertex2D (&quad)[4], const Viewport& viewport, GpuTexture texture,
                       std::uint32_t textureWidth, std::uint32_t textureHeight,
                       std::uint32_t rgb, float opacity) {
    float clamped = opacity > 0.0f ? opacity : 0.0f;  // NaN counts as 0
    if (clamped > 1.0f) clamped = 1.0f;
    const auto alpha = static_cast<std::uint32_t>(std::lround(clamped * 255.0f));
    const std::uint32_t colour = alpha << 24 | (rgb & 0xFFFFFFu);

    const float x = static_cast<float>(viewport.x);
    const float y = static_cast<float>(viewport.y);
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    // Viewport pixels onto texels one to one (a sizeless texture keeps 0..1).
    if (texture != GpuTexture::None && textureWidth != 0 && textureHeight != 0) {
        const float tw = static_cast<float>(textureWidth);
        const float th = static_cast<float>(textureHeight);
        u0 = x / tw;
        v0 = y / th;
        u1 = u0 + w / tw;
        v1 = v0 + h / th;
    }
    const float left = x - kPixelCentreOffset;
    const float top = y - kPixelCentreOffset;
    const float right = x + w - kPixelCentreOffset;
    const float bottom = y + h - kPixelCentreOffset;
    quad[0] = {left, top, 0.0f, 1.0f, colour, u0, v0};
    quad[1] = {right, top, 0.0f, 1.0f, colour, u1, v0};
    quad[2] = {left, bottom, 0.0f, 1.0f, colour, u0, v1};
    quad[3] = {right, bottom, 0.0f, 1.0f, colour, u1, v1};
}

HResult DrawViewportQuad(GpuDevice device, const Viewport& viewport, GpuTexture texture,
                         std::uint32_t textureWidth, std::uint32_t textureHeight,
                         std::uint32_t rgb, float opacity, std::uint32_t& drawCount,
                         HResult& lastDrawError) {
    BindStage0(device, texture);
    Vertex2D quad[4];
    BuildViewportQuad(quad, viewport, texture, textureWidth, textureHeight, rgb, opacity);
    const HResult result =
        Gfx().DrawPrimitiveUP(device, PrimitiveType::TriangleStrip, 2, quad, kVertex2DStride);
    ++drawCount;
    if (Failed(result)) lastDrawError = result;
    return result;
}

}  // namespace keldor
