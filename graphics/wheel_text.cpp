#include "graphics/wheel_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/glyph_rasteriser.h"
#include "graphics/drawing_figures.h"
#include "graphics/draw_stream.h"
#include "graphics/shapes.h"
#include "host/utf8.h"
#include "weapons/labels.h"

namespace keldor {

namespace {

constexpr int kLastGlyphCode = kFirstGlyphCode + kGlyphCount - 1;  // 126
constexpr int kQuestionMark = '?';
constexpr std::uint32_t kVerticesPerGlyph = 6;
constexpr std::uint32_t kMaxTextVertices = kMaxTextGlyphs * kVerticesPerGlyph;
static_assert(kMaxAtlasExtraGlyphs == kMaxExtraGlyphs);

// The rasteriser's session, closed on every path out of the build.
struct RasteriserSession {
    GlyphRasteriser& rasteriser;
    ~RasteriserSession() { rasteriser.Close(); }
};

// The coverage bytes of one glyph; grows to the largest glyph of a build and is reused.
struct CoverageBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t capacity = 0;

    bool Reserve(std::uint32_t size) {
        if (size <= capacity) return true;
        bytes.reset(new (std::nothrow) std::uint8_t[size]);
        capacity = bytes ? size : 0;
        return bytes != nullptr;
    }
};

// Coverage as alpha over white, ClearType's three subpixels averaged to one value.
void CopyGlyphTexels(const std::uint8_t* coverage, std::uint32_t bytesPerPixel,
                     std::uint32_t width, std::uint32_t height, std::uint32_t atlasX,
                     std::uint32_t atlasY, std::uint32_t side, std::uint32_t* pixels) {
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint32_t* out = pixels + std::size_t{atlasY + row} * side + atlasX;
        const std::uint8_t* in = coverage + row * width * bytesPerPixel;
        for (std::uint32_t col = 0; col < width; ++col) {
            std::uint32_t alpha;
            if (bytesPerPixel == 1) {
                alpha = in[col];
            } else {
                const std::uint8_t* p = in + col * 3;
                alpha = (std::uint32_t{p[0]} + p[1] + p[2] + 1) / 3;
            }
            out[col] = alpha << 24 | 0xFFFFFFu;
        }
    }
}

bool RasteriseStyle(GlyphRasteriser& rasteriser, const WheelFontStyle& style, float scale,
                    FontTable& table, AtlasCursor& cursor, CoverageBuffer& coverage,
                    std::uint32_t* pixels) {
    FontFaceRequest request;
    request.weight = style.weight;
    request.stretch = kFontStretchNormal;
    request.style = kFontStyleNormal;
    request.emSize = style.size;
    request.pixelsPerDip = scale;
    FontFaceMetrics metrics;
    if (!rasteriser.SelectFace(request, &metrics) || metrics.designUnitsPerEm == 0) return false;
    const float emScale = style.size / static_cast<float>(metrics.designUnitsPerEm);
    table.ascent = static_cast<float>(metrics.ascent) * emScale;

    for (int code = kFirstGlyphCode; code <= kLastGlyphCode; ++code) {
        GlyphRecord& record = table.glyphs[code - kFirstGlyphCode];
        record = GlyphRecord{};
        std::uint16_t index = 0;
        std::uint32_t advanceWidth = 0;
        if (!rasteriser.GlyphIndex(static_cast<std::uint32_t>(code), &index)) return false;
        if (!rasteriser.GdiAdvance(index, &advanceWidth)) return false;
        record.advance = static_cast<float>(advanceWidth) * emScale;
        if (code == ' ') continue;  // an advance and no bitmap

        GlyphBounds bounds;
        std::uint32_t bytesPerPixel = 0;
        if (!rasteriser.AnalyseGlyph(index, record.advance, &bounds, &bytesPerPixel)) {
            return false;
        }
        if (bytesPerPixel != 1 && bytesPerPixel != 3) return false;
        if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) continue;  // empty glyph
        // Bounds beyond the atlas cannot be placed; keeping the arithmetic below 32 bits.
        const auto width = static_cast<std::uint32_t>(
            std::min<std::int64_t>(std::int64_t{bounds.right} - bounds.left, kLargestTextAtlasSize + 1));
        const auto height = static_cast<std::uint32_t>(
            std::min<std::int64_t>(std::int64_t{bounds.bottom} - bounds.top, kLargestTextAtlasSize + 1));

        std::uint32_t atlasX = 0;
        std::uint32_t atlasY = 0;
        if (!PlaceInAtlas(cursor, width, height, &atlasX, &atlasY)) return false;
        const std::uint32_t size = width * height * bytesPerPixel;
        if (!coverage.Reserve(size)) return false;
        if (!rasteriser.CopyCoverage(coverage.bytes.get(), size)) return false;

        record.offsetX = static_cast<float>(bounds.left) / scale;
        record.offsetY = static_cast<float>(bounds.top) / scale;
        SetGlyphCell(record, atlasX, atlasY, width, height, cursor.side);
        CopyGlyphTexels(coverage.bytes.get(), bytesPerPixel, width, height, atlasX, atlasY,
                        cursor.side, pixels);
    }
    return true;
}

// The player's characters after all the ASCII, each style in turn. First every glyph is
// measured; then as many characters as fit in all four styles, in the order the words gave
// them, are placed and rasterised. A character the font lacks, or one beyond those that
// fit, is marked not held and the build still succeeds: the words that need it fall back
// to the built-in ones.
struct ExtraSize {
    std::uint16_t index = 0;
    std::uint32_t width = 0;  // 0: nothing to place (a blank glyph)
    std::uint32_t height = 0;
};

bool SelectStyle(GlyphRasteriser& rasteriser, int style, float scale, float* emScale) {
    const WheelFontStyle& font = kWheelFontStyles[style];
    FontFaceRequest request;
    request.weight = font.weight;
    request.emSize = font.size;
    request.pixelsPerDip = scale;
    FontFaceMetrics metrics;
    if (!rasteriser.SelectFace(request, &metrics) || metrics.designUnitsPerEm == 0) return false;
    *emScale = font.size / static_cast<float>(metrics.designUnitsPerEm);
    return true;
}

std::uint32_t ClampedExtent(std::int32_t from, std::int32_t to) {
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>(std::int64_t{to} - from, kLargestTextAtlasSize + 1));
}

// Whether the held characters before `limit` all fit, placed style by style from `cursor`.
bool ExtrasFit(AtlasCursor cursor, const ExtraSize (&sizes)[kWheelFontCount][kMaxAtlasExtraGlyphs],
               const ExtraGlyphs& extras, std::uint32_t limit) {
    for (int style = 0; style < kWheelFontCount; ++style) {
        for (std::uint32_t i = 0; i < limit; ++i) {
            const ExtraSize& size = sizes[style][i];
            if (!extras.held[i] || size.width == 0) continue;
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            if (!PlaceInAtlas(cursor, size.width, size.height, &x, &y)) return false;
        }
    }
    return true;
}

void RasteriseExtras(GlyphRasteriser& rasteriser, float scale, AtlasCursor& cursor,
                     CoverageBuffer& coverage, std::uint32_t* pixels, ExtraGlyphs& extras) {
    const std::uint32_t count = std::min(extras.count, kMaxAtlasExtraGlyphs);
    for (std::uint32_t i = 0; i < count; ++i) {
        extras.held[i] = 1;
        extras.lacking[i] = 0;
        for (auto& styleGlyphs : extras.glyphs) styleGlyphs[i] = GlyphRecord{};
    }
    ExtraSize sizes[kWheelFontCount][kMaxAtlasExtraGlyphs];
    for (int style = 0; style < kWheelFontCount; ++style) {
        float emScale = 0.0f;
        const bool face = SelectStyle(rasteriser, style, scale, &emScale);
        for (std::uint32_t i = 0; i < count; ++i) {
            sizes[style][i] = ExtraSize{};
            if (!extras.held[i]) continue;
            GlyphRecord& record = extras.glyphs[style][i];
            std::uint16_t index = 0;
            std::uint32_t advanceWidth = 0;
            GlyphBounds bounds;
            std::uint32_t bytesPerPixel = 0;
            if (face && rasteriser.GlyphIndex(extras.codes[i], &index) && index == 0) {
                extras.lacking[i] = 1;  // index 0 is the font's "missing glyph" box
            }
            if (!face || index == 0 || !rasteriser.GdiAdvance(index, &advanceWidth)) {
                extras.held[i] = 0;
                continue;
            }
            record.advance = static_cast<float>(advanceWidth) * emScale;
            if (!rasteriser.AnalyseGlyph(index, record.advance, &bounds, &bytesPerPixel) ||
                (bytesPerPixel != 1 && bytesPerPixel != 3)) {
                extras.held[i] = 0;
                continue;
            }
            sizes[style][i].index = index;
            if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) continue;  // blank
            sizes[style][i].width = ClampedExtent(bounds.left, bounds.right);
            sizes[style][i].height = ClampedExtent(bounds.top, bounds.bottom);
            record.offsetX = static_cast<float>(bounds.left) / scale;
            record.offsetY = static_cast<float>(bounds.top) / scale;
        }
    }
    // The longest run of characters, in word order, that fits whole.
    std::uint32_t low = 0;
    std::uint32_t high = count;
    while (low < high) {
        const std::uint32_t mid = (low + high + 1) / 2;
        if (ExtrasFit(cursor, sizes, extras, mid)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    for (std::uint32_t i = low; i < count; ++i) extras.held[i] = 0;

    for (int style = 0; style < kWheelFontCount; ++style) {
        float emScale = 0.0f;
        const bool face = SelectStyle(rasteriser, style, scale, &emScale);
        for (std::uint32_t i = 0; i < low; ++i) {
            const ExtraSize& size = sizes[style][i];
            if (!extras.held[i] || size.width == 0) continue;
            GlyphRecord& record = extras.glyphs[style][i];
            GlyphBounds bounds;
            std::uint32_t bytesPerPixel = 0;
            std::uint32_t atlasX = 0;
            std::uint32_t atlasY = 0;
            const std::uint32_t bytes = size.width * size.height * 3;
            if (!face || !rasteriser.AnalyseGlyph(size.index, record.advance, &bounds, &bytesPerPixel) ||
                ClampedExtent(bounds.left, bounds.right) != size.width ||
                ClampedExtent(bounds.top, bounds.bottom) != size.height ||
                (bytesPerPixel != 1 && bytesPerPixel != 3) || !coverage.Reserve(bytes) ||
                !PlaceInAtlas(cursor, size.width, size.height, &atlasX, &atlasY) ||
                !rasteriser.CopyCoverage(coverage.bytes.get(),
                                         size.width * size.height * bytesPerPixel)) {
                extras.held[i] = 0;
                continue;
            }
            SetGlyphCell(record, atlasX, atlasY, size.width, size.height, cursor.side);
            CopyGlyphTexels(coverage.bytes.get(), bytesPerPixel, size.width, size.height, atlasX,
                            atlasY, cursor.side, pixels);
        }
    }
}

// The record of a code point: printable ASCII by table, the player's characters by the
// atlas's extras while held, anything else as '?'.
const GlyphRecord& GlyphOf(const GlyphAtlas& atlas, std::uint32_t style, std::uint32_t code) {
    const FontTable& table = atlas.fonts[style];
    if (code >= kFirstGlyphCode && code <= kLastGlyphCode) return table.glyphs[code - kFirstGlyphCode];
    if (code >= 0x80 && atlas.extras.count != 0) {
        const int at = FindExtraGlyph(atlas.extras, code);
        if (at >= 0 && atlas.extras.held[at]) return atlas.extras.glyphs[style][at];
    }
    return table.glyphs[kQuestionMark - kFirstGlyphCode];
}

// Layout coordinate moved so that it lands on a whole screen pixel.
inline float SnapToPixel(float value, float scale, float origin) {
    return (RoundHalfAway(value * scale + origin) - origin) / scale;
}

void SetTextFilters(GpuDevice device, std::uint32_t minMag, std::uint32_t mip) {
    Gfx().SetSamplerState(device, 0, SamplerState::MinFilter, minMag);
    Gfx().SetSamplerState(device, 0, SamplerState::MagFilter, minMag);
    Gfx().SetSamplerState(device, 0, SamplerState::MipFilter, mip);
}

}  // namespace

bool PlaceInAtlas(AtlasCursor& cursor, std::uint32_t width, std::uint32_t height,
                  std::uint32_t* atlasX, std::uint32_t* atlasY) {
    // In 64 bits: a glyph size near 2^32 must not wrap round to something that fits.
    const auto fitsAcross = [&] {
        return std::uint64_t{cursor.x} + width + kAtlasPadding <= cursor.side;
    };
    if (!fitsAcross()) {
        cursor.y = cursor.y + cursor.rowHeight + kAtlasPadding;
        cursor.x = kAtlasPadding;
        cursor.rowHeight = 0;
    }
    if (std::uint64_t{cursor.y} + height + kAtlasPadding > cursor.side) return false;
    // A bitmap wider than a whole row would run past the atlas's right edge.
    if (!fitsAcross()) return false;
    *atlasX = cursor.x;
    *atlasY = cursor.y;
    cursor.x = cursor.x + width + kAtlasPadding;
    cursor.rowHeight = std::max(cursor.rowHeight, height);
    return true;
}

bool IsAtlasScale(float scale) {
    return std::isfinite(scale) && scale > 0.0f && scale <= kMaxTextScale;
}

bool IsAtlasSide(std::uint32_t side) {
    for (std::uint32_t known = kTextAtlasSize; known <= kLargestTextAtlasSize; known *= 2)
        if (side == known) return true;
    return false;
}

bool BuildGlyphAtlas(float scale, FontTable (&fontTables)[kWheelFontCount],
                     std::uint32_t* pixels, ExtraGlyphs* extras, std::uint32_t side) {
    if (!IsAtlasScale(scale) || pixels == nullptr || !IsAtlasSide(side)) return false;
    GlyphRasteriser& rasteriser = Glyphs();
    RasteriserSession session{rasteriser};
    if (!rasteriser.Open(kWheelFontFamily)) return false;

    std::fill(pixels, pixels + std::size_t{side} * side, kAtlasClearTexel);
    // The opaque white block the wheel's shapes sample, in the corner no glyph reaches.
    for (std::uint32_t row = AtlasWhiteTexel(side); row < side; ++row) {
        for (std::uint32_t col = AtlasWhiteTexel(side); col < side; ++col) {
            pixels[std::size_t{row} * side + col] = kAtlasWhiteBlockTexel;
        }
    }
    AtlasCursor cursor;
    cursor.side = side;
    CoverageBuffer coverage;
    for (int style = 0; style < kWheelFontCount; ++style) {
        if (!RasteriseStyle(rasteriser, kWheelFontStyles[style], scale, fontTables[style], cursor,
                            coverage, pixels)) {
            return false;
        }
    }
    if (extras != nullptr && extras->count != 0) {
        IndexExtraGlyphs(*extras);
        RasteriseExtras(rasteriser, scale, cursor, coverage, pixels, *extras);
    }
    return true;
}

void IndexExtraGlyphs(ExtraGlyphs& extras) {
    const std::uint32_t count = std::min(extras.count, kMaxAtlasExtraGlyphs);
    for (std::uint32_t i = 0; i < count; ++i) extras.byCode[i] = static_cast<std::uint8_t>(i);
    std::sort(extras.byCode, extras.byCode + count, [&](std::uint8_t a, std::uint8_t b) {
        return extras.codes[a] < extras.codes[b];
    });
}

int FindExtraGlyph(const ExtraGlyphs& extras, std::uint32_t code) {
    const std::uint32_t count = std::min(extras.count, kMaxAtlasExtraGlyphs);
    const std::uint8_t* end = extras.byCode + count;
    const std::uint8_t* found = std::lower_bound(
        extras.byCode, end, code,
        [&](std::uint8_t index, std::uint32_t wanted) { return extras.codes[index] < wanted; });
    return (found != end && extras.codes[*found] == code) ? int(*found) : -1;
}

namespace {

// Every letter has its place in the atlas or is one the font lacks: a larger atlas would hold
// no more.
bool EveryLetterPlaced(const ExtraGlyphs& extras) {
    for (std::uint32_t i = 0; i < extras.count; ++i)
        if (!extras.held[i] && !extras.lacking[i]) return false;
    return true;
}

// Builds the atlas at 1024 texels, then, while a letter found no room (not one the font
// lacks), at the next side up to `largest`, and makes the texture of the first that holds
// everything (or of the largest tried).
bool BuildAndMakeAtlas(GlyphAtlas& atlas, GpuDevice device, float scale, const ExtraGlyphs* given,
                       std::uint32_t largest) {
    for (std::uint32_t side = kTextAtlasSize; side <= largest; side *= 2) {
        // Built aside, so a failure at any step leaves the atlas in use untouched.
        FontTable tables[kWheelFontCount] = {};
        std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[std::size_t{side} * side]);
        std::unique_ptr<ExtraGlyphs> extras;
        if (given != nullptr) extras.reset(new (std::nothrow) ExtraGlyphs(*given));
        if (!pixels || (given != nullptr && !extras)) return false;
        const bool built = BuildGlyphAtlas(scale, tables, pixels.get(), extras.get(), side);
        const bool roomy = built && (!extras || EveryLetterPlaced(*extras));
        if (!roomy && side * 2 <= largest) continue;
        if (!built) return false;

        Picture texture;
        CreateTextureFromPixels(device, texture, side, side, std::move(pixels), 1);
        if (!texture.texture) {
            // The device could not make the larger texture: the 1024 atlas, as on a device
            // that offers no more, the words without room there staying English.
            return side != kTextAtlasSize && BuildAndMakeAtlas(atlas, device, scale, given, kTextAtlasSize);
        }
        atlas.textAtlas = std::move(texture);
        atlas.device = device;
        std::memcpy(atlas.fonts, tables, sizeof tables);
        atlas.extras = extras ? *extras : ExtraGlyphs{};
        atlas.textScale = scale;
        atlas.side = side;
        ++atlas.builds;
        return true;
    }
    return false;
}

}  // namespace

bool PrepareText(GlyphAtlas& atlas, GpuDevice device, float scale) {
    if (atlas.textAtlas.texture && atlas.device == device &&
        std::fabs(atlas.textScale - scale) < kTextScaleTolerance) {
        return true;
    }
    // A screen too large for the atlas is refused before its 4 MiB of pixels are made: the
    // art loading asks again every second.
    if (!IsAtlasScale(scale)) return false;
    // The player's characters, when a labels file gave any; without one nothing changes.
    const LabelSet& labels = CurrentLabels();
    std::unique_ptr<ExtraGlyphs> extras;
    if (labels.extraCount != 0) {
        extras.reset(new (std::nothrow) ExtraGlyphs);
        if (!extras) return false;
        extras->count = std::min(labels.extraCount, kMaxAtlasExtraGlyphs);
        std::copy(labels.extraCodes, labels.extraCodes + extras->count, extras->codes);
    }
    // The largest texture the device makes (D3DCAPS9); when it does not say, only 1024.
    std::uint32_t width = 0, height = 0;
    std::uint32_t largest = kTextAtlasSize;
    if (Succeeded(Gfx().GetMaxTextureSize(device, &width, &height))) {
        while (largest < kLargestTextAtlasSize && largest * 2 <= std::min(width, height)) largest *= 2;
    }
    return BuildAndMakeAtlas(atlas, device, scale, extras.get(), largest);
}

void ReleaseGlyphAtlas(GlyphAtlas& atlas) {
    ReleasePicture(atlas.textAtlas);
    atlas.device = GpuDevice::None;
}

void GlyphAtlasDeviceChanged(GlyphAtlas& atlas, GpuDevice now) {
    // A texture already made on the new device (the art loading got there first) stays.
    if (atlas.device != now) ReleaseGlyphAtlas(atlas);
}

float MeasureText(const GlyphAtlas& atlas, const char* text, WheelFont font) {
    const auto style = static_cast<std::uint32_t>(font);
    if (text == nullptr || style >= kWheelFontCount) return 0.0f;
    float total = 0.0f;
    for (const char* p = text; *p != '\0';) total += GlyphOf(atlas, style, NextCodePoint(p)).advance;
    return total;
}

namespace {

// A string's natural width and the factor that narrows it into its box (1: it fits).
struct TextFit {
    float total;
    float shrink;
};

TextFit FitText(const GlyphAtlas& atlas, const char* text, WheelFont font, float maxWidth) {
    const float total = MeasureText(atlas, text, font);
    return {total, (maxWidth > 0.0f && maxWidth < total) ? maxWidth / total : 1.0f};
}

// Walks the text's glyphs, handing each drawn glyph's quad (its screen edges, colour and
// texture coordinates) to `emit`; stops after kMaxTextGlyphs quads. Returns
// the number of quads.
template <class EmitQuad>
std::uint32_t ForEachGlyphQuad(const DrawContext& context, const GlyphAtlas& atlas,
                               const FontTable& table, const char* text, float x, float y,
                               WheelFont font, std::uint32_t colour, TextFit fit,
                               EmitQuad&& emit) {
    const float scale = context.scale;
    const float originX = context.originX;
    const float originY = context.originY;
    const float textScale = atlas.textScale;

    const float total = fit.total;
    const float shrink = fit.shrink;

    float penX = SnapToPixel(x - shrink * total * 0.5f, scale, originX);
    const float baseY = SnapToPixel(y + table.ascent, scale, originY);
    const std::uint32_t argb = ScaleAlpha(context, colour);

    const auto style = static_cast<std::uint32_t>(font);
    std::uint32_t quads = 0;
    for (const char* p = text; *p != '\0' && quads < kMaxTextGlyphs;) {
        const GlyphRecord& glyph = GlyphOf(atlas, style, NextCodePoint(p));
        if (glyph.width != 0) {
            const float gx = SnapToPixel(penX + shrink * glyph.offsetX, scale, originX);
            const float gy = SnapToPixel(baseY + glyph.offsetY, scale, originY);
            const float left = gx * scale + originX - kPixelCentreOffset;
            const float top = gy * scale + originY - kPixelCentreOffset;
            const float right =
                (gx + static_cast<float>(glyph.width) * shrink / textScale) * scale +
                originX - kPixelCentreOffset;
            const float bottom =
                (gy + static_cast<float>(glyph.height) / textScale) * scale + originY -
                kPixelCentreOffset;
            emit(left, top, right, bottom, argb, glyph.u0, glyph.v0, glyph.u1, glyph.v1);
            ++quads;
        }
        penX += shrink * glyph.advance;  // spaces and empty glyphs advance too
    }
    return quads;
}

}  // namespace

void DrawText(const DrawContext& context, const GlyphAtlas& atlas, const char* text, float x,
              float y, WheelFont font, std::uint32_t colour, float maxWidth) {
    const auto style = static_cast<std::uint32_t>(font);
    if (!atlas.textAtlas.texture || text == nullptr || style >= kWheelFontCount) return;
    const FontTable& table = atlas.fonts[style];
    const TextFit fit = FitText(atlas, text, font, maxWidth);

    if (context.stream != nullptr) {
        // The pass bound the atlas and its filters once; as a strip each quad's two triangles
        // keep the list's vertex order. Narrowed text is filtered: point sampling would drop
        // whole texel columns, and pixel centres can fall exactly between two texels, where
        // devices break the tie differently.
        SetStripFilter(context, fit.shrink < 1.0f ? kFilterLinear : context.stream->textFilter);
        ForEachGlyphQuad(context, atlas, table, text, x, y, font, colour, fit,
                         [&](float left, float top, float right, float bottom,
                             std::uint32_t argb, float u0, float v0, float u1, float v1) {
                             StreamQuad(context, left, top, right, bottom, argb, u0, v0, u1, v1);
                         });
        return;
    }

    // Raw storage: only the vertices actually written are submitted, so the 16 KiB batch is
    // not cleared on every string (Vertex2D's member defaults would do that).
    alignas(Vertex2D) unsigned char storage[sizeof(Vertex2D) * kMaxTextVertices];
    Vertex2D* const vertices = reinterpret_cast<Vertex2D*>(storage);
    std::uint32_t count = 0;
    ForEachGlyphQuad(context, atlas, table, text, x, y, font, colour, fit,
                     [&](float left, float top, float right, float bottom, std::uint32_t argb,
                         float u0, float v0, float u1, float v1) {
                         const Vertex2D ul{left, top, 0.0f, 1.0f, argb, u0, v0};
                         const Vertex2D ur{right, top, 0.0f, 1.0f, argb, u1, v0};
                         const Vertex2D ll{left, bottom, 0.0f, 1.0f, argb, u0, v1};
                         const Vertex2D lr{right, bottom, 0.0f, 1.0f, argb, u1, v1};
                         vertices[count++] = ul;
                         vertices[count++] = ur;
                         vertices[count++] = ll;
                         vertices[count++] = ll;
                         vertices[count++] = ur;
                         vertices[count++] = lr;
                     });
    if (count == 0) return;

    const GpuDevice device = context.device;
    Gfx().SetSamplerState(device, 0, SamplerState::MipFilter, kFilterNone);
    const std::uint32_t filter =
        fit.shrink < 1.0f ? kFilterLinear : TextFilter(context.scale, atlas.textScale);
    Gfx().SetSamplerState(device, 0, SamplerState::MinFilter, filter);
    Gfx().SetSamplerState(device, 0, SamplerState::MagFilter, filter);
    DrawVertices(context, PrimitiveType::TriangleList, count / 3, vertices,
                 atlas.textAtlas.texture.Get());
    SetTextFilters(device, kFilterLinear, kFilterLinear);
}

std::uint32_t TextFilter(float scale, float textScale) {
    // Texel for pixel when drawn at the rasterised scale; filtered while the wheel zooms.
    return std::fabs(scale - textScale) < kTextScaleTolerance ? kFilterPoint : kFilterLinear;
}

}  // namespace keldor
