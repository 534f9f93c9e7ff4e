// Software rasteriser of the stand-in Direct3D 9 device.
//
// Portable C++ (no Windows headers) so that it can be tested natively. It implements the part of
// the Direct3D 9 fixed-function pipeline that pre-transformed, textured 2D drawing needs:
// XYZRHW | DIFFUSE | TEX1 vertices (FVF 0x144), triangle lists, strips and fans, the top-left fill
// rule with pixel centres at integer coordinates, Gouraud or flat colour, the texture-stage
// cascade, point/linear sampling with mip selection, alpha test, blending and write masks.
// The numeric constants are the Direct3D 9 enumerations, so device state can be passed through.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simd3d {

// Vertex of FVF 0x144, laid out as Direct3D reads it.
struct RasterVertex {
    float x;
    float y;
    float z;
    float rhw;
    uint32_t diffuse;  // packed ARGB
    float u;
    float v;
};
static_assert(sizeof(RasterVertex) == 28, "FVF 0x144 vertices are 28 bytes");

// Half-open pixel rectangle [left, right) x [top, bottom).
struct PixelRect {
    int left;
    int top;
    int right;
    int bottom;
};

// A view of 32-bit ARGB pixels owned elsewhere. When alphaIsOne is set (X8R8G8B8), the stored
// alpha byte is meaningless and reads as 255, as Direct3D treats an X8 format.
struct Image {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // pixels per row
    bool alphaIsOne = false;
    // A multisampled target: sampleCount samples per pixel, pixel (x, y)'s at
    // samples[(y * width + x) * sampleCount]. Drawing covers and blends each sample; `pixels`
    // then holds every touched pixel resolved (the rounded mean of its samples), so whoever reads
    // the image reads it resolved. Null with a count of 1 for a single-sample image.
    uint32_t* samples = nullptr;
    int sampleCount = 1;

    uint32_t Read(int x, int y) const {
        const uint32_t p = pixels[static_cast<size_t>(y) * pitch + x];
        return alphaIsOne ? (p | 0xFF000000u) : p;
    }
};

// A texture as the sampler sees it: its levels, largest first.
struct TextureView {
    const Image* levels = nullptr;
    int levelCount = 0;
};

// D3DTEXTUREFILTERTYPE
enum : uint32_t { FilterNone = 0, FilterPoint = 1, FilterLinear = 2 };
// D3DTEXTUREADDRESS
enum : uint32_t { AddressWrap = 1, AddressMirror = 2, AddressClamp = 3, AddressBorder = 4, AddressMirrorOnce = 5 };
// D3DTEXTUREOP (the ones with names here are implemented; others draw as SELECTARG1)
enum : uint32_t {
    OpDisable = 1,
    OpSelectArg1 = 2,
    OpSelectArg2 = 3,
    OpModulate = 4,
    OpModulate2x = 5,
    OpModulate4x = 6,
    OpAdd = 7,
    OpAddSigned = 8,
    OpAddSigned2x = 9,
    OpSubtract = 10,
    OpAddSmooth = 11,
    OpBlendDiffuseAlpha = 12,
    OpBlendTextureAlpha = 13,
    OpBlendFactorAlpha = 14,
    OpBlendTextureAlphaPm = 15,
    OpBlendCurrentAlpha = 16,
    OpMultiplyAdd = 25,
    OpLerp = 26,
};
// D3DTA_*
enum : uint32_t {
    ArgDiffuse = 0,
    ArgCurrent = 1,
    ArgTexture = 2,
    ArgTFactor = 3,
    ArgSpecular = 4,
    ArgTemp = 5,
    ArgConstant = 6,
    ArgSelectMask = 0x0F,
    ArgComplement = 0x10,
    ArgAlphaReplicate = 0x20,
};
// D3DBLEND
enum : uint32_t {
    BlendZero = 1,
    BlendOne = 2,
    BlendSrcColor = 3,
    BlendInvSrcColor = 4,
    BlendSrcAlpha = 5,
    BlendInvSrcAlpha = 6,
    BlendDestAlpha = 7,
    BlendInvDestAlpha = 8,
    BlendDestColor = 9,
    BlendInvDestColor = 10,
    BlendSrcAlphaSat = 11,
    BlendBothSrcAlpha = 12,
    BlendBothInvSrcAlpha = 13,
    BlendFactor = 14,
    BlendInvFactor = 15,
};
// D3DBLENDOP
enum : uint32_t { BlendOpAdd = 1, BlendOpSubtract = 2, BlendOpRevSubtract = 3, BlendOpMin = 4, BlendOpMax = 5 };
// D3DCULL, D3DSHADEMODE, D3DFILLMODE, D3DCMPFUNC
enum : uint32_t { CullNone = 1, CullClockwise = 2, CullCounterClockwise = 3 };
enum : uint32_t { ShadeFlat = 1, ShadeGouraud = 2 };
enum : uint32_t { FillPoint = 1, FillWireframe = 2, FillSolid = 3 };
enum : uint32_t { CmpNever = 1, CmpLess, CmpEqual, CmpLessEqual, CmpGreater, CmpNotEqual, CmpGreaterEqual, CmpAlways };
// D3DPRIMITIVETYPE
enum PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

struct SamplerSetup {
    uint32_t minFilter = FilterPoint;
    uint32_t magFilter = FilterPoint;
    uint32_t mipFilter = FilterNone;
    uint32_t addressU = AddressWrap;
    uint32_t addressV = AddressWrap;
    uint32_t borderColour = 0;
    uint32_t maxMipLevel = 0;
    float mipLodBias = 0.0f;
};

struct StageSetup {
    uint32_t colourOp = OpDisable;
    uint32_t colourArg0 = ArgCurrent;
    uint32_t colourArg1 = ArgTexture;
    uint32_t colourArg2 = ArgCurrent;
    uint32_t alphaOp = OpDisable;
    uint32_t alphaArg0 = ArgCurrent;
    uint32_t alphaArg1 = ArgTexture;
    uint32_t alphaArg2 = ArgCurrent;
    uint32_t resultArg = ArgCurrent;
    uint32_t constant = 0;
    TextureView texture;  // levelCount 0: no texture bound
    SamplerSetup sampler;
};

constexpr int MaxStages = 8;

struct PipelineSetup {
    StageSetup stages[MaxStages];
    uint32_t textureFactor = 0xFFFFFFFFu;
    uint32_t shadeMode = ShadeGouraud;
    uint32_t cullMode = CullCounterClockwise;
    uint32_t fillMode = FillSolid;
    bool alphaTestEnable = false;
    uint32_t alphaFunc = CmpAlways;
    uint32_t alphaRef = 0;
    bool alphaBlendEnable = false;
    uint32_t srcBlend = BlendOne;
    uint32_t destBlend = BlendZero;
    uint32_t blendOp = BlendOpAdd;
    bool separateAlphaBlendEnable = false;
    uint32_t srcBlendAlpha = BlendOne;
    uint32_t destBlendAlpha = BlendZero;
    uint32_t blendOpAlpha = BlendOpAdd;
    uint32_t blendFactor = 0xFFFFFFFFu;
    uint32_t colourWriteEnable = 0xF;
    bool multisampleAntialias = true;  // false: every sample takes the pixel centre's coverage
    uint32_t multisampleMask = 0xFFFFFFFFu;
    PixelRect clip{0, 0, 0, 0};  // viewport, intersected with the scissor rectangle when enabled
};

// Direct3D 9 defaults for stage 0 (modulate texture by diffuse, select texture alpha); the other
// stages default to disabled.
PipelineSetup DefaultPipeline(int targetWidth, int targetHeight);

struct DrawStats {
    uint64_t pixelsWritten = 0;
    uint32_t trianglesDrawn = 0;
    uint32_t trianglesCulled = 0;
    bool unsupported = false;  // a state or primitive type this rasteriser does not implement
};

// Number of vertices a primitive count of the given type consumes (0 for unknown types).
size_t VertexCountFor(PrimitiveType type, uint32_t primitiveCount);

// Rasterises primitiveCount primitives read from vertexData (stride bytes apart, each starting
// with a RasterVertex) into target. Points and lines are not drawn (reported as unsupported).
DrawStats DrawPrimitives(Image& target, const PipelineSetup& setup, PrimitiveType type,
                         uint32_t primitiveCount, const void* vertexData, uint32_t stride);

// Copies src's rectangle onto dst's rectangle, scaling with point or linear filtering as
// IDirect3DDevice9::StretchRect does (FilterNone behaves as FilterPoint).
void StretchImage(const Image& src, PixelRect srcRect, Image& dst, PixelRect dstRect, uint32_t filter);

// Sets every pixel of the rectangle (clipped to the image), and all its samples, to argb.
void FillImage(Image& image, PixelRect rect, uint32_t argb);

// Sample positions of a multisampled target, in 1/16 pixel from the pixel centre (x, y pairs):
// the standard patterns of 2, 4 and 8 samples. Null for other counts.
const int8_t* SamplePattern(int sampleCount);

// Samples one texel of a view at texture coordinates (u, v) on the given level with the
// sampler's addressing; exposed for tests of the addressing and filtering rules.
uint32_t SampleLevel(const TextureView& texture, const SamplerSetup& sampler, int level, uint32_t filter,
                     float u, float v);

}  // namespace simd3d
