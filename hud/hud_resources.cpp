#include "hud/hud_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/device_resources.h"
#include "graphics/glyph_rasteriser.h"
#include "graphics/image_decoder.h"
#include "graphics/texture_upload.h"
#include "host/ports.h"
#include "hud/hud_draw.h"

namespace keldor {

namespace {

constexpr std::uint32_t kFontStyleOblique = 1;  // DWRITE_FONT_STYLE_OBLIQUE
constexpr std::uint32_t kAtlasGap = 4;          // around every cell and the atlas edge
constexpr std::uint32_t kGlyphClearTexel = 0x00FFFFFFu;   // white, transparent
constexpr std::uint32_t kShadowClearTexel = 0x0010141Du;  // transparent
constexpr std::uint32_t kShadowRgb = 0x080C12u;           // the outline's dark blue-black
constexpr float kOutlineDesignRadius = 4.5f;

struct HudFontStyle {
    std::uint32_t style;
    float emSize;  // device-independent pixels at scale 1
};
constexpr HudFontStyle kHudFontStyles[kHudGlyphSetCount] = {
    {kFontStyleOblique, 46.0f},  // ClockGlyphs
    {kFontStyleNormal, 34.0f},   // MoneyGlyphs
};

// The outline margin R: ceil(scale x 4.5) pixels, 9 at most (scale 2).
constexpr int kMaxMargin = 9;
constexpr int kMaxKernelEntries = (2 * kMaxMargin + 1) * (2 * kMaxMargin + 1);

struct KernelEntry {
    std::int32_t dx;
    std::int32_t dy;
    float weight;
};

// How strongly a glyph pixel at (dx, dy) darkens a shadow pixel: a solid rim up to 2.2
// design pixels, fading out by 3, and a soft glow out to 4.5. The entries are sorted by
// weight, strongest first, and those of one weight form a level: the strongest darkening a
// level gives is its weight times the highest coverage under it, so a shadow pixel costs a
// byte maximum per entry and one multiplication per level.
struct OutlineKernel {
    KernelEntry entries[kMaxKernelEntries];
    std::uint32_t count = 0;
    std::uint32_t levelEnd[kMaxKernelEntries];  // one past each level's last entry
    std::uint32_t levels = 0;
};

void BuildOutlineKernel(OutlineKernel& kernel, int margin, float scale) {
    kernel.count = 0;
    for (int dy = -margin; dy <= margin; ++dy) {
        for (int dx = -margin; dx <= margin; ++dx) {
            const float d =
                std::hypot(static_cast<float>(dx), static_cast<float>(dy)) / scale;
            if (d > kOutlineDesignRadius) continue;
            const float rim = std::clamp((3.0f - d) / 0.8f, 0.0f, 1.0f) * 0.99f;
            const float t = std::max(d - 2.2f, 0.0f);
            const float glow = std::exp(-t * t / 1.5f) * 0.44f;
            kernel.entries[kernel.count++] = KernelEntry{dx, dy, std::max(rim, glow)};
        }
    }
    // The order within a level does not matter: a maximum is taken over it.
    std::sort(kernel.entries, kernel.entries + kernel.count,
              [](const KernelEntry& a, const KernelEntry& b) { return a.weight > b.weight; });
    kernel.levels = 0;
    for (std::uint32_t e = 1; e <= kernel.count; ++e) {
        if (e == kernel.count || kernel.entries[e].weight != kernel.entries[e - 1].weight) {
            kernel.levelEnd[kernel.levels++] = e;
        }
    }
}

// The rasteriser's session, closed on every path out of the build.
struct RasteriserSession {
    GlyphRasteriser& rasteriser;
    ~RasteriserSession() { rasteriser.Close(); }
};

// COM for the glyph build: only an initialisation of our own is undone.
struct ComSession {
    ImageDecoder& com;
    ComStartResult started;
    explicit ComSession(ImageDecoder& decoder) : com(decoder), started(decoder.StartCom()) {}
    ~ComSession() {
        if (started == ComStartResult::Started) com.StopCom();
    }
    bool Usable() const { return started != ComStartResult::Failed; }
};

// One glyph's coverage: the rasteriser's bytes, and one grey value per pixel made of them,
// inside a border of zeros wide enough for every kernel entry and the drop shadow to read
// without a bounds check.
struct GlyphCoverage {
    std::unique_ptr<std::uint8_t[]> raw;
    std::uint32_t rawCapacity = 0;
    std::unique_ptr<std::uint8_t[]> grey;
    std::uint32_t greyCapacity = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t border = 0;
    std::int32_t stride = 0;  // width + 2 x border

    template <class T>
    static bool Reserve(std::unique_ptr<T[]>& items, std::uint32_t& capacity, std::uint32_t size) {
        if (size <= capacity) return true;
        items.reset(new (std::nothrow) T[size]);
        capacity = items ? size : 0;
        return items != nullptr;
    }
    std::uint32_t PaddedSize() const {
        return static_cast<std::uint32_t>(stride * (height + 2 * border));
    }
    // The grey value of bitmap pixel (x, y); x and y may reach `border` beyond the bitmap.
    const std::uint8_t* Row(std::int32_t x, std::int32_t y) const {
        return &grey[static_cast<std::uint32_t>((y + border) * stride + x + border)];
    }
};

// ClearType's three subpixels averaged to one value.
void MakeGrey(GlyphCoverage& coverage, std::uint32_t bytesPerPixel) {
    std::fill(coverage.grey.get(), coverage.grey.get() + coverage.PaddedSize(), std::uint8_t{0});
    std::uint32_t i = 0;
    for (std::int32_t y = 0; y < coverage.height; ++y) {
        std::uint8_t* row = &coverage.grey[static_cast<std::uint32_t>(
            (y + coverage.border) * coverage.stride + coverage.border)];
        for (std::int32_t x = 0; x < coverage.width; ++x, ++i) {
            if (bytesPerPixel == 1) {
                row[x] = coverage.raw[i];
            } else {
                const std::uint8_t* p = &coverage.raw[i * 3];
                row[x] = static_cast<std::uint8_t>((std::uint32_t{p[0]} + p[1] + p[2] + 1) / 3);
            }
        }
    }
}

// round() of a non-negative float: exact, since v + 0.5 is exact in double.
std::uint32_t RoundNonNegative(float v) {
    return static_cast<std::uint32_t>(static_cast<double>(v) + 0.5);
}

struct AtlasPen {
    std::uint32_t x = kAtlasGap;
    std::uint32_t y = kAtlasGap;
    std::uint32_t rowHeight = 0;

    void NewRow() {
        y += rowHeight + kAtlasGap;
        x = kAtlasGap;
        rowHeight = 0;
    }
};

// Everything one atlas build works on.
struct AtlasBuild {
    AtlasBuild(IntegratedHud& h, GlyphRasteriser& r) : hud(h), rasteriser(r) {}
    IntegratedHud& hud;
    GlyphRasteriser& rasteriser;
    HudPixels glyphPixels;
    HudPixels shadowPixels;
    GlyphCoverage coverage;
    OutlineKernel kernel;
    // Over one cell, at the coverage's stride: the highest coverage under a level, and the
    // strongest darkening so far.
    std::unique_ptr<std::uint8_t[]> levelMax;
    std::uint32_t levelMaxCapacity = 0;
    std::unique_ptr<float[]> darkening;
    std::uint32_t darkeningCapacity = 0;
    AtlasPen pen;
    std::int32_t margin = 0;
    std::int32_t dropX = 0;  // the drop shadow's offset in pixels
    std::int32_t dropY = 0;
};

void WriteGlyphCell(AtlasBuild& build, const HudGlyph& glyph) {
    const std::uint32_t R = static_cast<std::uint32_t>(build.margin);
    const GlyphCoverage& coverage = build.coverage;
    std::uint32_t* glyphs = build.glyphPixels.data.get();
    for (std::int32_t j = 0; j < coverage.height; ++j) {
        const std::uint8_t* source = coverage.Row(0, j);
        std::uint32_t* row = &glyphs[(glyph.atlasY + R + static_cast<std::uint32_t>(j)) *
                                         kHudAtlasWidth +
                                     glyph.atlasX + R];
        for (std::int32_t i = 0; i < coverage.width; ++i) {
            row[i] = std::uint32_t{source[i]} << 24 | 0xFFFFFFu;
        }
    }
    // Level by level over the whole cell: the same maximum of weight x coverage over the
    // kernel as trying every entry at every pixel, in long runs the compiler vectorises. The
    // runs keep the coverage's stride, so an entry is one fixed offset into the bordered
    // coverage; the columns between a cell row's end and the next row's start are computed
    // and never used.
    const OutlineKernel& kernel = build.kernel;
    const std::uint32_t stride = static_cast<std::uint32_t>(coverage.stride);
    const std::uint32_t run = (glyph.cellHeight - 1) * stride + glyph.cellWidth;
    std::uint8_t* levelMax = build.levelMax.get();
    float* darkening = build.darkening.get();
    const std::uint8_t* cellStart = coverage.Row(-build.margin, -build.margin);
    std::fill(darkening, darkening + run, 0.0f);
    std::uint32_t e = 0;
    for (std::uint32_t level = 0; level < kernel.levels; ++level) {
        // A level has at least one entry: its first is copied, the others taken in.
        const KernelEntry& first = kernel.entries[e++];
        std::memcpy(levelMax, cellStart + first.dy * coverage.stride + first.dx, run);
        for (; e < kernel.levelEnd[level]; ++e) {
            const KernelEntry& entry = kernel.entries[e];
            const std::uint8_t* source = cellStart + entry.dy * coverage.stride + entry.dx;
            for (std::uint32_t i = 0; i < run; ++i) levelMax[i] = std::max(levelMax[i], source[i]);
        }
        const float weight = kernel.entries[e - 1].weight;
        for (std::uint32_t i = 0; i < run; ++i) {
            darkening[i] = std::max(darkening[i], weight * static_cast<float>(levelMax[i]));
        }
    }
    std::uint32_t* shadow = build.shadowPixels.data.get();
    for (std::uint32_t cy = 0; cy < glyph.cellHeight; ++cy) {
        const std::int32_t gy = static_cast<std::int32_t>(cy) - build.margin;
        const std::uint8_t* dropRow = coverage.Row(-build.margin - build.dropX, gy - build.dropY);
        const float* dark = &darkening[cy * stride];
        std::uint32_t* row = &shadow[(glyph.atlasY + cy) * kHudAtlasWidth + glyph.atlasX];
        for (std::uint32_t cx = 0; cx < glyph.cellWidth; ++cx) {
            const float drop = 0.55f * static_cast<float>(dropRow[cx]);
            row[cx] = RoundNonNegative(std::max(dark[cx], drop)) << 24 | kShadowRgb;
        }
    }
}

bool RasteriseGlyph(AtlasBuild& build, const HudFontStyle& style,
                    const FontFaceMetrics& metrics, char character, HudGlyph& glyph) {
    GlyphRasteriser& r = build.rasteriser;
    std::uint16_t index = 0;
    std::uint32_t advanceWidth = 0;
    if (!r.GlyphIndex(static_cast<unsigned char>(character), &index)) return false;
    if (!r.GdiAdvance(index, &advanceWidth)) return false;
    const float advanceDips = style.emSize * static_cast<float>(advanceWidth) /
                              static_cast<float>(metrics.designUnitsPerEm);
    GlyphBounds bounds;
    std::uint32_t bytesPerPixel = 0;
    if (!r.AnalyseGlyph(index, advanceDips, &bounds, &bytesPerPixel)) return false;
    if (bytesPerPixel != 1 && bytesPerPixel != 3) return false;
    const std::int64_t w = std::int64_t{bounds.right} - bounds.left;
    const std::int64_t h = std::int64_t{bounds.bottom} - bounds.top;
    // Nothing larger than the atlas can be placed; this also keeps the sizes small.
    if (w < 0 || h < 0 || w > kHudAtlasWidth || h > kHudAtlasWidth) return false;

    const std::uint32_t twoR = 2u * static_cast<std::uint32_t>(build.margin);
    const std::uint32_t cellWidth = static_cast<std::uint32_t>(w) + twoR;
    const std::uint32_t cellHeight = static_cast<std::uint32_t>(h) + twoR;
    AtlasPen& pen = build.pen;
    if (pen.x + cellWidth + kAtlasGap > kHudAtlasWidth) pen.NewRow();
    if (pen.y + cellHeight + kAtlasGap > build.hud.atlasHeight) return false;  // atlas full
    if (pen.x + cellWidth + kAtlasGap > kHudAtlasWidth) return false;          // wider than a row

    GlyphCoverage& coverage = build.coverage;
    coverage.width = static_cast<std::int32_t>(w);
    coverage.height = static_cast<std::int32_t>(h);
    // The kernel reaches two margins beyond the bitmap; the drop shadow, at most one.
    coverage.border = 2 * build.margin;
    coverage.stride = coverage.width + 2 * coverage.border;
    const std::uint32_t stride = static_cast<std::uint32_t>(coverage.stride);
    const std::uint32_t pixels = static_cast<std::uint32_t>(w * h);
    if (!GlyphCoverage::Reserve(coverage.raw, coverage.rawCapacity, pixels * bytesPerPixel) ||
        !GlyphCoverage::Reserve(coverage.grey, coverage.greyCapacity, coverage.PaddedSize()) ||
        !GlyphCoverage::Reserve(build.levelMax, build.levelMaxCapacity, cellHeight * stride) ||
        !GlyphCoverage::Reserve(build.darkening, build.darkeningCapacity, cellHeight * stride)) {
        return false;
    }
    if (pixels != 0 && !r.CopyCoverage(coverage.raw.get(), pixels * bytesPerPixel)) return false;
    MakeGrey(coverage, bytesPerPixel);

    const float scale = build.hud.scale;
    glyph.advance = advanceDips * scale;
    glyph.offsetX = static_cast<float>(bounds.left - build.margin);
    glyph.offsetY = static_cast<float>(bounds.top - build.margin);
    SetHudGlyphCell(glyph, pen.x, pen.y, cellWidth, cellHeight, build.hud.atlasHeight);
    WriteGlyphCell(build, glyph);

    pen.x += cellWidth + kAtlasGap;
    pen.rowHeight = std::max(pen.rowHeight, cellHeight);
    return true;
}

bool RasteriseSet(AtlasBuild& build, std::uint32_t set) {
    const HudFontStyle& style = kHudFontStyles[set];
    FontFaceRequest request;
    request.weight = kFontWeightBold;
    request.stretch = kFontStretchNormal;
    request.style = style.style;
    request.emSize = style.emSize;
    request.pixelsPerDip = build.hud.scale;
    FontFaceMetrics metrics;
    if (!build.rasteriser.SelectFace(request, &metrics) || metrics.designUnitsPerEm == 0) {
        return false;
    }
    for (std::uint32_t c = 0; c < kHudCharCount; ++c) {
        if (!RasteriseGlyph(build, style, metrics, kHudCharset[c], build.hud.glyphs[set][c])) {
            return false;
        }
    }
    return true;
}

// The rasterisation into the two pixel arrays; the textures follow only when it all worked.
bool RasteriseAtlases(AtlasBuild& build) {
    IntegratedHud& hud = build.hud;
    RasteriserSession session{build.rasteriser};
    if (!build.rasteriser.Open(kHudFontFamily)) return false;

    hud.atlasHeight = hud.scale <= 1.25f ? 256u : 512u;
    if (!ResizePixels(build.glyphPixels, kHudAtlasWidth, hud.atlasHeight) ||
        !ResizePixels(build.shadowPixels, kHudAtlasWidth, hud.atlasHeight)) {
        return false;
    }
    const std::uint32_t texels = kHudAtlasWidth * hud.atlasHeight;
    std::fill(build.glyphPixels.data.get(), build.glyphPixels.data.get() + texels, kGlyphClearTexel);
    std::fill(build.shadowPixels.data.get(), build.shadowPixels.data.get() + texels, kShadowClearTexel);

    build.margin = static_cast<std::int32_t>(
        std::ceil(static_cast<double>(hud.scale * kOutlineDesignRadius)));
    if (build.margin < 0 || build.margin > kMaxMargin) return false;
    BuildOutlineKernel(build.kernel, build.margin, hud.scale);
    build.dropX = static_cast<std::int32_t>(std::lround(hud.scale));
    build.dropY = static_cast<std::int32_t>(std::lround(2.0f * hud.scale));

    for (std::uint32_t set = 0; set < kHudGlyphSetCount; ++set) {
        if (set > 0) build.pen.NewRow();  // each style starts a row of its own
        if (!RasteriseSet(build, set)) return false;
    }
    return true;
}

bool SameScale(float a, float b) { return std::fabs(a - b) < kHudScaleTolerance; }

bool AllTexturesExist(const IntegratedHud& hud) {
    return hud.starPair && hud.badge && hud.glyphAtlas && hud.shadowAtlas && hud.plate;
}

// The three pictures, each generated into the shared array and uploaded.
bool BuildPictures(IntegratedHud& hud, GpuDevice device, HudPixels& pixels) {
    const float s = hud.scale;
    hud.starCell = static_cast<std::uint32_t>(std::lround(s * 54.0f));
    const float starUnit = static_cast<float>(hud.starCell) / 54.0f;
    if (!HudStarPair(pixels, 2 * hud.starCell, hud.starCell, starUnit, starUnit)) return false;
    hud.lastCreateResult =
        UploadTexture(device, hud.starPair, 2 * hud.starCell, hud.starCell, pixels.data.get(), 1);
    if (Failed(hud.lastCreateResult)) return false;

    hud.badgeWidth = static_cast<std::uint32_t>(std::lround(s * 194.0f));
    hud.badgeHeight = static_cast<std::uint32_t>(std::lround(s * 68.0f));
    if (!HudBadge(pixels, hud.badgeWidth, hud.badgeHeight,
                  static_cast<float>(hud.badgeWidth) / 194.0f,
                  static_cast<float>(hud.badgeHeight) / 68.0f)) {
        return false;
    }
    hud.lastCreateResult =
        UploadTexture(device, hud.badge, hud.badgeWidth, hud.badgeHeight, pixels.data.get(), 1);
    if (Failed(hud.lastCreateResult)) return false;

    if (!HudPlate(pixels, kHudPlateWidth, kHudPlateHeight, static_cast<float>(kHudPlateWidth),
                  static_cast<float>(kHudPlateHeight))) {
        return false;
    }
    hud.lastCreateResult =
        UploadTexture(device, hud.plate, kHudPlateWidth, kHudPlateHeight, pixels.data.get(), 1);
    return Succeeded(hud.lastCreateResult);
}

void ReleaseOwnedResources() { ReleaseHudResources(Hud()); }

// Textures made on another device are of no use; forgetting that device also forgets a
// failed build on it, so the next device is always tried.
void HudDeviceChanged(GpuDevice, GpuDevice now) {
    IntegratedHud& hud = Hud();
    if (hud.passState.device != now) ReleaseHudPassState(hud);
    if (hud.device == now) return;
    ReleaseHudResources(hud);
    hud.device = GpuDevice::None;
    hud.failedAtScale = false;
}

}  // namespace

float HudScale(const Viewport& viewport) {
    const float s = std::min(static_cast<float>(viewport.width) / kHudReferenceWidth,
                             static_cast<float>(viewport.height) / kHudReferenceHeight);
    if (s > kHudMaxScale) return kHudMaxScale;
    if (s < kHudMinScale) return kHudMinScale;
    return s;
}

std::uint32_t HudCachedBytes(std::uint32_t starCell, std::uint32_t badgeWidth,
                             std::uint32_t badgeHeight, std::uint32_t atlasHeight) {
    return 4u * (badgeWidth * badgeHeight +
                 2u * (starCell * starCell + kHudAtlasWidth * (atlasHeight + 6u)));
}

bool BuildHudGlyphAtlas(IntegratedHud& hud, GpuDevice device) {
    AtlasBuild build{hud, Glyphs()};
    if (!RasteriseAtlases(build)) return false;
    hud.lastCreateResult = UploadTexture(device, hud.glyphAtlas, kHudAtlasWidth,
                                         hud.atlasHeight, build.glyphPixels.data.get(), 1);
    if (Failed(hud.lastCreateResult)) return false;
    hud.lastCreateResult = UploadTexture(device, hud.shadowAtlas, kHudAtlasWidth,
                                         hud.atlasHeight, build.shadowPixels.data.get(), 1);
    return Succeeded(hud.lastCreateResult);
}

bool PrepareHud(IntegratedHud& hud, GpuDevice device) {
    Viewport viewport;
    return PrepareHud(hud, device, &viewport);
}

bool PrepareHud(IntegratedHud& hud, GpuDevice device, Viewport* read) {
    if (device == GpuDevice::None) return false;
    Gpu& gpu = Gfx();
    if (gpu.TestCooperativeLevel(device) != kD3dOk) return false;  // lost: not this frame
    Viewport viewport;
    if (Failed(gpu.GetViewport(device, &viewport))) return false;
    *read = viewport;
    // The steady state: the build stands and the size has not changed.
    if (device == hud.device && hud.ready && viewport.width == hud.builtWidth &&
        viewport.height == hud.builtHeight && AllTexturesExist(hud)) {
        return true;
    }
    const float s = HudScale(viewport);

    if (device == hud.device) {
        if (AllTexturesExist(hud) && hud.ready && SameScale(s, hud.scale)) return true;
        if (hud.failedAtScale && SameScale(s, hud.scale)) return false;
    }

    ReleaseHudResources(hud);
    hud.device = device;
    hud.scale = s;
    hud.failedAtScale = true;  // until the whole build has worked
    {
        HudPixels pixels;
        if (!BuildPictures(hud, device, pixels)) return false;
    }
    {
        ComSession com{Images()};
        hud.ready = com.Usable() && BuildHudGlyphAtlas(hud, device);
    }
    if (!hud.ready) return false;
    hud.builtWidth = viewport.width;
    hud.builtHeight = viewport.height;
    hud.failedAtScale = false;
    ++hud.preparations;
    hud.cachedBytes = HudCachedBytes(hud.starCell, hud.badgeWidth, hud.badgeHeight, hud.atlasHeight);
    return true;
}

void ReleaseHudResources(IntegratedHud& hud) {
    // The blocks bind two of the textures.
    ReleaseHudPassState(hud);
    hud.starPair.Reset();
    hud.badge.Reset();
    hud.glyphAtlas.Reset();
    hud.shadowAtlas.Reset();
    hud.plate.Reset();
    hud.scale = 0.0f;
    hud.ready = false;
}

void RegisterHudResourceOwner() {
    DeviceResourceOwner owner;
    owner.name = "integrated HUD";
    owner.release = ReleaseOwnedResources;
    owner.deviceChanged = HudDeviceChanged;
    // Managed textures outlive Reset; the passes' state blocks must not.
    owner.beforeReset = [](GpuDevice) { ReleaseHudPassState(Hud()); };
    RegisterDeviceResourceOwner(owner);
}

}  // namespace keldor
