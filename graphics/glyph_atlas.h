#pragma once
// The records of the wheel's text atlas: the glyphs of its four font styles and of the
// characters beyond ASCII, their places in the one atlas texture, and that texture. Its
// steps are in wheel_text.h.

#include <cstdint>

#include "graphics/gpu.h"
#include "graphics/texture_upload.h"

namespace keldor {

// One character of a wheel font: metrics in layout units, bitmap place in the text atlas.
struct GlyphRecord {
    float advance = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;   // top of the bitmap relative to the baseline, negative above
    std::uint32_t atlasX = 0;
    std::uint32_t atlasY = 0;
    std::uint32_t width = 0;   // 0: no bitmap (the space, an empty glyph)
    std::uint32_t height = 0;
    // The bitmap's edges as texture coordinates, made with the place (SetGlyphCell): text
    // would otherwise convert them again for every glyph of every frame it draws.
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
};
static_assert(sizeof(GlyphRecord) == 44);

inline constexpr int kFirstGlyphCode = 32;
inline constexpr int kGlyphCount = 95;  // printable ASCII 32..126
inline constexpr int kWheelFontCount = 4;

// The glyphs of one wheel font style, by character code - 32, and its ascent.
struct FontTable {
    GlyphRecord glyphs[kGlyphCount];
    float ascent = 0.0f;
};

// The text atlas's side: 1024 texels, as long as the glyphs fit; a larger screen's glyphs
// with the player's words get 2048 or 4096 where the device can make such a texture.
inline constexpr std::uint32_t kTextAtlasSize = 1024;
inline constexpr std::uint32_t kLargestTextAtlasSize = 4096;

// Places the glyph's bitmap at (atlasX, atlasY) of a text atlas `atlasSide` texels wide,
// its texture coordinates with it.
inline void SetGlyphCell(GlyphRecord& glyph, std::uint32_t atlasX, std::uint32_t atlasY,
                         std::uint32_t width, std::uint32_t height,
                         std::uint32_t atlasSide = kTextAtlasSize) {
    const float kTexel = 1.0f / static_cast<float>(atlasSide);
    glyph.atlasX = atlasX;
    glyph.atlasY = atlasY;
    glyph.width = width;
    glyph.height = height;
    glyph.u0 = static_cast<float>(atlasX) * kTexel;
    glyph.v0 = static_cast<float>(atlasY) * kTexel;
    glyph.u1 = static_cast<float>(atlasX + width) * kTexel;
    glyph.v1 = static_cast<float>(atlasY + height) * kTexel;
}

// The characters beyond printable ASCII that the player's words need (none without a
// labels file), placed in the same atlas after the ASCII of all four styles.
inline constexpr std::uint32_t kMaxAtlasExtraGlyphs = 160;
struct ExtraGlyphs {
    std::uint32_t codes[kMaxAtlasExtraGlyphs] = {};  // in the order they get atlas room
    std::uint32_t count = 0;
    std::uint8_t byCode[kMaxAtlasExtraGlyphs] = {};  // indices into codes, ascending by code
    GlyphRecord glyphs[kWheelFontCount][kMaxAtlasExtraGlyphs] = {};
    // 1: rasterised and placed in every style. 0: the font lacks it, or the atlas was full.
    std::uint8_t held[kMaxAtlasExtraGlyphs] = {};
    std::uint8_t lacking[kMaxAtlasExtraGlyphs] = {};  // 1: the font has no glyph for it
};

// The wheel's glyph atlas: one managed texture holding the four fonts' glyphs, their tables
// and the base scale they were rasterised at. Being managed it survives the game's Reset;
// it goes when the device changes and at unload. The tables stay after a release, so text
// measures the same until the next build.
struct GlyphAtlas {
    GpuDevice device = GpuDevice::None;  // the device textAtlas was made on
    Picture textAtlas;
    FontTable fonts[kWheelFontCount];
    float textScale = 0.0f;
    std::uint32_t side = kTextAtlasSize;  // texels across (and down) the atlas
    ExtraGlyphs extras;
    std::uint32_t builds = 0;  // atlases made so far: a new count means new glyphs
};

}  // namespace keldor
