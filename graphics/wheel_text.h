#pragma once
// The wheel's text: four fixed styles of "Segoe UI", rasterised once per base scale into one
// glyph atlas of 1024 x 1024 texels (2048 or 4096 when the player's letters need the room) (white texels with straight coverage alpha) and drawn as one
// textured triangle list per string, with pen and glyph positions snapped to whole pixels.

#include <cmath>
#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/glyph_atlas.h"

namespace keldor {

// The wheel's text styles, by the index the layout uses.
enum class WheelFont : std::uint8_t {
    Detail = 0,  // 17 px semi-bold: category lines, counters
    Label = 1,   // 19 px bold: labels, title, hints
    Name = 2,    // 32 px bold: long centre names
    Title = 3,   // 48 px bold: short centre names
};

struct WheelFontStyle {
    std::uint32_t weight = 0;  // DirectWrite weight
    float size = 0.0f;         // device-independent pixels at base scale 1
};

inline constexpr wchar_t kWheelFontFamily[] = L"Segoe UI";
inline constexpr WheelFontStyle kWheelFontStyles[kWheelFontCount] = {
    {600, 17.0f},
    {700, 19.0f},
    {700, 32.0f},
    {700, 48.0f},
};

// Gap kept around every glyph in the atlas, so linear filtering never reads a neighbour.
inline constexpr std::uint32_t kAtlasPadding = 4;
// Texel value outside any glyph: white, fully transparent.
inline constexpr std::uint32_t kAtlasClearTexel = 0x00FFFFFFu;
// A 2 x 2 block of opaque white texels in the atlas's lower right corner, beyond the padding
// that follows the last glyph a row or column can hold, so no glyph's filtering reads it. The
// wheel's shapes sample its centre: texture times vertex colour is then the colour itself,
// and shapes and text share one draw.
inline constexpr std::uint32_t kAtlasWhiteTexel = kTextAtlasSize - 2;
inline constexpr std::uint32_t kAtlasWhiteBlockTexel = 0xFFFFFFFFu;
inline constexpr float kAtlasWhiteUV =
    static_cast<float>(kTextAtlasSize - 1) / static_cast<float>(kTextAtlasSize);
// The same for an atlas `side` texels across.
constexpr std::uint32_t AtlasWhiteTexel(std::uint32_t side) { return side - 2; }
constexpr float AtlasWhiteUV(std::uint32_t side) {
    return static_cast<float>(side - 1) / static_cast<float>(side);
}
// Scales closer than this count as the same (no rebuild, texel-for-pixel sampling).
inline constexpr float kTextScaleTolerance = 0.001f;
// A string draws at most this many glyph quads.
inline constexpr std::uint32_t kMaxTextGlyphs = 96;

// The largest base scale an atlas is built for (2860 x 2160 pixels); the glyphs of a
// larger one are not rasterised at all and the wheel does not open there.
inline constexpr float kMaxTextScale = 2.0f;

// A base scale the atlas can be built for: finite, above 0 and at most kMaxTextScale.
bool IsAtlasScale(float scale);

// Row-by-row packing of glyph bitmaps into the atlas. One cursor runs across all styles.
struct AtlasCursor {
    std::uint32_t x = kAtlasPadding;
    std::uint32_t y = kAtlasPadding;
    std::uint32_t rowHeight = 0;
    std::uint32_t side = kTextAtlasSize;  // the atlas's texels across and down
};

// Places a width x height bitmap, breaking to a new row when the current one is full, and
// moves the cursor past it. False when it does not fit in the atlas.
bool PlaceInAtlas(AtlasCursor& cursor, std::uint32_t width, std::uint32_t height,
                  std::uint32_t* atlasX, std::uint32_t* atlasY);

// Rasterises the printable ASCII glyphs of the four styles at `scale` (IsAtlasScale) into
// the tables and a `side` x `side` pixel array (1024, 2048 or 4096). Any failure, an atlas
// overflow included, fails the whole build.
// With `extras`, its code points are then rasterised in every style after all the ASCII;
// those the font lacks or the atlas has no room for are marked not held, and the build
// still succeeds.
bool BuildGlyphAtlas(float scale, FontTable (&fontTables)[kWheelFontCount],
                     std::uint32_t* pixels, ExtraGlyphs* extras = nullptr,
                     std::uint32_t side = kTextAtlasSize);

// Whether a side is one the atlas is made in: 1024, 2048 or 4096.
bool IsAtlasSide(std::uint32_t side);

// Fills extras.byCode, the index DrawText looks characters up by (BuildGlyphAtlas does).
void IndexExtraGlyphs(ExtraGlyphs& extras);
// The index into extras.codes of a character, or -1 when it is not among them.
int FindExtraGlyph(const ExtraGlyphs& extras, std::uint32_t code);

// Makes sure the atlas on `device` matches the base scale. The atlas is 1024 texels across;
// when the player's letters do not all fit there it is made again at 2048 and then 4096,
// as far as the device's largest texture allows and it can make that texture (else the
// 1024 one stands, and the words without room stay English). On failure the previous
// atlas, tables and scale stay in place.
bool PrepareText(GlyphAtlas& atlas, GpuDevice device, float scale);

// One line of text from the atlas: x is its horizontal centre, y the top of the line, in
// layout units. maxWidth > 0 narrows (never widens) the text to that width. The text is
// UTF-8: printable ASCII and the atlas's extra characters draw as themselves, anything
// else (malformed bytes included, one each) as '?'; at most 96 glyphs are drawn. Needs the
// Begin2D state.
void DrawText(const DrawContext& context, const GlyphAtlas& atlas, const char* text, float x,
              float y, WheelFont font, std::uint32_t colour, float maxWidth);

// std::round (to the nearest whole number, halves away from zero) without the library call:
// text snaps two positions of every glyph of every string.
inline float RoundHalfAway(float value) {
    // From 2^23 on every float is whole (and the conversion below would overflow past 2^31).
    if (!(std::fabs(value) < 8388608.0f)) return value;
    const float truncated = static_cast<float>(static_cast<std::int32_t>(value));
    const float fraction = value - truncated;  // exact
    if (fraction >= 0.5f) return truncated + 1.0f;
    if (fraction <= -0.5f) return truncated - 1.0f;
    return truncated;
}

// Sampler 0's min and mag filter for text drawn at `scale` from an atlas made at
// `textScale`: point when they match (texel for pixel), linear while the wheel zooms. A
// string narrowed to fit its box is always filtered linearly.
std::uint32_t TextFilter(float scale, float textScale);

// Sum of the advances of the text's characters in layout units (unknown ones measure as '?').
float MeasureText(const GlyphAtlas& atlas, const char* text, WheelFont font);

// The atlas as an owner of device resources. Its texture is managed, so a Reset leaves it
// alone; release gives it back (the tables stay), and a device change releases it unless it
// already lives on the new device.
void ReleaseGlyphAtlas(GlyphAtlas& atlas);
void GlyphAtlasDeviceChanged(GlyphAtlas& atlas, GpuDevice now);

}  // namespace keldor
