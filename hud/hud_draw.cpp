#include "hud/hud_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>

#include "hud/hud_resources.h"
#include "graphics/drawing_figures.h"

namespace keldor {

namespace {

// Each byte's place in the charset, or -1: every character of every text a frame draws is
// looked up twice (measure and layout).
constexpr std::array<std::int8_t, 256> HudCharIndices() {
    std::array<std::int8_t, 256> indices{};
    for (std::int8_t& index : indices) index = -1;
    for (std::uint32_t i = 0; i < kHudCharCount; ++i)
        indices[static_cast<unsigned char>(kHudCharset[i])] = static_cast<std::int8_t>(i);
    return indices;
}
constexpr std::array<std::int8_t, 256> kHudCharIndices = HudCharIndices();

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

// The six vertices of a quad whose corner is already on the pixel grid.
[[gnu::always_inline]] inline void WriteQuad(Vertex2D* out, float left, float top, float width,
                                             float height, std::uint32_t colour, float uMin,
                                             float vMin, float uMax, float vMax) {
    const float right = left + width;
    const float bottom = top + height;
    out[0] = Vertex2D{left, top, 0.0f, 1.0f, colour, uMin, vMin};
    out[1] = Vertex2D{right, top, 0.0f, 1.0f, colour, uMax, vMin};
    out[2] = Vertex2D{left, bottom, 0.0f, 1.0f, colour, uMin, vMax};
    out[3] = out[2];
    out[4] = out[1];
    out[5] = Vertex2D{right, bottom, 0.0f, 1.0f, colour, uMax, vMax};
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

// The source blend and sampler 0's filters for the next draw; set only where they differ.
void SetBlend(IntegratedHud& hud, GpuDevice device, std::uint32_t srcBlend,
              std::uint32_t filter) {
    Gpu& gpu = Gfx();
    HudDrawState& s = hud.drawState;
    if (s.srcBlend != srcBlend) {
        gpu.SetRenderState(device, RenderState::SrcBlend, srcBlend);
        s.srcBlend = srcBlend;
    }
    if (s.filter != filter) {
        gpu.SetSamplerState(device, 0, SamplerState::MinFilter, filter);
        gpu.SetSamplerState(device, 0, SamplerState::MagFilter, filter);
        s.filter = filter;
    }
}

// The text's states: straight alpha, texels one to one, the shadow atlas first.
void BeginText(IntegratedHud& hud, GpuDevice device) {
    HudDrawState& s = hud.drawState;
    if (s.textState != GpuStateBlock::None && Succeeded(Gfx().ApplyStateBlock(s.textState))) {
        s.texture = hud.shadowAtlas.Get();
        s.textureKnown = true;
        s.srcBlend = kBlendSrcAlpha;
        s.filter = kFilterPoint;
        return;
    }
    // Without the block (or where it failed part way) every state is set again.
    s.textState = GpuStateBlock::None;
    s.textureKnown = false;
    s.srcBlend = s.filter = ~0u;
    SetBlend(hud, device, kBlendSrcAlpha, kFilterPoint);
    BindHudTexture(hud, device, hud.shadowAtlas.Get());
}

bool WriteTextState(GpuDevice device) {
    Gpu& gpu = Gfx();
    bool written = Succeeded(gpu.SetRenderState(device, RenderState::SrcBlend, kBlendSrcAlpha));
    written &= Succeeded(gpu.SetSamplerState(device, 0, SamplerState::MinFilter, kFilterPoint));
    written &= Succeeded(gpu.SetSamplerState(device, 0, SamplerState::MagFilter, kFilterPoint));
    written &= Succeeded(gpu.SetTexture(device, 0, Hud().shadowAtlas.Get()));
    return written;
}

// The text block beside the pass's kept blocks, recorded once with them. Its states are all
// in the saved block, which gives the game's values back.
GpuStateBlock TextStateBlock(IntegratedHud& hud, GpuDevice device) {
    if (!hud.textState && !hud.textStateRefused) {
        Gpu& gpu = Gfx();
        hud.textStateRefused = true;
        if (Succeeded(gpu.BeginStateBlock(device))) {
            const bool written = WriteTextState(device);
            GpuStateBlock block = GpuStateBlock::None;
            const HResult ended = gpu.EndStateBlock(device, &block);
            GpuRef<GpuStateBlock> made(Succeeded(ended) ? block : GpuStateBlock::None);
            if (written && made) {
                hud.textState = std::move(made);
                hud.textStateRefused = false;
            }
        }
    }
    return hud.textState.Get();
}

}  // namespace

HudPass::HudPass(IntegratedHud& hud, GpuDevice device) : hud_(hud) {
    hud.drawState = HudDrawState{};
    const bool saved = SavePassState(state_, hud.passState, device, WriteHudPassState);
    // The text block lives only beside kept blocks: whatever releases them before Reset
    // releases it too.
    if (!hud.passState.saved || state_.passOnly) {
        hud.textState.Reset();
        hud.textStateRefused = false;
    }
    if (!saved) return;
    open_ = BeginPassPipeline(state_, [](GpuDevice d) {
        BeginHud2D(d);
        return true;
    });
    if (!open_) return;
    HudDrawState& s = hud.drawState;
    s.srcBlend = kBlendOne;
    s.filter = kFilterLinear;
    if (state_.blocks != nullptr) {
        s.texture = hud.plate.Get();
        s.textureKnown = true;
        // Blocks made for this pass alone get no text block beside them.
        if (!state_.passOnly) s.textState = TextStateBlock(hud, device);
    }
}

HudPass::~HudPass() {
    EndPassState(state_);
    hud_.drawState = HudDrawState{};
}

bool WriteHudPassState(GpuDevice d) {
    Gpu& gpu = Gfx();
    bool written = Succeeded(gpu.SetVertexShader(d, GpuVertexShader::None));
    written &= Succeeded(gpu.SetPixelShader(d, GpuPixelShader::None));
    written &= Succeeded(gpu.SetFVF(d, kFvfVertex2D));
    written &= Succeeded(gpu.SetTexture(d, 0, Hud().plate.Get()));
    // Recorded so that the saved block holds the game's stream 0, which the draws unbind.
    written &= Succeeded(gpu.SetStreamSource(d, 0, GpuVertexBuffer::None, 0, 0));
    for (const RenderStateValue& rs : kCapturedRenderStates) {
        const std::uint32_t value = rs.state == RenderState::SrcBlend ? kBlendOne : rs.value;
        written &= Succeeded(gpu.SetRenderState(d, rs.state, value));
    }
    const struct {
        std::uint32_t stage;
        StageState state;
        std::uint32_t value;
    } kStages[] = {
        {0, StageState::ColorOp, kTopModulate},  {0, StageState::AlphaOp, kTopModulate},
        {0, StageState::ColorArg1, kTaTexture},  {0, StageState::ColorArg2, kTaDiffuse},
        {0, StageState::AlphaArg1, kTaTexture},  {0, StageState::AlphaArg2, kTaDiffuse},
        {0, StageState::TexCoordIndex, 0},       {0, StageState::TextureTransformFlags, kTtffDisable},
        {1, StageState::ColorOp, kTopDisable},   {1, StageState::AlphaOp, kTopDisable},
    };
    for (const auto& s : kStages) {
        written &= Succeeded(gpu.SetTextureStageState(d, s.stage, s.state, s.value));
    }
    for (const SamplerStateValue& ss : kCapturedSamplerStates) {
        const std::uint32_t value = ss.state == SamplerState::MipFilter ? kFilterNone : ss.value;
        written &= Succeeded(gpu.SetSamplerState(d, 0, ss.state, value));
    }
    return written;
}

void ReleaseHudPassState(IntegratedHud& hud) {
    hud.textState.Reset();
    hud.textStateRefused = false;
    ReleasePassStateBlocks(hud.passState);
}

void BindHudTexture(IntegratedHud& hud, GpuDevice device, GpuTexture texture) {
    HudDrawState& s = hud.drawState;
    if (s.textureKnown && s.texture == texture) return;
    Gfx().SetTexture(device, 0, texture);
    s.texture = texture;
    s.textureKnown = true;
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
    WriteQuad(out, RoundHalfAway(x) - kPixelCentreOffset, RoundHalfAway(y) - kPixelCentreOffset,
              width, height, colour, uMin, vMin, uMax, vMax);
}

int HudCharIndex(char c) { return kHudCharIndices[static_cast<unsigned char>(c)]; }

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
    // The outline and shadow first: the shadow atlas carries its own dark colour, so its
    // quads are white with the text's alpha; then the same quads in the text's colour.
    const std::uint32_t shadowColour = colour | 0x00FFFFFFu;
    TextQuads storage;
    Vertex2D* quads = storage.Vertices();
    for (std::uint32_t i = 0; i < length; ++i) {
        const HudGlyph& g = hud.glyphs[set][HudCharIndex(text[i])];
        const float cellWidth = static_cast<float>(g.cellWidth);
        const float cellHeight = static_cast<float>(g.cellHeight);
        // Whole pixels: the cells map texel for texel onto the screen (BuildHudQuad would
        // round the whole corner again, to itself).
        WriteQuad(quads + i * kQuadVertices, RoundHalfAway(penX + g.offsetX) - kPixelCentreOffset,
                  RoundHalfAway(baseY + g.offsetY) - kPixelCentreOffset, cellWidth, cellHeight,
                  shadowColour, g.uMin, g.vMin, g.uMax, g.vMax);
        penX += g.advance;
    }

    BeginText(hud, device);
    if (Failed(DrawHudQuads(hud, device, quads, length))) return false;
    // The device has taken its copy of the vertices.
    const std::uint32_t vertices = length * kQuadVertices;
    for (std::uint32_t i = 0; i < vertices; ++i) quads[i].colour = colour;
    BindHudTexture(hud, device, hud.glyphAtlas.Get());
    return Succeeded(DrawHudQuads(hud, device, quads, length));
}

bool DrawTextSupport(IntegratedHud& hud, GpuDevice device, const char* text,
                     std::uint32_t length, HudGlyphSet set, float x, float y, bool rightAligned,
                     float alphaFactor) {
    if (hud.textSupportOpacity <= 0.0f) return true;
    TextMeasure measure;
    if (length == 0 || !MeasureHudText(hud, text, length, set, measure)) return false;
    const float centreX = rightAligned ? x - 0.5f * measure.sumAdvance : x;
    const std::uint32_t a =
        RoundOpacity(std::clamp(hud.textSupportOpacity * alphaFactor, 0.0f, 0.45f) * 255.0f);
    const float s = hud.scale;
    const float height = 8.0f * s + (measure.maxBottom - measure.minTop);
    const float width = 42.0f * s + measure.sumAdvance;
    Vertex2D quad[kQuadVertices];
    BuildHudQuad(quad, centreX - width / 2.0f, y - height / 2.0f, width, height, a * 0x01010101u,
                 0.0f, 0.0f, 1.0f, 1.0f);
    SetBlend(hud, device, kBlendOne, kFilterLinear);
    BindHudTexture(hud, device, hud.plate.Get());
    return Succeeded(DrawHudQuads(hud, device, quad, 1));
}

}  // namespace keldor
