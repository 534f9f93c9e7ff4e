#pragma once
// A rasteriser of synthetic glyphs. Every glyph's size follows from the face size and scale
// (or a fixed size a test sets), its coverage is a pattern that tells glyphs apart, and
// every call is counted so tests can see whether the rasteriser was touched at all. Any
// kind of call can be made to fail.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/glyph_rasteriser.h"

namespace keldor::fakes {

class FakeRasteriser : public GlyphRasteriser {
public:
    enum class Call : std::uint8_t { Open, SelectFace, GlyphIndex, GdiAdvance, Analyse, Copy };

    // Face metrics every selected face reports.
    std::uint16_t designUnitsPerEm = 2048;
    std::uint16_t ascent = 2210;
    // 1 grey byte or 3 ClearType bytes per pixel.
    std::uint32_t bytesPerPixel = 1;
    // When non-zero every glyph other than the space has this size in pixels.
    std::uint32_t fixedWidth = 0;
    std::uint32_t fixedHeight = 0;
    // Glyphs that rasterise to nothing (empty bounds), like the space.
    std::vector<std::uint16_t> emptyGlyphs;
    // Code points the font has no glyph for: GlyphIndex answers index 0.
    std::vector<std::uint32_t> lackingCodePoints;
    // The family the fake "has installed".
    std::wstring installedFamily = L"Segoe UI";

    // Makes the n-th call (1-based, counting from now) of this kind fail.
    void FailCall(Call call, int ordinal);
    // Makes every call for this code point fail at this stage (GlyphIndex, GdiAdvance,
    // Analyse or Copy).
    void FailCodePoint(Call call, std::uint32_t codePoint);

    // Design-unit advance the fake gives a glyph index.
    static std::uint32_t AdvanceOf(std::uint16_t index) { return 900u + (index % 7u) * 64u; }
    // Coverage byte of pixel (x, y), channel k, of a glyph index.
    static std::uint8_t CoverageOf(std::uint16_t index, std::uint32_t x, std::uint32_t y,
                                   std::uint32_t k);
    // The bounds the fake gives a glyph index at the current face.
    GlyphBounds BoundsOf(std::uint16_t index) const;

    int Count(Call call) const { return counts_[static_cast<int>(call)]; }
    int TotalCalls() const;
    int closeCount = 0;
    bool open = false;
    std::vector<FontFaceRequest> selectedFaces;

    bool Open(const wchar_t* family) override;
    bool SelectFace(const FontFaceRequest& request, FontFaceMetrics* metrics) override;
    bool GlyphIndex(std::uint32_t codePoint, std::uint16_t* index) override;
    bool GdiAdvance(std::uint16_t index, std::uint32_t* advanceWidth) override;
    bool AnalyseGlyph(std::uint16_t index, float advance, GlyphBounds* bounds,
                      std::uint32_t* bytesPerPixelOut) override;
    bool CopyCoverage(std::uint8_t* buffer, std::uint32_t size) override;
    void Close() override;

private:
    bool Fails(Call call, std::uint32_t codePoint);

    int counts_[6] = {};
    int failAt_[6] = {};
    std::vector<std::pair<Call, std::uint32_t>> failCodePoints_;
    FontFaceRequest face_{};
    bool faceSelected_ = false;
    std::uint16_t analysed_ = 0;
    bool analysedValid_ = false;
};

}  // namespace keldor::fakes
