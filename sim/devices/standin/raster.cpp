/*
 * Software rasteriser for a Direct3D 9-style fixed-function pipeline. DrawPrimitives walks
 * triangle lists, strips and fans and hands each triangle to TriangleRasteriser, which snaps it to
 * a 1/256-pixel grid, culls it and fills the covered pixels with edge functions and the top-left
 * rule. Colour and texture coordinates come from planes built once per triangle, along with the
 * mip choice of each stage. Per pixel, the texture stages combine diffuse and sampled texels, then
 * alpha test, blending and the colour write mask decide what is stored. Common set-ups take a
 * fixed-point path, and multisampled targets take a per-sample path that resolves into the pixel
 * buffer, while standalone helpers stretch, fill and sample images with the same addressing and
 * filtering.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simd3d {
namespace {

// Colour with channels in 0..1 as the fixed-function pipeline works on them.
struct Colour {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Splits packed ARGB (alpha in the top byte, blue in the lowest) into four floats by dividing each
// byte by 255, so 0xFF maps to exactly 1.0 and 0x80 to about 0.502.
Colour Unpack(uint32_t argb) {
    constexpr float k = 1.0f / 255.0f;
    return Colour{static_cast<float>((argb >> 16) & 0xFF) * k, static_cast<float>((argb >> 8) & 0xFF) * k,
                  static_cast<float>(argb & 0xFF) * k, static_cast<float>(argb >> 24) * k};
}

uint32_t ToByte(float c) {
    if (!(c > 0.0f)) return 0;  // also catches NaN
    if (c >= 1.0f) return 255;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

// Inverse of Unpack up to rounding; ToByte clamps each channel, so an out-of-range float cannot
// spill into a neighbouring byte.
uint32_t Pack(const Colour& c) {
    return ToByte(c.a) << 24 | ToByte(c.r) << 16 | ToByte(c.g) << 8 | ToByte(c.b);
}

// A NaN input fails both comparisons and is returned unchanged; ToByte later turns it into 0.
float Saturate(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

Colour Saturate(const Colour& c) { return Colour{Saturate(c.r), Saturate(c.g), Saturate(c.b), Saturate(c.a)}; }

// Per-channel linear interpolation where t = 0 gives a and t = 1 gives b; t is not clamped.
Colour Lerp(const Colour& a, const Colour& b, float t) {
    return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// ---------------------------------------------------------------------------------------------
// Sampling

// Texel index for one axis under an addressing mode; -1 means "use the border colour".
int AddressTexel(int i, int n, uint32_t mode) {
    // n must be positive, because every mode takes a remainder by it or clamps to n - 1. Examples
    // with n = 4: wrap maps -1 to 3, since C++ % keeps the sign of the dividend and adding n
    // corrects it. Mirror uses a period of 2n, mapping 5 to 2 and -1 to 0. Mirror-once maps -3 to
    // 2 and clamps 6 to 3. Border returns -1 for anything outside 0..3, and clamp, like any
    // unknown mode, pins the index to 0..3.
    switch (mode) {
    case AddressWrap: {
        const int m = i % n;
        return m < 0 ? m + n : m;
    }
    case AddressMirror: {
        int m = i % (2 * n);
        if (m < 0) m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    case AddressMirrorOnce: {
        const int m = i < 0 ? -i - 1 : i;
        return std::min(m, n - 1);
    }
    case AddressBorder:
        return (i < 0 || i >= n) ? -1 : i;
    case AddressClamp:
    default:
        return std::clamp(i, 0, n - 1);
    }
}

// Each axis is addressed on its own; if either axis falls outside under border mode, the whole
// texel is the sampler's border colour.
Colour Texel(const Image& level, const SamplerSetup& sampler, int x, int y) {
    const int tx = AddressTexel(x, level.width, sampler.addressU);
    const int ty = AddressTexel(y, level.height, sampler.addressV);
    if (tx < 0 || ty < 0) return Unpack(sampler.borderColour);
    return Unpack(level.Read(tx, ty));
}

// Keeps texel coordinates in a range where float-to-int conversion is defined.
float TexelCoordinate(float t, int size) {
    // Converts a normalised coordinate to texel units, so u = 0.5 on a 64-wide level gives 32.0.
    // NaN becomes 0 and infinities are clamped, so the later floor-and-cast to int stays defined.
    const float c = t * static_cast<float>(size);
    if (!(c == c)) return 0.0f;
    return std::clamp(c, -1.0e7f, 1.0e7f);
}

Colour SampleImage(const Image& level, const SamplerSetup& sampler, uint32_t filter, float u, float v) {
    const float cx = TexelCoordinate(u, level.width);
    const float cy = TexelCoordinate(v, level.height);
    // Filter values below 3, other than FilterLinear, take a single texel; FilterLinear and every
    // value of 3 or more filter bilinearly.
    if (filter != FilterLinear && filter < 3) {
        // Point sampling picks the texel whose area contains the coordinate.
        return Texel(level, sampler, static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy)));
    }
    // Bilinear: texel centres sit at half-integer coordinates.
    const float sx = cx - 0.5f;
    const float sy = cy - 0.5f;
    // Example: cx = 2.25 gives sx = 1.75, so x0 = 1 and wx = 0.75, and the result is a quarter of
    // texel 1 and three quarters of texel 2. The neighbours go through AddressTexel, so wrap,
    // clamp and border also apply to the filter footprint.
    const float fx0 = std::floor(sx);
    const float fy0 = std::floor(sy);
    const int x0 = static_cast<int>(fx0);
    const int y0 = static_cast<int>(fy0);
    const float wx = sx - fx0;
    const float wy = sy - fy0;
    const Colour top = Lerp(Texel(level, sampler, x0, y0), Texel(level, sampler, x0 + 1, y0), wx);
    const Colour bottom = Lerp(Texel(level, sampler, x0, y0 + 1), Texel(level, sampler, x0 + 1, y0 + 1), wx);
    return Lerp(top, bottom, wy);
}

// Level-of-detail choice for one triangle: which levels and filter to use.
struct MipChoice {
    // level is the first level sampled and nextLevel the one blended in; the two are equal
    // whenever no interpolation between levels happens.
    int level = 0;
    int nextLevel = 0;
    float blend = 0.0f;  // weight of nextLevel
    uint32_t filter = FilterPoint;
};

MipChoice ChooseMip(const TextureView& texture, const SamplerSetup& sampler, float texelsPerPixel) {
    MipChoice choice;
    // The sampler's maxMipLevel is the most detailed level allowed, capped at the last real level,
    // and computed lods are offset from it. ChooseMip is called only for textures with at least
    // one level, which PrepareSampling checks.
    const int lastLevel = texture.levelCount - 1;
    const int baseLevel = std::min(static_cast<int>(sampler.maxMipLevel), lastLevel);
    choice.level = choice.nextLevel = baseLevel;
    // lod is log2 of the texel footprint plus the bias. A footprint of zero, from a degenerate
    // triangle or constant u and v, forces a strongly negative lod, which means magnification.
    float lod = texelsPerPixel > 0.0f ? std::log2(texelsPerPixel) + sampler.mipLodBias : -100.0f;
    // When not minifying (lod of 0 or less, or NaN), the mag filter is used on the base level and
    // no other level is involved.
    if (!(lod > 0.0f)) {
        choice.filter = sampler.magFilter;
        return choice;
    }
    choice.filter = sampler.minFilter;
    // Without mip filtering, or with a single level, minification still samples the base level,
    // only with the min filter.
    if (sampler.mipFilter == FilterNone || lastLevel == 0) return choice;
    lod += static_cast<float>(baseLevel);
    if (sampler.mipFilter == FilterPoint) {
        // Nearest level: texelsPerPixel = 4 with zero bias gives lod 2, rounded to level 2 from
        // base 0, then capped at the last level.
        choice.level = choice.nextLevel = std::min(static_cast<int>(std::floor(lod + 0.5f)), lastLevel);
        return choice;
    }
    // Linear between levels: texelsPerPixel = 3 gives lod of about 1.585, so levels 1 and 2 are
    // used with a blend of 0.585. At the last level there is no coarser level to mix in, so the
    // blend is 0.
    const int lower = std::min(static_cast<int>(std::floor(lod)), lastLevel);
    choice.level = lower;
    choice.nextLevel = std::min(lower + 1, lastLevel);
    choice.blend = lower == lastLevel ? 0.0f : lod - std::floor(lod);
    return choice;
}

Colour SampleWithMip(const TextureView& texture, const SamplerSetup& sampler, const MipChoice& mip, float u,
                     float v) {
    // Both levels use the same filter. The second sample is skipped when its weight is zero or
    // when it would read the same level.
    const Colour first = SampleImage(texture.levels[mip.level], sampler, mip.filter, u, v);
    if (mip.blend <= 0.0f || mip.nextLevel == mip.level) return first;
    const Colour second = SampleImage(texture.levels[mip.nextLevel], sampler, mip.filter, u, v);
    return Lerp(first, second, mip.blend);
}

// ---------------------------------------------------------------------------------------------
// Texture stages

struct StageInputs {
    // The registers a stage argument can name. current carries the previous stage's output and
    // starts as the diffuse colour, temp starts at zero, and texture and constant are reloaded for
    // every stage.
    Colour diffuse;
    Colour current;
    Colour texture;
    Colour temp;
    Colour factor;
    Colour constant;
};

// Selects the register by the bits in ArgSelectMask, then applies the modifiers in a fixed order:
// alpha replicate first, then complement. With both set, all four channels hold 1 - alpha.
Colour SelectArgument(uint32_t arg, const StageInputs& in) {
    Colour c;
    switch (arg & ArgSelectMask) {
    case ArgDiffuse: c = in.diffuse; break;
    case ArgCurrent: c = in.current; break;
    case ArgTexture: c = in.texture; break;
    case ArgTFactor: c = in.factor; break;
    case ArgTemp: c = in.temp; break;
    case ArgConstant: c = in.constant; break;
    case ArgSpecular:  // FVF 0x144 carries no specular colour: it reads as zero
    default: c = Colour{}; break;
    }
    if (arg & ArgAlphaReplicate) c.r = c.g = c.b = c.a;
    if (arg & ArgComplement) c = Colour{1.0f - c.r, 1.0f - c.g, 1.0f - c.b, 1.0f - c.a};
    return c;
}

// Evaluates one stage operation on a single channel. a0 is the third argument used by multiply-add
// and by lerp, where it is the weight of a1. Results are not clamped here because ShadePixel
// saturates after each stage. An unknown op sets unsupported and passes arg1 through, so rendering
// continues.
float ApplyOp(uint32_t op, float a1, float a2, float a0, const StageInputs& in, bool& unsupported) {
    switch (op) {
    case OpSelectArg1: return a1;
    case OpSelectArg2: return a2;
    case OpModulate: return a1 * a2;
    case OpModulate2x: return a1 * a2 * 2.0f;
    case OpModulate4x: return a1 * a2 * 4.0f;
    case OpAdd: return a1 + a2;
    case OpAddSigned: return a1 + a2 - 0.5f;
    case OpAddSigned2x: return (a1 + a2 - 0.5f) * 2.0f;
    case OpSubtract: return a1 - a2;
    case OpAddSmooth: return a1 + a2 - a1 * a2;
    // The blend-alpha ops take the alpha of the named register straight from the inputs, not from
    // either argument.
    case OpBlendDiffuseAlpha: return a1 * in.diffuse.a + a2 * (1.0f - in.diffuse.a);
    case OpBlendTextureAlpha: return a1 * in.texture.a + a2 * (1.0f - in.texture.a);
    case OpBlendFactorAlpha: return a1 * in.factor.a + a2 * (1.0f - in.factor.a);
    case OpBlendTextureAlphaPm: return a1 + a2 * (1.0f - in.texture.a);
    case OpBlendCurrentAlpha: return a1 * in.current.a + a2 * (1.0f - in.current.a);
    case OpMultiplyAdd: return a0 + a1 * a2;
    case OpLerp: return a0 * a1 + (1.0f - a0) * a2;
    default:
        unsupported = true;
        return a1;
    }
}

// Per-triangle texturing data of one stage.
struct StageSampling {
    MipChoice mip;
    bool hasTexture = false;
};

// Runs the texture-stage cascade for one pixel and returns the colour entering blending.
Colour ShadePixel(const PipelineSetup& setup, const StageSampling* sampling, const Colour& diffuse, float u, float v,
                  bool& unsupported) {
    // Stages run in order until the first one whose colour op is disabled, so a disabled stage 0
    // returns the diffuse colour unchanged.
    StageInputs in;
    in.diffuse = diffuse;
    in.current = diffuse;
    in.factor = Unpack(setup.textureFactor);
    for (int s = 0; s < MaxStages; ++s) {
        const StageSetup& stage = setup.stages[s];
        if (stage.colourOp == OpDisable) break;
        // A stage without texture levels sees opaque black as its texture.
        in.texture = sampling[s].hasTexture ? SampleWithMip(stage.texture, stage.sampler, sampling[s].mip, u, v)
                                            : Colour{0.0f, 0.0f, 0.0f, 1.0f};
        in.constant = Unpack(stage.constant);
        const Colour c1 = SelectArgument(stage.colourArg1, in);
        const Colour c2 = SelectArgument(stage.colourArg2, in);
        const Colour c0 = SelectArgument(stage.colourArg0, in);
        Colour result;
        result.r = ApplyOp(stage.colourOp, c1.r, c2.r, c0.r, in, unsupported);
        result.g = ApplyOp(stage.colourOp, c1.g, c2.g, c0.g, in, unsupported);
        result.b = ApplyOp(stage.colourOp, c1.b, c2.b, c0.b, in, unsupported);
        // A disabled alpha op keeps the alpha of current, which at stage 0 is the diffuse alpha.
        if (stage.alphaOp == OpDisable) {
            result.a = in.current.a;
        } else {
            const float a1 = SelectArgument(stage.alphaArg1, in).a;
            const float a2 = SelectArgument(stage.alphaArg2, in).a;
            const float a0 = SelectArgument(stage.alphaArg0, in).a;
            result.a = ApplyOp(stage.alphaOp, a1, a2, a0, in, unsupported);
        }
        // Each stage's result is clamped to 0..1 before the next stage reads it, so an overflow
        // from, for example, modulate-4x does not carry forward.
        result = Saturate(result);
        // Writing to temp leaves current untouched, so the next stage still reads the older
        // current.
        if ((stage.resultArg & ArgSelectMask) == ArgTemp) {
            in.temp = result;
        } else {
            in.current = result;
        }
    }
    return in.current;
}

// ---------------------------------------------------------------------------------------------
// Blending

float BlendWeight(uint32_t factor, float channelSrc, float channelDest, const Colour& src, const Colour& dest,
                  float blendFactorChannel, bool& unsupported) {
    // Weight of one side of the blend for one channel. channelSrc and channelDest are this
    // channel's values, while src and dest supply the alphas for the alpha-based factors. An
    // unknown factor sets unsupported and weighs 1.
    switch (factor) {
    case BlendZero: return 0.0f;
    case BlendOne: return 1.0f;
    case BlendSrcColor: return channelSrc;
    case BlendInvSrcColor: return 1.0f - channelSrc;
    case BlendSrcAlpha: return src.a;
    case BlendInvSrcAlpha: return 1.0f - src.a;
    case BlendDestAlpha: return dest.a;
    case BlendInvDestAlpha: return 1.0f - dest.a;
    case BlendDestColor: return channelDest;
    case BlendInvDestColor: return 1.0f - channelDest;
    // Saturated source alpha: a source alpha of 0.8 over a destination alpha of 0.5 gives min(0.8,
    // 0.5) = 0.5.
    case BlendSrcAlphaSat: return std::min(src.a, 1.0f - dest.a);
    case BlendBothSrcAlpha: return src.a;
    case BlendBothInvSrcAlpha: return 1.0f - src.a;
    case BlendFactor: return blendFactorChannel;
    case BlendInvFactor: return 1.0f - blendFactorChannel;
    default:
        unsupported = true;
        return 1.0f;
    }
}

// The destination factor of the "both" modes is implied by the source factor.
uint32_t EffectiveDestFactor(uint32_t src, uint32_t dest) {
    // Example: a source factor of BlendBothSrcAlpha blends as source alpha over inverse source
    // alpha, whatever destination factor was set.
    if (src == BlendBothSrcAlpha) return BlendInvSrcAlpha;
    if (src == BlendBothInvSrcAlpha) return BlendSrcAlpha;
    return dest;
}

// Min and max ignore both weights and compare the raw channels. An unknown op sets unsupported and
// falls back to adding.
float Combine(uint32_t op, float s, float d, float sw, float dw, bool& unsupported) {
    switch (op) {
    case BlendOpAdd: return s * sw + d * dw;
    case BlendOpSubtract: return s * sw - d * dw;
    case BlendOpRevSubtract: return d * dw - s * sw;
    case BlendOpMin: return std::min(s, d);
    case BlendOpMax: return std::max(s, d);
    default:
        unsupported = true;
        return s * sw + d * dw;
    }
}

float BlendChannel(uint32_t srcFactor, uint32_t destFactor, uint32_t op, float s, float d, const Colour& src,
                   const Colour& dest, float factorChannel, bool& unsupported) {
    // The "both" modes are resolved on every call, so they also take effect for the separate alpha
    // factors.
    const uint32_t effectiveDest = EffectiveDestFactor(srcFactor, destFactor);
    const float sw = BlendWeight(srcFactor, s, d, src, dest, factorChannel, unsupported);
    const float dw = BlendWeight(effectiveDest, s, d, src, dest, factorChannel, unsupported);
    return Combine(op, s, d, sw, dw, unsupported);
}

// The colour channels always use the main factors and op, and alpha uses the separate set only
// when separateAlphaBlendEnable is on. Each call gets the matching channel of the blend factor
// colour, and the result is clamped to 0..1.
Colour Blend(const PipelineSetup& setup, const Colour& src, const Colour& dest, bool& unsupported) {
    const Colour factor = Unpack(setup.blendFactor);
    Colour out;
    out.r = BlendChannel(setup.srcBlend, setup.destBlend, setup.blendOp, src.r, dest.r, src, dest, factor.r,
                         unsupported);
    out.g = BlendChannel(setup.srcBlend, setup.destBlend, setup.blendOp, src.g, dest.g, src, dest, factor.g,
                         unsupported);
    out.b = BlendChannel(setup.srcBlend, setup.destBlend, setup.blendOp, src.b, dest.b, src, dest, factor.b,
                         unsupported);
    if (setup.separateAlphaBlendEnable) {
        out.a = BlendChannel(setup.srcBlendAlpha, setup.destBlendAlpha, setup.blendOpAlpha, src.a, dest.a, src, dest,
                             factor.a, unsupported);
    } else {
        out.a = BlendChannel(setup.srcBlend, setup.destBlend, setup.blendOp, src.a, dest.a, src, dest, factor.a,
                             unsupported);
    }
    return Saturate(out);
}

bool PassesAlphaTest(const PipelineSetup& setup, float alpha) {
    if (!setup.alphaTestEnable) return true;
    // The comparison works in bytes: source alpha is rounded with ToByte and only the low byte of
    // alphaRef counts. For example, alpha 0.5 becomes 128 and passes CmpGreaterEqual against a
    // reference of 0x180.
    const uint32_t a = ToByte(alpha);
    const uint32_t ref = setup.alphaRef & 0xFF;
    switch (setup.alphaFunc) {
    case CmpNever: return false;
    case CmpLess: return a < ref;
    case CmpEqual: return a == ref;
    case CmpLessEqual: return a <= ref;
    case CmpGreater: return a > ref;
    case CmpNotEqual: return a != ref;
    case CmpGreaterEqual: return a >= ref;
    // An unknown comparison function lets the pixel through.
    default: return true;
    }
}

// Bit 0 enables red, bit 1 green, bit 2 blue and bit 3 alpha, and every disabled channel keeps its
// old byte. Mask 0x7 writes the colour but preserves the stored alpha, and mask 0 leaves the pixel
// as it was.
uint32_t WriteMasked(uint32_t oldPixel, uint32_t newPixel, uint32_t mask) {
    uint32_t keep = 0;
    if (!(mask & 1)) keep |= 0x00FF0000u;  // red
    if (!(mask & 2)) keep |= 0x0000FF00u;  // green
    if (!(mask & 4)) keep |= 0x000000FFu;  // blue
    if (!(mask & 8)) keep |= 0xFF000000u;  // alpha
    return (oldPixel & keep) | (newPixel & ~keep);
}

// ---------------------------------------------------------------------------------------------
// Triangle setup

// Positions are snapped to 1/256 pixel, like the sub-pixel grid of hardware rasterisers, so that
// triangles sharing an edge evaluate it identically and the fill rule decides every pixel once.
constexpr int SubPixelBits = 8;
constexpr float SubPixelScale = 256.0f;
constexpr float CoordinateLimit = 1048576.0f;  // keeps edge products inside 64 bits

// Fails on NaN, which makes Draw drop the triangle. Infinite or huge values are clamped to ±2^20
// pixels, so snapped coordinates stay within ±2^28 and edge differences within 2^29.
bool Snap(float value, int64_t& out) {
    if (!(value == value)) return false;
    const float clamped = std::clamp(value, -CoordinateLimit, CoordinateLimit);
    out = static_cast<int64_t>(std::llround(static_cast<double>(clamped) * SubPixelScale));
    return true;
}

// A vertex on the sub-pixel grid, where one unit is 1/256 pixel, with a pointer back to the
// caller's vertex for its other attributes.
struct SnappedVertex {
    int64_t x;
    int64_t y;
    const RasterVertex* source;
};

// Twice the signed area of triangle a, b, p in squared sub-pixel units. With y pointing down, a
// point p below the edge from (0,0) to (1,0) gives a positive value, so a positive result means p
// lies on the clockwise side of a→b.
int64_t EdgeValue(const SnappedVertex& a, const SnappedVertex& b, int64_t px, int64_t py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Top-left rule for clockwise-on-screen triangles (y down): an edge going up is a left edge, a
// horizontal edge going right is a top edge. Pixels exactly on other edges belong to neighbours.
bool IsTopLeft(const SnappedVertex& a, const SnappedVertex& b) {
    // Fill passes only edges of the positive-area triangle, so this rule always sees one
    // consistent winding.
    const int64_t dy = b.y - a.y;
    const int64_t dx = b.x - a.x;
    return dy < 0 || (dy == 0 && dx > 0);
}

// An invalid 1/w (zero, negative, infinite or NaN) is treated as 1, which keeps the interpolation
// and the perspective division finite.
float PositiveRhw(float rhw) { return (rhw > 0.0f && std::isfinite(rhw)) ? rhw : 1.0f; }

// Largest texel step per pixel across a triangle, from the screen-space gradients of u and v.
float TexelsPerPixel(const SnappedVertex (&v)[3], const Image& level) {
    // Works in pixels by dividing the snapped positions by 256.
    const double x0 = static_cast<double>(v[0].x) / SubPixelScale, y0 = static_cast<double>(v[0].y) / SubPixelScale;
    const double x1 = static_cast<double>(v[1].x) / SubPixelScale, y1 = static_cast<double>(v[1].y) / SubPixelScale;
    const double x2 = static_cast<double>(v[2].x) / SubPixelScale, y2 = static_cast<double>(v[2].y) / SubPixelScale;
    // det is twice the screen area. A zero determinant has no gradients and returns 0, which
    // ChooseMip treats as magnification.
    const double det = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (det == 0.0) return 0.0f;
    // Cramer's rule on the two edge vectors gives the attribute's change per pixel in x and in y.
    auto gradient = [&](double a0, double a1, double a2, double& ddx, double& ddy) {
        ddx = ((a1 - a0) * (y2 - y0) - (a2 - a0) * (y1 - y0)) / det;
        ddy = ((a2 - a0) * (x1 - x0) - (a1 - a0) * (x2 - x0)) / det;
    };
    double dudx, dudy, dvdx, dvdy;
    gradient(v[0].source->u, v[1].source->u, v[2].source->u, dudx, dudy);
    gradient(v[0].source->v, v[1].source->v, v[2].source->v, dvdx, dvdy);
    const double w = level.width, h = level.height;
    // Scaling by the level size turns normalised derivatives into texels. For example, u running
    // 0..1 over 256 pixels on a 256-wide level gives dudx * w = 1, which is one texel per pixel
    // and lod 0. The gradients are affine and ignore perspective.
    const double alongX = std::hypot(dudx * w, dvdx * h);
    const double alongY = std::hypot(dudy * w, dvdy * h);
    return static_cast<float>(std::max(alongX, alongY));
}

// Overlap of two half-open rectangles. If they do not overlap, the result has left ≥ right or top
// ≥ bottom, which the loops over it treat as empty.
PixelRect Intersect(PixelRect a, PixelRect b) {
    return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

// Draws triangles for one draw call into one target with one setup. Per-draw decisions (clip
// rectangle, stage classification, simple-blend check) are made in the constructor. Per-triangle
// work (mip choice, planes, choice of path) is done in Fill, and per-pixel work in Shade,
// BlendAndMask and the fill loops. Statistics and the unsupported flag accumulate in the caller's
// DrawStats.
class TriangleRasteriser {
public:
    TriangleRasteriser(Image& target, const PipelineSetup& setup, DrawStats& stats)
        : target_(target), setup_(setup), stats_(stats) {
        // The clip is narrowed to the target, so the fill loops can index rows and samples without
        // further bounds checks.
        clip_ = Intersect(setup.clip, PixelRect{0, 0, target.width, target.height});
        shadeKind_ = ClassifyStages();
        // simpleBlend_ holds when blending is an add with weights taken from zero, one, source
        // alpha and inverse source alpha. Such blending can go through SimpleBlend or BlendBytes
        // instead of the general Blend.
        simpleBlend_ = !setup.separateAlphaBlendEnable && setup.blendOp == BlendOpAdd && IsSimpleFactor(setup.srcBlend) &&
                       IsSimpleFactor(setup.destBlend);
    }

    // provoking: the vertex whose colour flat shading uses.
    void Draw(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const RasterVertex& provoking) {
        SnappedVertex v[3] = {{0, 0, &a}, {0, 0, &b}, {0, 0, &c}};
        for (auto& sv : v) {
            // A NaN coordinate drops the triangle without counting it as drawn or culled.
            if (!Snap(sv.source->x, sv.x) || !Snap(sv.source->y, sv.y)) return;
        }
        // Positive area means clockwise on screen with y down. Zero-area triangles cover nothing
        // and are dropped uncounted.
        int64_t area = EdgeValue(v[0], v[1], v[2].x, v[2].y);
        if (area == 0) return;
        if ((area < 0 && setup_.cullMode == CullCounterClockwise) ||
            (area > 0 && setup_.cullMode == CullClockwise)) {
            ++stats_.trianglesCulled;
            return;
        }
        // Swapping two vertices flips the winding, so Fill always gets a positive area and one
        // edge orientation. provoking is passed separately and is not affected.
        if (area < 0) {
            std::swap(v[1], v[2]);
            area = -area;
        }
        // Only solid fill is drawn: other fill modes are flagged but still filled solid.
        if (setup_.fillMode != FillSolid) stats_.unsupported = true;
        ++stats_.trianglesDrawn;
        Fill(v, area, provoking);
    }

private:
    void Fill(const SnappedVertex (&v)[3], int64_t area, const RasterVertex& provoking) {
        // Pixel centres lie at integer coordinates, so the box runs from the ceiling of the
        // minimum to the floor of the maximum, in pixels, and is then cut to the clip. Example:
        // minX = 300 and maxX = 1000 sub-pixels (1.17 and 3.91 pixels) give (300 + 255) >> 8 = 2
        // and 1000 >> 8 = 3, which are pixels 2 and 3.
        const int64_t minX = std::min({v[0].x, v[1].x, v[2].x});
        const int64_t maxX = std::max({v[0].x, v[1].x, v[2].x});
        const int64_t minY = std::min({v[0].y, v[1].y, v[2].y});
        const int64_t maxY = std::max({v[0].y, v[1].y, v[2].y});
        // Pixel (i, j) has its centre at (i, j).
        const int x0 = std::max<int64_t>(clip_.left, (minX + (1 << SubPixelBits) - 1) >> SubPixelBits);
        const int x1 = std::min<int64_t>(clip_.right - 1, maxX >> SubPixelBits);
        const int y0 = std::max<int64_t>(clip_.top, (minY + (1 << SubPixelBits) - 1) >> SubPixelBits);
        const int y1 = std::min<int64_t>(clip_.bottom - 1, maxY >> SubPixelBits);
        // If no part of the box lies inside the clip, Fill returns before any sampling set-up.
        if (x0 > x1 || y0 > y1) return;

        // Must run before CanUseIntegerPath and Shade, which read sampling_ for this triangle.
        PrepareSampling(v);

        // Edge k is opposite vertex k; its value is vertex k's barycentric weight times area.
        const SnappedVertex* edgeFrom[3] = {&v[1], &v[2], &v[0]};
        const SnappedVertex* edgeTo[3] = {&v[2], &v[0], &v[1]};
        int64_t rowStart[3], stepX[3], stepY[3], bias[3];
        const int64_t px0 = static_cast<int64_t>(x0) << SubPixelBits;
        const int64_t py0 = static_cast<int64_t>(y0) << SubPixelBits;
        // For each edge this computes its value at the first pixel centre (x0, y0), its exact
        // change per pixel step in x and y (shifted because one pixel is 256 sub-pixel units), and
        // the fill-rule bias.
        for (int k = 0; k < 3; ++k) {
            rowStart[k] = EdgeValue(*edgeFrom[k], *edgeTo[k], px0, py0);
            stepX[k] = -(edgeTo[k]->y - edgeFrom[k]->y) << SubPixelBits;
            stepY[k] = (edgeTo[k]->x - edgeFrom[k]->x) << SubPixelBits;
            // A pixel centre exactly on an edge (value 0) is drawn only if that edge is top or
            // left; any other edge needs a value of at least 1.
            bias[k] = IsTopLeft(*edgeFrom[k], *edgeTo[k]) ? 0 : 1;
        }
        // The planes are built from the same edge values, so the attributes at a pixel are the
        // barycentric blend of the vertex values.
        const Attributes attributes = SetUpAttributes(v, provoking, rowStart, stepX, stepY, area);
        // A multisampled target takes its own path even when the integer path would apply, but
        // only when its sample buffer is present.
        if (target_.sampleCount > 1 && target_.samples != nullptr) {
            FillSamples(v, attributes, x0, y0, bias);
            return;
        }
        // The integer path uses the same edge test as the float loop below, so coverage is
        // identical and only the shading arithmetic differs.
        if (CanUseIntegerPath(attributes)) {
            const Span span{x0, x1, y0, y1};
            FillInteger(span, v, provoking, rowStart, stepX, stepY, bias, area);
            return;
        }

        // Float path: the integer edge values are stepped exactly per pixel and per row, and the
        // planes are evaluated at the offset from (x0, y0).
        for (int y = y0; y <= y1; ++y) {
            int64_t e[3] = {rowStart[0], rowStart[1], rowStart[2]};
            uint32_t* row = target_.pixels + static_cast<size_t>(y) * target_.pitch;
            const float dy = static_cast<float>(y - y0);
            for (int x = x0; x <= x1; ++x) {
                if (e[0] >= bias[0] && e[1] >= bias[1] && e[2] >= bias[2]) {
                    ShadeAndWrite(row[x], attributes, static_cast<float>(x - x0), dy);
                }
                for (int k = 0; k < 3; ++k) e[k] += stepX[k];
            }
            for (int k = 0; k < 3; ++k) rowStart[k] += stepY[k];
        }
    }

    // An attribute as a linear function of the pixel offset from the first pixel of the box.
    struct Plane {
        // at0 is the value at the centre of pixel (x0, y0) of the fill box, and perX and perY are
        // per whole pixel. Offsets can therefore be negative for pixels left of or above the box,
        // as FillSamples uses them.
        float at0 = 0.0f;
        float perX = 0.0f;
        float perY = 0.0f;
        float At(float dx, float dy) const { return at0 + perX * dx + perY * dy; }
    };

    // Colour, texture coordinates and, for perspective division, 1/w over the triangle.
    struct Attributes {
        // When not affine, the colour channels, u and v hold value × rhw and rhw holds 1/w itself.
        // Shade recovers the perspective-correct value by dividing by the interpolated rhw.
        Plane channel[4];  // r, g, b, a (multiplied by rhw unless affine)
        Plane u;
        Plane v;
        Plane rhw;
        bool affine = true;
    };

    // Summing value[k] × edge k and dividing by the area gives the interpolated value, because
    // edge k over the area is vertex k's barycentric weight. Example: value {1, 0, 0} at a pixel
    // where edge 0 is a quarter of the area gives 0.25. The sums run in double and are narrowed to
    // float at the end.
    static Plane MakePlane(const float (&value)[3], const int64_t (&e0)[3], const int64_t (&sx)[3],
                           const int64_t (&sy)[3], double invArea) {
        double a0 = 0.0, ax = 0.0, ay = 0.0;
        for (int k = 0; k < 3; ++k) {
            a0 += value[k] * static_cast<double>(e0[k]);
            ax += value[k] * static_cast<double>(sx[k]);
            ay += value[k] * static_cast<double>(sy[k]);
        }
        return Plane{static_cast<float>(a0 * invArea), static_cast<float>(ax * invArea),
                     static_cast<float>(ay * invArea)};
    }

    Attributes SetUpAttributes(const SnappedVertex (&v)[3], const RasterVertex& provoking, const int64_t (&e0)[3],
                               const int64_t (&sx)[3], const int64_t (&sy)[3], int64_t area) const {
        // area is positive here after Draw's reorientation, so invArea is finite.
        const double invArea = 1.0 / static_cast<double>(area);
        Attributes out;
        float rhw[3];
        for (int k = 0; k < 3; ++k) rhw[k] = PositiveRhw(v[k].source->rhw);
        // Pre-transformed 2D drawing has one w for all vertices: interpolate linearly then.
        out.affine = std::fabs(rhw[0] - rhw[1]) <= 1e-6f * rhw[0] && std::fabs(rhw[0] - rhw[2]) <= 1e-6f * rhw[0];
        // The affine test is relative to rhw[0]: all three values must agree within one part in a
        // million, otherwise the perspective weights are used.
        float weight[3];
        for (int k = 0; k < 3; ++k) weight[k] = out.affine ? 1.0f : rhw[k];
        Colour colours[3];
        for (int k = 0; k < 3; ++k) {
            // Flat shading gives every vertex the provoking colour, so the colour planes come out
            // constant.
            colours[k] = Unpack(setup_.shadeMode == ShadeFlat ? provoking.diffuse : v[k].source->diffuse);
        }
        const float r[3] = {colours[0].r * weight[0], colours[1].r * weight[1], colours[2].r * weight[2]};
        const float g[3] = {colours[0].g * weight[0], colours[1].g * weight[1], colours[2].g * weight[2]};
        const float b[3] = {colours[0].b * weight[0], colours[1].b * weight[1], colours[2].b * weight[2]};
        const float a[3] = {colours[0].a * weight[0], colours[1].a * weight[1], colours[2].a * weight[2]};
        const float u[3] = {v[0].source->u * weight[0], v[1].source->u * weight[1], v[2].source->u * weight[2]};
        const float tv[3] = {v[0].source->v * weight[0], v[1].source->v * weight[1], v[2].source->v * weight[2]};
        out.channel[0] = MakePlane(r, e0, sx, sy, invArea);
        out.channel[1] = MakePlane(g, e0, sx, sy, invArea);
        out.channel[2] = MakePlane(b, e0, sx, sy, invArea);
        out.channel[3] = MakePlane(a, e0, sx, sy, invArea);
        out.u = MakePlane(u, e0, sx, sy, invArea);
        out.v = MakePlane(tv, e0, sx, sy, invArea);
        out.rhw = MakePlane(rhw, e0, sx, sy, invArea);
        return out;
    }

    // ---- Integer path
    //
    // The untextured and the texture-times-colour set-ups with plain blending, which is nearly all
    // the 2D drawing, run in fixed point: under the emulator that runs the simulated host,
    // integer arithmetic is many times faster than floating point. Results match the float
    // path to within one step of 8-bit rounding.

    struct Span {
        int x0, x1, y0, y1;
    };

    // value(dx, dy) = at0 + perX * dx + perY * dy with 16 fractional bits.
    struct FixedPlane {
        // Fixed-point counterpart of Plane, used only by FillInteger.
        int64_t at0 = 0;
        int64_t perX = 0;
        int64_t perY = 0;
    };

    // Same barycentric sums as MakePlane. Values are clamped to ±4e15 before rounding, so the
    // conversion to int64 stays in range.
    static FixedPlane MakeFixedPlane(const double (&value)[3], const int64_t (&e0)[3], const int64_t (&sx)[3],
                                     const int64_t (&sy)[3], double invArea) {
        double a0 = 0.0, ax = 0.0, ay = 0.0;
        for (int k = 0; k < 3; ++k) {
            a0 += value[k] * static_cast<double>(e0[k]);
            ax += value[k] * static_cast<double>(sx[k]);
            ay += value[k] * static_cast<double>(sy[k]);
        }
        constexpr double One = 65536.0;
        auto fixed = [](double x) {
            return static_cast<int64_t>(std::llround(std::clamp(x * One, -4.0e15, 4.0e15)));
        };
        return FixedPlane{fixed(a0 * invArea), fixed(ax * invArea), fixed(ay * invArea)};
    }

    static bool IsLinearFilter(uint32_t filter) { return filter == FilterLinear || filter >= 3; }

    // The integer path handles only affine interpolation without alpha test, with blending off or
    // simple. The shading must be plain diffuse, or stage 0 texture × diffuse from a single mip
    // level with no blend between levels.
    bool CanUseIntegerPath(const Attributes& at) const {
        if (!at.affine || setup_.alphaTestEnable) return false;
        if (setup_.alphaBlendEnable && !simpleBlend_) return false;
        if (shadeKind_ == ShadeKind::Diffuse) return true;
        return shadeKind_ == ShadeKind::TextureTimesDiffuse && sampling_[0].mip.blend <= 0.0f;
    }

    // Rounds 16.16 fixed point to a byte: 127.5 is 0x7F8000, adding 0x8000 gives 0x800000, and the
    // shift gives 128. Negative values and values past 255 are clamped.
    static uint32_t FixedToByte(int64_t value) {
        const int64_t rounded = (value + 0x8000) >> 16;
        return static_cast<uint32_t>(std::clamp<int64_t>(rounded, 0, 255));
    }

    // Byte product scaled back to 0..255 with rounding: 255 × 255 gives 255, and 128 × 255 gives
    // (32640 + 127) / 255 = 128.
    static uint32_t MulDiv255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

    // Whole part of a 16.16 coordinate, limited to ±2^30 so it fits in an int.
    static int TexelIndex(int64_t fixedCoordinate) {
        return static_cast<int>(std::clamp<int64_t>(fixedCoordinate >> 16, -(int64_t{1} << 30), int64_t{1} << 30));
    }

    // Reads one texel with the sampler's addressing, as packed ARGB.
    static uint32_t FetchTexel(const Image& level, const SamplerSetup& sampler, int x, int y) {
        // Same addressing as Texel but stays in packed ARGB and returns the border colour
        // unconverted.
        const int tx = AddressTexel(x, level.width, sampler.addressU);
        const int ty = AddressTexel(y, level.height, sampler.addressV);
        if (tx < 0 || ty < 0) return sampler.borderColour;
        return level.Read(tx, ty);
    }

    // Bilinear or point sample at texel coordinates with 16 fractional bits.
    static uint32_t SampleFixed(const Image& level, const SamplerSetup& sampler, bool linear, int64_t tu,
                                int64_t tv) {
        if (!linear) return FetchTexel(level, sampler, TexelIndex(tu), TexelIndex(tv));
        const int64_t sx = tu - 0x8000;  // texel centres sit at half-integer coordinates
        const int64_t sy = tv - 0x8000;
        const int x = TexelIndex(sx);
        const int y = TexelIndex(sy);
        // Only 8 bits of the fraction (bits 8 to 15) are kept, so the weights run 0..255 out of
        // 256. Example: halfway between a 0 texel and a 255 texel in one channel, fx = 128 and fy
        // = 0 give top = 255 × 128 = 32640, and (32640 × 256 + 32768) >> 16 = 128.
        const uint32_t fx = static_cast<uint32_t>((sx >> 8) & 0xFF);
        const uint32_t fy = static_cast<uint32_t>((sy >> 8) & 0xFF);
        const uint32_t c00 = FetchTexel(level, sampler, x, y);
        const uint32_t c10 = FetchTexel(level, sampler, x + 1, y);
        const uint32_t c01 = FetchTexel(level, sampler, x, y + 1);
        const uint32_t c11 = FetchTexel(level, sampler, x + 1, y + 1);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t top = ((c00 >> shift) & 0xFF) * (256 - fx) + ((c10 >> shift) & 0xFF) * fx;
            const uint32_t bottom = ((c01 >> shift) & 0xFF) * (256 - fx) + ((c11 >> shift) & 0xFF) * fx;
            const uint32_t value = (top * (256 - fy) + bottom * fy + 32768) >> 16;
            out |= std::min<uint32_t>(value, 255) << shift;
        }
        return out;
    }

    // Reached only through the integer path, which requires simpleBlend_, so the factor is one of
    // the four that IsSimpleFactor accepts. Anything else would take the inverse-source-alpha
    // case.
    static uint32_t SimpleWeightByte(uint32_t factor, uint32_t srcAlpha) {
        switch (factor) {
        case BlendZero: return 0;
        case BlendOne: return 255;
        case BlendSrcAlpha: return srcAlpha;
        default: return 255 - srcAlpha;  // BlendInvSrcAlpha
        }
    }

    // Adds the weighted source and destination bytes, with both weights taken from the source
    // alpha, and clamps each channel. Example: source alpha 128 with source-alpha /
    // inverse-source-alpha blending and source byte 255 over 0 gives (255 × 128 + 0 × 127 + 127) /
    // 255 = 128.
    uint32_t BlendBytes(uint32_t src, uint32_t dest) const {
        const uint32_t sa = src >> 24;
        const uint32_t sw = SimpleWeightByte(setup_.srcBlend, sa);
        const uint32_t dw = SimpleWeightByte(setup_.destBlend, sa);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t value = (((src >> shift) & 0xFF) * sw + ((dest >> shift) & 0xFF) * dw + 127) / 255;
            out |= std::min<uint32_t>(value, 255) << shift;
        }
        return out;
    }

    // The colour planes are built from raw bytes, so a plane value is a byte with 16 fractional
    // bits that FixedToByte reads directly. The texture coordinate planes are in texels of the
    // chosen level.
    void FillInteger(const Span& span, const SnappedVertex (&v)[3], const RasterVertex& provoking,
                     const int64_t (&e0)[3], const int64_t (&stepX)[3], const int64_t (&stepY)[3],
                     const int64_t (&bias)[3], int64_t area) {
        const double invArea = 1.0 / static_cast<double>(area);
        FixedPlane planes[6];  // a, r, g, b, then texel u and v
        // Plane c takes the byte at shift 24 - 8c, so index 0 is alpha, 1 red, 2 green and 3 blue,
        // matching the packing order used below.
        for (int c = 0; c < 4; ++c) {
            const int shift = 24 - 8 * c;
            double value[3];
            for (int k = 0; k < 3; ++k) {
                const uint32_t colour = setup_.shadeMode == ShadeFlat ? provoking.diffuse : v[k].source->diffuse;
                value[k] = static_cast<double>((colour >> shift) & 0xFF);
            }
            planes[c] = MakeFixedPlane(value, e0, stepX, stepY, invArea);
        }
        const bool textured = shadeKind_ == ShadeKind::TextureTimesDiffuse;
        const StageSetup& stage = setup_.stages[0];
        // Only stage 0 and its single chosen mip level are read here; CanUseIntegerPath has
        // already excluded blending between levels.
        const Image* level = textured ? &stage.texture.levels[sampling_[0].mip.level] : nullptr;
        const bool linear = textured && IsLinearFilter(sampling_[0].mip.filter);
        if (textured) {
            const double u[3] = {double{v[0].source->u} * level->width, double{v[1].source->u} * level->width,
                                 double{v[2].source->u} * level->width};
            const double tv[3] = {double{v[0].source->v} * level->height, double{v[1].source->v} * level->height,
                                  double{v[2].source->v} * level->height};
            planes[4] = MakeFixedPlane(u, e0, stepX, stepY, invArea);
            planes[5] = MakeFixedPlane(tv, e0, stepX, stepY, invArea);
        }
        const int planeCount = textured ? 6 : 4;
        int64_t rowEdge[3] = {e0[0], e0[1], e0[2]};
        for (int y = span.y0; y <= span.y1; ++y) {
            int64_t e[3] = {rowEdge[0], rowEdge[1], rowEdge[2]};
            int64_t acc[6];
            // Each row restarts the accumulators at that row's value, and along the row they
            // advance by perX per pixel.
            for (int p = 0; p < planeCount; ++p) acc[p] = planes[p].at0 + planes[p].perY * (y - span.y0);
            uint32_t* row = target_.pixels + static_cast<size_t>(y) * target_.pitch;
            for (int x = span.x0; x <= span.x1; ++x) {
                if (e[0] >= bias[0] && e[1] >= bias[1] && e[2] >= bias[2]) {
                    uint32_t colour = FixedToByte(acc[0]) << 24 | FixedToByte(acc[1]) << 16 |
                                      FixedToByte(acc[2]) << 8 | FixedToByte(acc[3]);
                    if (textured) {
                        const uint32_t texel = SampleFixed(*level, stage.sampler, linear, acc[4], acc[5]);
                        uint32_t product = 0;
                        for (int shift = 0; shift < 32; shift += 8) {
                            product |= MulDiv255((texel >> shift) & 0xFF, (colour >> shift) & 0xFF) << shift;
                        }
                        colour = product;
                    }
                    // Blending reads the destination through target_.Read, and the write mask is
                    // applied after blending, as in BlendAndMask.
                    if (setup_.alphaBlendEnable) colour = BlendBytes(colour, target_.Read(x, y));
                    row[x] = WriteMasked(row[x], colour, setup_.colourWriteEnable);
                    ++stats_.pixelsWritten;
                }
                for (int k = 0; k < 3; ++k) e[k] += stepX[k];
                for (int p = 0; p < planeCount; ++p) acc[p] += planes[p].perX;
            }
            for (int k = 0; k < 3; ++k) rowEdge[k] += stepY[k];
        }
    }

    // Stages are reset up to and including the first disabled one, which is as far as ShadePixel
    // reads. A stage with no levels keeps hasTexture false; otherwise its mip choice comes from
    // the footprint on level 0.
    void PrepareSampling(const SnappedVertex (&v)[3]) {
        for (int s = 0; s < MaxStages; ++s) {
            const StageSetup& stage = setup_.stages[s];
            sampling_[s] = StageSampling{};
            if (stage.colourOp == OpDisable) break;
            if (stage.texture.levelCount <= 0 || stage.texture.levels == nullptr) continue;
            sampling_[s].hasTexture = true;
            sampling_[s].mip = ChooseMip(stage.texture, stage.sampler, TexelsPerPixel(v, stage.texture.levels[0]));
        }
    }

    // ---- Multisampled targets
    //
    // Coverage is decided per sample at the standard sample positions, the colour once per pixel
    // at its centre (as Direct3D 9 does without centroid sampling), and blending per covered
    // sample against that sample. The pixel gets the resolved value of its samples.
    void FillSamples(const SnappedVertex (&v)[3], const Attributes& at, int bx, int by, const int64_t (&bias)[3]) {
        // A sample count without a pattern (anything other than 2, 4 or 8) draws nothing.
        const int n = target_.sampleCount;
        const int8_t* pattern = SamplePattern(n);
        if (pattern == nullptr) return;
        const int64_t minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
        const int64_t minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
        // Samples lie up to half a pixel from the centre: one pixel more on each side.
        const int x0 = static_cast<int>(std::max<int64_t>(clip_.left, (minX >> SubPixelBits) - 1));
        const int x1 = static_cast<int>(std::min<int64_t>(clip_.right - 1, (maxX >> SubPixelBits) + 1));
        const int y0 = static_cast<int>(std::max<int64_t>(clip_.top, (minY >> SubPixelBits) - 1));
        const int y1 = static_cast<int>(std::min<int64_t>(clip_.bottom - 1, (maxY >> SubPixelBits) + 1));
        const SnappedVertex* edgeFrom[3] = {&v[1], &v[2], &v[0]};
        const SnappedVertex* edgeTo[3] = {&v[2], &v[0], &v[1]};
        // Pattern entries are multiplied by Unit / 16, so they are offsets from the pixel centre
        // in sixteenths of a pixel.
        constexpr int64_t Unit = int64_t{1} << SubPixelBits;
        // Same edge test and fill-rule bias as the single-sample loop, applied at an arbitrary
        // sub-pixel point.
        auto covered = [&](int64_t px, int64_t py) {
            for (int k = 0; k < 3; ++k) {
                if (EdgeValue(*edgeFrom[k], *edgeTo[k], px, py) < bias[k]) return false;
            }
            return true;
        };
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const int64_t cx = int64_t{x} * Unit, cy = int64_t{y} * Unit;
                uint32_t mask = 0;
                // Without multisample antialiasing, a single test at the pixel centre covers all n
                // samples at once.
                if (setup_.multisampleAntialias) {
                    for (int s = 0; s < n; ++s) {
                        if (covered(cx + pattern[2 * s] * (Unit / 16), cy + pattern[2 * s + 1] * (Unit / 16))) mask |= 1u << s;
                    }
                } else if (covered(cx, cy)) {
                    mask = (1u << n) - 1u;
                }
                // The multisample mask can switch samples off; a pixel with no sample left is
                // neither shaded nor counted.
                mask &= setup_.multisampleMask;
                if (mask == 0) continue;
                Colour src;
                // Colour is evaluated once per pixel, relative to the fill box origin (bx, by).
                // The wider box here can give negative offsets, which the planes extrapolate
                // linearly. An alpha-test rejection skips all samples of the pixel.
                if (!Shade(at, static_cast<float>(x - bx), static_cast<float>(y - by), src)) continue;
                // The sample buffer holds n values per pixel, in rows of width pixels rather than
                // pitch.
                uint32_t* samples = target_.samples + (static_cast<size_t>(y) * target_.width + x) * n;
                for (int s = 0; s < n; ++s) {
                    if (mask & (1u << s)) samples[s] = BlendAndMask(samples[s], src);
                }
                // The pixel buffer gets the resolve of all n samples, covered or not, so it
                // mirrors the sample buffer.
                target_.pixels[static_cast<size_t>(y) * target_.pitch + x] = Resolve(samples, n);
                ++stats_.pixelsWritten;
            }
        }
    }

    // Rounded average per channel: samples 0, 0, 255 and 255 give (510 + 2) / 4 = 128.
    static uint32_t Resolve(const uint32_t* samples, int n) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sum = 0;
            for (int s = 0; s < n; ++s) sum += (samples[s] >> shift) & 0xFF;
            out |= ((sum + static_cast<uint32_t>(n) / 2) / static_cast<uint32_t>(n)) << shift;
        }
        return out;
    }

    // alphaIsOne makes the stored alpha read as 255 for blending only, and the write still goes
    // through the mask against the old value. Without blending, the source is simply packed and
    // masked.
    uint32_t BlendAndMask(uint32_t old, Colour src) {
        if (setup_.alphaBlendEnable) {
            const uint32_t stored = target_.alphaIsOne ? (old | 0xFF000000u) : old;
            const Colour dest = Unpack(stored);
            src = simpleBlend_ ? SimpleBlend(src, dest) : Blend(setup_, src, dest, stats_.unsupported);
        }
        return WriteMasked(old, Pack(src), setup_.colourWriteEnable);
    }

    // The colour entering blending at the pixel (dx, dy) from the first pixel of the box; false
    // when the alpha test rejects it.
    bool Shade(const Attributes& at, float dx, float dy, Colour& src) {
        // For perspective interpolation, one reciprocal of rhw scales every attribute at this
        // pixel. The interpolated diffuse is clamped to 0..1 before shading.
        const float scale = at.affine ? 1.0f : 1.0f / at.rhw.At(dx, dy);
        const Colour diffuse = Saturate(Colour{at.channel[0].At(dx, dy) * scale, at.channel[1].At(dx, dy) * scale,
                                               at.channel[2].At(dx, dy) * scale, at.channel[3].At(dx, dy) * scale});
        const float u = at.u.At(dx, dy) * scale;
        const float v = at.v.At(dx, dy) * scale;
        switch (shadeKind_) {
        case ShadeKind::Diffuse: src = diffuse; break;
        case ShadeKind::TextureTimesDiffuse: {
            // The fast textured kind multiplies texture and diffuse per channel with no further
            // clamp, since both inputs are already in 0..1.
            const Colour t = SampleWithMip(setup_.stages[0].texture, setup_.stages[0].sampler, sampling_[0].mip, u, v);
            src = Colour{t.r * diffuse.r, t.g * diffuse.g, t.b * diffuse.b, t.a * diffuse.a};
            break;
        }
        case ShadeKind::General: src = ShadePixel(setup_, sampling_, diffuse, u, v, stats_.unsupported); break;
        }
        // The alpha test runs on the colour entering blending, on every path that shades through
        // here.
        return PassesAlphaTest(setup_, src.a);
    }

    void ShadeAndWrite(uint32_t& pixel, const Attributes& at, float dx, float dy) {
        Colour src;
        if (!Shade(at, dx, dy, src)) return;
        pixel = BlendAndMask(pixel, src);
        ++stats_.pixelsWritten;
    }

    // The common stage set-ups, recognised once per draw so that their pixels skip the general
    // stage cascade: the vertex colour alone, or the texture modulated by it.
    enum class ShadeKind { General, Diffuse, TextureTimesDiffuse };

    static bool IsDiffuse(uint32_t arg) { return arg == ArgDiffuse || arg == ArgCurrent; }  // same at stage 0

    static bool SelectsDiffuse(uint32_t op, uint32_t arg1, uint32_t arg2) {
        return (op == OpSelectArg1 && IsDiffuse(arg1)) || (op == OpSelectArg2 && IsDiffuse(arg2));
    }

    static bool ModulatesTextureByDiffuse(uint32_t op, uint32_t arg1, uint32_t arg2) {
        return op == OpModulate &&
               ((arg1 == ArgTexture && IsDiffuse(arg2)) || (arg2 == ArgTexture && IsDiffuse(arg1)));
    }

    // Arguments are compared in full, so any modifier bit such as complement or alpha replicate
    // sends the set-up to General. A second active stage, or a result written to temp, also forces
    // General.
    ShadeKind ClassifyStages() const {
        const StageSetup& s0 = setup_.stages[0];
        if (s0.colourOp == OpDisable) return ShadeKind::Diffuse;
        if (setup_.stages[1].colourOp != OpDisable || (s0.resultArg & ArgSelectMask) == ArgTemp) {
            return ShadeKind::General;
        }
        // A disabled alpha op counts as diffuse alpha, because current alpha starts as the diffuse
        // alpha.
        const bool alphaDiffuse = s0.alphaOp == OpDisable || SelectsDiffuse(s0.alphaOp, s0.alphaArg1, s0.alphaArg2);
        if (SelectsDiffuse(s0.colourOp, s0.colourArg1, s0.colourArg2) && alphaDiffuse) return ShadeKind::Diffuse;
        const bool hasTexture = s0.texture.levelCount > 0 && s0.texture.levels != nullptr;
        // Texture × diffuse needs real texture levels and modulate in both colour and alpha, with
        // the arguments in either order.
        if (hasTexture && ModulatesTextureByDiffuse(s0.colourOp, s0.colourArg1, s0.colourArg2) &&
            ModulatesTextureByDiffuse(s0.alphaOp, s0.alphaArg1, s0.alphaArg2)) {
            return ShadeKind::TextureTimesDiffuse;
        }
        return ShadeKind::General;
    }

    static bool IsSimpleFactor(uint32_t f) {
        return f == BlendZero || f == BlendOne || f == BlendSrcAlpha || f == BlendInvSrcAlpha;
    }

    static float SimpleWeight(uint32_t f, float srcAlpha) {
        switch (f) {
        case BlendZero: return 0.0f;
        case BlendOne: return 1.0f;
        case BlendSrcAlpha: return srcAlpha;
        default: return 1.0f - srcAlpha;  // BlendInvSrcAlpha
        }
    }

    // Blending whose factors depend on the source alpha only, added: the wheel's and the HUD's.
    Colour SimpleBlend(const Colour& s, const Colour& d) const {
        // Gives the same result as Blend for these factors with the add op, without the general
        // switch: all four channels, alpha included, are weighted and clamped.
        const float sw = SimpleWeight(setup_.srcBlend, s.a);
        const float dw = SimpleWeight(setup_.destBlend, s.a);
        return Saturate(Colour{s.r * sw + d.r * dw, s.g * sw + d.g * dw, s.b * sw + d.b * dw, s.a * sw + d.a * dw});
    }

    Image& target_;
    const PipelineSetup& setup_;
    DrawStats& stats_;
    PixelRect clip_;
    // Per-triangle sampling of each stage, refilled by PrepareSampling in every Fill.
    StageSampling sampling_[MaxStages];
    ShadeKind shadeKind_ = ShadeKind::General;
    bool simpleBlend_ = false;
};

// The vertex index counts in strides of bytes, and DrawPrimitives has checked that a stride covers
// a whole RasterVertex. No bounds are known here, so the caller must supply enough vertices.
const RasterVertex& VertexAt(const void* data, uint32_t stride, size_t index) {
    return *reinterpret_cast<const RasterVertex*>(static_cast<const uint8_t*>(data) + index * stride);
}

}  // namespace

// Stage 0 modulates the colour and selects argument 1 for alpha, using the arguments as
// PipelineSetup defaults them, and the clip covers the whole target.
PipelineSetup DefaultPipeline(int targetWidth, int targetHeight) {
    PipelineSetup setup;
    setup.stages[0].colourOp = OpModulate;
    setup.stages[0].alphaOp = OpSelectArg1;
    setup.clip = PixelRect{0, 0, targetWidth, targetHeight};
    return setup;
}

// Vertices needed for primitiveCount primitives: 2 strip triangles need 4, 2 list triangles 6, and
// 3 line-strip segments 4. Zero primitives or an unknown type give 0.
size_t VertexCountFor(PrimitiveType type, uint32_t primitiveCount) {
    if (primitiveCount == 0) return 0;
    const size_t n = primitiveCount;
    switch (type) {
    case PointList: return n;
    case LineList: return n * 2;
    case LineStrip: return n + 1;
    case TriangleList: return n * 3;
    case TriangleStrip:
    case TriangleFan: return n + 2;
    default: return 0;
    }
}

DrawStats DrawPrimitives(Image& target, const PipelineSetup& setup, PrimitiveType type, uint32_t primitiveCount,
                         const void* vertexData, uint32_t stride) {
    DrawStats stats;
    // Nothing is drawn, and the stats keep their defaults, for null vertex data, a null target or
    // a stride smaller than a vertex.
    if (vertexData == nullptr || stride < sizeof(RasterVertex) || target.pixels == nullptr) return stats;
    TriangleRasteriser raster(target, setup, stats);
    // Each iteration draws one triangle, so the vertex data has to hold VertexCountFor(type,
    // primitiveCount) vertices.
    for (uint32_t i = 0; i < primitiveCount; ++i) {
        switch (type) {
        case TriangleList: {
            // A list triangle uses three consecutive vertices and is flat-shaded with the first of
            // them.
            const RasterVertex& a = VertexAt(vertexData, stride, 3 * size_t{i});
            raster.Draw(a, VertexAt(vertexData, stride, 3 * size_t{i} + 1), VertexAt(vertexData, stride, 3 * size_t{i} + 2), a);
            break;
        }
        case TriangleStrip: {
            // Every other triangle of a strip is taken in swapped order so all keep one winding.
            const RasterVertex& first = VertexAt(vertexData, stride, i);
            const RasterVertex& second = VertexAt(vertexData, stride, i + 1);
            const RasterVertex& third = VertexAt(vertexData, stride, i + 2);
            // Odd triangle i is drawn as vertices (i + 1, i, i + 2) and is still flat-shaded with
            // vertex i.
            if (i % 2 == 0) {
                raster.Draw(first, second, third, first);
            } else {
                raster.Draw(second, first, third, first);
            }
            break;
        }
        case TriangleFan: {
            // Flat shading of a fan takes the colour of the first rim vertex of each triangle.
            const RasterVertex& rim = VertexAt(vertexData, stride, i + 1);
            // Vertex 0 is the hub of every fan triangle.
            raster.Draw(VertexAt(vertexData, stride, 0), rim, VertexAt(vertexData, stride, i + 2), rim);
            break;
        }
        // Points and lines are not rasterised: the draw stops at the first primitive and flags
        // unsupported.
        default:
            stats.unsupported = true;
            return stats;
        }
    }
    return stats;
}

uint32_t SampleLevel(const TextureView& texture, const SamplerSetup& sampler, int level, uint32_t filter, float u,
                     float v) {
    // With no levels or an out-of-range level the result is 0; otherwise the sample is packed back
    // to ARGB.
    if (texture.levels == nullptr || level < 0 || level >= texture.levelCount) return 0;
    return Pack(SampleImage(texture.levels[level], sampler, filter, u, v));
}

void StretchImage(const Image& src, PixelRect srcRect, Image& dst, PixelRect dstRect, uint32_t filter) {
    const int srcW = srcRect.right - srcRect.left;
    const int srcH = srcRect.bottom - srcRect.top;
    const int dstW = dstRect.right - dstRect.left;
    const int dstH = dstRect.bottom - dstRect.top;
    // Empty or inverted rectangles do nothing. dstRect is used as given, so it has to lie inside
    // dst, while source reads are clamped to srcRect.
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
    // Fixed point with 16 fractional bits (integer arithmetic is what the emulator runs fast):
    // destination pixel centre i + 0.5 maps to source coordinate (i + 0.5) * srcW / dstW.
    auto centre = [](int i, int from, int to) {
        // Example: srcW = 4 and dstW = 2 map destination pixel 0 to source 1.0 and pixel 1 to 3.0,
        // held as 16.16 values.
        return ((2 * int64_t{i} + 1) * from << 16) / (2 * int64_t{to});
    };
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, srcW - 1) + srcRect.left;
        y = std::clamp(y, 0, srcH - 1) + srcRect.top;
        return src.Read(x, y);
    };
    for (int j = 0; j < dstH; ++j) {
        uint32_t* row = dst.pixels + static_cast<size_t>(j + dstRect.top) * dst.pitch + dstRect.left;
        const int64_t sy = centre(j, srcH, dstH);
        for (int i = 0; i < dstW; ++i) {
            const int64_t sx = centre(i, srcW, dstW);
            // Every filter other than FilterLinear takes the source pixel that contains the mapped
            // centre, which is pixel 1 for 1.0 in the example.
            if (filter != FilterLinear) {
                row[i] = at(static_cast<int>(sx >> 16), static_cast<int>(sy >> 16));
                continue;
            }
            // Between the four nearest source pixel centres; a 2:1 reduction averages 2 x 2.
            const int64_t fx = sx - 0x8000, fy = sy - 0x8000;
            const int x0 = static_cast<int>(fx >> 16), y0 = static_cast<int>(fy >> 16);
            // The weights keep 8 bits of the fraction, as in SampleFixed. For example, 1.0 - 0.5 =
            // 0.5 gives x0 = 0 and wx = 128, an even mix of source pixels 0 and 1.
            const uint32_t wx = static_cast<uint32_t>((fx >> 8) & 0xFF), wy = static_cast<uint32_t>((fy >> 8) & 0xFF);
            const uint32_t c00 = at(x0, y0), c10 = at(x0 + 1, y0), c01 = at(x0, y0 + 1), c11 = at(x0 + 1, y0 + 1);
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t top = ((c00 >> shift) & 0xFF) * (256 - wx) + ((c10 >> shift) & 0xFF) * wx;
                const uint32_t bottom = ((c01 >> shift) & 0xFF) * (256 - wx) + ((c11 >> shift) & 0xFF) * wx;
                out |= std::min<uint32_t>((top * (256 - wy) + bottom * wy + 32768) >> 16, 255) << shift;
            }
            row[i] = out;
        }
    }
}

// Clips to the image, then writes the pixel rows and, for a multisampled image, every sample of
// the same pixels, so a later resolve reproduces the fill colour.
void FillImage(Image& image, PixelRect rect, uint32_t argb) {
    const PixelRect r = Intersect(rect, PixelRect{0, 0, image.width, image.height});
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = image.pixels + static_cast<size_t>(y) * image.pitch;
        std::fill(row + r.left, row + r.right, argb);
        if (image.samples != nullptr && image.sampleCount > 1) {
            const size_t n = static_cast<size_t>(image.sampleCount);
            uint32_t* first = image.samples + (static_cast<size_t>(y) * image.width + r.left) * n;
            std::fill(first, first + static_cast<size_t>(r.right - r.left) * n, argb);
        }
    }
}

// Each table holds an x, y pair per sample, which FillSamples reads as sixteenths of a pixel from
// the pixel centre. The tables are static, so the returned pointer stays valid.
const int8_t* SamplePattern(int sampleCount) {
    static const int8_t two[] = {4, 4, -4, -4};
    static const int8_t four[] = {-2, -6, 6, -2, -6, 2, 2, 6};
    static const int8_t eight[] = {1, -3, -1, 3, 5, 1, -3, -5, -5, 5, -7, -1, 3, 7, 7, -7};
    switch (sampleCount) {
    case 2: return two;
    case 4: return four;
    case 8: return eight;
    default: return nullptr;
    }
}

}  // namespace simd3d
