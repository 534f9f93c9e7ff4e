#pragma once
// How every HUD element draws: screen-aligned textured quads in the game's own pixel
// coordinates, two triangles each, built on the stack and sent with DrawPrimitiveUP, inside
// a pass that captures the device state it changes and gives it back on every path.
//
// Two colour conventions: the pictures (plate, badge, stars) are premultiplied and drawn
// with D3DBLEND_ONE and a vertex colour of the opacity in all four bytes; the glyph atlases
// hold straight colour and are drawn with D3DBLEND_SRCALPHA.

#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/pass_state.h"
#include "hud/integrated_hud.h"

namespace keldor {

// A string the HUD draws has at most this many characters.
inline constexpr std::uint32_t kHudMaxTextLength = 24;
inline constexpr std::uint32_t kQuadVertices = 6;

// One drawing of one element on the game's device, with the program-wide HUD's resources:
// the state it changes is held when it begins and given back when it ends, through the
// HUD's state blocks (graphics/pass_state.h) or, where blocks may not be kept, the getters
// (texture-coordinate guard first, then the snapshot). The game draws its own HUD between
// our hooks, so each element holds and gives back for itself. Draw only when Open(); the
// HUD's pipeline is then set.
class HudPass {
public:
    // `hud` is the program-wide HUD (Hud()), which its state blocks are recorded from.
    HudPass(IntegratedHud& hud, GpuDevice device);
    explicit HudPass(GpuDevice device) : HudPass(Hud(), device) {}
    ~HudPass();
    HudPass(const HudPass&) = delete;
    HudPass& operator=(const HudPass&) = delete;
    bool Open() const { return open_; }

private:
    IntegratedHud& hud_;
    PassState state_;
    bool open_ = false;
};

// The HUD's pipeline: the wheel's captured states with a premultiplied source blend,
// modulate in stage 0, stage 1 off, linear filtering without mip levels.
void BeginHud2D(GpuDevice device);

// The HUD pass's states as its blocks record them: BeginHud2D's, both texture-coordinate
// states at 0, no vertex stream, and the plate bound (the first thing the clock and the
// money draw). Reads the program-wide HUD.
bool WriteHudPassState(GpuDevice device);

// Gives the HUD's state blocks back (at unload, on a new device, before Reset and with
// the textures they bind).
void ReleaseHudPassState(IntegratedHud& hud);

// Stage 0's texture for the next draw of the pass; set only when it differs.
void BindHudTexture(IntegratedHud& hud, GpuDevice device, GpuTexture texture);

// Six vertices of a quad whose top-left corner is snapped to a whole pixel (minus the half
// pixel that puts texel centres on pixel centres); the size is kept as given.
void BuildHudQuad(Vertex2D* out, float x, float y, float width, float height,
                  std::uint32_t colour, float uMin, float vMin, float uMax, float vMax);

// lround of a value in 0..2^23 (an opacity times 255), inline: half away from zero. A frame
// rounds a dozen of them.
inline std::uint32_t RoundOpacity(float v) {
    const auto whole = static_cast<std::uint32_t>(v);
    return v - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
}

// The index of a character in the HUD's charset, or -1.
int HudCharIndex(char c);

// The first `length` characters of `text` (HudCharset only) from the glyph set, with their
// outline and shadow underneath: centred on x, or ending at x when rightAligned; centred
// vertically on y. False for an empty or over-long text, an unknown character (nothing is
// drawn then) or a failing draw.
bool DrawHudText(IntegratedHud& hud, GpuDevice device, const char* text, std::uint32_t length,
                 HudGlyphSet set, float x, float y, bool rightAligned, std::uint32_t colour);

// The soft plate behind the same text at the same anchor, at textSupportOpacity times
// alphaFactor (at most 0.45). True without drawing when the opacity is 0.
bool DrawTextSupport(IntegratedHud& hud, GpuDevice device, const char* text,
                     std::uint32_t length, HudGlyphSet set, float x, float y, bool rightAligned,
                     float alphaFactor);

// One DrawPrimitiveUP of `quads` quads; the result is kept in lastDrawResult.
HResult DrawHudQuads(IntegratedHud& hud, GpuDevice device, const Vertex2D* vertices,
                     std::uint32_t quads);

}  // namespace keldor
