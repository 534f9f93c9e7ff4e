// DirectWrite behind the glyph rasteriser port. Glyphs are rasterised GDI-natural and grid
// fitted, as grey coverage through IDWriteFactory2 where it exists, else as ClearType
// coverage through the original factory (which offers no grey mode).

#include <windows.h>

#include <dwrite.h>
#include <dwrite_2.h>

#include "graphics/com_ref_win32.h"
#include "graphics/glyph_rasteriser.h"

namespace keldor {

namespace {

// Each member holds one COM reference: Open builds the factory, collection and family, SelectFace
// the face, AnalyseGlyph the analysis that CopyCoverage reads, and each step resets what depends
// on the one it replaces.
class DirectWriteRasteriser final : public GlyphRasteriser {
public:
    bool Open(const wchar_t* family) override {
        // Close first, so a second Open drops the previous build's objects; after a failed Open
        // the references already obtained stay held until Close.
        Close();
        if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                       reinterpret_cast<IUnknown**>(factory_.Receive())))) {
            return false;
        }
        if (FAILED(factory_.p->GetSystemFontCollection(collection_.Receive(), FALSE))) return false;
        UINT32 index = 0;
        BOOL exists = FALSE;
        // A successful call with exists FALSE means the family is not installed, which also
        // refuses the build.
        if (FAILED(collection_.p->FindFamilyName(family, &index, &exists)) || !exists) return false;
        if (FAILED(collection_.p->GetFontFamily(index, family_.Receive()))) return false;
        // Optional: without it the older ClearType path is taken.
        if (FAILED(factory_.p->QueryInterface(__uuidof(IDWriteFactory2),
                                              reinterpret_cast<void**>(factory2_.Receive())))) {
            // AnalyseGlyph picks the grey or ClearType path by whether factory2_ is null, so it
            // must be null after a failed query.
            factory2_.p = nullptr;
        }
        return true;
    }

    bool SelectFace(const FontFaceRequest& request, FontFaceMetrics* metrics) override {
        // The analysis was made from the old face, so it goes with it; both go before the family
        // check, so a failed selection leaves no current face and the per-glyph calls return
        // false.
        analysis_.Reset();
        face_.Reset();
        if (family_.p == nullptr) return false;
        ComRef<IDWriteFont> font;
        if (FAILED(family_.p->GetFirstMatchingFont(
                static_cast<DWRITE_FONT_WEIGHT>(request.weight),
                static_cast<DWRITE_FONT_STRETCH>(request.stretch),
                static_cast<DWRITE_FONT_STYLE>(request.style), font.Receive()))) {
            return false;
        }
        if (FAILED(font.p->CreateFontFace(face_.Receive()))) return false;
        DWRITE_FONT_METRICS fontMetrics{};
        face_.p->GetMetrics(&fontMetrics);
        metrics->designUnitsPerEm = fontMetrics.designUnitsPerEm;
        metrics->ascent = fontMetrics.ascent;
        // Stored only on success; GdiAdvance and AnalyseGlyph read these for the current face.
        emSize_ = request.emSize;
        pixelsPerDip_ = request.pixelsPerDip;
        return true;
    }

    bool GlyphIndex(std::uint32_t codePoint, std::uint16_t* index) override {
        if (face_.p == nullptr) return false;
        const UINT32 codePoints[1] = {codePoint};
        UINT16 indices[1] = {0};
        if (FAILED(face_.p->GetGlyphIndices(codePoints, 1, indices))) return false;
        *index = indices[0];
        return true;
    }

    bool GdiAdvance(std::uint16_t index, std::uint32_t* advanceWidth) override {
        if (face_.p == nullptr) return false;
        const UINT16 indices[1] = {index};
        DWRITE_GLYPH_METRICS glyphMetrics{};
        // No extra transform, GDI-natural measuring on, not sideways, so the advance matches the
        // GDI-natural analysis below.
        if (FAILED(face_.p->GetGdiCompatibleGlyphMetrics(emSize_, pixelsPerDip_, nullptr, TRUE,
                                                         indices, 1, &glyphMetrics, FALSE))) {
            return false;
        }
        *advanceWidth = glyphMetrics.advanceWidth;
        return true;
    }

    bool AnalyseGlyph(std::uint16_t index, float advance, GlyphBounds* bounds,
                      std::uint32_t* bytesPerPixel) override {
        // Reset first, so after any failure here CopyCoverage returns false instead of reading an
        // old glyph.
        analysis_.Reset();
        if (face_.p == nullptr) return false;
        const UINT16 indices[1] = {index};
        const FLOAT advances[1] = {advance};
        DWRITE_GLYPH_RUN run{};
        run.fontFace = face_.p;
        run.fontEmSize = emSize_;
        run.glyphCount = 1;
        run.glyphIndices = indices;
        run.glyphAdvances = advances;
        run.glyphOffsets = nullptr;
        run.isSideways = FALSE;
        run.bidiLevel = 0;

        HRESULT hr;
        if (factory2_.p != nullptr) {
            // The scale matrix does what the older call's pixelsPerDip argument does: at 1.5, an
            // em of 20 rasterises at 30 pixels.
            const DWRITE_MATRIX transform{pixelsPerDip_, 0.0f, 0.0f, pixelsPerDip_, 0.0f, 0.0f};
            hr = factory2_.p->CreateGlyphRunAnalysis(
                &run, &transform, DWRITE_RENDERING_MODE_GDI_NATURAL,
                DWRITE_MEASURING_MODE_GDI_NATURAL, DWRITE_GRID_FIT_MODE_ENABLED,
                DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, 0.0f, 0.0f, analysis_.Receive());
            // The texture type is recorded with the analysis, because CopyCoverage must ask for
            // the same type.
            textureType_ = DWRITE_TEXTURE_ALIASED_1x1;
            bytesPerPixel_ = 1;
        } else {
            hr = factory_.p->CreateGlyphRunAnalysis(
                &run, pixelsPerDip_, nullptr, DWRITE_RENDERING_MODE_GDI_NATURAL,
                DWRITE_MEASURING_MODE_GDI_NATURAL, 0.0f, 0.0f, analysis_.Receive());
            textureType_ = DWRITE_TEXTURE_CLEARTYPE_3x1;
            bytesPerPixel_ = 3;
        }
        if (FAILED(hr)) return false;
        // bounds_ is kept for CopyCoverage, which passes the same rectangle: bounds 0..10 across
        // and -12..2 down in ClearType need 10 x 14 x 3 = 420 bytes.
        if (FAILED(analysis_.p->GetAlphaTextureBounds(textureType_, &bounds_))) return false;
        bounds->left = bounds_.left;
        bounds->top = bounds_.top;
        bounds->right = bounds_.right;
        bounds->bottom = bounds_.bottom;
        *bytesPerPixel = bytesPerPixel_;
        return true;
    }

    bool CopyCoverage(std::uint8_t* buffer, std::uint32_t size) override {
        if (analysis_.p == nullptr) return false;
        return SUCCEEDED(analysis_.p->CreateAlphaTexture(textureType_, &bounds_, buffer, size));
    }

    // Released in the reverse order of creation.
    void Close() override {
        analysis_.Reset();
        face_.Reset();
        family_.Reset();
        collection_.Reset();
        factory2_.Reset();
        factory_.Reset();
    }

private:
    ComRef<IDWriteFactory> factory_;
    ComRef<IDWriteFactory2> factory2_;
    ComRef<IDWriteFontCollection> collection_;
    ComRef<IDWriteFontFamily> family_;
    ComRef<IDWriteFontFace> face_;
    ComRef<IDWriteGlyphRunAnalysis> analysis_;
    FLOAT emSize_ = 0.0f;
    FLOAT pixelsPerDip_ = 1.0f;
    DWRITE_TEXTURE_TYPE textureType_ = DWRITE_TEXTURE_ALIASED_1x1;
    std::uint32_t bytesPerPixel_ = 1;
    RECT bounds_{};
};

}  // namespace

GlyphRasteriser& SystemGlyphRasteriser() {
    // A function-local static, made on the first call and shared by every caller; at exit its
    // ComRef members release whatever is still held.
    static DirectWriteRasteriser rasteriser;
    return rasteriser;
}

}  // namespace keldor
