#include "hud/hud_draw.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "hud/hud_resources.h"

namespace keldor {

namespace {

// std::round, inline: below 2^23 a float less its whole part is exact, and above it every
// float is whole already. A text costs a few dozen of these a frame.
float RoundHalfAway(float v) {
    if (!(std::fabs(v) < 8388608.0f)) return v;  // whole, infinite or not a number
    const float whole = static_cast<float>(static_cast<std::int32_t>(v));
    const float rest = v - whole;
    if (rest >= 0.5f) return whole + 1.0f;
    if (rest <= -0.5f) return whole - 1.0f;
    return whole;
}

struct TextMeasure {
    float sumAdvance = 0.0f;
    float minTop = 1000000.0f;
    float maxBottom = -1000000.0f;
};

// False for a character without a glyph.
bool MeasureHudText(const IntegratedHud& hud, const char* text, std::uint32_t length,
                    HudGlyphSet set, TextMeasure& measure) {
    for (std::uint32_t i = 0; i < length; ++i) {
        const int index = HudCharIndex(text[i]);
        if (index < 0) return false;
        const HudGlyph& glyph = hud.glyphs[set][index];
        measure.sumAdvance += glyph.advance;
        measure.minTop = std::min(measure.minTop, glyph.offsetY);
        measure.maxBottom = std::max(measure.maxBottom, glyph.offsetY + static_cast<float>(glyph.cellHeight));
    }
    return true;
}

// Room for the quads of one text, left uninitialised: BuildHudQuad writes every vertex a draw
// reads, and clearing room for the longest text on every call cost more than the layout.
struct TextQuads {
    alignas(Vertex2D) unsigned char bytes[kHudMaxTextLength * kQuadVertices * sizeof(Vertex2D)];
    Vertex2D* Vertices() { return std::launder(reinterpret_cast<Vertex2D*>(bytes)); }
};

void SetFilters(GpuDevice device, std::uint32_t filter) {
    Gfx().SetSamplerState(device, 0, SamplerState::MinFilter, filter);
    Gfx().SetSamplerState(device, 0, SamplerState::MagFilter, filter);
}

}  // namespace

HudPass::HudPass(GpuDevice device) {
    Capture(snapshot_, device);
    Begin(guard_, device);
    open_ = snapshot_.complete && guard_.active;
    if (open_) BeginHud2D(device);
}

HudPass::~HudPass() {
    End(guard_);
    Restore(snapshot_);
}

void BeginHud2D(GpuDevice device) {
    Gpu& gpu = Gfx();
    gpu.SetVertexShader(device, GpuVertexShader::None);
    gpu.SetPixelShader(device, GpuPixelShader::None);
    gpu.SetFVF(device, kFvfVertex2D);
    // The captured list in its own order; the pictures are premultiplied.
    for (const RenderStateValue& rs : kCapturedRenderStates) {
        const std::uint32_t value = rs.state == RenderState::SrcBlend ? kBlendOne : rs.value;
        gpu.SetRenderState(device, rs.state, value);
    }
    gpu.SetTextureStageState(device, 0, StageState::ColorOp, kTopModulate);
    gpu.SetTextureStageState(device, 0, StageState::AlphaOp, kTopModulate);
    gpu.SetTextureStageState(device, 0, StageState::ColorArg1, kTaTexture);
    gpu.SetTextureStageState(device, 0, StageState::ColorArg2, kTaDiffuse);
    gpu.SetTextureStageState(device, 0, StageState::AlphaArg1, kTaTexture);
    gpu.SetTextureStageState(device, 0, StageState::AlphaArg2, kTaDiffuse);
    gpu.SetTextureStageState(device, 1, StageState::ColorOp, kTopDisable);
    gpu.SetTextureStageState(device, 1, StageState::AlphaOp, kTopDisable);
    // The captured sampler list; the HUD's textures have one level.
    for (const SamplerStateValue& ss : kCapturedSamplerStates) {
        const std::uint32_t value = ss.state == SamplerState::MipFilter ? kFilterNone : ss.value;
        gpu.SetSamplerState(device, 0, ss.state, value);
    }
}

void BuildHudQuad(Vertex2D* out, float x, float y, float width, float height,
                  std::uint32_t colour, float uMin, float vMin, float uMax, float vMax) {
    const float left = RoundHalfAway(x) - 0.5f;
    const float top = RoundHalfAway(y) - 0.5f;
    const float right = left + width;
    const float bottom = top + height;
    out[0] = Vertex2D{left, top, 0.0f, 1.0f, colour, uMin, vMin};
    out[1] = Vertex2D{right, top, 0.0f, 1.0f, colour, uMax, vMin};
    out[2] = Vertex2D{left, bottom, 0.0f, 1.0f, colour, uMin, vMax};
    out[3] = out[2];
    out[4] = out[1];
    out[5] = Vertex2D{right, bottom, 0.0f, 1.0f, colour, uMax, vMax};
}

int HudCharIndex(char c) {
    for (std::uint32_t i = 0; i < kHudCharCount; ++i) {
        if (kHudCharset[i] == c) return static_cast<int>(i);
    }
    return -1;
}

HResult DrawHudQuads(IntegratedHud& hud, GpuDevice device, const Vertex2D* vertices,
                     std::uint32_t quads) {
    hud.lastDrawResult = Gfx().DrawPrimitiveUP(device, PrimitiveType::TriangleList, 2 * quads,
                                               vertices, kVertex2DStride);
    return hud.lastDrawResult;
}

bool DrawHudText(IntegratedHud& hud, GpuDevice device, const char* text, std::uint32_t length,
                 HudGlyphSet set, float x, float y, bool rightAligned, std::uint32_t colour) {
    if (length == 0 || length > kHudMaxTextLength) return false;
    TextMeasure measure;
    if (!MeasureHudText(hud, text, length, set, measure)) return false;

    const float f = rightAligned ? 1.0f : 0.5f;
    float penX = RoundHalfAway(x - f * measure.sumAdvance);
    const float baseY = RoundHalfAway(y - 0.5f * (measure.minTop + measure.maxBottom));
    const float atlasHeight = static_cast<float>(hud.atlasHeight);
    const float atlasWidth = static_cast<float>(kHudAtlasWidth);
    // The outline and shadow first: the shadow atlas carries its own dark colour, so its
    // quads are white with the text's alpha; then the same quads in the text's colour.
    const std::uint32_t shadowColour = colour | 0x00FFFFFFu;
    TextQuads storage;
    Vertex2D* quads = storage.Vertices();
    for (std::uint32_t i = 0; i < length; ++i) {
        const HudGlyph& g = hud.glyphs[set][HudCharIndex(text[i])];
        const float cellWidth = static_cast<float>(g.cellWidth);
        const float cellHeight = static_cast<float>(g.cellHeight);
        // Whole pixels: the cells map texel for texel onto the screen.
        BuildHudQuad(quads + i * kQuadVertices, RoundHalfAway(penX + g.offsetX),
                     RoundHalfAway(baseY + g.offsetY), cellWidth, cellHeight, shadowColour,
                     static_cast<float>(g.atlasX) / atlasWidth,
                     static_cast<float>(g.atlasY) / atlasHeight,
                     (static_cast<float>(g.atlasX) + cellWidth) / atlasWidth,
                     (static_cast<float>(g.atlasY) + cellHeight) / atlasHeight);
        penX += g.advance;
    }

    Gpu& gpu = Gfx();
    gpu.SetTexture(device, 0, hud.glyphAtlas.Get());
    gpu.SetRenderState(device, RenderState::SrcBlend, kBlendSrcAlpha);
    SetFilters(device, kFilterPoint);

    gpu.SetTexture(device, 0, hud.shadowAtlas.Get());
    if (Failed(DrawHudQuads(hud, device, quads, length))) return false;
    // The device has taken its copy of the vertices.
    const std::uint32_t vertices = length * kQuadVertices;
    for (std::uint32_t i = 0; i < vertices; ++i) quads[i].colour = colour;
    gpu.SetTexture(device, 0, hud.glyphAtlas.Get());
    return Succeeded(DrawHudQuads(hud, device, quads, length));
}

bool DrawTextSupport(IntegratedHud& hud, GpuDevice device, const char* text,
                     std::uint32_t length, HudGlyphSet set, float x, float y, bool rightAligned,
                     float alphaFactor) {
    if (hud.textSupportOpacity <= 0.0f) return true;
    TextMeasure measure;
    if (length == 0 || !MeasureHudText(hud, text, length, set, measure)) return false;
    const float centreX = rightAligned ? x - 0.5f * measure.sumAdvance : x;
    const std::uint32_t a = static_cast<std::uint32_t>(
        std::lround(std::clamp(hud.textSupportOpacity * alphaFactor, 0.0f, 0.45f) * 255.0f));
    const float s = hud.scale;
    const float height = 8.0f * s + (measure.maxBottom - measure.minTop);
    const float width = 42.0f * s + measure.sumAdvance;
    Vertex2D quad[kQuadVertices];
    BuildHudQuad(quad, centreX - width / 2.0f, y - height / 2.0f, width, height, a * 0x01010101u,
                 0.0f, 0.0f, 1.0f, 1.0f);
    Gpu& gpu = Gfx();
    gpu.SetTexture(device, 0, hud.plate.Get());
    gpu.SetRenderState(device, RenderState::SrcBlend, kBlendOne);
    SetFilters(device, kFilterLinear);
    return Succeeded(DrawHudQuads(hud, device, quad, 1));
}

}  // namespace keldor
