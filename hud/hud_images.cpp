#include "hud/hud_images.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace keldor {

namespace {

struct Rgba {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Mix(float from, float to, float t) { return (1.0f - t) * from + t * to; }
float ExpF(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }

// Rounded half away from zero like lround, without the call: v + 0.5 is exact in double.
std::uint32_t Channel(float v) {
    return static_cast<std::uint32_t>(static_cast<double>(Clamp01(v) * 255.0f) + 0.5);
}

// Every pixel is the mean of a 4 x 4 grid of samples inside it. What depends on a sample's
// column or row alone is worked out once per column and row of the pixel.
template <class Column, class Row, class Shade>
std::uint32_t Average(std::uint32_t px, std::uint32_t py, Column column, Row row, Shade shade) {
    decltype(column(0.0f)) columns[4];
    for (int s = 0; s < 4; ++s) {
        columns[s] = column(static_cast<float>(px) + (static_cast<float>(s) + 0.5f) * 0.25f);
    }
    Rgba sum;
    for (int t = 0; t < 4; ++t) {
        const auto r = row(static_cast<float>(py) + (static_cast<float>(t) + 0.5f) * 0.25f);
        for (int s = 0; s < 4; ++s) {
            const Rgba c = shade(columns[s], r);
            sum.r += c.r * 0.0625f;
            sum.g += c.g * 0.0625f;
            sum.b += c.b * 0.0625f;
            sum.a += c.a * 0.0625f;
        }
    }
    return Channel(sum.a) << 24 | Channel(sum.r) << 16 | Channel(sum.g) << 8 | Channel(sum.b);
}

float Same(float v) { return v; }

template <class Pixel>
bool EachPixel(HudPixels& pixels, std::uint32_t width, std::uint32_t height, Pixel pixel) {
    if (!ResizePixels(pixels, width, height)) return false;
    for (std::uint32_t py = 0; py < height; ++py) {
        std::uint32_t* row = &pixels.data[py * width];
        for (std::uint32_t px = 0; px < width; ++px) row[px] = pixel(px, py);
    }
    return true;
}

template <class Shade>
bool Supersample(HudPixels& pixels, std::uint32_t width, std::uint32_t height, Shade shade) {
    return EachPixel(pixels, width, height, [&](std::uint32_t px, std::uint32_t py) {
        return Average(px, py, Same, Same, shade);
    });
}

// The samples of a pixel lie within 0.375 pixels of its centre on either axis.
constexpr float kSampleReach = 0.375f;
// More than the rounding error of any distance we compute, in design units.
constexpr float kDistanceSlack = 0.001f;

float SegmentDistance(HudPoint a, HudPoint b, float x, float y) {
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    const float lengthSquared = ex * ex + ey * ey;
    float t = lengthSquared > 0.0f ? ((x - a.x) * ex + (y - a.y) * ey) / lengthSquared : 0.0f;
    t = Clamp01(t);
    // Our coordinates are a few hundred units at most: no overflow for hypot to guard against.
    const float dx = x - (a.x + t * ex);
    const float dy = y - (a.y + t * ey);
    return std::sqrt(dx * dx + dy * dy);
}

// The edges of an outline, and per pixel the few edges that can be the nearest to any of its
// samples: an edge more than twice the samples' reach farther from the pixel's centre than
// the nearest edge is farther from every sample than that edge. The distance of a sample is
// then the same minimum of the same values as over all edges, at a fraction of the cost.
struct Edges {
    static constexpr std::uint32_t kMax = 10;
    HudPoint from[kMax];
    float ex[kMax];  // to the edge's end
    float ey[kMax];
    float lengthSquared[kMax];
    std::uint32_t count = 0;

    Edges(const HudPoint* points, std::uint32_t n) : count(n) {
        for (std::uint32_t i = 0; i < n; ++i) {
            from[i] = points[i];
            ex[i] = points[(i + 1) % n].x - points[i].x;
            ey[i] = points[(i + 1) % n].y - points[i].y;
            lengthSquared[i] = ex[i] * ex[i] + ey[i] * ey[i];
        }
    }
    // SegmentDistance with the edge's own terms worked out once.
    float EdgeDistance(std::uint32_t i, float x, float y) const {
        const HudPoint a = from[i];
        float t = lengthSquared[i] > 0.0f
                      ? ((x - a.x) * ex[i] + (y - a.y) * ey[i]) / lengthSquared[i]
                      : 0.0f;
        t = Clamp01(t);
        const float dx = x - (a.x + t * ex[i]);
        const float dy = y - (a.y + t * ey[i]);
        return std::sqrt(dx * dx + dy * dy);
    }
    // The distance to the nearest edge from the centre, and in `near` those that may be the
    // nearest to some sample within `reach` of it.
    float Near(float x, float y, float reach, std::uint32_t& near) const {
        float d[kMax];
        float best = 100000000.0f;
        for (std::uint32_t i = 0; i < count; ++i) {
            d[i] = EdgeDistance(i, x, y);
            best = std::min(best, d[i]);
        }
        near = 0;
        const float limit = best + 2.0f * reach + kDistanceSlack;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (d[i] <= limit) near |= 1u << i;
        }
        return best;
    }
    float Distance(std::uint32_t near, float x, float y) const {
        float best = 100000000.0f;
        for (; near != 0; near &= near - 1) {
            const std::uint32_t i = static_cast<std::uint32_t>(__builtin_ctz(near));
            best = std::min(best, EdgeDistance(i, x, y));
        }
        return best;
    }
    std::uint32_t All() const { return (1u << count) - 1u; }
};
static_assert(kStarPointCount <= Edges::kMax && std::size(kBadgeOutline) <= Edges::kMax);

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// fmod(x, 54) for the star pair's two cells; the subtraction is exact there.
float CellOffset(float xr) {
    if (xr >= 0.0f && xr < 54.0f) return xr;
    if (xr >= 54.0f && xr < 108.0f) return xr - 54.0f;
    return static_cast<float>(std::fmod(static_cast<double>(xr), 54.0));
}

}  // namespace

bool ResizePixels(HudPixels& pixels, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count == 0 || count > 0x4000000u) return false;  // no picture of ours comes near
    if (count > pixels.capacity) {
        pixels.data.reset(new (std::nothrow) std::uint32_t[count]);
        pixels.capacity = pixels.data ? static_cast<std::uint32_t>(count) : 0;
        if (!pixels.data) return false;
    }
    pixels.width = width;
    pixels.height = height;
    return true;
}

const HudPoint* StarOutline() {
    // A function-local static: initialised once, safely, on first use.
    static const struct Outline {
        HudPoint points[kStarPointCount];
        Outline() {
            for (std::uint32_t i = 0; i < kStarPointCount; ++i) {
                const float radius = i % 2 == 0 ? 14.6f : 6.2f;
                const float theta = static_cast<float>(i) * 3.1415927f / 5.0f;
                points[i].x = static_cast<float>(std::sin(static_cast<double>(theta)) * radius);
                points[i].y = static_cast<float>(-std::cos(static_cast<double>(theta)) * radius);
            }
        }
    } outline;
    return outline.points;
}

float PolygonDistance(const HudPoint* points, std::uint32_t count, float x, float y) {
    float best = 100000000.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        best = std::min(best, SegmentDistance(points[i], points[(i + 1) % count], x, y));
    }
    return best;
}

bool InsidePolygon(const HudPoint* points, std::uint32_t count, float x, float y) {
    bool inside = false;
    for (std::uint32_t i = 0, j = count - 1; i < count; j = i++) {
        const HudPoint pi = points[i];
        const HudPoint pj = points[j];
        if ((y < pi.y) != (y < pj.y) && x < (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) + pi.x) {
            inside = !inside;
        }
    }
    return inside;
}

bool HudPlate(HudPixels& pixels, std::uint32_t width, std::uint32_t height, float unitsX,
              float unitsY) {
    return Supersample(pixels, width, height, [=](float sx, float sy) {
        const float u = sx / unitsX;
        const float v = sy / unitsY;
        const float fx = Clamp01(std::min(u, 1.0f - u) / 0.2f);
        const float fy = Clamp01(std::min(v, 1.0f - v) / 0.18f);
        return Rgba{0.0f, 0.0f, 0.0f, Smooth(fx) * Smooth(fy)};
    });
}

namespace {

// The badge's colour at x units: red at the left end, silver in the middle, blue at the
// right end.
struct BadgeColumn {
    BadgeColumn() = default;
    explicit BadgeColumn(float at) : x(at) {
        const float g = Clamp01(x / 178.0f);
        if (g < 0.5f) {
            const float s = 2.0f * g;
            r = 1.0f - 0.3f * s;
            this->g = 0.12f + 0.62f * s;
            b = 0.22f + 0.57f * s;
        } else {
            const float s = 2.0f * (g - 0.5f);
            r = 0.7f - 0.62f * s;
            this->g = 0.74f - 0.29f * s;
            b = 0.79f + 0.21f * s;
        }
    }
    float x = 0.0f;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

}  // namespace

bool HudBadge(HudPixels& pixels, std::uint32_t width, std::uint32_t height,
              float pixelsPerUnitX, float pixelsPerUnitY) {
    const Edges edges(kBadgeOutline, 6);
    const float reach = std::hypot(kSampleReach / pixelsPerUnitX, kSampleReach / pixelsPerUnitY);
    return EachPixel(pixels, width, height, [&](std::uint32_t px, std::uint32_t py) {
        const float cx = (static_cast<float>(px) + 0.5f) / pixelsPerUnitX - 8.0f;
        const float cy = (static_cast<float>(py) + 0.5f) / pixelsPerUnitY - 8.0f;
        std::uint32_t near = 0;
        // Seven units from the outline every sample's glow, exp(-4.9) x 0.22, is below half a
        // step of 255: the pixel is clear, in every channel.
        if (edges.Near(cx, cy, reach, near) - reach > 7.0f) return 0u;
        return Average(px, py, [&](float sx) { return BadgeColumn(sx / pixelsPerUnitX - 8.0f); },
                       [&](float sy) { return sy / pixelsPerUnitY - 8.0f; },
                       [&](const BadgeColumn& c, float y) {
                           const float d = edges.Distance(near, c.x, y);
                           const float glow = ExpF(-d * d / 10.0f) * 0.22f;
                           const float band = Clamp01(3.5f - d) * 0.99f;
                           const Rgba layer{(1.0f - band) * glow * c.r + band * 0.024f,
                                            (1.0f - band) * glow * c.g + band * 0.035f,
                                            (1.0f - band) * glow * c.b + band * 0.056f,
                                            (1.0f - band) * glow + band};
                           const float line = Clamp01(1.65f - d);
                           return Rgba{Mix(layer.r, c.r, line), Mix(layer.g, c.g, line),
                                       Mix(layer.b, c.b, line), Mix(layer.a, 1.0f, line)};
                       });
    });
}

namespace {

// One sample of the star pair, its distance from the outline and whether it is inside known.
Rgba StarSample(float xr, float x, float d, bool inside) {
    const float cov = 0.99f * (inside ? 1.0f : Clamp01(3.65f - d));
    const Rgba backing{0.025f * cov, 0.04f * cov, 0.06f * cov, cov};
    // The cell is chosen per sample, so the two looks never bleed into each other.
    if (xr >= 54.0f) {
        const float h = Clamp01(1.7f - d) * 0.94f;
        return Rgba{Mix(backing.r, 0.7f, h), Mix(backing.g, 0.75f, h), Mix(backing.b, 0.79f, h),
                    Mix(backing.a, 1.0f, h)};
    }
    // Blue on the left half, red on the right, changing over 5 units at the centre line.
    const float k = Clamp01((x + 2.5f) / 5.0f);
    const float kr = 0.1f + 0.9f * k;
    const float kg = 0.46f - 0.32f * k;
    const float kb = 1.0f - 0.74f * k;
    const float t = ExpF(-d * d / 12.0f) * 0.31f;
    const float line = Clamp01(2.05f - d) * 0.98f;
    const Rgba inner{Mix(backing.r, kr, t), Mix(backing.g, kg, t), Mix(backing.b, kb, t),
                     Mix(backing.a, 1.0f, t)};
    const Rgba lined{Mix(inner.r, kr, line), Mix(inner.g, kg, line), Mix(inner.b, kb, line),
                     Mix(inner.a, 1.0f, line)};
    // Beyond e^-104 the white core is 0 as a float, and mixing in nothing changes nothing.
    const float coreExponent = -d * d / 0.32f;
    if (coreExponent < -104.0f) return lined;
    const float core = ExpF(coreExponent) * 0.93f;
    return Rgba{Mix(lined.r, 0.98f, core), Mix(lined.g, 0.995f, core), Mix(lined.b, 1.0f, core),
                Mix(lined.a, 1.0f, core)};
}

}  // namespace

bool HudStarPair(HudPixels& pixels, std::uint32_t width, std::uint32_t height,
                 float pixelsPerUnitX, float pixelsPerUnitY) {
    const HudPoint* star = StarOutline();
    const Edges edges(star, kStarPointCount);
    const float reach = std::hypot(kSampleReach / pixelsPerUnitX, kSampleReach / pixelsPerUnitY) /
                        1.12f;
    return EachPixel(pixels, width, height, [&](std::uint32_t px, std::uint32_t py) {
        const float firstX = static_cast<float>(px) + 0.125f;
        const float lastX = static_cast<float>(px) + 0.875f;
        const float firstXr = firstX / pixelsPerUnitX;
        const float lastXr = lastX / pixelsPerUnitX;
        const bool oneCell = (firstXr >= 54.0f) == (lastXr >= 54.0f) &&
                             CellOffset(firstXr) <= CellOffset(lastXr);
        std::uint32_t near = edges.All();
        int inside = -1;  // not known for the whole pixel
        if (oneCell) {
            const float cx =
                (CellOffset((static_cast<float>(px) + 0.5f) / pixelsPerUnitX) - 27.0f) / 1.12f;
            const float cy =
                ((static_cast<float>(py) + 0.5f) / pixelsPerUnitY - 27.0f) / 1.12f;
            const float nearest = edges.Near(cx, cy, reach, near);
            if (nearest > reach + kDistanceSlack) {
                // No sample is on the outline, so all are on the centre's side of it.
                inside = InsidePolygon(star, kStarPointCount, cx, cy) ? 1 : 0;
                // Outside, the grey star is nothing beyond 3.65 units; the active star's glow,
                // exp(-64 / 12) x 0.31, is below half a step of 255 beyond 8.
                const float clear = firstXr >= 54.0f ? 3.7f : 8.0f;
                if (inside == 0 && nearest - reach > clear) return 0u;
            }
        }
        struct StarColumn {
            float xr;
            float x;
        };
        return Average(
            px, py,
            [&](float sx) {
                const float xr = sx / pixelsPerUnitX;
                return StarColumn{xr, (CellOffset(xr) - 27.0f) / 1.12f};
            },
            [&](float sy) { return (sy / pixelsPerUnitY - 27.0f) / 1.12f; },
            [&](const StarColumn& c, float y) {
                const float d = edges.Distance(near, c.x, y);
                const bool in =
                    inside >= 0 ? inside == 1 : InsidePolygon(star, kStarPointCount, c.x, y);
                return StarSample(c.xr, c.x, d, in);
            });
    });
}

}  // namespace keldor
