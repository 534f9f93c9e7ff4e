// The HUD's pictures and glyph atlases stay what they were when their look was settled,
// however their generators are made faster: every pixel of the star pair, badge, plate and
// both atlases, built through PrepareHud at several scales, is within 1 per channel of a
// straightforward reference generator kept here. That reference is the plain definition of
// each picture (16 samples a pixel, every outline edge measured for every sample, every
// kernel entry tried for every outline pixel). Its own output is pinned by hashes and sampled
// pixels recorded from it, so that the reference cannot drift unnoticed either.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hud/hud_images.h"
#include "hud/hud_resources.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::FakeRasteriser;

// ---- The reference generators -------------------------------------------------------------

struct Colour {
    // Channels stay unclamped floats while the samples are summed; Channel clamps and rounds them
    // only at the end.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// At t = 0 the result is from and at t = 1 it is to; for example Mix(0.2, 1.0, 0.5) gives 0.6.
float Mix(float from, float to, float t) { return (1.0f - t) * from + t * to; }
// The exponential is taken in double and narrowed to float.
float ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
// Cubic ease: 0 maps to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Clamps to [0, 1] then rounds half away from zero: 0.5 gives 127.5, which becomes 128.
std::uint32_t Channel(float v) {
    return static_cast<std::uint32_t>(std::lround(Clamp01(v) * 255.0f));
}

template <class Shade>
std::vector<std::uint32_t> Supersampled(std::uint32_t width, std::uint32_t height, Shade shade) {
    std::vector<std::uint32_t> out(std::size_t{width} * height);
    for (std::uint32_t py = 0; py < height; ++py) {
        for (std::uint32_t px = 0; px < width; ++px) {
            Colour sum;
            for (int t = 0; t < 4; ++t) {
                const float sy = float(py) + (float(t) + 0.5f) * 0.25f;
                for (int s = 0; s < 4; ++s) {
                    const float sx = float(px) + (float(s) + 0.5f) * 0.25f;
                    const Colour c = shade(sx, sy);
                    sum.r += c.r * 0.0625f;
                    sum.g += c.g * 0.0625f;
                    sum.b += c.b * 0.0625f;
                    sum.a += c.a * 0.0625f;
                }
            }
            out[py * width + px] = Channel(sum.a) << 24 | Channel(sum.r) << 16 |
                                   Channel(sum.g) << 8 | Channel(sum.b);
        }
    }
    return out;
}

// Projects the point onto the segment and clamps the parameter to [0, 1] so the nearest point lies
// on it; a zero-length segment measures from a. For a (0,0), b (10,0) and point (15,3), t is 1.5,
// clamped to 1, giving hypot(5, 3) ≈ 5.83.
float SegmentDistance(HudPoint a, HudPoint b, float x, float y) {
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    const float lengthSquared = ex * ex + ey * ey;
    float t = lengthSquared > 0.0f ? ((x - a.x) * ex + (y - a.y) * ey) / lengthSquared : 0.0f;
    t = Clamp01(t);
    return std::hypot(x - (a.x + t * ex), y - (a.y + t * ey));
}

// Edges wrap from the last point back to the first through the modulo, so the outline is closed;
// the large start value exceeds any distance inside a picture.
float Distance(const HudPoint* points, std::uint32_t count, float x, float y) {
    float best = 100000000.0f;
    for (std::uint32_t i = 0; i < count; ++i)
        best = std::min(best, SegmentDistance(points[i], points[(i + 1) % count], x, y));
    return best;
}

// Even-odd crossing rule: the half-open test on y counts a vertex shared by two edges once and
// skips horizontal edges, so the division never divides by zero.
bool Inside(const HudPoint* points, std::uint32_t count, float x, float y) {
    bool inside = false;
    for (std::uint32_t i = 0, j = count - 1; i < count; j = i++) {
        const HudPoint pi = points[i];
        const HudPoint pj = points[j];
        if ((y < pi.y) != (y < pj.y) && x < (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) + pi.x)
            inside = !inside;
    }
    return inside;
}

// A black plate whose alpha ramps in over the outer 20 % of its width and 18 % of its height; at u
// = 0.1, fx is 0.5 and Smooth gives 0.5, while the centre has alpha 1. The size does not depend on
// scale, which is why every scale pins the same plate.
std::vector<std::uint32_t> ReferencePlate(std::uint32_t width, std::uint32_t height) {
    const float ux = float(width), uy = float(height);
    return Supersampled(width, height, [=](float sx, float sy) {
        const float u = sx / ux;
        const float v = sy / uy;
        const float fx = Clamp01(std::min(u, 1.0f - u) / 0.2f);
        const float fy = Clamp01(std::min(v, 1.0f - v) / 0.18f);
        return Colour{0.0f, 0.0f, 0.0f, Smooth(fx) * Smooth(fy)};
    });
}

// The badge is designed on 194 by 68 units with an 8-unit border, so x and y are outline
// coordinates and the colour gradient spans the 178 units between the borders.
std::vector<std::uint32_t> ReferenceBadge(std::uint32_t width, std::uint32_t height) {
    const float ppx = float(width) / 194.0f, ppy = float(height) / 68.0f;
    return Supersampled(width, height, [=](float sx, float sy) {
        const float x = sx / ppx - 8.0f;
        const float y = sy / ppy - 8.0f;
        const float d = Distance(kBadgeOutline, 6, x, y);
        const float g = Clamp01(x / 178.0f);
        float cr, cg, cb;
        // First half of the gradient from (1, 0.12, 0.22) to (0.7, 0.74, 0.79), second half from
        // there to (0.08, 0.45, 1.0).
        if (g < 0.5f) {
            const float s = 2.0f * g;
            cr = 1.0f - 0.3f * s, cg = 0.12f + 0.62f * s, cb = 0.22f + 0.57f * s;
        } else {
            const float s = 2.0f * (g - 0.5f);
            cr = 0.7f - 0.62f * s, cg = 0.74f - 0.29f * s, cb = 0.79f + 0.21f * s;
        }
        // Glow falls off with the square of the distance from the outline, on either side of it,
        // since the distance has no sign.
        const float glow = ExpF(-d * d / 10.0f) * 0.22f;
        // A dark band, full within 2.5 units of the outline and gone at 3.5, drawn over the glow.
        const float band = Clamp01(3.5f - d) * 0.99f;
        const Colour layer{(1.0f - band) * glow * cr + band * 0.024f,
                           (1.0f - band) * glow * cg + band * 0.035f,
                           (1.0f - band) * glow * cb + band * 0.056f,
                           (1.0f - band) * glow + band};
        // The outline itself, full colour within 0.65 units and fading out by 1.65.
        const float line = Clamp01(1.65f - d);
        return Colour{Mix(layer.r, cr, line), Mix(layer.g, cg, line), Mix(layer.b, cb, line),
                      Mix(layer.a, 1.0f, line)};
    });
}

// Two square cells side by side, each 54 units wide with the star centred at 27 and shrunk by
// 1.12; fmod folds both cells onto the same star, and the right cell gets the plain highlight
// while the left gets the coloured one. With a cell of 54, sx = 81 gives xr = 81 and x = 0, the
// centre of the right star.
std::vector<std::uint32_t> ReferenceStarPair(std::uint32_t cell) {
    const HudPoint* star = StarOutline();
    const float unit = float(cell) / 54.0f;
    return Supersampled(2 * cell, cell, [=](float sx, float sy) {
        const float xr = sx / unit;
        const float y = (sy / unit - 27.0f) / 1.12f;
        const float x = (float(std::fmod(double(xr), 54.0)) - 27.0f) / 1.12f;
        const float d = Distance(star, kStarPointCount, x, y);
        const bool inside = Inside(star, kStarPointCount, x, y);
        // Solid inside the outline; outside, coverage fades from full at 2.65 units to none at
        // 3.65.
        const float cov = 0.99f * (inside ? 1.0f : Clamp01(3.65f - d));
        const Colour backing{0.025f * cov, 0.04f * cov, 0.06f * cov, cov};
        if (xr >= 54.0f) {
            const float h = Clamp01(1.7f - d) * 0.94f;
            return Colour{Mix(backing.r, 0.7f, h), Mix(backing.g, 0.75f, h),
                          Mix(backing.b, 0.79f, h), Mix(backing.a, 1.0f, h)};
        }
        // Hue runs across the star from x = -2.5 to x = 2.5, clamped beyond.
        const float k = Clamp01((x + 2.5f) / 5.0f);
        const float kr = 0.1f + 0.9f * k;
        const float kg = 0.46f - 0.32f * k;
        const float kb = 1.0f - 0.74f * k;
        const float t = ExpF(-d * d / 12.0f) * 0.31f;
        const float line = Clamp01(2.05f - d) * 0.98f;
        // A narrow white core right on the outline, laid over the coloured line.
        const float core = ExpF(-d * d / 0.32f) * 0.93f;
        const Colour inner{Mix(backing.r, kr, t), Mix(backing.g, kg, t), Mix(backing.b, kb, t),
                           Mix(backing.a, 1.0f, t)};
        const Colour lined{Mix(inner.r, kr, line), Mix(inner.g, kg, line),
                           Mix(inner.b, kb, line), Mix(inner.a, 1.0f, line)};
        return Colour{Mix(lined.r, 0.98f, core), Mix(lined.g, 0.995f, core),
                      Mix(lined.b, 1.0f, core), Mix(lined.a, 1.0f, core)};
    });
}

// Both atlases from the glyph records of a build and the fake rasteriser's coverage (grey,
// one byte a pixel): the glyph atlas holds the coverage inside each cell's margin, the shadow
// atlas the strongest kernel weight times the coverage it reaches, or 55 % of the coverage
// at the drop offset.
void ReferenceAtlases(const IntegratedHud& hud, std::vector<std::uint32_t>& glyphs,
                      std::vector<std::uint32_t>& shadow) {
    // R is the kernel radius in pixels and the margin round each glyph; at scale 2, R is 9, and
    // the drop offset is 2 pixels across and 4 down.
    const float scale = hud.scale;
    const int R = int(std::ceil(double(scale * 4.5f)));
    const int dropX = int(std::lround(scale));
    const int dropY = int(std::lround(2.0f * scale));
    // The atlas rows are 512 pixels wide; both atlases start with zero alpha everywhere, so pixels
    // outside any cell compare as empty.
    glyphs.assign(512u * hud.atlasHeight, 0x00FFFFFFu);
    shadow.assign(512u * hud.atlasHeight, 0x0010141Du);
    for (std::uint32_t set = 0; set < kHudGlyphSetCount; ++set) {
        for (std::uint32_t c = 0; c < kHudCharCount; ++c) {
            const HudGlyph& g = hud.glyphs[set][c];
            const std::uint16_t index = static_cast<unsigned char>(kHudCharset[c]);
            // The cell holds the glyph plus a margin of R on every side, leaving w by h for
            // coverage.
            const int w = int(g.cellWidth) - 2 * R;
            const int h = int(g.cellHeight) - 2 * R;
            // Coverage is zero outside the glyph area, so kernel and drop taps landing in the
            // margin or beyond read nothing.
            auto coverage = [&](int x, int y) -> std::uint32_t {
                if (x < 0 || y < 0 || x >= w || y >= h) return 0;
                return FakeRasteriser::CoverageOf(index, std::uint32_t(x), std::uint32_t(y), 0);
            };
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i)
                    glyphs[(g.atlasY + R + j) * 512 + g.atlasX + R + i] =
                        coverage(i, j) << 24 | 0xFFFFFFu;
            // The shadow fills the whole cell, margin included, since the kernel reaches R pixels
            // out from the glyph.
            for (int cy = 0; cy < int(g.cellHeight); ++cy) {
                for (int cx = 0; cx < int(g.cellWidth); ++cx) {
                    float k = 0.0f;
                    for (int dy = -R; dy <= R; ++dy) {
                        for (int dx = -R; dx <= R; ++dx) {
                            const float d = std::hypot(float(dx), float(dy)) / scale;
                            if (d > 4.5f) continue;
                            // The rim is full within 2.2 units and gone at 3.0; beyond 2.2 the
                            // glow takes over, decaying from 0.44.
                            const float rim = Clamp01((3.0f - d) / 0.8f) * 0.99f;
                            const float t = std::max(d - 2.2f, 0.0f);
                            const float glow = std::exp(-t * t / 1.5f) * 0.44f;
                            const std::uint32_t cov = coverage(cx - R + dx, cy - R + dy);
                            // The strongest weighted tap wins, taken with max rather than summed,
                            // so overlapping strokes do not brighten the shadow.
                            if (cov != 0) k = std::max(k, std::max(rim, glow) * float(cov));
                        }
                    }
                    // The drop reads the coverage dropX, dropY pixels up and to the left, so it
                    // shows as a copy shifted right and down.
                    const float drop = 0.55f * float(coverage(cx - R - dropX, cy - R - dropY));
                    shadow[(g.atlasY + cy) * 512 + g.atlasX + cx] =
                        std::uint32_t(std::lround(std::max(k, drop))) << 24 | 0x080C12u;
                }
            }
        }
    }
}

// ---- Comparison ---------------------------------------------------------------------------

std::uint64_t Fnv1a(const std::vector<std::uint32_t>& pixels) {
    // FNV-1a over 64 bits, hashing each pixel's four bytes from the lowest first.
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t p : pixels) {
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (p >> shift) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Pixels whose channels differ by more than 1, with the first few named.
std::string Differences(const std::vector<std::uint32_t>& actual,
                        const std::vector<std::uint32_t>& expected, std::uint32_t width) {
    // Tests compare against an empty string, so a size mismatch also fails.
    if (actual.size() != expected.size()) return "sizes differ";
    std::string report;
    std::size_t count = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = int(actual[i] >> shift & 0xFFu);
            const int e = int(expected[i] >> shift & 0xFFu);
            // One channel past the tolerance counts the pixel once; the break skips its other
            // channels.
            if (std::abs(a - e) > 1) {
                // Every differing pixel is counted, but only the first five are named.
                if (++count <= 5) {
                    char line[96];
                    std::snprintf(line, sizeof line, " (%zu,%zu) %08X != %08X;",
                                  i % width, i / width, actual[i], expected[i]);
                    report += line;
                }
                break;
            }
        }
    }
    // Empty text means every pixel is within tolerance.
    if (count == 0) return {};
    return std::to_string(count) + " pixels differ:" + report;
}

struct Sample {
    std::uint32_t x, y, argb;
};

// What the reference gave, recorded from it: a hash of each picture and a few pixels.
struct Pinned {
    std::uint64_t hash;
    Sample samples[3];
};

struct ScaleCase {
    std::uint32_t width, height;
    // The viewport sets the scale, and the five pins record what the reference gave for each
    // picture at that scale.
    Pinned star, badge, plate, glyphAtlas, shadowAtlas;
};

class HudPicturesUnchanged : public HudTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    // Reads level 0 of the texture back from the fake device.
    std::vector<std::uint32_t> Texture(const GpuRef<GpuTexture>& texture) const {
        return gpu.LevelPixels(texture.Get(), 0);
    }
};

void ExpectPinned(const char* what, const std::vector<std::uint32_t>& reference,
                  std::uint32_t width, const Pinned& pinned) {
    // The hash and samples check the reference against its recorded output before it is used to
    // judge the HUD's textures.
    EXPECT_EQ(Fnv1a(reference), pinned.hash) << what << ": the reference itself changed";
    for (const Sample& s : pinned.samples) {
        const std::uint32_t at = s.y * width + s.x;
        // Stops before indexing past the picture if a sample lies outside it.
        ASSERT_LT(at, reference.size()) << what;
        EXPECT_EQ(reference[at], s.argb) << what << " at " << s.x << "," << s.y;
    }
}

TEST_P(HudPicturesUnchanged, EveryPixelIsWithinOnePerChannelOfTheReference) {
    const ScaleCase& c = GetParam();
    // The viewport decides the scale, and with it the star cell, badge size and atlas height read
    // from the record below.
    SetViewport(c.width, c.height);
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    const IntegratedHud& hud = Hud();

    const auto star = ReferenceStarPair(hud.starCell);
    ExpectPinned("star pair", star, 2 * hud.starCell, c.star);
    EXPECT_EQ(Differences(Texture(hud.starPair), star, 2 * hud.starCell), "");

    const auto badge = ReferenceBadge(hud.badgeWidth, hud.badgeHeight);
    ExpectPinned("badge", badge, hud.badgeWidth, c.badge);
    EXPECT_EQ(Differences(Texture(hud.badge), badge, hud.badgeWidth), "");

    const auto plate = ReferencePlate(kHudPlateWidth, kHudPlateHeight);
    ExpectPinned("plate", plate, kHudPlateWidth, c.plate);
    EXPECT_EQ(Differences(Texture(hud.plate), plate, kHudPlateWidth), "");

    std::vector<std::uint32_t> glyphs, shadow;
    ReferenceAtlases(hud, glyphs, shadow);
    ExpectPinned("glyph atlas", glyphs, 512, c.glyphAtlas);
    ExpectPinned("shadow atlas", shadow, 512, c.shadowAtlas);
    EXPECT_EQ(Differences(Texture(hud.glyphAtlas), glyphs, 512), "");
    EXPECT_EQ(Differences(Texture(hud.shadowAtlas), shadow, 512), "");
}

// The pictures straight from their generators, at sizes PrepareHud never asks for: one unit a
// pixel, and a pixel wider than it is tall.
TEST(HudPicturesUnchangedDirect, OddSizesAreWithinOnePerChannelOfTheReference) {
    HudPixels p;
    for (std::uint32_t cell : {27u, 61u, 125u}) {
        const float unit = float(cell) / 54.0f;
        ASSERT_TRUE(HudStarPair(p, 2 * cell, cell, unit, unit));
        // The generator fills 2 × cell × cell pixels, two cells side by side.
        const std::vector<std::uint32_t> actual(p.data.get(), p.data.get() + 2 * cell * cell);
        EXPECT_EQ(Differences(actual, ReferenceStarPair(cell), 2 * cell), "") << cell;
    }
    for (auto [w, h] : {std::pair{194u, 68u}, std::pair{301u, 87u}, std::pair{97u, 34u}}) {
        // Passing each axis's own pixels-per-unit lets a pixel be wider than it is tall, as at 301
        // by 87.
        ASSERT_TRUE(HudBadge(p, w, h, float(w) / 194.0f, float(h) / 68.0f));
        const std::vector<std::uint32_t> actual(p.data.get(), p.data.get() + w * h);
        EXPECT_EQ(Differences(actual, ReferenceBadge(w, h), w), "") << w << "x" << h;
    }
}

// Hashes and pixels below are the outputs of the reference generator above.
INSTANTIATE_TEST_SUITE_P(
    Scales, HudPicturesUnchanged,
    ::testing::Values(
        ScaleCase{1920, 1080,
                  {0x1E0334ED39EE4FC8ull, {{27, 27, 0xFD0A0B12u}, {11, 21, 0xFF90BDFDu}, {81, 27, 0xFC060A0Fu}}},
                  {0x7C0A07AC15277F2Aull, {{97, 8, 0xFFA8B2BFu}, {10, 34, 0xE109080Du}, {40, 22, 0x00000000u}}},
                  {0xBCB90DE48BD99E83ull, {{20, 24, 0xE5000000u}, {64, 5, 0xB2000000u}, {110, 40, 0xB9000000u}}},
                  {0x3691B5F599B061A3ull, {{120, 14, 0x3DFFFFFFu}, {345, 65, 0x0AFFFFFFu}, {346, 65, 0x11FFFFFFu}}},
                  {0x0B79FBB62537EE26ull, {{113, 13, 0x09080C12u}, {119, 11, 0xF9080C12u}, {355, 83, 0x00080C12u}}}},
        ScaleCase{2560, 1440,
                  {0x6A63E618CCD18BFCull, {{36, 36, 0xFD090B12u}, {14, 28, 0xFF4790FCu}, {108, 36, 0xFC060A0Fu}}},
                  {0x18E05C988DEF8AE8ull, {{129, 10, 0xFFB2BCC9u}, {13, 45, 0x880E060Au}, {53, 29, 0x00000000u}}},
                  {0xBCB90DE48BD99E83ull, {{20, 24, 0xE5000000u}, {64, 5, 0xB2000000u}, {110, 40, 0xB9000000u}}},
                  {0xB9065F1298BDA278ull, {{148, 15, 0x3DFFFFFFu}, {423, 139, 0x0AFFFFFFu}, {424, 139, 0x11FFFFFFu}}},
                  {0x0C9522E94EE9CA36ull, {{140, 14, 0x12080C12u}, {147, 12, 0xF9080C12u}, {439, 166, 0x00080C12u}}}},
        ScaleCase{3840, 2160,
                  {0x635184E1BD528EC1ull, {{54, 54, 0xFC090B12u}, {22, 42, 0xFF5397FDu}, {162, 54, 0xFC060A0Fu}}},
                  {0x75033F871C0F7422ull, {{194, 16, 0xFFB2BCCAu}, {20, 68, 0xB60C070Cu}, {80, 44, 0x00000000u}}},
                  {0xBCB90DE48BD99E83ull, {{20, 24, 0xE5000000u}, {64, 5, 0xB2000000u}, {110, 40, 0xB9000000u}}},
                  {0xABFDB1DE98D615E3ull, {{208, 18, 0x3DFFFFFFu}, {127, 267, 0x0AFFFFFFu}, {128, 267, 0x11FFFFFFu}}},
                  {0xB806B98334F057E8ull, {{197, 17, 0x0B080C12u}, {207, 15, 0xF9080C12u}, {157, 313, 0x00080C12u}}}}));

}  // namespace
}  // namespace keldor
