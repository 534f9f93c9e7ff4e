// The stand-in IDirect3DDevice9: every method of the interface in table order. The methods the
// plug-in and the simulated host use behave as Direct3D 9 specifies them (state, resources,
// render targets, StretchRect, drawing, loss and Reset); the rest answer D3DERR_INVALIDCALL or a
// harmless value. Every call is recorded in the device's log.
#include <algorithm>
#include <bit>
#include <cstring>

#include "device_internal_win32.h"

namespace simd3d {
namespace {

// Valid only because the interface is the first member of Device, so the interface pointer and the
// record's address coincide; every device method starts here.
Device* Dev(IDirect3DDevice9* self) { return reinterpret_cast<Device*>(self); }

// Render states hold floats as their raw bit patterns, so the defaults below must be stored as
// bits, e.g. 1.0f becomes 0x3F800000.
constexpr DWORD FloatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

// ---------------------------------------------------------------------------------------------
// Default state of a new or reset device

struct StateDefault {
    // A D3DRENDERSTATETYPE value, used directly as an index into DeviceState::renderStates.
    int index;
    DWORD value;
};

// This table serves twice: SetDefaultStates writes these values, and Validity marks exactly these
// indices as valid render states. A state missing here is refused by SetRenderState and
// GetRenderState, so adding a state means adding its default too.
constexpr StateDefault RenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},  // no automatic depth buffer
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, FloatBits(0.0f)},
    {D3DRS_FOGEND, FloatBits(1.0f)},
    {D3DRS_FOGDENSITY, FloatBits(1.0f)},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, FloatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE},
    {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_X, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Y, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_W, FloatBits(0.0f)},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Lookup tables built once from the defaults above. They are indexed by state type, so checks stay
// constant-time and need no switch over the enum.
struct ValidityTables {
    bool renderState[RenderStateCount] = {};
    bool stageState[StageStateCount] = {};
};

// A function-local static, so the tables are built on first use and C++ guarantees the
// initialisation runs once, even if the first calls come from several threads.
const ValidityTables& Validity() {
    static const ValidityTables tables = [] {
        ValidityTables t;
        // Every render state that has a default becomes valid; any index not listed stays false
        // from the zero-initialised member.
        for (const StateDefault& d : RenderStateDefaults) t.renderState[d.index] = true;
        // The stage-state types accepted by Get/SetTextureStageState, written as raw indices. Any
        // type not in this list is refused for every stage.
        for (int s : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28, 32}) t.stageState[s] = true;
        return t;
    }();
    return tables;
}

// The range check comes first, so an out-of-range value from the application never indexes the
// table.
bool ValidRenderState(DWORD state) { return state < RenderStateCount && Validity().renderState[state]; }
// The stage and the type are checked separately: the stage against StageCount, the type against
// the single per-type table that every stage shares.
bool ValidStageState(DWORD stage, DWORD type) {
    return stage < StageCount && type < StageStateCount && Validity().stageState[type];
}
// Any sampler below SamplerCount with a type in the inclusive range ADDRESSU to DMAPOFFSET passes;
// there is no per-type table as there is for stages.
bool ValidSamplerState(DWORD sampler, DWORD type) {
    return sampler < SamplerCount && type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET;
}

// Used by ResetState, both at creation and on every Reset, so a new device and a reset device
// start from identical state.
void SetDefaultStates(DeviceState& s) {
    // Zeroing first gives every state without an explicit default the value 0, including the ones
    // Validity refuses.
    std::memset(s.renderStates, 0, sizeof(s.renderStates));
    for (const StateDefault& d : RenderStateDefaults) s.renderStates[d.index] = d.value;
    std::memset(s.stageStates, 0, sizeof(s.stageStates));
    for (DWORD stage = 0; stage < StageCount; ++stage) {
        DWORD* t = s.stageStates[stage];
        // Only stage 0 is enabled by default; stages 1 and up start disabled, so a fresh device
        // blends at most one texture.
        t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set with its own index: stage 2 reads set 2.
        t[D3DTSS_TEXCOORDINDEX] = stage;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    // Sampler states not set below stay 0. For MIPMAPLODBIAS, zero bits read back as the float
    // 0.0f in BuildPipeline.
    std::memset(s.samplerStates, 0, sizeof(s.samplerStates));
    for (DWORD i = 0; i < SamplerCount; ++i) {
        DWORD* t = s.samplerStates[i];
        // Every sampler starts wrapping on all three axes, filtering by point, with no mip filter
        // and an anisotropy of 1.
        t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        t[D3DSAMP_MAXANISOTROPY] = 1;
    }
}

// Moves an internal reference from the slot's old object to the new one; all binding slots
// (textures, streams, declaration, shaders, render targets) are changed through this.
template <class T>
void Rebind(T*& slot, T* value) {
    // The new object is bound before the old one is unbound. If both are the same object, an
    // Unbind that dropped its last reference would otherwise destroy it while it is still being
    // stored.
    Bind(CoreOf(value));
    ObjectCore* old = CoreOf(slot);
    slot = value;
    // Unbind is last because it may destroy the old object; by then the slot no longer points at
    // it.
    Unbind(old);
}

// Where a Set* call lands: the state block being recorded, or the device.
DeviceState& Target(Device* d) { return d->recording != nullptr ? d->recording->values : d->state; }
// Null when no block is being recorded. Set* methods then mark nothing, and their value lands in
// the device state through Target.
StateBlockMask* Recording(Device* d) { return d->recording != nullptr ? &d->recording->mask : nullptr; }

// Drops every object binding the given state holds by rebinding each slot to null. It is used for
// the device's state and for a state block's values. Objects that only a binding kept alive are
// destroyed here.
void UnbindState(DeviceState& s) {
    for (Texture*& t : s.textures) Rebind<Texture>(t, nullptr);
    Rebind<VertexDeclaration>(s.declaration, nullptr);
    Rebind<Shader>(s.vertexShader, nullptr);
    Rebind<Shader>(s.pixelShader, nullptr);
    for (VertexBuffer*& b : s.streams) Rebind<VertexBuffer>(b, nullptr);
    for (Surface*& rt : s.renderTargets) Rebind<Surface>(rt, nullptr);
}

// Touches only the device's own state. A block being recorded keeps its bindings until
// DestroyDevice or its own release.
void UnbindEverything(Device* d) { UnbindState(d->state); }

// The viewport that covers the whole target with the full depth range 0 to 1; for a 640x480 target
// it is {0, 0, 640, 480, 0, 1}.
D3DVIEWPORT9 FullViewport(const Surface* target) {
    return D3DVIEWPORT9{0, 0, target->desc.Width, target->desc.Height, 0.0f, 1.0f};
}

// The same area as a RECT, used as the scissor rectangle and as the default rectangle of
// StretchRect and ColorFill.
RECT FullRect(const Surface* target) {
    return RECT{0, 0, static_cast<LONG>(target->desc.Width), static_cast<LONG>(target->desc.Height)};
}

// Everything Reset puts back: Direct3D defaults, the back buffer as the only render target.
void ResetState(Device* d) {
    // Bindings are dropped before the defaults are written. The slots are then already null when
    // SetDefaultStates runs, and no object keeps a reference from before the Reset.
    UnbindEverything(d);
    DeviceState& s = d->state;
    SetDefaultStates(s);
    // No FVF code and, after UnbindEverything, no declaration, so a draw straight after a Reset is
    // refused by Rasterise until SetFVF or SetVertexDeclaration runs.
    s.fvf = 0;
    std::memset(s.streamOffsets, 0, sizeof(s.streamOffsets));
    std::memset(s.streamStrides, 0, sizeof(s.streamStrides));
    // The back buffer goes back into slot 0. Slots 1 to 3 stay empty after UnbindEverything.
    Rebind(s.renderTargets[0], d->backBuffer);
    // Viewport and scissor follow the back buffer's current size, so ResetDevice must resize the
    // back buffer before calling this.
    s.viewport = FullViewport(d->backBuffer);
    s.scissor = FullRect(d->backBuffer);
}

// What keeps Reset from succeeding, counted: every default-pool texture, render target and
// vertex buffer that still exists, whether the application holds it or only a binding of the
// device (a texture stage, a render target, a stream) or of a state block keeps it alive; every
// state block; and a reference to the back buffer held outside the device. Direct3D 9 wants
// them all released (and unbound) first.
uint32_t BlockingResources(const Device* d) {
    // However many references the application holds on the back buffer, they count as one blocker,
    // and each live state block counts as one. Example: two GetBackBuffer references without
    // releases plus one live block give 2 before the loop.
    uint32_t count = (d->backBuffer->core.publicRefs > 0 ? 1 : 0) + d->liveStateBlocks;
    for (const ObjectCore* core : d->objects) {
        // The back buffer is in the default pool but belongs to the device. Its own references are
        // counted above, not here.
        if (core->pool != D3DPOOL_DEFAULT || core == &d->backBuffer->core) continue;
        // Only textures, surfaces and vertex buffers block a Reset. Declarations and shaders,
        // including the device's own FVF declarations, never do.
        if (core->kind == ObjectKind::Texture || core->kind == ObjectKind::Surface ||
            core->kind == ObjectKind::VertexBuffer) {
            ++count;
        }
    }
    return count;
}

// An empty or inverted rectangle fails just as one outside the surface does. For a 100x100
// surface, {0,0,100,100} passes, while {10,10,10,20} (zero width) and {0,0,101,50} fail.
bool RectInside(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= static_cast<LONG>(width) &&
           r.bottom <= static_cast<LONG>(height);
}

// A plain field-by-field conversion; callers check bounds with RectInside first where bounds
// matter.
PixelRect ToPixelRect(const RECT& r) {
    return PixelRect{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                     static_cast<int>(r.bottom)};
}

// The result may have left >= right or top >= bottom when the rectangles do not overlap; Intersect
// does not clamp that to an empty rectangle itself.
PixelRect Intersect(PixelRect a, PixelRect b) {
    return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

// Example: a viewport at X=10, Y=20 with size 100x50 covers pixels from (10,20) up to, but not
// including, (110,70).
PixelRect ViewportRect(const D3DVIEWPORT9& v) {
    return PixelRect{static_cast<int>(v.X), static_cast<int>(v.Y), static_cast<int>(v.X + v.Width),
                     static_cast<int>(v.Y + v.Height)};
}

// The part of the render target that drawing and clearing may touch.
PixelRect ActiveClip(const Device* d) {
    // Both drawing (through BuildPipeline) and Clear use this, so they are limited to the same
    // area.
    PixelRect clip = ViewportRect(d->state.viewport);
    // The scissor rectangle applies only while SCISSORTESTENABLE is non-zero. Example: viewport
    // {0,0,640,480} with scissor {100,100,200,200} gives {100,100,200,200}.
    if (d->state.renderStates[D3DRS_SCISSORTESTENABLE]) clip = Intersect(clip, ToPixelRect(d->state.scissor));
    return clip;
}

// Turns the device's current states into the rasteriser's description. It always reads d->state,
// never a block being recorded.
PipelineSetup BuildPipeline(Device* d, const Image& target) {
    const DeviceState& s = d->state;
    const DWORD* rs = s.renderStates;
    // Fields the device does not set below keep the values DefaultPipeline gives for the target's
    // size.
    PipelineSetup p = DefaultPipeline(target.width, target.height);
    // Stage i is paired with texture slot i and sampler i, so sampler states set on sampler 1
    // affect only stage 1.
    for (int i = 0; i < MaxStages; ++i) {
        const DWORD* t = s.stageStates[i];
        StageSetup& stage = p.stages[i];
        stage.colourOp = t[D3DTSS_COLOROP];
        stage.colourArg0 = t[D3DTSS_COLORARG0];
        stage.colourArg1 = t[D3DTSS_COLORARG1];
        stage.colourArg2 = t[D3DTSS_COLORARG2];
        stage.alphaOp = t[D3DTSS_ALPHAOP];
        stage.alphaArg0 = t[D3DTSS_ALPHAARG0];
        stage.alphaArg1 = t[D3DTSS_ALPHAARG1];
        stage.alphaArg2 = t[D3DTSS_ALPHAARG2];
        stage.resultArg = t[D3DTSS_RESULTARG];
        stage.constant = t[D3DTSS_CONSTANT];
        // An empty texture slot leaves the stage's texture view as DefaultPipeline set it. A bound
        // texture passes all its level views, so the sampler can choose mip levels.
        if (const Texture* tex = s.textures[i]) {
            stage.texture = TextureView{tex->views.data(), static_cast<int>(tex->views.size())};
        }
        // Only U and V addressing are passed on; the W address mode has no use for 2D textures.
        const DWORD* smp = s.samplerStates[i];
        stage.sampler.minFilter = smp[D3DSAMP_MINFILTER];
        stage.sampler.magFilter = smp[D3DSAMP_MAGFILTER];
        stage.sampler.mipFilter = smp[D3DSAMP_MIPFILTER];
        stage.sampler.addressU = smp[D3DSAMP_ADDRESSU];
        stage.sampler.addressV = smp[D3DSAMP_ADDRESSV];
        stage.sampler.borderColour = smp[D3DSAMP_BORDERCOLOR];
        stage.sampler.maxMipLevel = smp[D3DSAMP_MAXMIPLEVEL];
        // The LOD bias is stored as float bits, like the float render states, and is converted
        // back here.
        stage.sampler.mipLodBias = std::bit_cast<float>(smp[D3DSAMP_MIPMAPLODBIAS]);
    }
    p.textureFactor = rs[D3DRS_TEXTUREFACTOR];
    p.shadeMode = rs[D3DRS_SHADEMODE];
    p.cullMode = rs[D3DRS_CULLMODE];
    p.fillMode = rs[D3DRS_FILLMODE];
    p.alphaTestEnable = rs[D3DRS_ALPHATESTENABLE] != 0;
    p.alphaFunc = rs[D3DRS_ALPHAFUNC];
    p.alphaRef = rs[D3DRS_ALPHAREF];
    p.alphaBlendEnable = rs[D3DRS_ALPHABLENDENABLE] != 0;
    p.srcBlend = rs[D3DRS_SRCBLEND];
    p.destBlend = rs[D3DRS_DESTBLEND];
    p.blendOp = rs[D3DRS_BLENDOP];
    p.separateAlphaBlendEnable = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    p.srcBlendAlpha = rs[D3DRS_SRCBLENDALPHA];
    p.destBlendAlpha = rs[D3DRS_DESTBLENDALPHA];
    p.blendOpAlpha = rs[D3DRS_BLENDOPALPHA];
    p.blendFactor = rs[D3DRS_BLENDFACTOR];
    p.colourWriteEnable = rs[D3DRS_COLORWRITEENABLE];
    p.multisampleAntialias = rs[D3DRS_MULTISAMPLEANTIALIAS] != 0;
    p.multisampleMask = rs[D3DRS_MULTISAMPLEMASK];
    // The clip is computed from the device state, not from the image; SetViewport keeps the
    // viewport inside the first render target, which is the image drawn to.
    p.clip = ActiveClip(d);
    return p;
}

// The one vertex layout Rasterise can draw: pre-transformed position, a diffuse colour and one
// texture coordinate set.
constexpr DWORD WheelFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// The code is fixed at compile time, so changing the flags above cannot silently change which
// layout is drawn.
static_assert(WheelFvf == 0x144);

// Draws pre-transformed vertices when the pipeline is one this device can emulate; returns the
// number of pixels written.
uint64_t Rasterise(Device* d, D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
    // A lost device, or one with rasterising switched off, accepts the draw but writes nothing.
    // These draws do not count as unsupported.
    if (!d->rasterise || !Operational(d)) return 0;
    const DeviceState& s = d->state;
    Surface* target = s.renderTargets[0];
    // Each of these conditions makes the draw unsupported: another FVF code, any shader bound, a
    // stride shorter than a RasterVertex, no render target, or sRGB writes. Such draws are counted
    // and not drawn.
    if (s.fvf != WheelFvf || s.vertexShader != nullptr || s.pixelShader != nullptr || stride < sizeof(RasterVertex) ||
        target == nullptr || d->state.renderStates[D3DRS_SRGBWRITEENABLE] != 0) {
        ++d->unsupportedDraws;
        return 0;
    }
    // The draw goes to render target 0 only; targets bound at indices 1 to 3 are never written.
    Image image = target->View();
    const PipelineSetup setup = BuildPipeline(d, image);
    const DrawStats stats =
        DrawPrimitives(image, setup, static_cast<PrimitiveType>(type), count, data, stride);
    // The rasteriser can still report a draw it could not fully handle; that draw is counted as
    // unsupported too.
    if (stats.unsupported) ++d->unsupportedDraws;
    return stats.pixelsWritten;
}

// Accepts D3DPT_POINTLIST (1) through D3DPT_TRIANGLEFAN (6) inclusive; zero or anything above 6 is
// refused.
bool ValidPrimitiveType(D3DPRIMITIVETYPE type) { return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN; }

// ---------------------------------------------------------------------------------------------
// Methods, in the order of the interface

HRESULT STDMETHODCALLTYPE QueryInterface(IDirect3DDevice9* self, REFIID riid, void** out) {
    // A null output pointer returns before Invoke, so that call is neither logged nor open to an
    // injected failure.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IDirect3DDevice9 are answered. The GUIDs are compared byte by byte, so no
    // GUID operators are needed from the C form of the headers.
    const bool known = std::memcmp(&riid, &UnknownIid, sizeof(GUID)) == 0 ||
                       std::memcmp(&riid, &__uuidof(IDirect3DDevice9), sizeof(GUID)) == 0;
    return Invoke(Dev(self), SimMethod_DeviceQueryInterface, self, [&](CallArgs&) -> HRESULT {
        if (!known) return E_NOINTERFACE;
        // The same object is handed out for both interfaces, with one reference added, as COM
        // requires of a successful QueryInterface.
        AddRefDevice(Dev(self));
        *out = self;
        return S_OK;
    });
}

// Logged directly instead of through Invoke, so AddRef cannot be made to fail and is not timed by
// the call clock. The log's result field holds the new count.
ULONG STDMETHODCALLTYPE AddRef(IDirect3DDevice9* self) {
    Device* d = Dev(self);
    AddRefDevice(d);
    CallArgs args = {};
    // The log stores the count as a signed 32-bit value; a count above INT32_MAX would show as
    // negative there.
    AppendCall(d, SimMethod_DeviceAddRef, self, args, static_cast<int32_t>(d->refs));
    return d->refs;
}

// Release bypasses Invoke for the same reason as AddRef.
ULONG STDMETHODCALLTYPE Release(IDirect3DDevice9* self) {
    Device* d = Dev(self);
    // A Release on a device whose count is already zero returns 0 without logging or touching the
    // count.
    if (d->refs == 0) return 0;
    // The count is taken before releasing, because ReleaseDevice may destroy the device and d must
    // not be read afterwards.
    const ULONG count = d->refs - 1;
    CallArgs args = {};
    AppendCall(d, SimMethod_DeviceRelease, self, args, static_cast<int32_t>(count));
    // Logging comes first for the same reason: after this call the log itself may be gone.
    ReleaseDevice(d);
    return count;
}

// Answers from CooperativeAnswer, so a failed Reset shows as D3DERR_DEVICENOTRESET even when
// cooperativeLevel is D3D_OK.
HRESULT STDMETHODCALLTYPE TestCooperativeLevel(IDirect3DDevice9* self) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceTestCooperativeLevel, self, [&](CallArgs&) { return CooperativeAnswer(d); });
}

// Always reports a fixed 512 MiB (536,870,912 bytes), whatever has been allocated. The call is
// logged directly, so it cannot be made to fail.
UINT STDMETHODCALLTYPE GetAvailableTextureMem(IDirect3DDevice9* self) {
    constexpr UINT Available = 512u << 20;
    CallArgs args = {};
    AppendCall(Dev(self), SimMethod_DeviceGetAvailableTextureMem, self, args, static_cast<int32_t>(Available));
    return Available;
}

// Accepted and does nothing; nothing in this device is evicted.
HRESULT STDMETHODCALLTYPE EvictManagedResources(IDirect3DDevice9* self) {
    return Invoke(Dev(self), SimMethod_DeviceEvictManagedResources, self, [](CallArgs&) { return D3D_OK; });
}

// The output is cleared before Invoke, so a caller gets null even when a failure is injected. The
// same pattern is used by every method that hands out an object.
HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3DDevice9* self, IDirect3D9** out) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceGetDirect3D, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// The largest texture side the stand-in offers and makes, as graphics cards of the game's
// time did (4096 texels).
constexpr UINT MaxTextureSide = 4096;

// Only the largest texture is answered; the other capabilities read as none.
HRESULT STDMETHODCALLTYPE GetDeviceCaps(IDirect3DDevice9* self, D3DCAPS9* caps) {
    // The caps structure is zeroed first, so every capability other than the device type and the
    // largest texture reads as none or zero.
    return Invoke(Dev(self), SimMethod_DeviceGetDeviceCaps, self, [&](CallArgs&) -> HRESULT {
        if (caps == nullptr) return D3DERR_INVALIDCALL;
        *caps = D3DCAPS9{};
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->MaxTextureWidth = caps->MaxTextureHeight = MaxTextureSide;
        return D3D_OK;
    });
}

// Only swap chain 0 exists. The mode reports the back buffer's size at 60 Hz and always the
// X8R8G8B8 format, whatever the back buffer's own format.
HRESULT STDMETHODCALLTYPE GetDisplayMode(IDirect3DDevice9* self, UINT swapChain, D3DDISPLAYMODE* mode) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetDisplayMode, self, [&](CallArgs& args) -> HRESULT {
        args[0] = swapChain;
        if (swapChain != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
        *mode = D3DDISPLAYMODE{d->backBuffer->desc.Width, d->backBuffer->desc.Height, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    });
}

// Hardware vertex processing is always reported; the pure and multithreaded flags reflect what
// CreateDevice was given. Adapter 0, a HAL device and no focus window are fixed.
HRESULT STDMETHODCALLTYPE GetCreationParameters(IDirect3DDevice9* self, D3DDEVICE_CREATION_PARAMETERS* params) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetCreationParameters, self, [&](CallArgs&) -> HRESULT {
        if (params == nullptr) return D3DERR_INVALIDCALL;
        DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (d->pure) flags |= D3DCREATE_PUREDEVICE;
        if (d->multithreaded) flags |= D3DCREATE_MULTITHREADED;
        *params = D3DDEVICE_CREATION_PARAMETERS{0, D3DDEVTYPE_HAL, nullptr, flags};
        return D3D_OK;
    });
}

// Cursor images are not supported; every call fails.
HRESULT STDMETHODCALLTYPE SetCursorProperties(IDirect3DDevice9* self, UINT, UINT, IDirect3DSurface9*) {
    return Invoke(Dev(self), SimMethod_DeviceSetCursorProperties, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// SetCursorPosition returns nothing, so it is logged without Invoke and cannot be injected.
// Negative coordinates are stored sign-extended, so -1 is logged with all bits set.
void STDMETHODCALLTYPE SetCursorPosition(IDirect3DDevice9* self, int x, int y, DWORD flags) {
    CallArgs args = {static_cast<uintptr_t>(x), static_cast<uintptr_t>(y), flags};
    AppendCall(Dev(self), SimMethod_DeviceSetCursorPosition, self, args, 0);
}

// Reports that the cursor was not shown before, whatever the argument.
WINBOOL STDMETHODCALLTYPE ShowCursor(IDirect3DDevice9* self, WINBOOL show) {
    CallArgs args = {static_cast<uintptr_t>(show)};
    AppendCall(Dev(self), SimMethod_DeviceShowCursor, self, args, FALSE);
    return FALSE;
}

// Only the implicit swap chain exists, so additional ones are refused.
HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(IDirect3DDevice9* self, D3DPRESENT_PARAMETERS*,
                                                    IDirect3DSwapChain9** out) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceCreateAdditionalSwapChain, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Swap-chain objects are not provided at all, not even for index 0.
HRESULT STDMETHODCALLTYPE GetSwapChain(IDirect3DDevice9* self, UINT, IDirect3DSwapChain9** out) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceGetSwapChain, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Always 1, the implicit swap chain, to match GetDisplayMode and GetBackBuffer, which accept only
// index 0.
UINT STDMETHODCALLTYPE GetNumberOfSwapChains(IDirect3DDevice9* self) {
    CallArgs args = {};
    AppendCall(Dev(self), SimMethod_DeviceGetNumberOfSwapChains, self, args, 1);
    return 1;
}

// A Reset that fails leaves the device waiting for a Reset (TestCooperativeLevel answers
// D3DERR_DEVICENOTRESET until one succeeds), as Windows, Wine and DXVK do.
HRESULT FailReset(Device* d) {
    // A device that already waits for a Reset through cooperativeLevel needs no extra flag;
    // otherwise the flag makes CooperativeAnswer and Operational treat it as not reset until a
    // Reset succeeds.
    if (d->cooperativeLevel != D3DERR_DEVICENOTRESET) d->lostByFailedReset = true;
    return D3DERR_INVALIDCALL;
}

// Wine's and DXVK's Reset put every state back to its default before they look for what blocks
// it, so one that fails has dropped the device's bindings and states all the same (and what only
// a binding kept alive is gone). Direct3D 9 allows nothing but Reset and Release after it.
HRESULT FailResetDroppingState(Device* d) {
    // Any open scene ends as part of the state being dropped.
    d->inScene = false;
    // Bindings are dropped before the failure is reported, so objects that only the device's
    // bindings kept alive are destroyed even though Reset fails.
    ResetState(d);
    return FailReset(d);
}

HRESULT ResetDevice(Device* d, const D3DPRESENT_PARAMETERS* params) {
    // Counted before any check, so resetCount includes null parameters, lost devices and failures,
    // while successfulResets counts only the last case of this function.
    ++d->resetCount;
    // Null parameters fail without dropping state.
    if (params == nullptr) return FailReset(d);
    // A lost device refuses the Reset outright and does not set lostByFailedReset. It stays lost
    // until its cooperative level changes.
    if (d->cooperativeLevel == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    // Stored on every attempt that gets this far, so resetBlockers is 0 after a Reset that got
    // past this check.
    d->resetBlockers = BlockingResources(d);
    // Example: the application still holds one default-pool render target and one state block, so
    // the count is 2 and the Reset fails with state dropped.
    if (d->resetBlockers != 0) return FailResetDroppingState(d);
    // An unsupported multisample type fails only after the blockers have been checked, and drops
    // state in the same way.
    if (!SupportedMultiSample(params->MultiSampleType, params->MultiSampleQuality)) return FailResetDroppingState(d);
    const D3DSURFACE_DESC& current = d->backBuffer->desc;
    // A zero width, height or unknown format keeps the back buffer's current value, so a Reset
    // with {0, 0, D3DFMT_UNKNOWN} keeps the same size and format.
    const UINT width = params->BackBufferWidth != 0 ? params->BackBufferWidth : current.Width;
    const UINT height = params->BackBufferHeight != 0 ? params->BackBufferHeight : current.Height;
    const D3DFORMAT format = params->BackBufferFormat != D3DFMT_UNKNOWN ? params->BackBufferFormat : current.Format;
    // Any open scene ends; a successful Reset leaves the device outside a scene.
    d->inScene = false;
    // The back buffer is resized before ResetState, which takes the viewport and scissor from its
    // new size.
    ResizeSurface(d->backBuffer, width, height, format, params->MultiSampleType);
    // The new contents are opaque black, the same as at creation.
    d->backBuffer->Fill(0xFF000000u);
    d->multiSample = params->MultiSampleType;
    // Default states and bindings come back only on success here; the failure paths drop them
    // through FailResetDroppingState instead.
    ResetState(d);
    // Success clears both ways of not being operational: a lost or not-reset cooperative level and
    // a previous failed Reset.
    d->cooperativeLevel = D3D_OK;
    d->lostByFailedReset = false;
    ++d->successfulResets;
    return D3D_OK;
}

// Only width, height and format are logged; a null parameter block leaves those arguments 0.
HRESULT STDMETHODCALLTYPE Reset(IDirect3DDevice9* self, D3DPRESENT_PARAMETERS* params) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceReset, self, [&](CallArgs& args) -> HRESULT {
        if (params != nullptr) {
            args[0] = params->BackBufferWidth;
            args[1] = params->BackBufferHeight;
            args[2] = params->BackBufferFormat;
        }
        return ResetDevice(d, params);
    });
}

// The rectangles, window and region are ignored; a successful Present only counts frames. It
// copies no pixels.
HRESULT STDMETHODCALLTYPE Present(IDirect3DDevice9* self, const RECT*, const RECT*, HWND, const RGNDATA*) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DevicePresent, self, [&](CallArgs&) -> HRESULT {
        // Fails while lost or waiting for a Reset, as TestCooperativeLevel reports.
        if (!Operational(d)) return D3DERR_DEVICELOST;
        ++d->presentCount;
        return D3D_OK;
    });
}

// Hands out the device's own back buffer with one public reference. While any such reference is
// held, BlockingResources counts it and Reset fails.
HRESULT STDMETHODCALLTYPE GetBackBuffer(IDirect3DDevice9* self, UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                                        IDirect3DSurface9** out) {
    Device* d = Dev(self);
    // Cleared before Invoke, so a refused call still leaves the caller's pointer null.
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceGetBackBuffer, self, [&](CallArgs& args) -> HRESULT {
        args[0] = swapChain;
        args[1] = index;
        if (swapChain != 0 || index != 0 || out == nullptr) return D3DERR_INVALIDCALL;
        // The reference is added before the pointer is handed out, matching the Release the caller
        // must make.
        PublicAddRef(d->backBuffer->core);
        *out = &d->backBuffer->com;
        args[2] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// No raster status is simulated; the call always fails.
HRESULT STDMETHODCALLTYPE GetRasterStatus(IDirect3DDevice9* self, UINT, D3DRASTER_STATUS*) {
    return Invoke(Dev(self), SimMethod_DeviceGetRasterStatus, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

HRESULT STDMETHODCALLTYPE SetDialogBoxMode(IDirect3DDevice9* self, WINBOOL) {
    return Invoke(Dev(self), SimMethod_DeviceSetDialogBoxMode, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Gamma is ignored; the call is only logged.
void STDMETHODCALLTYPE SetGammaRamp(IDirect3DDevice9* self, UINT, DWORD, const D3DGAMMARAMP*) {
    CallArgs args = {};
    AppendCall(Dev(self), SimMethod_DeviceSetGammaRamp, self, args, 0);
}

// Always reports the identity ramp. i*257 maps 0..255 onto 0..65535, e.g. 128 becomes 32896 and
// 255 becomes 65535.
void STDMETHODCALLTYPE GetGammaRamp(IDirect3DDevice9* self, UINT, D3DGAMMARAMP* ramp) {
    if (ramp != nullptr) {
        for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = static_cast<WORD>(i * 257);
    }
    CallArgs args = {};
    AppendCall(Dev(self), SimMethod_DeviceGetGammaRamp, self, args, 0);
}

// The number of levels of a full mip chain, counted by halving the larger side down to 1. Example:
// 256x64 gives 9 levels (256, 128, ..., 2, 1); 1x1 gives 1.
UINT FullMipCount(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

// Creates a 2D texture after checks in this order: output, size, format, pool, then usage and pool
// together. Shared handles are not supported.
HRESULT STDMETHODCALLTYPE CreateTexture(IDirect3DDevice9* self, UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreateTexture, self, [&](CallArgs& args) -> HRESULT {
        args[0] = width;
        args[1] = height;
        args[2] = levels;
        args[3] = usage;
        args[4] = format;
        args[5] = pool;
        // Zero sizes are refused here, before FullMipCount, which would otherwise report 1 level
        // for them.
        if (out == nullptr || shared != nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
        // Either side above 4096 is refused, even if the other side is small.
        if (width > MaxTextureSide || height > MaxTextureSide) return D3DERR_INVALIDCALL;
        if (!IsFormatSupportedForPixels(format)) return D3DERR_INVALIDCALL;
        if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
            return D3DERR_INVALIDCALL;
        }
        // Render-target textures can only live in the default pool.
        if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
        // A dynamic texture cannot be managed; dynamic textures in other pools pass.
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
        const UINT maxLevels = FullMipCount(width, height);
        // More levels than a full chain is refused. Example: a 256x64 texture accepts at most 9.
        if (levels > maxLevels) return D3DERR_INVALIDCALL;
        // Zero levels asks for the full chain, so a 256x64 texture with levels 0 gets 9 level
        // surfaces.
        Texture* t = CreateTextureObject(d, width, height, levels == 0 ? maxLevels : levels, usage, format, pool);
        *out = &t->com;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Volume textures are not supported.
HRESULT STDMETHODCALLTYPE CreateVolumeTexture(IDirect3DDevice9* self, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                              D3DPOOL, IDirect3DVolumeTexture9** out, HANDLE*) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceCreateVolumeTexture, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Cube textures are not supported.
HRESULT STDMETHODCALLTYPE CreateCubeTexture(IDirect3DDevice9* self, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                            IDirect3DCubeTexture9** out, HANDLE*) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceCreateCubeTexture, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Only a zero length and a shared handle are refused; usage, FVF code and pool are stored as
// given.
HRESULT STDMETHODCALLTYPE CreateVertexBuffer(IDirect3DDevice9* self, UINT length, DWORD usage, DWORD fvf,
                                             D3DPOOL pool, IDirect3DVertexBuffer9** out, HANDLE* shared) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreateVertexBuffer, self, [&](CallArgs& args) -> HRESULT {
        args[0] = length;
        args[1] = usage;
        args[2] = fvf;
        args[3] = pool;
        if (out == nullptr || shared != nullptr || length == 0) return D3DERR_INVALIDCALL;
        VertexBuffer* b = CreateVertexBufferObject(d, length, usage, fvf, pool);
        *out = &b->com;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Index buffers are not supported, which is why only non-indexed draws work.
HRESULT STDMETHODCALLTYPE CreateIndexBuffer(IDirect3DDevice9* self, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                            IDirect3DIndexBuffer9** out, HANDLE*) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceCreateIndexBuffer, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Stand-alone render targets are always made in the default pool with render-target usage, so they
// count as Reset blockers while they exist.
HRESULT STDMETHODCALLTYPE CreateRenderTarget(IDirect3DDevice9* self, UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality, WINBOOL lockable,
                                             IDirect3DSurface9** out, HANDLE* shared) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreateRenderTarget, self, [&](CallArgs& args) -> HRESULT {
        args[0] = width;
        args[1] = height;
        args[2] = format;
        args[3] = multiSample;
        args[4] = static_cast<uintptr_t>(lockable);
        if (out == nullptr || shared != nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
        if (!IsFormatSupportedForPixels(format)) return D3DERR_INVALIDCALL;
        // Only what CheckDeviceMultiSampleType reports, and a multisampled target cannot be lockable.
        if (!SupportedMultiSample(multiSample, quality)) return D3DERR_INVALIDCALL;
        // A multisampled target keeps samples and cannot be locked, so lockable is only allowed
        // for D3DMULTISAMPLE_NONE.
        if (multiSample != D3DMULTISAMPLE_NONE && lockable) return D3DERR_INVALIDCALL;
        Surface* s = CreateSurfaceObject(d, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample,
                                         lockable != FALSE);
        *out = &s->com;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Depth-stencil surfaces are not supported; SetDepthStencilSurface accepts only null to match.
HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(IDirect3DDevice9* self, UINT, UINT, D3DFORMAT,
                                                    D3DMULTISAMPLE_TYPE, DWORD, WINBOOL, IDirect3DSurface9** out,
                                                    HANDLE*) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceCreateDepthStencilSurface, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// UpdateSurface is not supported.
HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DDevice9* self, IDirect3DSurface9*, const RECT*, IDirect3DSurface9*,
                                        const POINT*) {
    return Invoke(Dev(self), SimMethod_DeviceUpdateSurface, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// UpdateTexture is not supported.
HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DDevice9* self, IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) {
    return Invoke(Dev(self), SimMethod_DeviceUpdateTexture, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// GetRenderTargetData copies a whole render target (the back buffer, a stand-alone one or a level
// of a render-target texture) into a system-memory surface of the same size and format. A
// multisampled target cannot be read this way: it must be resolved with StretchRect first.
HRESULT CopyRenderTargetData(Surface* src, Surface* dst) {
    // AsSurface gives null for foreign objects, so they fail here together with null pointers and
    // a copy from a surface into itself.
    if (src == nullptr || dst == nullptr || src == dst) return D3DERR_INVALIDCALL;
    // The source must be a default-pool render target: the back buffer, a stand-alone render
    // target or a level of a render-target texture.
    if (src->desc.Pool != D3DPOOL_DEFAULT || !(src->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // A multisampled source is refused, so only pixels need copying below and samples never do.
    if (src->desc.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    // Neither surface may be locked while the copy runs.
    if (dst->desc.Pool != D3DPOOL_SYSTEMMEM || dst->locked || src->locked) return D3DERR_INVALIDCALL;
    if (src->desc.Width != dst->desc.Width || src->desc.Height != dst->desc.Height ||
        src->desc.Format != dst->desc.Format) {
        return D3DERR_INVALIDCALL;
    }
    // The whole surface is copied as one vector. Equal width, height and format were checked
    // above, so both vectors hold the same number of pixels.
    dst->pixels = src->pixels;
    return D3D_OK;
}

// Records both pointers, then checks the device before the surfaces.
HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DDevice9* self, IDirect3DSurface9* target,
                                              IDirect3DSurface9* destination) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetRenderTargetData, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(target);
        args[1] = reinterpret_cast<uintptr_t>(destination);
        // A lost or not-reset device fails with D3DERR_DEVICELOST before the surfaces are
        // examined, so bad arguments on a lost device also report loss.
        if (!Operational(d)) return D3DERR_DEVICELOST;  // as DXVK answers, and the method's documentation lists
        return CopyRenderTargetData(AsSurface(target), AsSurface(destination));
    });
}

// Front-buffer reads are not supported.
HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DDevice9* self, UINT, IDirect3DSurface9*) {
    return Invoke(Dev(self), SimMethod_DeviceGetFrontBufferData, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// A surface that is neither a texture level nor a render target: what CreateOffscreenPlainSurface
// makes. The back buffer has render-target usage, so it is never plain.
bool IsOffscreenPlain(const Surface* s) { return s->container == nullptr && !(s->desc.Usage & D3DUSAGE_RENDERTARGET); }

// Format conversions StretchRect may make: what CheckDeviceFormatConversion of a Direct3D 9 HAL
// answers for the display formats, between which every conversion is supported.
bool ConvertibleFormat(D3DFORMAT format) {
    // Any pair of these three formats may be converted in either direction; every other format
    // must match exactly.
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

// StretchRect's rules for a Direct3D 9 driver (D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES): both
// surfaces in the default pool; the source a render target, a level of a texture or an
// off-screen plain surface; the destination a render target or a level of a render-target
// texture, never a plain texture; an off-screen plain destination only from an off-screen plain
// source and without stretching; a supported format conversion; the filters of
// StretchRectFilterCaps (none, point, linear); no self-copy; rectangles inside the surfaces; no
// stretching out of a multisampled surface and no multisampled destination.
HRESULT StretchSurfaces(Surface* src, const RECT* srcRect, Surface* dst, const RECT* dstRect,
                        D3DTEXTUREFILTERTYPE filter, uint64_t& read, uint64_t& written) {
    // Foreign objects arrive as null from AsSurface and are refused here.
    if (src == nullptr || dst == nullptr || src == dst) return D3DERR_INVALIDCALL;
    // Both surfaces must be in the default pool; system-memory and scratch surfaces fail.
    if (src->desc.Pool != D3DPOOL_DEFAULT || dst->desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (src->locked || dst->locked) return D3DERR_INVALIDCALL;
    // A plain destination is allowed only under the extra conditions checked below.
    const bool plainDestination = IsOffscreenPlain(dst);
    // The destination must be a render target or a plain surface, so a level of a texture without
    // render-target usage is refused.
    if (!(dst->desc.Usage & D3DUSAGE_RENDERTARGET) && !plainDestination) return D3DERR_INVALIDCALL;
    // A plain destination accepts only a plain source.
    if (plainDestination && !IsOffscreenPlain(src)) return D3DERR_INVALIDCALL;
    // Example: A8R8G8B8 to R5G6B5 passes through ConvertibleFormat, while any conversion to or
    // from a format outside those three fails unless both formats are the same.
    if (src->desc.Format != dst->desc.Format &&
        !(ConvertibleFormat(src->desc.Format) && ConvertibleFormat(dst->desc.Format))) {
        return D3DERR_INVALIDCALL;
    }
    // Filters above D3DTEXF_LINEAR (2) are refused. D3DTEXF_NONE and D3DTEXF_POINT both copy by
    // point sampling below.
    if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    // A missing rectangle means the whole surface.
    const RECT sr = srcRect != nullptr ? *srcRect : FullRect(src);
    const RECT dr = dstRect != nullptr ? *dstRect : FullRect(dst);
    // Both rectangles must be non-empty and lie inside their surfaces; nothing is clipped.
    if (!RectInside(sr, src->desc.Width, src->desc.Height) || !RectInside(dr, dst->desc.Width, dst->desc.Height)) {
        return D3DERR_INVALIDCALL;
    }
    // Example: a source rectangle of 256x256 and a destination of 128x128 is a stretch, so
    // sameSize is false.
    const bool sameSize = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    // A plain destination takes copies only, never stretches.
    if (plainDestination && !sameSize) return D3DERR_INVALIDCALL;
    // A multisampled source can only be resolved at the same size, and not into a texture level.
    if (src->desc.MultiSampleType != D3DMULTISAMPLE_NONE && (!sameSize || dst->container != nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    // Nothing is ever stretched into a multisampled surface.
    if (dst->desc.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    Image from = src->View();
    Image to = dst->View();
    // Pixel counts for the log, taken only after every check has passed. Example: 256x256 into
    // 128x128 reads 65,536 pixels and writes 16,384.
    read = uint64_t(sr.right - sr.left) * uint64_t(sr.bottom - sr.top);
    written = uint64_t(dr.right - dr.left) * uint64_t(dr.bottom - dr.top);
    StretchImage(from, ToPixelRect(sr), to, ToPixelRect(dr),
                 filter == D3DTEXF_LINEAR ? FilterLinear : FilterPoint);
    return D3D_OK;
}

// The logged arguments hold the surface pointers, the filter, whether each rectangle was given,
// and the pixels read and written.
HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DDevice9* self, IDirect3DSurface9* src, const RECT* srcRect,
                                      IDirect3DSurface9* dst, const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
    return Invoke(Dev(self), SimMethod_DeviceStretchRect, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(src);
        args[1] = reinterpret_cast<uintptr_t>(dst);
        args[2] = filter;
        args[3] = srcRect != nullptr;
        args[4] = dstRect != nullptr;
        // Both counts stay 0 when StretchSurfaces refuses the call, since it sets them only once
        // all checks have passed.
        uint64_t read = 0, written = 0;  // pixels, for the fill counts
        const HRESULT r = StretchSurfaces(AsSurface(src), srcRect, AsSurface(dst), dstRect, filter, read, written);
        args[5] = static_cast<uintptr_t>(read);
        args[6] = static_cast<uintptr_t>(written);
        return r;
    });
}

// Fills a whole default-pool surface or a rectangle of it; unlike Clear, it ignores viewport and
// scissor.
HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DDevice9* self, IDirect3DSurface9* surface, const RECT* rect,
                                    D3DCOLOR colour) {
    return Invoke(Dev(self), SimMethod_DeviceColorFill, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(surface);
        args[1] = colour;
        Surface* s = AsSurface(surface);
        // Any default-pool surface that is not locked can be filled: plain surfaces, render
        // targets and default-pool texture levels.
        if (s == nullptr || s->desc.Pool != D3DPOOL_DEFAULT || s->locked) return D3DERR_INVALIDCALL;
        // Without a rectangle the whole surface is filled; a given one must lie fully inside or
        // the call fails.
        const RECT r = rect != nullptr ? *rect : FullRect(s);
        if (!RectInside(r, s->desc.Width, s->desc.Height)) return D3DERR_INVALIDCALL;
        Image image = s->View();
        FillImage(image, ToPixelRect(r), colour);
        return D3D_OK;
    });
}

// Plain surfaces are always lockable and never multisampled.
HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(IDirect3DDevice9* self, UINT width, UINT height,
                                                      D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                                      HANDLE* shared) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreateOffscreenPlainSurface, self, [&](CallArgs& args) -> HRESULT {
        args[0] = width;
        args[1] = height;
        args[2] = format;
        args[3] = pool;
        // The managed pool is refused; the other pools are passed on to CreateSurfaceObject.
        if (out == nullptr || shared != nullptr || width == 0 || height == 0 || pool == D3DPOOL_MANAGED) {
            return D3DERR_INVALIDCALL;
        }
        if (!IsFormatSupportedForPixels(format)) return D3DERR_INVALIDCALL;
        // Usage 0 is what makes the result count as off-screen plain for StretchRect.
        Surface* s = CreateSurfaceObject(d, width, height, format, 0, pool, D3DMULTISAMPLE_NONE, true);
        *out = &s->com;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Writes the device's state directly, even while a state block is being recorded, and marks
// nothing in the block.
HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirect3DDevice9* self, DWORD index, IDirect3DSurface9* surface) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetRenderTarget, self, [&](CallArgs& args) -> HRESULT {
        args[0] = index;
        args[1] = reinterpret_cast<uintptr_t>(surface);
        Surface* s = AsSurface(surface);
        // Index 0 to 3; a non-null pointer that is not one of this device's surfaces is refused.
        if (index >= RenderTargetCount || (surface != nullptr && s == nullptr)) return D3DERR_INVALIDCALL;
        // Slot 0 can never be emptied; slots 1 to 3 can be unbound with null.
        if (index == 0 && s == nullptr) return D3DERR_INVALIDCALL;
        // Only surfaces with render-target usage can be bound: the back buffer, stand-alone render
        // targets and render-target texture levels.
        if (s != nullptr && !(s->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
        // Rebind keeps the new target alive through an internal reference and releases the old
        // one, which is destroyed if nothing else holds it.
        Rebind(d->state.renderTargets[index], s);
        if (index == 0) {
            // A new first render target resets the viewport and scissor rectangle to its size.
            d->state.viewport = FullViewport(s);
            d->state.scissor = FullRect(s);
        }
        return D3D_OK;
    });
}

// Hands out one public reference; for a level surface, CoreOf answers with the texture's core, so
// the texture's count goes up.
HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DDevice9* self, DWORD index, IDirect3DSurface9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceGetRenderTarget, self, [&](CallArgs& args) -> HRESULT {
        args[0] = index;
        if (index >= RenderTargetCount || out == nullptr) return D3DERR_INVALIDCALL;
        Surface* s = d->state.renderTargets[index];
        // An empty slot among 1 to 3 gives D3DERR_NOTFOUND and leaves the output null.
        if (s == nullptr) return D3DERR_NOTFOUND;
        PublicAddRef(*CoreOf(s));
        *out = &s->com;
        args[1] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// There is no depth-stencil support, so only unbinding with null succeeds.
HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DDevice9* self, IDirect3DSurface9* surface) {
    return Invoke(Dev(self), SimMethod_DeviceSetDepthStencilSurface, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(surface);
        return surface == nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    });
}

// Always reports that no depth-stencil surface is bound.
HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DDevice9* self, IDirect3DSurface9** out) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceGetDepthStencilSurface, self, [&](CallArgs&) -> HRESULT {
        return out == nullptr ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
    });
}

// Scenes cannot nest: a second BeginScene without EndScene fails. DrawPrimitive and
// DrawPrimitiveUP require an open scene; Reset closes one.
HRESULT STDMETHODCALLTYPE BeginScene(IDirect3DDevice9* self) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceBeginScene, self, [&](CallArgs&) -> HRESULT {
        if (d->inScene) return D3DERR_INVALIDCALL;
        d->inScene = true;
        return D3D_OK;
    });
}

// An EndScene without a matching BeginScene fails.
HRESULT STDMETHODCALLTYPE EndScene(IDirect3DDevice9* self) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceEndScene, self, [&](CallArgs&) -> HRESULT {
        if (!d->inScene) return D3DERR_INVALIDCALL;
        d->inScene = false;
        return D3D_OK;
    });
}

// Clears only render target 0, and only the part inside ActiveClip; depth and stencil values are
// ignored.
HRESULT STDMETHODCALLTYPE Clear(IDirect3DDevice9* self, DWORD count, const D3DRECT* rects, DWORD flags,
                                D3DCOLOR colour, float, DWORD) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceClear, self, [&](CallArgs& args) -> HRESULT {
        args[0] = count;
        args[1] = flags;
        args[2] = colour;
        // A positive count with no rectangles is refused, and so is any request for depth or
        // stencil.
        if ((count > 0 && rects == nullptr) || (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
            return D3DERR_INVALIDCALL;  // there is no depth-stencil surface
        }
        Surface* target = d->state.renderTargets[0];
        // A call that clears no target, has no target, or comes while the device is not
        // operational succeeds without writing anything.
        if (!(flags & D3DCLEAR_TARGET) || target == nullptr || !Operational(d)) return D3D_OK;
        Image image = target->View();
        const PixelRect clip = ActiveClip(d);
        // No rectangles clears the whole clip area.
        if (count == 0) {
            FillImage(image, clip, colour);
        }
        for (DWORD i = 0; i < count; ++i) {
            const PixelRect r{static_cast<int>(rects[i].x1), static_cast<int>(rects[i].y1),
                              static_cast<int>(rects[i].x2), static_cast<int>(rects[i].y2)};
            // Each rectangle is clipped first. Example: with a 640x480 viewport, {600,400,700,500}
            // fills only 600..640 by 400..480.
            FillImage(image, Intersect(clip, r), colour);
        }
        return D3D_OK;
    });
}

// Fixed-function transforms are not supported; only pre-transformed vertices are drawn.
HRESULT STDMETHODCALLTYPE SetTransform(IDirect3DDevice9* self, D3DTRANSFORMSTATETYPE, const D3DMATRIX*) {
    return Invoke(Dev(self), SimMethod_DeviceSetTransform, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetTransform(IDirect3DDevice9* self, D3DTRANSFORMSTATETYPE, D3DMATRIX*) {
    return Invoke(Dev(self), SimMethod_DeviceGetTransform, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE MultiplyTransform(IDirect3DDevice9* self, D3DTRANSFORMSTATETYPE, const D3DMATRIX*) {
    return Invoke(Dev(self), SimMethod_DeviceMultiplyTransform, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Shared by SetViewport and GetViewport so both log the same fields; the two depth bounds are
// logged as float bits.
void ViewportArgs(const D3DVIEWPORT9& v, CallArgs& args) {
    args[0] = v.X;
    args[1] = v.Y;
    args[2] = v.Width;
    args[3] = v.Height;
    args[4] = std::bit_cast<DWORD>(v.MinZ);
    args[5] = std::bit_cast<DWORD>(v.MaxZ);
}

// Writes the device's state directly, even while a block is recorded, and is checked against
// render target 0's size.
HRESULT STDMETHODCALLTYPE SetViewport(IDirect3DDevice9* self, const D3DVIEWPORT9* viewport) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetViewport, self, [&](CallArgs& args) -> HRESULT {
        if (viewport == nullptr) return D3DERR_INVALIDCALL;
        ViewportArgs(*viewport, args);
        const Surface* target = d->state.renderTargets[0];
        // The sums are taken in 64 bits, so X near the top of UINT plus a width cannot wrap round
        // and pass. Example: X = 0xFFFFFFF0 with Width = 0x20 is 0x100000010 here, not 0x10.
        const uint64_t right = uint64_t{viewport->X} + viewport->Width;
        const uint64_t bottom = uint64_t{viewport->Y} + viewport->Height;
        if (right > target->desc.Width || bottom > target->desc.Height) return D3DERR_INVALIDCALL;
        // Written as a negated condition so NaN depth bounds fail as well, since any comparison
        // with NaN is false.
        if (!(viewport->MinZ >= 0.0f && viewport->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
        // The whole structure is stored as given once the checks pass.
        d->state.viewport = *viewport;
        return D3D_OK;
    });
}

// Reads the device's viewport even while a block is recorded.
HRESULT STDMETHODCALLTYPE GetViewport(IDirect3DDevice9* self, D3DVIEWPORT9* viewport) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetViewport, self, [&](CallArgs& args) -> HRESULT {
        if (viewport == nullptr) return D3DERR_INVALIDCALL;
        *viewport = d->state.viewport;
        ViewportArgs(*viewport, args);
        return D3D_OK;
    });
}

// Materials and lights are not supported; these calls all fail.
HRESULT STDMETHODCALLTYPE SetMaterial(IDirect3DDevice9* self, const D3DMATERIAL9*) {
    return Invoke(Dev(self), SimMethod_DeviceSetMaterial, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetMaterial(IDirect3DDevice9* self, D3DMATERIAL9*) {
    return Invoke(Dev(self), SimMethod_DeviceGetMaterial, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetLight(IDirect3DDevice9* self, DWORD, const D3DLIGHT9*) {
    return Invoke(Dev(self), SimMethod_DeviceSetLight, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetLight(IDirect3DDevice9* self, DWORD, D3DLIGHT9*) {
    return Invoke(Dev(self), SimMethod_DeviceGetLight, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE LightEnable(IDirect3DDevice9* self, DWORD, WINBOOL) {
    return Invoke(Dev(self), SimMethod_DeviceLightEnable, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetLightEnable(IDirect3DDevice9* self, DWORD, WINBOOL*) {
    return Invoke(Dev(self), SimMethod_DeviceGetLightEnable, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetClipPlane(IDirect3DDevice9* self, DWORD, const float*) {
    return Invoke(Dev(self), SimMethod_DeviceSetClipPlane, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetClipPlane(IDirect3DDevice9* self, DWORD, float*) {
    return Invoke(Dev(self), SimMethod_DeviceGetClipPlane, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Lands in the block being recorded or in the device, through Target, and marks the state in the
// block's mask.
HRESULT STDMETHODCALLTYPE SetRenderState(IDirect3DDevice9* self, D3DRENDERSTATETYPE state, DWORD value) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetRenderState, self, [&](CallArgs& args) -> HRESULT {
        args[0] = state;
        args[1] = value;
        // Only the states that have defaults are accepted.
        if (!ValidRenderState(state)) return D3DERR_INVALIDCALL;
        // While recording, the device's value does not change; the block alone receives it.
        Target(d).renderStates[state] = value;
        if (StateBlockMask* m = Recording(d)) m->renderStates[state] = true;
        return D3D_OK;
    });
}

// Always reads the device's state, not a block being recorded.
HRESULT STDMETHODCALLTYPE GetRenderState(IDirect3DDevice9* self, D3DRENDERSTATETYPE state, DWORD* value) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetRenderState, self, [&](CallArgs& args) -> HRESULT {
        // Refused before the arguments are recorded, so on a pure device the log shows zero
        // arguments.
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        args[0] = state;
        if (value == nullptr || !ValidRenderState(state)) return D3DERR_INVALIDCALL;
        *value = d->state.renderStates[state];
        args[1] = *value;
        return D3D_OK;
    });
}

// Only recorded blocks exist: use BeginStateBlock and EndStateBlock.
HRESULT STDMETHODCALLTYPE CreateStateBlock(IDirect3DDevice9* self, D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** out) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceCreateStateBlock, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
// Between BeginStateBlock and EndStateBlock the Set* calls land in the new block and leave the
// device as it is; draws are refused.
HRESULT STDMETHODCALLTYPE BeginStateBlock(IDirect3DDevice9* self) {
    // Blocks cannot nest: a second BeginStateBlock while recording fails.
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceBeginStateBlock, self, [&](CallArgs&) -> HRESULT {
        // A second BeginStateBlock does not discard the block already being recorded.
        if (d->recording != nullptr) return D3DERR_INVALIDCALL;
        // The member initialisers zero the mask and values, so the block starts with nothing
        // recorded and no objects bound. Its reference count stays 0 and it is not counted until
        // EndStateBlock.
        StateBlock* block = new StateBlock;
        block->com.lpVtbl = TableOf(StateBlockMethods);
        block->device = d;
        d->recording = block;
        return D3D_OK;
    });
}
// Hands the recorded block to the caller with one reference; from then on it holds a device
// reference and blocks Reset until released.
HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DDevice9* self, IDirect3DStateBlock9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceEndStateBlock, self, [&](CallArgs& args) -> HRESULT {
        // A null output fails before anything changes, so recording continues.
        if (d->recording == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
        StateBlock* block = d->recording;
        d->recording = nullptr;
        // The first public reference, matched by BlockRelease, which destroys the block when the
        // count reaches 0.
        block->refs = 1;
        // Each live block holds one device reference, so the device outlives its blocks.
        AddRefDevice(d);
        ++d->liveStateBlocks;
        ++GlobalCounters().stateBlocks;
        *out = &block->com;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}
HRESULT STDMETHODCALLTYPE SetClipStatus(IDirect3DDevice9* self, const D3DCLIPSTATUS9*) {
    return Invoke(Dev(self), SimMethod_DeviceSetClipStatus, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetClipStatus(IDirect3DDevice9* self, D3DCLIPSTATUS9*) {
    return Invoke(Dev(self), SimMethod_DeviceGetClipStatus, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Always reads the device's bindings; an empty stage gives D3D_OK with a null texture.
HRESULT STDMETHODCALLTYPE GetTexture(IDirect3DDevice9* self, DWORD stage, IDirect3DBaseTexture9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceGetTexture, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        args[0] = stage;
        if (stage >= SamplerCount || out == nullptr) return D3DERR_INVALIDCALL;
        // The texture record starts with its interface, and IDirect3DTexture9 begins with the base
        // texture's methods, so the same pointer serves as the base interface.
        if (Texture* t = d->state.textures[stage]) {
            PublicAddRef(t->core);
            *out = reinterpret_cast<IDirect3DBaseTexture9*>(&t->com);
        }
        // Logs the pointer handed out, null for an empty stage.
        args[1] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// A null texture unbinds the stage; a pointer that is not one of this device's textures is
// refused.
HRESULT STDMETHODCALLTYPE SetTexture(IDirect3DDevice9* self, DWORD stage, IDirect3DBaseTexture9* texture) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetTexture, self, [&](CallArgs& args) -> HRESULT {
        args[0] = stage;
        args[1] = reinterpret_cast<uintptr_t>(texture);
        Texture* t = AsTexture(texture);
        if (stage >= SamplerCount || (texture != nullptr && t == nullptr)) return D3DERR_INVALIDCALL;
        // While recording, the block's slot takes an internal reference; the texture then stays
        // alive as long as the block does.
        Rebind(Target(d).textures[stage], t);
        if (StateBlockMask* m = Recording(d)) m->textures[stage] = true;
        return D3D_OK;
    });
}

// Stage states the Validity table does not list are refused, as are stages at or above StageCount.
HRESULT STDMETHODCALLTYPE GetTextureStageState(IDirect3DDevice9* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD* value) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetTextureStageState, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        args[0] = stage;
        args[1] = type;
        if (value == nullptr || !ValidStageState(stage, type)) return D3DERR_INVALIDCALL;
        *value = d->state.stageStates[stage][type];
        args[2] = *value;
        return D3D_OK;
    });
}

// Lands in the block being recorded or in the device, and marks the stage and type in the mask.
HRESULT STDMETHODCALLTYPE SetTextureStageState(IDirect3DDevice9* self, DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetTextureStageState, self, [&](CallArgs& args) -> HRESULT {
        args[0] = stage;
        args[1] = type;
        args[2] = value;
        if (!ValidStageState(stage, type)) return D3DERR_INVALIDCALL;
        Target(d).stageStates[stage][type] = value;
        if (StateBlockMask* m = Recording(d)) m->stageStates[stage][type] = true;
        return D3D_OK;
    });
}

// Accepts every sampler type from ADDRESSU to DMAPOFFSET, for samplers below SamplerCount.
HRESULT STDMETHODCALLTYPE GetSamplerState(IDirect3DDevice9* self, DWORD sampler, D3DSAMPLERSTATETYPE type,
                                          DWORD* value) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetSamplerState, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        args[0] = sampler;
        args[1] = type;
        if (value == nullptr || !ValidSamplerState(sampler, type)) return D3DERR_INVALIDCALL;
        *value = d->state.samplerStates[sampler][type];
        args[2] = *value;
        return D3D_OK;
    });
}

// Lands in the block being recorded or in the device, and marks the sampler and type in the mask.
HRESULT STDMETHODCALLTYPE SetSamplerState(IDirect3DDevice9* self, DWORD sampler, D3DSAMPLERSTATETYPE type,
                                          DWORD value) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetSamplerState, self, [&](CallArgs& args) -> HRESULT {
        args[0] = sampler;
        args[1] = type;
        args[2] = value;
        if (!ValidSamplerState(sampler, type)) return D3DERR_INVALIDCALL;
        Target(d).samplerStates[sampler][type] = value;
        if (StateBlockMask* m = Recording(d)) m->samplerStates[sampler][type] = true;
        return D3D_OK;
    });
}

// A device that is operational always reports one pass, whatever states are set.
HRESULT STDMETHODCALLTYPE ValidateDevice(IDirect3DDevice9* self, DWORD* passes) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceValidateDevice, self, [&](CallArgs&) -> HRESULT {
        if (passes == nullptr) return D3DERR_INVALIDCALL;
        if (!Operational(d)) return D3DERR_DEVICELOST;  // as DXVK answers
        *passes = 1;
        return D3D_OK;
    });
}

// Palettes are not supported.
HRESULT STDMETHODCALLTYPE SetPaletteEntries(IDirect3DDevice9* self, UINT, const PALETTEENTRY*) {
    return Invoke(Dev(self), SimMethod_DeviceSetPaletteEntries, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetPaletteEntries(IDirect3DDevice9* self, UINT, PALETTEENTRY*) {
    return Invoke(Dev(self), SimMethod_DeviceGetPaletteEntries, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(IDirect3DDevice9* self, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetCurrentTexturePalette, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(IDirect3DDevice9* self, UINT*) {
    return Invoke(Dev(self), SimMethod_DeviceGetCurrentTexturePalette, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// The rectangle is stored as given on the device itself, without bounds checks; it only takes
// effect while SCISSORTESTENABLE is set, through ActiveClip.
HRESULT STDMETHODCALLTYPE SetScissorRect(IDirect3DDevice9* self, const RECT* rect) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetScissorRect, self, [&](CallArgs& args) -> HRESULT {
        if (rect == nullptr) return D3DERR_INVALIDCALL;
        args[0] = static_cast<uintptr_t>(rect->left);
        args[1] = static_cast<uintptr_t>(rect->top);
        args[2] = static_cast<uintptr_t>(rect->right);
        args[3] = static_cast<uintptr_t>(rect->bottom);
        d->state.scissor = *rect;
        return D3D_OK;
    });
}

// Reads the device's scissor rectangle; no arguments are logged.
HRESULT STDMETHODCALLTYPE GetScissorRect(IDirect3DDevice9* self, RECT* rect) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetScissorRect, self, [&](CallArgs&) -> HRESULT {
        if (rect == nullptr) return D3DERR_INVALIDCALL;
        *rect = d->state.scissor;
        return D3D_OK;
    });
}

// Software vertex processing cannot be switched on.
HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(IDirect3DDevice9* self, WINBOOL) {
    return Invoke(Dev(self), SimMethod_DeviceSetSoftwareVertexProcessing, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Always hardware processing; logged without Invoke, so it cannot be injected.
WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing(IDirect3DDevice9* self) {
    CallArgs args = {};
    AppendCall(Dev(self), SimMethod_DeviceGetSoftwareVertexProcessing, self, args, FALSE);
    return FALSE;
}

// N-patches are not supported.
HRESULT STDMETHODCALLTYPE SetNPatchMode(IDirect3DDevice9* self, float) {
    return Invoke(Dev(self), SimMethod_DeviceSetNPatchMode, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Always reports 0 segments; logged without Invoke.
float STDMETHODCALLTYPE GetNPatchMode(IDirect3DDevice9* self) {
    CallArgs args = {};
    AppendCall(Dev(self), SimMethod_DeviceGetNPatchMode, self, args, 0);
    return 0.0f;
}

// Draws from stream 0 only. It needs an open scene, no recording, a valid type, a non-zero count,
// and a bound buffer with a non-zero stride.
HRESULT STDMETHODCALLTYPE DrawPrimitive(IDirect3DDevice9* self, D3DPRIMITIVETYPE type, UINT start, UINT count) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceDrawPrimitive, self, [&](CallArgs& args) -> HRESULT {
        args[0] = type;
        args[1] = start;
        args[2] = count;
        const VertexBuffer* b = d->state.streams[0];
        const UINT stride = d->state.streamStrides[0];
        // Recording a state block refuses draws, so a draw cannot run halfway between the device's
        // and the block's state.
        if (!d->inScene || d->recording != nullptr || !ValidPrimitiveType(type) || count == 0 || b == nullptr ||
            stride == 0) {
            return D3DERR_INVALIDCALL;
        }
        // The last byte the draw would read, in 64 bits so a large start or stride cannot wrap.
        // Example: offset 0, start 2, stride 28, and 3 vertices from VertexCountFor end at (2 + 3)
        // * 28 = 140 bytes.
        const uint64_t end = d->state.streamOffsets[0] +
                             (uint64_t{start} + VertexCountFor(static_cast<PrimitiveType>(type), count)) * stride;
        // A draw that would read past the buffer fails before any pixel is written.
        if (end > b->bytes.size()) return D3DERR_INVALIDCALL;
        // The first vertex read is at the stream offset plus start vertices; with offset 0, start
        // 2 and stride 28 that is byte 56.
        const uint8_t* first = b->bytes.data() + d->state.streamOffsets[0] + uint64_t{start} * stride;
        // The logged result is the number of pixels Rasterise wrote, 0 when the draw was
        // unsupported or the device is not operational.
        args[6] = static_cast<uintptr_t>(Rasterise(d, type, count, first, stride));
        return D3D_OK;
    });
}

// Indexed drawing is not supported, as there are no index buffers.
HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(IDirect3DDevice9* self, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT,
                                               UINT) {
    return Invoke(Dev(self), SimMethod_DeviceDrawIndexedPrimitive, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Draws vertices from the caller's memory with the current states, under the same scene and
// recording rules as DrawPrimitive.
HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(IDirect3DDevice9* self, D3DPRIMITIVETYPE type, UINT count,
                                          const void* data, UINT stride) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceDrawPrimitiveUP, self, [&](CallArgs& args) -> HRESULT {
        args[0] = type;
        args[1] = count;
        args[2] = stride;
        // The logged arguments also capture texture 0, stage 0's colour operation and the source
        // blend, so the log shows what a draw used.
        args[3] = reinterpret_cast<uintptr_t>(d->state.textures[0]);
        args[4] = d->state.stageStates[0][D3DTSS_COLOROP];
        args[5] = d->state.renderStates[D3DRS_SRCBLEND];
        // The stride is not compared to the data's size; Rasterise reads count-derived vertices
        // from the caller's pointer.
        if (!d->inScene || d->recording != nullptr || !ValidPrimitiveType(type) || count == 0 ||
            data == nullptr || stride == 0) {
            return D3DERR_INVALIDCALL;
        }
        args[6] = static_cast<uintptr_t>(Rasterise(d, type, count, data, stride));
        // Direct3D 9 leaves stream 0 unset after a draw from user memory.
        Rebind<VertexBuffer>(d->state.streams[0], nullptr);
        // Offset and stride are cleared along with the binding, so a following DrawPrimitive is
        // refused until SetStreamSource runs.
        d->state.streamOffsets[0] = 0;
        d->state.streamStrides[0] = 0;
        return D3D_OK;
    });
}

// Indexed drawing from user memory is not supported.
HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(IDirect3DDevice9* self, D3DPRIMITIVETYPE, UINT, UINT, UINT,
                                                 const void*, D3DFORMAT, const void*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceDrawIndexedPrimitiveUP, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// ProcessVertices is not supported.
HRESULT STDMETHODCALLTYPE ProcessVertices(IDirect3DDevice9* self, UINT, UINT, UINT, IDirect3DVertexBuffer9*,
                                          IDirect3DVertexDeclaration9*, DWORD) {
    return Invoke(Dev(self), SimMethod_DeviceProcessVertices, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Zero is passed as the FVF code, so CreateDeclarationObject works out whether the layout matches
// an FVF code.
HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(IDirect3DDevice9* self, const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreateVertexDeclaration, self, [&](CallArgs& args) -> HRESULT {
        if (elements == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
        // The application gets the creation reference; the declaration is not bound anywhere yet.
        VertexDeclaration* decl = CreateDeclarationObject(d, elements, 0);
        *out = &decl->com;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Sets the declaration and the FVF code GetFVF reports together, as one recorded state.
HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DDevice9* self, IDirect3DVertexDeclaration9* declaration) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetVertexDeclaration, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(declaration);
        VertexDeclaration* decl = AsDeclaration(declaration);
        if (declaration != nullptr && decl == nullptr) return D3DERR_INVALIDCALL;
        // A null declaration unbinds it and sets the FVF code to 0 below.
        Rebind(Target(d).declaration, decl);
        // The declaration's FVF code: its own for those SetFVF made, an equivalent for an FVF
        // layout of the application's, 0 for any other layout.
        Target(d).fvf = decl != nullptr ? decl->fvf : 0;
        if (StateBlockMask* m = Recording(d)) m->vertexFormat = true;
        return D3D_OK;
    });
}

// Hands out a public reference, including on a declaration that SetFVF made; an unset declaration
// gives D3D_OK with null.
HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DDevice9* self, IDirect3DVertexDeclaration9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceGetVertexDeclaration, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        if (out == nullptr) return D3DERR_INVALIDCALL;
        if (VertexDeclaration* decl = d->state.declaration) {
            PublicAddRef(decl->core);
            *out = &decl->com;
        }
        args[0] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// The declaration SetFVF installs for pre-transformed, coloured, single-textured vertices and any
// other code: elements in FVF order.
VertexDeclaration* DeclarationForFvf(Device* d, DWORD fvf) {
    // One declaration per FVF code, kept for the device's life, so repeated SetFVF calls with the
    // same code bind the same object.
    auto found = d->fvfDeclarations.find(fvf);
    if (found != d->fvfDeclarations.end()) return found->second;
    std::vector<D3DVERTEXELEMENT9> elements;
    // Elements are packed in FVF order, each starting where the previous one ended.
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD size) {
        elements.push_back(D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = static_cast<WORD>(offset + size);
    };
    // Exactly one position element is made, and only for these two position types; other position
    // codes get no position element.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    // Each texture set is taken as two floats; the per-set size bits of the code are not read.
    // Example: the wheel code gives a position at 0 (16 bytes), colour at 16 (4), one coordinate
    // set at 20 (8), a 28-byte vertex.
    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The usage index is the set's number, so set 1 becomes TEXCOORD1.
    for (DWORD i = 0; i < texCount; ++i) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 8);
    // The end marker (stream 0xFF, type unused) that D3DDECL_END expands to; elements stores it as
    // the header notes.
    elements.push_back(D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
    // The code passed here is what GetFVF later reports while this declaration is set.
    VertexDeclaration* decl = CreateDeclarationObject(d, elements.data(), fvf);
    // The device keeps it internally; the creation reference is handed over to that binding.
    Bind(&decl->core);
    // Releasing after binding leaves the declaration with no public references and one internal
    // one, so it neither holds a device reference nor is destroyed; DestroyDevice removes that
    // internal reference.
    PublicRelease(decl->core);
    // The cache takes no reference of its own; the binding above is what keeps the entry alive.
    d->fvfDeclarations[fvf] = decl;
    return decl;
}

// Installs the device's own declaration for the code and stores the code, as one recorded state.
HRESULT STDMETHODCALLTYPE SetFVF(IDirect3DDevice9* self, DWORD fvf) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetFVF, self, [&](CallArgs& args) -> HRESULT {
        args[0] = fvf;
        // A zero code changes nothing and marks nothing in a block being recorded.
        if (fvf == 0) return D3D_OK;  // accepted and ignored, as Direct3D 9 does
        // The cached declaration is created on first use of the code, even while recording.
        Rebind(Target(d).declaration, DeclarationForFvf(d, fvf));
        Target(d).fvf = fvf;
        if (StateBlockMask* m = Recording(d)) m->vertexFormat = true;
        return D3D_OK;
    });
}

// The code of the device's state: the one SetFVF stored, the equivalent of an application
// declaration, or 0.
HRESULT STDMETHODCALLTYPE GetFVF(IDirect3DDevice9* self, DWORD* fvf) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceGetFVF, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        if (fvf == nullptr) return D3DERR_INVALIDCALL;
        *fvf = d->state.fvf;
        args[0] = *fvf;
        return D3D_OK;
    });
}

// The token stream is copied into the shader record by CreateShaderObject. Shaders can be bound
// but Rasterise refuses to draw with them.
HRESULT STDMETHODCALLTYPE CreateVertexShader(IDirect3DDevice9* self, const DWORD* code,
                                             IDirect3DVertexShader9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreateVertexShader, self, [&](CallArgs& args) -> HRESULT {
        if (code == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
        // false selects the vertex half of the shader record's interface union.
        Shader* s = CreateShaderObject(d, false, code);
        *out = &s->com.vertex;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Binding any vertex shader makes every later draw unsupported until it is unbound with null.
HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DDevice9* self, IDirect3DVertexShader9* shader) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetVertexShader, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(shader);
        Shader* s = AsVertexShader(shader);
        if (shader != nullptr && s == nullptr) return D3DERR_INVALIDCALL;
        Rebind(Target(d).vertexShader, s);
        if (StateBlockMask* m = Recording(d)) m->vertexShader = true;
        return D3D_OK;
    });
}

// Hands out a public reference, or null with D3D_OK when none is bound.
HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DDevice9* self, IDirect3DVertexShader9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceGetVertexShader, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        if (out == nullptr) return D3DERR_INVALIDCALL;
        if (Shader* s = d->state.vertexShader) {
            PublicAddRef(s->core);
            *out = &s->com.vertex;
        }
        args[0] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Shader constants are not supported; these calls all fail.
HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(IDirect3DDevice9* self, UINT, const float*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetVertexShaderConstantF, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(IDirect3DDevice9* self, UINT, float*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceGetVertexShaderConstantF, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(IDirect3DDevice9* self, UINT, const int*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetVertexShaderConstantI, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(IDirect3DDevice9* self, UINT, int*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceGetVertexShaderConstantI, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(IDirect3DDevice9* self, UINT, const WINBOOL*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetVertexShaderConstantB, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(IDirect3DDevice9* self, UINT, WINBOOL*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceGetVertexShaderConstantB, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}

// Lands in the block being recorded or in the device; the offset and stride are stored even when
// the buffer is null.
HRESULT STDMETHODCALLTYPE SetStreamSource(IDirect3DDevice9* self, UINT stream, IDirect3DVertexBuffer9* buffer,
                                          UINT offset, UINT stride) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetStreamSource, self, [&](CallArgs& args) -> HRESULT {
        args[0] = stream;
        args[1] = reinterpret_cast<uintptr_t>(buffer);
        args[2] = offset;
        args[3] = stride;
        VertexBuffer* b = AsVertexBuffer(buffer);
        if (stream >= StreamCount || (buffer != nullptr && b == nullptr)) return D3DERR_INVALIDCALL;
        // The buffer stays alive through this binding after the application releases it;
        // DrawPrimitiveUP and Reset drop it.
        Rebind(Target(d).streams[stream], b);
        // The offset is in bytes; DrawPrimitive adds it before the start vertex.
        Target(d).streamOffsets[stream] = offset;
        Target(d).streamStrides[stream] = stride;
        if (StateBlockMask* m = Recording(d)) m->streams[stream] = true;
        return D3D_OK;
    });
}

// The buffer output is cleared before Invoke; offset and stride are written only on success.
HRESULT STDMETHODCALLTYPE GetStreamSource(IDirect3DDevice9* self, UINT stream, IDirect3DVertexBuffer9** buffer,
                                          UINT* offset, UINT* stride) {
    Device* d = Dev(self);
    // Only the buffer is cleared early; offset and stride keep their old values on failure.
    if (buffer != nullptr) *buffer = nullptr;
    return Invoke(d, SimMethod_DeviceGetStreamSource, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        args[0] = stream;
        if (stream >= StreamCount || buffer == nullptr || offset == nullptr || stride == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        if (VertexBuffer* b = d->state.streams[stream]) {
            PublicAddRef(b->core);
            *buffer = &b->com;
        }
        *offset = d->state.streamOffsets[stream];
        *stride = d->state.streamStrides[stream];
        args[1] = reinterpret_cast<uintptr_t>(*buffer);
        args[2] = *offset;
        args[3] = *stride;
        return D3D_OK;
    });
}

// Instancing frequencies are not supported.
HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(IDirect3DDevice9* self, UINT, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetStreamSourceFreq, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(IDirect3DDevice9* self, UINT, UINT*) {
    return Invoke(Dev(self), SimMethod_DeviceGetStreamSourceFreq, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
// There are no index buffers, so only unbinding with null succeeds.
HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DDevice9* self, IDirect3DIndexBuffer9* indices) {
    return Invoke(Dev(self), SimMethod_DeviceSetIndices, self, [&](CallArgs&) -> HRESULT {
        return indices == nullptr ? D3D_OK : D3DERR_INVALIDCALL;
    });
}
// Always reports no index buffer, with D3D_OK when the output pointer is given.
HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DDevice9* self, IDirect3DIndexBuffer9** out) {
    if (out != nullptr) *out = nullptr;
    return Invoke(Dev(self), SimMethod_DeviceGetIndices, self,
                  [&](CallArgs&) -> HRESULT { return out == nullptr ? D3DERR_INVALIDCALL : D3D_OK; });
}

// Pixel shaders are stored like vertex shaders; binding one makes draws unsupported.
HRESULT STDMETHODCALLTYPE CreatePixelShader(IDirect3DDevice9* self, const DWORD* code, IDirect3DPixelShader9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceCreatePixelShader, self, [&](CallArgs& args) -> HRESULT {
        if (code == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
        Shader* s = CreateShaderObject(d, true, code);
        *out = &s->com.pixel;
        args[6] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Binding any pixel shader makes every later draw unsupported until it is unbound with null.
HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DDevice9* self, IDirect3DPixelShader9* shader) {
    Device* d = Dev(self);
    return Invoke(d, SimMethod_DeviceSetPixelShader, self, [&](CallArgs& args) -> HRESULT {
        args[0] = reinterpret_cast<uintptr_t>(shader);
        Shader* s = AsPixelShader(shader);
        if (shader != nullptr && s == nullptr) return D3DERR_INVALIDCALL;
        Rebind(Target(d).pixelShader, s);
        if (StateBlockMask* m = Recording(d)) m->pixelShader = true;
        return D3D_OK;
    });
}

// Hands out a public reference, or null with D3D_OK when none is bound.
HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DDevice9* self, IDirect3DPixelShader9** out) {
    Device* d = Dev(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(d, SimMethod_DeviceGetPixelShader, self, [&](CallArgs& args) -> HRESULT {
        if (d->pure) return D3DERR_INVALIDCALL;  // a pure device keeps its state to itself
        if (out == nullptr) return D3DERR_INVALIDCALL;
        if (Shader* s = d->state.pixelShader) {
            PublicAddRef(s->core);
            *out = &s->com.pixel;
        }
        args[0] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// Pixel-shader constants are not supported.
HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(IDirect3DDevice9* self, UINT, const float*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetPixelShaderConstantF, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(IDirect3DDevice9* self, UINT, float*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceGetPixelShaderConstantF, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(IDirect3DDevice9* self, UINT, const int*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetPixelShaderConstantI, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(IDirect3DDevice9* self, UINT, int*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceGetPixelShaderConstantI, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(IDirect3DDevice9* self, UINT, const WINBOOL*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceSetPixelShaderConstantB, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(IDirect3DDevice9* self, UINT, WINBOOL*, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceGetPixelShaderConstantB, self,
                  [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
// Patches are not supported.
HRESULT STDMETHODCALLTYPE DrawRectPatch(IDirect3DDevice9* self, UINT, const float*, const D3DRECTPATCH_INFO*) {
    return Invoke(Dev(self), SimMethod_DeviceDrawRectPatch, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE DrawTriPatch(IDirect3DDevice9* self, UINT, const float*, const D3DTRIPATCH_INFO*) {
    return Invoke(Dev(self), SimMethod_DeviceDrawTriPatch, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
HRESULT STDMETHODCALLTYPE DeletePatch(IDirect3DDevice9* self, UINT) {
    return Invoke(Dev(self), SimMethod_DeviceDeletePatch, self, [](CallArgs&) { return D3DERR_INVALIDCALL; });
}
// Queries are reported as unavailable rather than invalid, which is the answer for an unsupported
// query type.
HRESULT STDMETHODCALLTYPE CreateQuery(IDirect3DDevice9* self, D3DQUERYTYPE, IDirect3DQuery9** out) {
    if (out != nullptr) *out = nullptr;
    // D3DERR_NOTAVAILABLE for every query type, so callers treat queries as absent.
    return Invoke(Dev(self), SimMethod_DeviceCreateQuery, self, [](CallArgs&) { return D3DERR_NOTAVAILABLE; });
}

// ---------------------------------------------------------------------------------------------
// IDirect3DStateBlock9

StateBlock* Block(IDirect3DStateBlock9* self) { return reinterpret_cast<StateBlock*>(self); }

// Copies the states the mask names; objects are rebound, so the block holds what it keeps.
void CopyMasked(const StateBlockMask& m, DeviceState& from, DeviceState& to) {
    // Values are copied only where the mask is set; unmasked states in the destination keep their
    // values.
    for (int i = 0; i < RenderStateCount; ++i) {
        if (m.renderStates[i]) to.renderStates[i] = from.renderStates[i];
    }
    for (int s = 0; s < StageCount; ++s) {
        for (int i = 0; i < StageStateCount; ++i) {
            if (m.stageStates[s][i]) to.stageStates[s][i] = from.stageStates[s][i];
        }
    }
    for (int s = 0; s < SamplerCount; ++s) {
        for (int i = 0; i < SamplerStateCount; ++i) {
            if (m.samplerStates[s][i]) to.samplerStates[s][i] = from.samplerStates[s][i];
        }
        // Texture slots are rebound, not copied, so the destination takes its own internal
        // reference and releases what it held before.
        if (m.textures[s]) Rebind(to.textures[s], from.textures[s]);
    }
    for (int i = 0; i < StreamCount; ++i) {
        if (!m.streams[i]) continue;
        Rebind(to.streams[i], from.streams[i]);
        to.streamOffsets[i] = from.streamOffsets[i];
        to.streamStrides[i] = from.streamStrides[i];
    }
    // The declaration and the FVF code are copied together, since they form one recorded state.
    if (m.vertexFormat) {
        Rebind(to.declaration, from.declaration);
        to.fvf = from.fvf;
    }
    if (m.vertexShader) Rebind(to.vertexShader, from.vertexShader);
    if (m.pixelShader) Rebind(to.pixelShader, from.pixelShader);
}

// Like the device's QueryInterface: a null output returns before Invoke and is not logged.
HRESULT STDMETHODCALLTYPE BlockQueryInterface(IDirect3DStateBlock9* self, REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    StateBlock* b = Block(self);
    const bool known = std::memcmp(&riid, &UnknownIid, sizeof(GUID)) == 0 ||
                       std::memcmp(&riid, &__uuidof(IDirect3DStateBlock9), sizeof(GUID)) == 0;
    return Invoke(b->device, SimMethod_StateBlockOther, self, [&](CallArgs& args) -> HRESULT {
        // Logged under a shared method number, with the table index telling which method was
        // called.
        args[0] = 0;  // QueryInterface's table index
        if (!known) return E_NOINTERFACE;
        // The block's count is raised directly; it never holds the device twice for it.
        ++b->refs;
        *out = self;
        return S_OK;
    });
}

// Logged directly, so it cannot be injected; the new count is the logged result.
ULONG STDMETHODCALLTYPE BlockAddRef(IDirect3DStateBlock9* self) {
    StateBlock* b = Block(self);
    ++b->refs;
    CallArgs args = {};
    AppendCall(b->device, SimMethod_StateBlockAddRef, self, args, static_cast<int32_t>(b->refs));
    return b->refs;
}

// The last release unbinds the block's objects, updates the counters and deletes it before
// releasing its device reference.
ULONG STDMETHODCALLTYPE BlockRelease(IDirect3DStateBlock9* self) {
    StateBlock* b = Block(self);
    Device* d = b->device;
    // A release of a block with no references is counted and not logged; the block is left as it
    // is.
    if (b->refs == 0) {
        ++d->overReleases;
        return 0;
    }
    const ULONG count = --b->refs;
    CallArgs args = {};
    // Logged before any destruction, while the device and log still exist.
    AppendCall(d, SimMethod_StateBlockRelease, self, args, static_cast<int32_t>(count));
    // A count of 0 ends the block's life; further calls on this pointer are not valid.
    if (count == 0) {
        // Objects that only this block's bindings kept alive are destroyed here.
        UnbindState(b->values);
        --d->liveStateBlocks;
        --GlobalCounters().stateBlocks;
        delete b;
        // Last, because this may destroy the device; d was read before the block was deleted.
        ReleaseDevice(d);
    }
    return count;
}

// Hands out the owning device with one reference, which the caller must release.
HRESULT STDMETHODCALLTYPE BlockGetDevice(IDirect3DStateBlock9* self, IDirect3DDevice9** out) {
    StateBlock* b = Block(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(b->device, SimMethod_StateBlockGetDevice, self, [&](CallArgs&) -> HRESULT {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        // Each call adds a reference, so two calls need two releases.
        AddRefDevice(b->device);
        *out = &b->device->com;
        return D3D_OK;
    });
}

// Capture reads the device's values of the recorded states only; Apply writes them back.
HRESULT STDMETHODCALLTYPE BlockCapture(IDirect3DStateBlock9* self) {
    // Refused while any block is being recorded, so the mask and values of the open block stay
    // apart from this one.
    StateBlock* b = Block(self);
    Device* d = b->device;
    return Invoke(d, SimMethod_StateBlockCapture, self, [&](CallArgs&) -> HRESULT {
        // Capturing during a recording would mix the device's state with the open block's, so it
        // is refused.
        if (d->recording != nullptr) return D3DERR_INVALIDCALL;
        CopyMasked(b->mask, d->state, b->values);
        return D3D_OK;
    });
}

// Writes the block's recorded values into the device; bindings are rebound with references.
HRESULT STDMETHODCALLTYPE BlockApply(IDirect3DStateBlock9* self) {
    StateBlock* b = Block(self);
    Device* d = b->device;
    return Invoke(d, SimMethod_StateBlockApply, self, [&](CallArgs&) -> HRESULT {
        if (d->recording != nullptr) return D3DERR_INVALIDCALL;
        // Only masked states change on the device; everything else keeps its current value.
        CopyMasked(b->mask, b->values, d->state);
        return D3D_OK;
    });
}

// Called when the device's count reaches 0. Bindings go first, then the cached FVF declarations,
// then the back buffer, and the record is deleted last.
void DestroyDevice(Device* d) {
    // A block still being recorded was never handed out: it holds no device reference and is not
    // counted, so it is only unbound and deleted.
    if (StateBlock* open = d->recording) {
        d->recording = nullptr;
        UnbindState(open->values);
        delete open;
    }
    // Render targets are unbound before the back buffer is destroyed, so no slot points at freed
    // memory.
    UnbindEverything(d);
    // Each cached declaration holds only this internal reference, so unbinding destroys it.
    for (auto& [fvf, decl] : d->fvfDeclarations) Unbind(&decl->core);
    d->fvfDeclarations.clear();
    // The back buffer holds no public references from the device, so it is destroyed directly.
    DestroyBackBuffer(d->backBuffer);
    d->backBuffer = nullptr;
    --GlobalCounters().devices;
    delete d;
}

}  // namespace

// One table for every device, in read-only data as the system's is: a plug-in that swaps an
// entry (Reset) changes the page's protection first.
// The designated initialisers are checked by the compiler against the interface's order and
// signatures, so no entry can be missing or misplaced.
const IDirect3DDevice9Vtbl DeviceMethods = {
    .QueryInterface = QueryInterface,
    .AddRef = AddRef,
    .Release = Release,
    .TestCooperativeLevel = TestCooperativeLevel,
    .GetAvailableTextureMem = GetAvailableTextureMem,
    .EvictManagedResources = EvictManagedResources,
    .GetDirect3D = GetDirect3D,
    .GetDeviceCaps = GetDeviceCaps,
    .GetDisplayMode = GetDisplayMode,
    .GetCreationParameters = GetCreationParameters,
    .SetCursorProperties = SetCursorProperties,
    .SetCursorPosition = SetCursorPosition,
    .ShowCursor = ShowCursor,
    .CreateAdditionalSwapChain = CreateAdditionalSwapChain,
    .GetSwapChain = GetSwapChain,
    .GetNumberOfSwapChains = GetNumberOfSwapChains,
    .Reset = Reset,
    .Present = Present,
    .GetBackBuffer = GetBackBuffer,
    .GetRasterStatus = GetRasterStatus,
    .SetDialogBoxMode = SetDialogBoxMode,
    .SetGammaRamp = SetGammaRamp,
    .GetGammaRamp = GetGammaRamp,
    .CreateTexture = CreateTexture,
    .CreateVolumeTexture = CreateVolumeTexture,
    .CreateCubeTexture = CreateCubeTexture,
    .CreateVertexBuffer = CreateVertexBuffer,
    .CreateIndexBuffer = CreateIndexBuffer,
    .CreateRenderTarget = CreateRenderTarget,
    .CreateDepthStencilSurface = CreateDepthStencilSurface,
    .UpdateSurface = UpdateSurface,
    .UpdateTexture = UpdateTexture,
    .GetRenderTargetData = GetRenderTargetData,
    .GetFrontBufferData = GetFrontBufferData,
    .StretchRect = StretchRect,
    .ColorFill = ColorFill,
    .CreateOffscreenPlainSurface = CreateOffscreenPlainSurface,
    .SetRenderTarget = SetRenderTarget,
    .GetRenderTarget = GetRenderTarget,
    .SetDepthStencilSurface = SetDepthStencilSurface,
    .GetDepthStencilSurface = GetDepthStencilSurface,
    .BeginScene = BeginScene,
    .EndScene = EndScene,
    .Clear = Clear,
    .SetTransform = SetTransform,
    .GetTransform = GetTransform,
    .MultiplyTransform = MultiplyTransform,
    .SetViewport = SetViewport,
    .GetViewport = GetViewport,
    .SetMaterial = SetMaterial,
    .GetMaterial = GetMaterial,
    .SetLight = SetLight,
    .GetLight = GetLight,
    .LightEnable = LightEnable,
    .GetLightEnable = GetLightEnable,
    .SetClipPlane = SetClipPlane,
    .GetClipPlane = GetClipPlane,
    .SetRenderState = SetRenderState,
    .GetRenderState = GetRenderState,
    .CreateStateBlock = CreateStateBlock,
    .BeginStateBlock = BeginStateBlock,
    .EndStateBlock = EndStateBlock,
    .SetClipStatus = SetClipStatus,
    .GetClipStatus = GetClipStatus,
    .GetTexture = GetTexture,
    .SetTexture = SetTexture,
    .GetTextureStageState = GetTextureStageState,
    .SetTextureStageState = SetTextureStageState,
    .GetSamplerState = GetSamplerState,
    .SetSamplerState = SetSamplerState,
    .ValidateDevice = ValidateDevice,
    .SetPaletteEntries = SetPaletteEntries,
    .GetPaletteEntries = GetPaletteEntries,
    .SetCurrentTexturePalette = SetCurrentTexturePalette,
    .GetCurrentTexturePalette = GetCurrentTexturePalette,
    .SetScissorRect = SetScissorRect,
    .GetScissorRect = GetScissorRect,
    .SetSoftwareVertexProcessing = SetSoftwareVertexProcessing,
    .GetSoftwareVertexProcessing = GetSoftwareVertexProcessing,
    .SetNPatchMode = SetNPatchMode,
    .GetNPatchMode = GetNPatchMode,
    .DrawPrimitive = DrawPrimitive,
    .DrawIndexedPrimitive = DrawIndexedPrimitive,
    .DrawPrimitiveUP = DrawPrimitiveUP,
    .DrawIndexedPrimitiveUP = DrawIndexedPrimitiveUP,
    .ProcessVertices = ProcessVertices,
    .CreateVertexDeclaration = CreateVertexDeclaration,
    .SetVertexDeclaration = SetVertexDeclaration,
    .GetVertexDeclaration = GetVertexDeclaration,
    .SetFVF = SetFVF,
    .GetFVF = GetFVF,
    .CreateVertexShader = CreateVertexShader,
    .SetVertexShader = SetVertexShader,
    .GetVertexShader = GetVertexShader,
    .SetVertexShaderConstantF = SetVertexShaderConstantF,
    .GetVertexShaderConstantF = GetVertexShaderConstantF,
    .SetVertexShaderConstantI = SetVertexShaderConstantI,
    .GetVertexShaderConstantI = GetVertexShaderConstantI,
    .SetVertexShaderConstantB = SetVertexShaderConstantB,
    .GetVertexShaderConstantB = GetVertexShaderConstantB,
    .SetStreamSource = SetStreamSource,
    .GetStreamSource = GetStreamSource,
    .SetStreamSourceFreq = SetStreamSourceFreq,
    .GetStreamSourceFreq = GetStreamSourceFreq,
    .SetIndices = SetIndices,
    .GetIndices = GetIndices,
    .CreatePixelShader = CreatePixelShader,
    .SetPixelShader = SetPixelShader,
    .GetPixelShader = GetPixelShader,
    .SetPixelShaderConstantF = SetPixelShaderConstantF,
    .GetPixelShaderConstantF = GetPixelShaderConstantF,
    .SetPixelShaderConstantI = SetPixelShaderConstantI,
    .GetPixelShaderConstantI = GetPixelShaderConstantI,
    .SetPixelShaderConstantB = SetPixelShaderConstantB,
    .GetPixelShaderConstantB = GetPixelShaderConstantB,
    .DrawRectPatch = DrawRectPatch,
    .DrawTriPatch = DrawTriPatch,
    .DeletePatch = DeletePatch,
    .CreateQuery = CreateQuery,
};

// A compile-time check that the C form of the interface has all 119 entries, so a header with a
// different table size fails the build.
static_assert(sizeof(IDirect3DDevice9Vtbl) == 119 * sizeof(void*), "the device interface has 119 methods");

// The state-block table; AsStateBlock recognises blocks by this table's address.
const IDirect3DStateBlock9Vtbl StateBlockMethods = {
    .QueryInterface = BlockQueryInterface,
    .AddRef = BlockAddRef,
    .Release = BlockRelease,
    .GetDevice = BlockGetDevice,
    .Capture = BlockCapture,
    .Apply = BlockApply,
};

// An object is one of ours only if its first pointer is this exact table; null gives null.
StateBlock* AsStateBlock(const void* p) {
    auto b = static_cast<const StateBlock*>(p);
    return (p != nullptr && b->com.lpVtbl == &StateBlockMethods) ? const_cast<StateBlock*>(b) : nullptr;
}

// Recognises a device the same way, by comparing its first pointer with DeviceMethods.
Device* AsDevice(const void* p) {
    auto d = static_cast<const Device*>(p);
    return (p != nullptr && d->com.lpVtbl == &DeviceMethods) ? const_cast<Device*>(d) : nullptr;
}

// The first matching injection that still has calls left decides. Example: skip 2, count 1 lets
// two calls pass, fails the third, and is then used up.
bool TakeInjectedFailure(Device* device, uint32_t method, HRESULT& result) {
    for (Injection& injection : device->injections) {
        // Used-up injections are skipped, so a later entry for the same method can take over.
        if (injection.method != method || injection.count == 0) continue;
        // A skipped call uses up one skip and runs normally; later injections are not consulted
        // for that call.
        if (injection.skip > 0) {
            --injection.skip;
            return false;
        }
        --injection.count;
        result = injection.result;
        return true;
    }
    return false;
}

// Every logged call goes through here, from Invoke or directly; the ring keeps the most recent
// calls.
void AppendCall(Device* device, uint32_t method, const void* object, const CallArgs& args, int32_t result) {
    // A device made without D3DCREATE_MULTITHREADED belongs to its creating thread: Direct3D 9
    // does not guard it against other threads, so every call from one is counted as a fault.
    if (!device->multithreaded && GetCurrentThreadId() != device->creatorThread) {
        // Only the first foreign call's method is kept; later ones only raise the count.
        if (device->foreignThreadCalls++ == 0) device->firstForeignMethod = method;
    }
    // The slot wraps round the ring: with a capacity of 256, call number 300 overwrites slot 44.
    SimCall& call = device->log[device->logged % SimD3D_LogCapacity];
    // The sequence number keeps rising across wraps, so callers can order entries and see which
    // were overwritten.
    call.sequence = device->sequence++;
    call.method = method;
    call.object = reinterpret_cast<uintptr_t>(object);
    std::copy(std::begin(args), std::end(args), std::begin(call.args));
    call.result = result;
    ++device->logged;
}

// Not logged: used for references objects and blocks take on the device, and by QueryInterface and
// GetDevice inside their logged calls.
void AddRefDevice(Device* device) { ++device->refs; }

// A zero count is left as it is, so an extra release cannot wrap it round and destroy the device
// twice.
void ReleaseDevice(Device* device) {
    if (device->refs > 0 && --device->refs == 0) DestroyDevice(device);
}

// Builds a device from the simulation's description: checks it, makes the back buffer, sets the
// defaults, then applies any viewport given. It returns null if the description is refused.
Device* CreateDevice(const SimDeviceDesc& desc) {
    // Format 0 means X8R8G8B8.
    const D3DFORMAT format = desc.backBufferFormat == 0 ? D3DFMT_X8R8G8B8 : static_cast<D3DFORMAT>(desc.backBufferFormat);
    // A zero-sized back buffer is refused before anything is allocated.
    if (desc.backBufferWidth == 0 || desc.backBufferHeight == 0) return nullptr;
    // Only the three display formats that StretchRect can also convert between are accepted.
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5) return nullptr;
    // Any multisample type is taken with quality 0.
    if (!SupportedMultiSample(static_cast<D3DMULTISAMPLE_TYPE>(desc.multiSampleType), 0)) return nullptr;
    // A viewport counts as given only when both its width and height are non-zero; the sums are
    // 64-bit so they cannot wrap. Example: X 10, width 100 on a 100-wide back buffer gives 110 and
    // is refused.
    if (desc.viewportWidth != 0 && desc.viewportHeight != 0 &&
        (uint64_t{desc.viewportX} + desc.viewportWidth > desc.backBufferWidth ||
         uint64_t{desc.viewportY} + desc.viewportHeight > desc.backBufferHeight)) {
        return nullptr;
    }
    // The member initialisers start the device with one reference, D3D_OK and rasterising on.
    auto* d = new Device{};
    d->com.lpVtbl = TableOf(DeviceMethods);
    d->creatorThread = GetCurrentThreadId();
    // The ring is sized once here; AppendCall relies on it holding SimD3D_LogCapacity entries.
    d->log.resize(SimD3D_LogCapacity);
    d->multiSample = static_cast<D3DMULTISAMPLE_TYPE>(desc.multiSampleType);
    ++GlobalCounters().devices;
    // A default-pool, non-lockable render target with the device's multisample type.
    Surface* back = CreateSurfaceObject(d, desc.backBufferWidth, desc.backBufferHeight, format, D3DUSAGE_RENDERTARGET,
                                        D3DPOOL_DEFAULT, d->multiSample, false);
    // The device owns its back buffer: no public reference, no reference on the device.
    back->isBackBuffer = true;
    // With no public references, BlockingResources does not count the back buffer until the
    // application asks for it.
    back->core.publicRefs = 0;
    // Undoes the device reference the back buffer took as a publicly referenced object, so the
    // device's count is back to its initial 1.
    --d->refs;
    // The back buffer starts opaque black, as after a Reset.
    back->Fill(0xFF000000u);
    d->backBuffer = back;
    // Binds the back buffer as render target 0 and gives the full-size viewport and scissor, which
    // the lines below may then narrow.
    ResetState(d);
    // A viewport from the description replaces the full one with depth range 0 to 1; the scissor
    // stays full-size.
    if (desc.viewportWidth != 0 && desc.viewportHeight != 0) {
        d->state.viewport = D3DVIEWPORT9{desc.viewportX, desc.viewportY, desc.viewportWidth, desc.viewportHeight, 0.0f,
                                         1.0f};
    }
    return d;
}

}  // namespace simd3d
