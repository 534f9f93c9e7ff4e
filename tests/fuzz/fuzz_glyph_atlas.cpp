// Glyph metrics as any installed font could report them — face metrics, advances, bounds
// of any size and sign, grey or ClearType coverage, refusals at any step — packed into the
// wheel's text atlas and the HUD's two atlases, and the packer itself with any sizes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "graphics/glyph_atlas.h"
#include "graphics/glyph_rasteriser.h"
#include "graphics/wheel_text.h"
#include "host/ports.h"
#include "hud/hud_resources.h"
#include "hud/integrated_hud.h"
#include "tests/fakes/recording_gpu.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace keldor;

// Answers every question from the fuzzer's bytes.
class FuzzRasteriser final : public GlyphRasteriser {
public:
    explicit FuzzRasteriser(fuzz::Input& in) : in_(in) {}

    bool Open(const wchar_t*) override { return !Refuses(); }
    bool SelectFace(const FontFaceRequest&, FontFaceMetrics* metrics) override {
        metrics->designUnitsPerEm = in_.Word();
        metrics->ascent = in_.Word();
        return !Refuses();
    }
    bool GlyphIndex(std::uint32_t, std::uint16_t* index) override {
        *index = in_.Word();
        return !Refuses();
    }
    bool GdiAdvance(std::uint16_t, std::uint32_t* advance) override {
        *advance = in_.Byte() == 0xFF ? in_.Dword() : in_.Word();
        return !Refuses();
    }
    bool AnalyseGlyph(std::uint16_t, float, GlyphBounds* bounds, std::uint32_t* bpp) override {
        const std::uint8_t shape = in_.Byte();
        if (shape == 0xFF) {  // anything at all
            bounds->left = std::int32_t(in_.Dword());
            bounds->top = std::int32_t(in_.Dword());
            bounds->right = std::int32_t(in_.Dword());
            bounds->bottom = std::int32_t(in_.Dword());
        } else {  // a plausible glyph
            bounds->left = std::int8_t(in_.Byte()) / 8;
            bounds->top = -std::int32_t(in_.Byte() % 48u);
            bounds->right = bounds->left + std::int32_t(in_.Byte() % 40u);
            bounds->bottom = std::int32_t(in_.Byte() % 20u) - 4;
        }
        const std::uint8_t kind = in_.Byte();
        *bpp = kind < 200 ? 1u : kind < 250 ? 3u : kind;
        const std::int64_t w = std::int64_t{bounds->right} - bounds->left;
        const std::int64_t h = std::int64_t{bounds->bottom} - bounds->top;
        analysedSize_ = w > 0 && h > 0 ? std::uint64_t(w) * std::uint64_t(h) * *bpp : 0;
        return !Refuses();
    }
    bool CopyCoverage(std::uint8_t* buffer, std::uint32_t size) override {
        // The real rasteriser fills exactly what it analysed; more would be its own bug.
        if (size > analysedSize_) std::abort();
        const std::uint8_t seed = in_.Byte();
        for (std::uint32_t i = 0; i < size; ++i) buffer[i] = std::uint8_t(seed + i * 37u);
        return !Refuses();
    }
    void Close() override {}

private:
    // Now and then a step fails.
    bool Refuses() { return in_.Byte() == 0xEE; }

    fuzz::Input& in_;
    std::uint64_t analysedSize_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<std::uint32_t[]> atlasPixels(new std::uint32_t[kTextAtlasSize * kTextAtlasSize]);
    fuzz::Input in{data, size};
    FuzzRasteriser rasteriser(in);
    fakes::RecordingGpu gpu;
    const Ports saved = CurrentPorts();
    CurrentPorts().glyphs = &rasteriser;
    CurrentPorts().gpu = &gpu;

    const std::uint8_t mode = in.Byte();
    if (mode % 3 == 0) {
        // The packer alone, with any sizes.
        AtlasCursor cursor;
        for (int i = 0; i < 64 && in.Left() >= 4; ++i) {
            const std::uint32_t w = in.Byte() == 0xFF ? in.Dword() : in.Word() % 1100u;
            const std::uint32_t h = in.Word() % 1100u;
            std::uint32_t x = 0;
            std::uint32_t y = 0;
            if (PlaceInAtlas(cursor, w, h, &x, &y) &&
                (std::uint64_t(x) + w > kTextAtlasSize || std::uint64_t(y) + h > kTextAtlasSize)) {
                std::abort();  // placed outside the atlas
            }
        }
    } else if (mode % 3 == 1) {
        const float scale = (in.Byte() & 1) != 0 ? in.Float() : float(in.Byte() % 200u + 1) / 100.0f;
        FontTable tables[kWheelFontCount] = {};
        BuildGlyphAtlas(scale, tables, atlasPixels.get());
    } else {
        IntegratedHud& hud = Hud();
        hud = IntegratedHud{};
        hud.scale = kHudMinScale + float(in.Byte() % 151u) / 100.0f;  // the scales HudScale gives
        BuildHudGlyphAtlas(hud, fakes::RecordingGpu::kDevice);
        ReleaseHudResources(hud);
        if (gpu.LiveCreatedObjects() != 0) std::abort();
    }
    CurrentPorts() = saved;
    return 0;
}
