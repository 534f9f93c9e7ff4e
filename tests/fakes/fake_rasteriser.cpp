/*
 * Fakes a glyph rasteriser for tests, with each stage gated on the one before. Open comes first,
 * then SelectFace, then GlyphIndex, GdiAdvance and AnalyseGlyph, and AnalyseGlyph must run before
 * CopyCoverage; Close resets every gate. Each call passes through Fails, which counts it by kind
 * and decides any injected failure, so tests can read Count and TotalCalls afterwards. Glyph sizes
 * come from BoundsOf at the selected face. CopyCoverage fills the analysed glyph's pixels from
 * CoverageOf, a formula of index, position and channel that a test can recompute.
 */
#include "tests/fakes/fake_rasteriser.h"

#include <cmath>

namespace keldor::fakes {

// Glyph indices are the code points themselves; the space is index 32 as well.
namespace {
constexpr std::uint16_t kSpaceIndex = 32;
}

void FakeRasteriser::FailCall(Call call, int ordinal) {
    // The target is an absolute count. With 2 calls of this kind already counted, ordinal 1 sets
    // failAt_ to 3, so the very next call fails. Ordinal 0 sets a target the count has already
    // reached, so no later call matches it.
    failAt_[static_cast<int>(call)] = counts_[static_cast<int>(call)] + ordinal;
}

void FakeRasteriser::FailCodePoint(Call call, std::uint32_t codePoint) {
    failCodePoints_.emplace_back(call, codePoint);
}

std::uint8_t FakeRasteriser::CoverageOf(std::uint16_t index, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t k) {
    // The sum wraps to one byte, so neighbouring pixels, channels and indices differ: index 65 at
    // (0,0), channel 0, gives 845 & 0xFF = 77.
    return static_cast<std::uint8_t>((index * 13u + x * 7u + y * 29u + k * 61u) & 0xFFu);
}

GlyphBounds FakeRasteriser::BoundsOf(std::uint16_t index) const {
    GlyphBounds b;
    // The space and every listed empty glyph return the default-constructed bounds before any size
    // is worked out, so the face size does not matter for them.
    if (index == kSpaceIndex) return b;
    for (std::uint16_t empty : emptyGlyphs) {
        if (empty == index) return b;
    }
    // With emSize 20 and pixelsPerDip 1, pixels is 20. Index 65 then gets width 9 + 65 % 3 = 11
    // and height 14 + 65 % 2 = 15, giving left 1, top -14, right 12 and bottom 1.
    const float pixels = face_.emSize * face_.pixelsPerDip;
    const std::int32_t w = fixedWidth != 0
                               ? static_cast<std::int32_t>(fixedWidth)
                               : static_cast<std::int32_t>(std::lround(pixels * 0.45f)) +
                                     static_cast<std::int32_t>(index % 3u);
    const std::int32_t h = fixedHeight != 0
                               ? static_cast<std::int32_t>(fixedHeight)
                               : static_cast<std::int32_t>(std::lround(pixels * 0.7f)) +
                                     static_cast<std::int32_t>(index % 2u);
    b.left = static_cast<std::int32_t>(index % 2u);
    // The top lies about one height above the baseline, shifted down by index % 4, so bottom
    // always ends at index % 4.
    b.top = -h + static_cast<std::int32_t>(index % 4u);
    b.right = b.left + w;
    b.bottom = b.top + h;
    return b;
}

int FakeRasteriser::TotalCalls() const {
    int total = 0;
    for (int c : counts_) total += c;
    return total;
}

bool FakeRasteriser::Fails(Call call, std::uint32_t codePoint) {
    const int i = static_cast<int>(call);
    ++counts_[i];
    // The per-kind ordinal is checked first. The code-point list then fails every matching call,
    // with no limit. The count has already risen, so failed calls still advance later ordinals.
    if (failAt_[i] != 0 && counts_[i] == failAt_[i]) return true;
    for (const auto& [c, cp] : failCodePoints_) {
        if (c == call && cp == codePoint) return true;
    }
    return false;
}

bool FakeRasteriser::Open(const wchar_t* family) {
    // Open and SelectFace pass code point 0, so FailCodePoint can only reach them through code
    // point 0.
    if (Fails(Call::Open, 0)) return false;
    // open is set before the family is compared, so SelectFace works even after Open answered
    // false for a family that is not installed.
    open = true;
    return family != nullptr && installedFamily == family;
}

bool FakeRasteriser::SelectFace(const FontFaceRequest& request, FontFaceMetrics* metrics) {
    if (!open || Fails(Call::SelectFace, 0)) return false;
    face_ = request;
    faceSelected_ = true;
    selectedFaces.push_back(request);
    metrics->designUnitsPerEm = designUnitsPerEm;
    metrics->ascent = ascent;
    return true;
}

bool FakeRasteriser::GlyphIndex(std::uint32_t codePoint, std::uint16_t* index) {
    if (!faceSelected_ || Fails(Call::GlyphIndex, codePoint)) return false;
    *index = static_cast<std::uint16_t>(codePoint);
    for (std::uint32_t lacking : lackingCodePoints) {
        // Index 0 marks a missing glyph, but the call still succeeds.
        if (lacking == codePoint) *index = 0;
    }
    return true;
}

bool FakeRasteriser::GdiAdvance(std::uint16_t index, std::uint32_t* advanceWidth) {
    if (!faceSelected_ || Fails(Call::GdiAdvance, index)) return false;
    *advanceWidth = AdvanceOf(index);
    return true;
}

bool FakeRasteriser::AnalyseGlyph(std::uint16_t index, float, GlyphBounds* bounds,
                                  std::uint32_t* bytesPerPixelOut) {
    // This is cleared before any early return, so after a failed analysis CopyCoverage refuses
    // instead of copying the glyph analysed before.
    analysedValid_ = false;
    if (!faceSelected_ || Fails(Call::Analyse, index)) return false;
    *bounds = BoundsOf(index);
    *bytesPerPixelOut = bytesPerPixel;
    analysed_ = index;
    analysedValid_ = true;
    return true;
}

bool FakeRasteriser::CopyCoverage(std::uint8_t* buffer, std::uint32_t size) {
    // Copy failures by code point are matched against the analysed glyph index, which equals the
    // code point unless the glyph is lacking.
    if (!analysedValid_ || Fails(Call::Copy, analysed_)) return false;
    const GlyphBounds b = BoundsOf(analysed_);
    const auto w = static_cast<std::uint32_t>(b.right - b.left);
    const auto h = static_cast<std::uint32_t>(b.bottom - b.top);
    // The buffer size must match exactly: an 11 x 15 glyph at 3 bytes per pixel needs 495, and an
    // empty glyph needs 0.
    if (size != w * h * bytesPerPixel) return false;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t k = 0; k < bytesPerPixel; ++k)
                buffer[(y * w + x) * bytesPerPixel + k] = CoverageOf(analysed_, x, y, k);
    return true;
}

void FakeRasteriser::Close() {
    // Close also forgets the face and the analysis, so SelectFace must run again after a new Open.
    ++closeCount;
    open = false;
    faceSelected_ = false;
    analysedValid_ = false;
}

}  // namespace keldor::fakes
