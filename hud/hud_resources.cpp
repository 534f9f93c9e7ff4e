#include "hud/hud_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/device_resources.h"
#include "graphics/glyph_rasteriser.h"
#include "graphics/image_decoder.h"
#include "host/ports.h"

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
// design pixels, fading out by 3, and a soft glow out to 4.5.
struct OutlineKernel {
    KernelEntry entries[kMaxKernelEntries];
    std::uint32_t count = 0;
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

// One glyph's coverage: the rasteriser's bytes, and one grey value per pixel made of them.
struct GlyphCoverage {
    std::unique_ptr<std::uint8_t[]> raw;
    std::uint32_t rawCapacity = 0;
    std::unique_ptr<std::uint8_t[]> grey;
    std::uint32_t greyCapacity = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    static bool Reserve(std::unique_ptr<std::uint8_t[]>& bytes, std::uint32_t& capacity,
                        std::uint32_t size) {
        if (size <= capacity) return true;
        bytes.reset(new (std::nothrow) std::uint8_t[size]);
        capacity = bytes ? size : 0;
        return bytes != nullptr;
    }
    // 0 outside the bitmap.
    std::uint32_t At(std::int32_t x, std::int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return grey[static_cast<std::uint32_t>(y * width + x)];
    }
};

// ClearType's three subpixels averaged to one value.
void MakeGrey(GlyphCoverage& coverage, std::uint32_t bytesPerPixel) {
    const std::uint32_t pixels = static_cast<std::uint32_t>(coverage.width * coverage.height);
    for (std::uint32_t i = 0; i < pixels; ++i) {
        if (bytesPerPixel == 1) {
            coverage.grey[i] = coverage.raw[i];
        } else {
            const std::uint8_t* p = &coverage.raw[i * 3];
            coverage.grey[i] = static_cast<std::uint8_t>((std::uint32_t{p[0]} + p[1] + p[2] + 1) / 3);
        }
    }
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
    AtlasPen pen;
    std::int32_t margin = 0;
    std::int32_t dropX = 0;  // the drop shadow's offset in pixels
    std::int32_t dropY = 0;
};

void WriteGlyphCell(AtlasBuild& build, const HudGlyph& glyph) {
    const std::uint32_t R = static_cast<std::uint32_t>(build.margin);
    std::uint32_t* glyphs = build.glyphPixels.data.get();
    for (std::int32_t j = 0; j < build.coverage.height; ++j) {
        for (std::int32_t i = 0; i < build.coverage.width; ++i) {
            const std::uint32_t at = (glyph.atlasY + R + static_cast<std::uint32_t>(j)) * kHudAtlasWidth +
                                     glyph.atlasX + R + static_cast<std::uint32_t>(i);
            glyphs[at] = build.coverage.At(i, j) << 24 | 0xFFFFFFu;
        }
    }
    std::uint32_t* shadow = build.shadowPixels.data.get();
    for (std::uint32_t cy = 0; cy < glyph.cellHeight; ++cy) {
        for (std::uint32_t cx = 0; cx < glyph.cellWidth; ++cx) {
            const std::int32_t gx = static_cast<std::int32_t>(cx) - build.margin;
            const std::int32_t gy = static_cast<std::int32_t>(cy) - build.margin;
            float k = 0.0f;
            for (std::uint32_t e = 0; e < build.kernel.count; ++e) {
                const KernelEntry& entry = build.kernel.entries[e];
                const std::uint32_t c = build.coverage.At(gx + entry.dx, gy + entry.dy);
                if (c != 0) k = std::max(k, entry.weight * static_cast<float>(c));
            }
            const float drop =
                0.55f * static_cast<float>(build.coverage.At(gx - build.dropX, gy - build.dropY));
            const std::uint32_t alpha =
                static_cast<std::uint32_t>(std::lround(std::max(k, drop)));
            shadow[(glyph.atlasY + cy) * kHudAtlasWidth + glyph.atlasX + cx] =
                alpha << 24 | kShadowRgb;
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
    const std::uint32_t pixels = static_cast<std::uint32_t>(w * h);
    if (!GlyphCoverage::Reserve(coverage.raw, coverage.rawCapacity, pixels * bytesPerPixel) ||
        !GlyphCoverage::Reserve(coverage.grey, coverage.greyCapacity, pixels)) {
        return false;
    }
    if (pixels != 0 && !r.CopyCoverage(coverage.raw.get(), pixels * bytesPerPixel)) return false;
    MakeGrey(coverage, bytesPerPixel);

    const float scale = build.hud.scale;
    glyph.advance = advanceDips * scale;
    glyph.offsetX = static_cast<float>(bounds.left - build.margin);
    glyph.offsetY = static_cast<float>(bounds.top - build.margin);
    glyph.atlasX = pen.x;
    glyph.atlasY = pen.y;
    glyph.cellWidth = cellWidth;
    glyph.cellHeight = cellHeight;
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
        UploadHudTexture(device, hud.starPair, 2 * hud.starCell, hud.starCell, pixels.data.get());
    if (Failed(hud.lastCreateResult)) return false;

    hud.badgeWidth = static_cast<std::uint32_t>(std::lround(s * 194.0f));
    hud.badgeHeight = static_cast<std::uint32_t>(std::lround(s * 68.0f));
    if (!HudBadge(pixels, hud.badgeWidth, hud.badgeHeight,
                  static_cast<float>(hud.badgeWidth) / 194.0f,
                  static_cast<float>(hud.badgeHeight) / 68.0f)) {
        return false;
    }
    hud.lastCreateResult =
        UploadHudTexture(device, hud.badge, hud.badgeWidth, hud.badgeHeight, pixels.data.get());
    if (Failed(hud.lastCreateResult)) return false;

    if (!HudPlate(pixels, kHudPlateWidth, kHudPlateHeight, static_cast<float>(kHudPlateWidth),
                  static_cast<float>(kHudPlateHeight))) {
        return false;
    }
    hud.lastCreateResult =
        UploadHudTexture(device, hud.plate, kHudPlateWidth, kHudPlateHeight, pixels.data.get());
    return Succeeded(hud.lastCreateResult);
}

void ReleaseOwnedResources() { ReleaseHudResources(Hud()); }

// Textures made on another device are of no use; forgetting that device also forgets a
// failed build on it, so the next device is always tried.
void HudDeviceChanged(GpuDevice, GpuDevice now) {
    IntegratedHud& hud = Hud();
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

HResult UploadHudTexture(GpuDevice device, GpuRef<GpuTexture>& slot, std::uint32_t width,
                         std::uint32_t height, const std::uint32_t* pixels) {
    Gpu& gpu = Gfx();
    const HResult created = gpu.CreateTexture(device, width, height, 1, 0, GpuFormat::A8R8G8B8,
                                              GpuPool::Managed, slot.Receive());
    if (Failed(created)) {
        slot.Reset();
        return created;
    }
    if (!slot) return kErrorFail;  // a success without a texture is no texture
    LockedRect locked;
    HResult result = gpu.LockRect(slot.Get(), 0, &locked, nullptr, 0);
    if (Succeeded(result) && locked.bits == nullptr) {
        gpu.UnlockRect(slot.Get(), 0);
        result = kErrorFail;
    }
    if (Failed(result)) {
        slot.Reset();
        return result;
    }
    auto* rows = static_cast<unsigned char*>(locked.bits);
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(rows + static_cast<std::size_t>(row) * static_cast<std::uint32_t>(locked.pitch),
                    pixels + static_cast<std::size_t>(row) * width, std::size_t{width} * 4);
    }
    gpu.UnlockRect(slot.Get(), 0);
    return kD3dOk;
}

bool BuildHudGlyphAtlas(IntegratedHud& hud, GpuDevice device) {
    AtlasBuild build{hud, Glyphs()};
    if (!RasteriseAtlases(build)) return false;
    hud.lastCreateResult = UploadHudTexture(device, hud.glyphAtlas, kHudAtlasWidth,
                                            hud.atlasHeight, build.glyphPixels.data.get());
    if (Failed(hud.lastCreateResult)) return false;
    hud.lastCreateResult = UploadHudTexture(device, hud.shadowAtlas, kHudAtlasWidth,
                                            hud.atlasHeight, build.shadowPixels.data.get());
    return Succeeded(hud.lastCreateResult);
}

bool PrepareHud(IntegratedHud& hud, GpuDevice device) {
    if (device == GpuDevice::None) return false;
    Gpu& gpu = Gfx();
    if (gpu.TestCooperativeLevel(device) != kD3dOk) return false;  // lost: not this frame
    Viewport viewport;
    if (Failed(gpu.GetViewport(device, &viewport))) return false;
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
    hud.failedAtScale = false;
    ++hud.preparations;
    hud.cachedBytes = HudCachedBytes(hud.starCell, hud.badgeWidth, hud.badgeHeight, hud.atlasHeight);
    return true;
}

void ReleaseHudResources(IntegratedHud& hud) {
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
    owner.beforeReset = nullptr;  // managed textures outlive Reset
    RegisterDeviceResourceOwner(owner);
}

}  // namespace keldor
