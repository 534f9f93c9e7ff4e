#pragma once
// Flat drawing on the game's own Direct3D 9 device: the shared drawing context, the one
// vertex layout, the capture and restore of the device state a pass changes, the wheel's
// pipeline set-up and the shapes; and the records of the wheel's graphics that live on the
// device between frames (their steps are in wheel_text.h and weapon_art.h). Every
// primitive is a short stack array of pre-transformed vertices sent with DrawPrimitiveUP;
// nothing here allocates per frame or creates a vertex buffer, so nothing needs re-creating
// after the game resets its device.

#include <cstdint>
#include <memory>

#include "graphics/gpu.h"
#include "graphics/drawing_figures.h"

namespace keldor {

// Pre-transformed vertex, FVF 0x144 (XYZRHW | DIFFUSE | TEX1).
struct Vertex2D {
    float x = 0.0f;      // screen pixels, transformed and offset by -0.5
    float y = 0.0f;      // screen pixels, y down
    float z = 0.0f;      // always 0
    float rhw = 1.0f;    // always 1
    std::uint32_t colour = 0;  // ARGB
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(Vertex2D) == 28);
inline constexpr std::uint32_t kVertex2DStride = sizeof(Vertex2D);

// One texture with its size; owns one reference.
struct Picture {
    GpuRef<GpuTexture> texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One character of a wheel font: metrics in layout units, bitmap place in the text atlas.
struct GlyphRecord {
    float advance = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;   // top of the bitmap relative to the baseline, negative above
    std::uint32_t atlasX = 0;
    std::uint32_t atlasY = 0;
    std::uint32_t width = 0;   // 0: no bitmap (the space, an empty glyph)
    std::uint32_t height = 0;
    // The bitmap's edges as texture coordinates, made with the place (SetGlyphCell): text
    // would otherwise convert them again for every glyph of every frame it draws.
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
};
static_assert(sizeof(GlyphRecord) == 44);

inline constexpr int kFirstGlyphCode = 32;
inline constexpr int kGlyphCount = 95;  // printable ASCII 32..126
inline constexpr int kWheelFontCount = 4;

// The glyphs of one wheel font style, by character code - 32, and its ascent.
struct FontTable {
    GlyphRecord glyphs[kGlyphCount];
    float ascent = 0.0f;
};

inline constexpr int kWeaponPictureCount = 47;   // host weapon ids 0..46
inline constexpr int kVariantPictureCount = 2;   // weapon ids 29 and 35
// The text atlas's side: 1024 texels, as long as the glyphs fit; a larger screen's glyphs
// with the player's words get 2048 or 4096 where the device can make such a texture.
inline constexpr std::uint32_t kTextAtlasSize = 1024;
inline constexpr std::uint32_t kLargestTextAtlasSize = 4096;

// Places the glyph's bitmap at (atlasX, atlasY) of a text atlas `atlasSide` texels wide,
// its texture coordinates with it.
inline void SetGlyphCell(GlyphRecord& glyph, std::uint32_t atlasX, std::uint32_t atlasY,
                         std::uint32_t width, std::uint32_t height,
                         std::uint32_t atlasSide = kTextAtlasSize) {
    const float kTexel = 1.0f / static_cast<float>(atlasSide);
    glyph.atlasX = atlasX;
    glyph.atlasY = atlasY;
    glyph.width = width;
    glyph.height = height;
    glyph.u0 = static_cast<float>(atlasX) * kTexel;
    glyph.v0 = static_cast<float>(atlasY) * kTexel;
    glyph.u1 = static_cast<float>(atlasX + width) * kTexel;
    glyph.v1 = static_cast<float>(atlasY + height) * kTexel;
}

// The layout's reference screen; base scale = min(width / 1430, height / 1080).
inline constexpr float ReferenceWidth = 1430.0f;
inline constexpr float ReferenceHeight = 1080.0f;

struct DrawStream;

// What the primitives read: the device they draw on and the layout transform. The drawing
// caller fills it at the start of each pass; it owns nothing.
struct DrawContext {
    GpuDevice device = GpuDevice::None;  // borrowed, for this pass
    // While set, shapes and text join this stream instead of drawing one by one.
    DrawStream* stream = nullptr;
    // Layout point (0, 0) in screen pixels, pixels per layout unit, alpha multiplier.
    float originX = 0.0f;
    float originY = 0.0f;
    float scale = 0.0f;
    float opacity = 0.0f;
};

// The wheel's glyph atlas: one managed texture holding the four fonts' glyphs, their tables
// and the base scale they were rasterised at. Being managed it survives the game's Reset;
// it goes when the device changes and at unload. The tables stay after a release, so text
// measures the same until the next build.
// The characters beyond printable ASCII that the player's words need (none without a
// labels file), placed in the same atlas after the ASCII of all four styles.
inline constexpr std::uint32_t kMaxAtlasExtraGlyphs = 160;
struct ExtraGlyphs {
    std::uint32_t codes[kMaxAtlasExtraGlyphs] = {};  // in the order they get atlas room
    std::uint32_t count = 0;
    std::uint8_t byCode[kMaxAtlasExtraGlyphs] = {};  // indices into codes, ascending by code
    GlyphRecord glyphs[kWheelFontCount][kMaxAtlasExtraGlyphs] = {};
    // 1: rasterised and placed in every style. 0: the font lacks it, or the atlas was full.
    std::uint8_t held[kMaxAtlasExtraGlyphs] = {};
    std::uint8_t lacking[kMaxAtlasExtraGlyphs] = {};  // 1: the font has no glyph for it
};

struct GlyphAtlas {
    GpuDevice device = GpuDevice::None;  // the device textAtlas was made on
    Picture textAtlas;
    FontTable fonts[kWheelFontCount];
    float textScale = 0.0f;
    std::uint32_t side = kTextAtlasSize;  // texels across (and down) the atlas
    ExtraGlyphs extras;
    std::uint32_t builds = 0;  // atlases made so far: a new count means new glyphs
};

// The weapon pictures, managed textures made for the bound device, and the state of their
// loading. Released when the device changes and at unload, kept across Reset.
struct WheelArt {
    GpuDevice device = GpuDevice::None;  // borrowed; null until the art loading binds one
    Picture pictures[kWeaponPictureCount];
    Picture variantPictures[kVariantPictureCount];
    bool artReady = false;                // text and pictures loaded for the bound device
    std::uint32_t loads = 0;              // times the pictures were loaded: a new set each time
    std::uint64_t nextArtAttempt = 0;     // tick before which a failed load is not retried
};

// The two state blocks of one pass kind on the device they were recorded on (see
// pass_state.h). Zero at load; they go at unload, on a new device and before Reset.
struct PassStateBlocks {
    GpuDevice device = GpuDevice::None;  // the device the blocks (or the refusal) belong to
    GpuRef<GpuStateBlock> ours;   // the pass's states with its values
    GpuRef<GpuStateBlock> saved;  // the same states, refilled from the game each frame
    bool refused = false;         // the getter path serves `device`
    bool pure = false;            // `device` answers no state getter (D3DCREATE_PUREDEVICE)
};

// The wheel's graphics: the drawing context and the two owners of what lives on the device
// between frames. One program-wide instance (WheelRenderer), zero at load, touched only on
// the game's render thread.
struct Renderer2D {
    DrawContext context;
    WheelArt art;
    GlyphAtlas text;
    PassStateBlocks passState;
    // Each shape and string as its own draw with its own states, as the wheel drew before it
    // had its stream: the reference the stream has to match pixel for pixel.
    bool drawOneByOne = false;
    // The stream recording (DrawStream::recording) that holds the wheel's last frame; 0: none.
    std::uint32_t keptRecording = 0;
};

Renderer2D& WheelRenderer();

// min(viewport width / 1430, viewport height / 1080), each division in single precision.
float WheelBaseScale(const Viewport& viewport);

// --- Device state capture ------------------------------------------------------------------

inline constexpr int kCapturedRenderStateCount = 17;
inline constexpr int kCapturedStageStateCount = 6;
inline constexpr int kCapturedSamplerStateCount = 6;

// A state a pass changes, with the value the wheel's pipeline (Begin2D) gives it.
struct RenderStateValue {
    RenderState state;
    std::uint32_t value;
};
struct SamplerStateValue {
    SamplerState state;
    std::uint32_t value;
};

// The render states a pass may change, in capture and restore order, each with Begin2D's
// value: one list, so what a pass sets and what it gives back cannot drift apart.
inline constexpr RenderStateValue kCapturedRenderStates[kCapturedRenderStateCount] = {
    {RenderState::ZEnable, 0},
    {RenderState::ZWriteEnable, 0},
    {RenderState::AlphaTestEnable, 0},
    {RenderState::AlphaBlendEnable, 1},
    {RenderState::SeparateAlphaBlendEnable, 0},
    {RenderState::SrcBlend, kBlendSrcAlpha},
    {RenderState::DestBlend, kBlendInvSrcAlpha},
    {RenderState::BlendOp, kBlendOpAdd},
    {RenderState::CullMode, kCullNone},
    {RenderState::FillMode, kFillSolid},
    {RenderState::FogEnable, 0},
    {RenderState::StencilEnable, 0},
    {RenderState::ScissorTestEnable, 0},
    {RenderState::ClipPlaneEnable, 0},
    {RenderState::ColorWriteEnable, kColorWriteAll},
    {RenderState::SrgbWriteEnable, 0},
    {RenderState::ShadeMode, kShadeGouraud},
};

// Begin2D writes the same states in its own order, by index into the list above: the shade
// mode first, then the rest in capture order.
inline constexpr std::uint8_t kBegin2DRenderStateOrder[kCapturedRenderStateCount] = {
    16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
};

// Stage 0's states as captured. Begin2D's stage list differs (it leaves the operations to
// the primitives and sets the texture-coordinate pair the guard looks after), so it is its own.
inline constexpr StageState kCapturedStageStates[kCapturedStageStateCount] = {
    StageState::ColorOp,   StageState::AlphaOp,   StageState::ColorArg1,
    StageState::ColorArg2, StageState::AlphaArg1, StageState::AlphaArg2,
};

// Sampler 0's states in capture, restore and Begin2D order, with Begin2D's values.
inline constexpr SamplerStateValue kCapturedSamplerStates[kCapturedSamplerStateCount] = {
    {SamplerState::MinFilter, kFilterLinear},
    {SamplerState::MagFilter, kFilterLinear},
    {SamplerState::MipFilter, kFilterLinear},
    {SamplerState::AddressU, kAddressClamp},
    {SamplerState::AddressV, kAddressClamp},
    {SamplerState::SrgbTexture, 0},
};

// What a drawing pass may change, read with the device's individual getters: the wheel's,
// the background's and the HUD's passes on a device that will not keep state blocks
// (pass_state.h). Destruction restores, so every exit path of a pass gives the state back; Restore
// may also be called earlier, after which destruction does nothing.
struct DeviceStateSnapshot {
    GpuDevice device = GpuDevice::None;
    GpuRef<GpuVertexShader> vertexShader;
    GpuRef<GpuPixelShader> pixelShader;
    GpuRef<GpuVertexDeclaration> vertexDeclaration;
    GpuRef<GpuTexture> texture;
    GpuRef<GpuVertexBuffer> streamBuffer;
    std::uint32_t fvf = 0;
    std::uint32_t streamOffset = 0;
    std::uint32_t streamStride = 0;
    std::uint32_t renderStates[kCapturedRenderStateCount] = {};
    std::uint32_t stageStates[kCapturedStageStateCount] = {};
    std::uint32_t samplerStates[kCapturedSamplerStateCount] = {};
    std::uint32_t stage1ColorOp = 0;
    std::uint32_t stage1AlphaOp = 0;
    bool complete = false;

    DeviceStateSnapshot() = default;
    DeviceStateSnapshot(const DeviceStateSnapshot&) = delete;
    DeviceStateSnapshot& operator=(const DeviceStateSnapshot&) = delete;
    ~DeviceStateSnapshot();
};

// Reads the state, stopping at the first failing call; `complete` says whether all of it
// was read. References taken before a failure stay held until Restore.
void Capture(DeviceStateSnapshot& snapshot, GpuDevice device);
// Writes the state back when complete, then releases the held references either way.
void Restore(DeviceStateSnapshot& snapshot);

// Stage 0's texture-coordinate index and transform flags, which the snapshot leaves out.
// Destruction ends it.
struct TexCoordStateGuard {
    GpuDevice device = GpuDevice::None;
    std::uint32_t savedTexCoordIndex = 0;
    std::uint32_t savedTransformFlags = 0;
    bool active = false;

    TexCoordStateGuard() = default;
    TexCoordStateGuard(const TexCoordStateGuard&) = delete;
    TexCoordStateGuard& operator=(const TexCoordStateGuard&) = delete;
    ~TexCoordStateGuard();
};

// Saves both states and sets them to 0, only when both reads succeed.
void Begin(TexCoordStateGuard& guard, GpuDevice device);
void End(TexCoordStateGuard& guard);

// --- Unit circle ---------------------------------------------------------------------------

struct UnitCirclePair {
    float x = 0.0f;  // cos
    float y = 0.0f;  // sin
};

// cos and sin of i * 2 pi / 48 for i = 0..48; pair 48 repeats pair 0.
struct UnitCircleTable {
    UnitCirclePair pairs[49];
};

const UnitCircleTable& UnitCircle();

// The shapes' angles, made once: cos and sin of i * 2 pi / 64 for i = 0..64 (ellipse rims and
// the wheel's ring), and of (j / 11 + k) * pi / 2 for the 12 points j of each rounded corner
// k. Each value is what the per-shape formula gives: the float angle, its cosine and sine in
// double precision, stored as float.
inline constexpr int kCircleSegments = 64;
inline constexpr int kCornerPoints = 12;
struct ShapeAngleTables {
    UnitCirclePair circle[kCircleSegments + 1];
    UnitCirclePair corners[4 * kCornerPoints];
};
const ShapeAngleTables& ShapeAngles();
// The angles themselves, as the tables were made from them.
float CircleAngle(int i);
float CornerAngle(int k, int j);

// --- Drawing -------------------------------------------------------------------------------

// The wheel's pipeline state on the context's device, sampler 0 filtering with the given
// min/mag and mip filters (linear both unless a pass wants otherwise).
void Begin2D(const DrawContext& context, std::uint32_t minMagFilter = kFilterLinear,
             std::uint32_t mipFilter = kFilterLinear);

// --- The pass's vertex stream ----------------------------------------------------------------
//
// A wheel pass draws nearly everything as one triangle strip with one texture (the text
// atlas) bound: text samples its glyphs, shapes an opaque white texel of it, so modulating
// by the vertex colour leaves their colour as it is. Shapes join the strip in painter's order,
// linked by degenerate triangles, each starting on an even vertex so its triangles keep the
// vertex order they would have drawn alone. A picture ends the strip, draws on its own and the
// strip goes on after it. Stage 0 and sampler 0 are set only where a draw needs a value the
// device does not hold already.
//
// The stream keeps what it drew: each draw's vertices stay in the storage, one after another,
// and the draws are listed with their states, so that a pass whose picture has not changed
// can send the same draws again (ReplayStream) without making a single vertex.

inline constexpr std::uint32_t kStreamCapacity = 12288;  // vertices
// Draws kept for a replay: the pictures split the strip, and so does narrowed text, which
// draws with its own filter.
inline constexpr std::uint32_t kStreamDrawCapacity = 64;

// Zero until BeginStream fills them, so the program-wide stream is all zero at load.
struct StreamDrawState {
    GpuTexture texture;
    std::uint32_t srcBlend;
    std::uint32_t minMagFilter;
    std::uint32_t mipFilter;
};

// One draw of the stream: a triangle strip of `count` vertices from `first` in the storage.
struct StreamDraw {
    StreamDrawState state;
    std::uint32_t first;
    std::uint32_t count;
};

struct DrawStream {
    StreamDrawState strip{};   // what the strip draws with
    StreamDrawState device{};  // what the device holds
    std::uint32_t textFilter = 0;  // the pass's min/mag filter (Begin2D's), text at full width
    bool deviceTextureKnown = false;
    std::uint32_t pictureMipFilter = 0;  // for the next pictures
    float whiteU = 0.0f;  // an opaque white texel of the strip's texture
    float whiteV = 0.0f;
    std::uint32_t base = 0;   // where the strip being written starts in the storage
    std::uint32_t count = 0;  // vertices waiting, from base
    std::uint32_t linkFrom = 0;  // first link slot of the strip being written (0: none)
    // The draws since BeginStream. `kept` says that all of them are listed and that their
    // vertices are still in the storage: the stream did not wrap round, list none that did not
    // fit, nor draw anything that was not its own. `recording` counts BeginStream calls, so a
    // pass can tell that nobody began another recording since its own.
    StreamDraw draws[kStreamDrawCapacity]{};
    std::uint32_t drawCount = 0;
    bool kept = false;
    std::uint32_t recording = 0;
    alignas(Vertex2D) unsigned char storage[kStreamCapacity * sizeof(Vertex2D)] = {};

    Vertex2D* Vertices() { return reinterpret_cast<Vertex2D*>(storage) + base; }
};

// The wheel's program-wide stream (too large for the game thread's stack).
DrawStream& WheelStream();

// Starts the stream on the context after Begin2D(context, minMagFilter, mipFilter): the strip
// draws with `texture`, its shapes at texel (whiteU, whiteV).
void BeginStream(DrawContext& context, DrawStream& stream, GpuTexture texture, float whiteU,
                 float whiteV, std::uint32_t minMagFilter, std::uint32_t mipFilter);
// Draws what waits and detaches the stream from the context.
void EndStream(DrawContext& context);
// Draws what waits (before anything that must come after it draws on its own).
void FlushStream(const DrawContext& context);
// The strip's min/mag filter from here on; draws what waits first when it changes. Shapes
// sample the white block, which any filter leaves white.
void SetStripFilter(const DrawContext& context, std::uint32_t minMagFilter);
// Sends the draws of the last recording again, with the same calls in the same order, after
// the same Begin2D; false (nothing sent) when the stream does not hold all of them.
bool ReplayStream(const DrawContext& context, DrawStream& stream);
// Forgets the draws kept, so nothing is replayed until the next recording (device resources
// gone, the device reset).
void ForgetStream(DrawStream& stream);

// Draws what waits and makes room for n more vertices and the link, starting the storage over
// (and giving up the kept draws) when the frame outgrows it.
void MakeStreamRoom(const DrawContext& context, std::uint32_t n);

// Room for a strip of n vertices (n + 3 <= kStreamCapacity) after what already waits; the
// caller writes all n, then calls EndStrip with the first of them. Draws what waits first when
// the stream is full.
inline Vertex2D* BeginStrip(const DrawContext& context, std::uint32_t n) {
    DrawStream& s = *context.stream;
    if (s.base + s.count + n + 3 > kStreamCapacity) MakeStreamRoom(context, n);
    Vertex2D* v = s.Vertices();
    if (s.count == 0) {
        s.count = n;
        s.linkFrom = 0;
        return v;
    }
    // The last vertex again, then the new first vertex once or twice, so the link's triangles
    // are empty and the new strip starts on an even vertex.
    v[s.count] = v[s.count - 1];
    s.linkFrom = s.count + 1;
    const std::uint32_t first = s.count + ((s.count & 1u) != 0 ? 3u : 2u);
    s.count = first + n;
    return v + first;
}
inline void EndStrip(const DrawContext& context, const Vertex2D* first) {
    DrawStream& s = *context.stream;
    if (s.linkFrom == 0) return;
    for (Vertex2D* slot = s.Vertices() + s.linkFrom; slot < first; ++slot) *slot = *first;
}

// Alpha multiplied by opacity, truncated.
std::uint32_t ScaleAlpha(std::uint32_t colour, float opacity);
inline std::uint32_t ScaleAlpha(const DrawContext& context, std::uint32_t colour) {
    return ScaleAlpha(colour, context.opacity);
}
// ScaleAlpha, with red, green and blue premultiplied by the resulting alpha.
std::uint32_t PremultipliedTint(std::uint32_t colour, float opacity);

// Writes a vertex in place (the stream's storage is raw: nothing is cleared first).
inline void PutVertex(Vertex2D& v, float x, float y, std::uint32_t colour, float u, float w) {
    v.x = x;
    v.y = y;
    v.z = 0.0f;
    v.rhw = 1.0f;
    v.colour = colour;
    v.u = u;
    v.v = w;
}

// A textured quad joins the strip as two triangles (upper left, upper right, lower left;
// lower left, upper right, lower right: a triangle list's order), written in place with its
// link: the text's glyphs, one call each.
inline void StreamQuad(const DrawContext& context, float left, float top, float right,
                       float bottom, std::uint32_t colour, float u0, float v0, float u1,
                       float v1) {
    DrawStream& s = *context.stream;
    if (s.base + s.count + 7 > kStreamCapacity) MakeStreamRoom(context, 4);
    Vertex2D* v = s.Vertices() + s.count;
    if (s.count != 0) {
        v[0] = v[-1];
        PutVertex(v[1], left, top, colour, u0, v0);
        const std::uint32_t link = 2u + (s.count & 1u);
        if (link == 3u) v[2] = v[1];
        v += link;
        s.count += link;
    }
    PutVertex(v[0], left, top, colour, u0, v0);
    PutVertex(v[1], right, top, colour, u1, v0);
    PutVertex(v[2], left, bottom, colour, u0, v1);
    PutVertex(v[3], right, bottom, colour, u1, v1);
    s.count += 4;
}

// A layout point in screen pixels, with the -0.5 that puts pixel centres on integers.
inline float ScreenX(const DrawContext& context, float x) {
    return x * context.scale + context.originX - kPixelCentreOffset;
}
inline float ScreenY(const DrawContext& context, float y) {
    return y * context.scale + context.originY - kPixelCentreOffset;
}

// Filled ellipse, colour ramping linearly from the centre to the rim (layout units).
void FillEllipse(const DrawContext& context, float cx, float cy, float rx, float ry,
                 std::uint32_t rimColour, std::uint32_t centreColour);

// Filled rectangle with round corners and an edge feathered over about 1.3 pixels.
void FillRoundedRect(const DrawContext& context, float cx, float cy, float width, float height,
                     float cornerRadius, std::uint32_t colour);

// The picture scaled to fit the box, centred, aspect ratio kept; nothing without texture.
void DrawPicture(const DrawContext& context, const Picture& picture, float cx, float cy,
                 float boxWidth, float boxHeight, std::uint32_t tint);

// Caller-built vertices, already in screen pixels, submitted unchanged.
HResult DrawVertices(const DrawContext& context, PrimitiveType type,
                     std::uint32_t primitiveCount, const Vertex2D* vertices,
                     GpuTexture texture);

// SetTexture(0, texture) and stage 0's colour and alpha operation for it.
void BindStage0(GpuDevice device, GpuTexture texture);

// A managed texture on `device` from width * height ARGB pixels (rows top to bottom, no
// padding) with `mipLevels` levels, into `picture`. The pixels are consumed (reduced in
// place for the lower levels) and freed. False, with no texture in `picture`, on failure.
bool CreateTextureFromPixels(GpuDevice device, Picture& picture, std::uint32_t width,
                             std::uint32_t height, std::unique_ptr<std::uint32_t[]> pixels,
                             std::uint32_t mipLevels);

// Gives the picture's texture back and forgets its size.
void ReleasePicture(Picture& picture);

// Halves a width * height pixel array in place to max(width / 2, 1) * max(height / 2, 1),
// each output texel the rounded average of its 2 x 2 source block (edges clamped).
void ReduceMipLevel(std::uint32_t* pixels, std::uint32_t& width, std::uint32_t& height);

// The vertices of the full-viewport quad below (a triangle strip), in screen pixels.
void BuildViewportQuad(Vertex2D (&quad)[4], const Viewport& viewport, GpuTexture texture,
                       std::uint32_t textureWidth, std::uint32_t textureHeight,
                       std::uint32_t rgb, float opacity);

// The background effect's full-viewport quad, in screen pixels. With a texture its
// coordinates map viewport pixels one to one onto a textureWidth x textureHeight texture.
// Adds one to drawCount; a failing draw's result is kept in lastDrawError.
HResult DrawViewportQuad(GpuDevice device, const Viewport& viewport, GpuTexture texture,
                         std::uint32_t textureWidth, std::uint32_t textureHeight,
                         std::uint32_t rgb, float opacity, std::uint32_t& drawCount,
                         HResult& lastDrawError);

}  // namespace keldor
