#pragma once
// The font rasteriser as the wheel's glyph atlas needs it: one font family, one face of it
// at one size at a time, and per glyph its index, its GDI-compatible advance and its
// rasterised coverage. glyph_rasteriser_win32.cpp forwards to DirectWrite; native tests
// use synthetic glyphs.

#include <cstdint>

namespace keldor {

// The DirectWrite numbers the wheel's styles ask for.
inline constexpr std::uint32_t kFontWeightSemiBold = 600;
inline constexpr std::uint32_t kFontWeightBold = 700;
inline constexpr std::uint32_t kFontStretchNormal = 5;
inline constexpr std::uint32_t kFontStyleNormal = 0;

struct FontFaceRequest {
    std::uint32_t weight = kFontWeightBold;
    std::uint32_t stretch = kFontStretchNormal;
    std::uint32_t style = kFontStyleNormal;
    float emSize = 0.0f;        // device-independent pixels
    float pixelsPerDip = 1.0f;  // the scale the glyphs are rasterised at
};

// The face metrics the atlas uses, in design units.
struct FontFaceMetrics {
    std::uint16_t designUnitsPerEm = 0;
    std::uint16_t ascent = 0;
};

// Pixel rectangle of a rasterised glyph relative to its baseline origin (top negative above
// the baseline); right and bottom are exclusive.
struct GlyphBounds {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class GlyphRasteriser {
public:
    // Starts a build with the named system font family. False when the rasteriser or the
    // family is unavailable; Close is still called.
    virtual bool Open(const wchar_t* family) = 0;
    // Makes the best matching face of the family at this size current, replacing the
    // previous one.
    virtual bool SelectFace(const FontFaceRequest& request, FontFaceMetrics* metrics) = 0;
    virtual bool GlyphIndex(std::uint32_t codePoint, std::uint16_t* index) = 0;
    // GDI-natural advance of a glyph of the current face, in design units.
    virtual bool GdiAdvance(std::uint16_t index, std::uint32_t* advanceWidth) = 0;
    // Analyses a run of this one glyph with the given advance (device-independent pixels):
    // its bounds and whether its coverage has 1 (grey) or 3 (ClearType) bytes per pixel.
    virtual bool AnalyseGlyph(std::uint16_t index, float advance, GlyphBounds* bounds,
                              std::uint32_t* bytesPerPixel) = 0;
    // Coverage of the glyph last analysed, rows top to bottom without padding; size must be
    // width x height x bytes per pixel of its bounds.
    virtual bool CopyCoverage(std::uint8_t* buffer, std::uint32_t size) = 0;
    // Releases everything Open and the other calls obtained.
    virtual void Close() = 0;

protected:
    ~GlyphRasteriser() = default;
};

// The DirectWrite rasteriser (glyph_rasteriser_win32.cpp; the plug-in build only).
GlyphRasteriser& SystemGlyphRasteriser();

}  // namespace keldor
