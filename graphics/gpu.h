#pragma once
// The part of the game's Direct3D 9 device (and of its textures and surfaces) that the
// system uses. gpu_win32.cpp forwards every call to the game's IDirect3DDevice9; native
// tests answer with a recording device (tests/fakes/recording_gpu.h).
//
// The device is the game's object: a 32-bit address read from the game each frame, never
// owned. Textures, surfaces and the objects a state capture holds are opaque handles; each
// handle a call hands out carries one reference, which GpuRef owns and gives back.
//
// The names and numbers below are Direct3D 9's own (D3DRENDERSTATETYPE, D3DTEXTURESTAGE-
// STATETYPE, ...), kept to what the system sets or reads.

#include <cstdint>

#include "host/host_memory.h"
#include "host/ports.h"

namespace keldor {

using HResult = std::int32_t;

inline constexpr HResult kD3dOk = 0;
inline constexpr HResult kErrorFail = static_cast<HResult>(0x80004005u);             // E_FAIL
inline constexpr HResult kD3dErrNotAvailable = static_cast<HResult>(0x8876086Au);
inline constexpr HResult kD3dErrInvalidCall = static_cast<HResult>(0x8876086Cu);
inline constexpr HResult kD3dErrDeviceLost = static_cast<HResult>(0x88760868u);
inline constexpr HResult kD3dErrDeviceNotReset = static_cast<HResult>(0x88760869u);
inline constexpr HResult kD3dErrOutOfVideoMemory = static_cast<HResult>(0x8876017Cu);

constexpr bool Succeeded(HResult result) { return result >= 0; }
constexpr bool Failed(HResult result) { return result < 0; }

// The game's IDirect3DDevice9, borrowed.
enum class GpuDevice : HostAddr { None = 0 };

// COM objects by handle; None is the null pointer. GpuTexture also stands for the
// IDirect3DBaseTexture9 that GetTexture/SetTexture exchange.
enum class GpuTexture : std::uintptr_t { None = 0 };
enum class GpuSurface : std::uintptr_t { None = 0 };
enum class GpuVertexBuffer : std::uintptr_t { None = 0 };
enum class GpuVertexShader : std::uintptr_t { None = 0 };
enum class GpuPixelShader : std::uintptr_t { None = 0 };
enum class GpuVertexDeclaration : std::uintptr_t { None = 0 };
enum class GpuStateBlock : std::uintptr_t { None = 0 };

// D3DRENDERSTATETYPE.
enum class RenderState : std::uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    StencilEnable = 52,
    ClipPlaneEnable = 152,
    ColorWriteEnable = 168,
    BlendOp = 171,
    ScissorTestEnable = 174,
    SrgbWriteEnable = 194,
    SeparateAlphaBlendEnable = 206,
};

// D3DTEXTURESTAGESTATETYPE.
enum class StageState : std::uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    TexCoordIndex = 11,
    TextureTransformFlags = 24,
};

// D3DSAMPLERSTATETYPE.
enum class SamplerState : std::uint32_t {
    AddressU = 1,
    AddressV = 2,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    SrgbTexture = 11,
};

// D3DPRIMITIVETYPE.
enum class PrimitiveType : std::uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// D3DFORMAT, the ones the system meets.
enum class GpuFormat : std::uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
};

// D3DPOOL.
enum class GpuPool : std::uint32_t {
    Default = 0,
    Managed = 1,
    SystemMem = 2,
};

// D3DTEXTUREFILTERTYPE.
enum class TextureFilter : std::uint32_t {
    None = 0,
    Point = 1,
    Linear = 2,
};

// Values of the states above.
inline constexpr std::uint32_t kShadeGouraud = 2;         // D3DSHADE_GOURAUD
inline constexpr std::uint32_t kFillSolid = 3;            // D3DFILL_SOLID
inline constexpr std::uint32_t kCullNone = 1;             // D3DCULL_NONE
inline constexpr std::uint32_t kBlendOne = 2;             // D3DBLEND_ONE
inline constexpr std::uint32_t kBlendSrcAlpha = 5;        // D3DBLEND_SRCALPHA
inline constexpr std::uint32_t kBlendInvSrcAlpha = 6;     // D3DBLEND_INVSRCALPHA
inline constexpr std::uint32_t kBlendOpAdd = 1;           // D3DBLENDOP_ADD
inline constexpr std::uint32_t kColorWriteAll = 15;       // red, green, blue and alpha
inline constexpr std::uint32_t kTopDisable = 1;           // D3DTOP_DISABLE
inline constexpr std::uint32_t kTopSelectArg1 = 2;        // D3DTOP_SELECTARG1
inline constexpr std::uint32_t kTopSelectArg2 = 3;        // D3DTOP_SELECTARG2
inline constexpr std::uint32_t kTopModulate = 4;          // D3DTOP_MODULATE
inline constexpr std::uint32_t kTaDiffuse = 0;            // D3DTA_DIFFUSE
inline constexpr std::uint32_t kTaTexture = 2;            // D3DTA_TEXTURE
inline constexpr std::uint32_t kTtffDisable = 0;          // D3DTTFF_DISABLE
inline constexpr std::uint32_t kAddressClamp = 3;         // D3DTADDRESS_CLAMP
inline constexpr std::uint32_t kFilterNone = 0;           // D3DTEXF_NONE
inline constexpr std::uint32_t kFilterPoint = 1;          // D3DTEXF_POINT
inline constexpr std::uint32_t kFilterLinear = 2;         // D3DTEXF_LINEAR
inline constexpr std::uint32_t kUsageRenderTarget = 1;    // D3DUSAGE_RENDERTARGET
inline constexpr std::uint32_t kMultiSampleNone = 0;      // D3DMULTISAMPLE_NONE

// D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: the one vertex layout (Vertex2D).
inline constexpr std::uint32_t kFvfVertex2D = 0x144;

// D3DCREATE_PUREDEVICE: the device answers no Get* of state that a state block could hold
// (render, stage and sampler states, textures, shaders, the vertex format, streams); state
// blocks still record, capture and apply. The viewport and the render targets stay readable.
inline constexpr std::uint32_t kCreatePureDevice = 0x10;

// Index of Reset in IDirect3DDevice9's method table.
inline constexpr std::uint32_t kResetMethodIndex = 16;

// D3DVIEWPORT9.
struct Viewport {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// D3DSURFACE_DESC, without the resource type.
struct SurfaceDesc {
    GpuFormat format = GpuFormat::Unknown;
    std::uint32_t usage = 0;
    GpuPool pool = GpuPool::Default;
    std::uint32_t multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// D3DDEVICE_CREATION_PARAMETERS.
struct DeviceCreation {
    std::uint32_t adapter = 0;
    std::uint32_t deviceType = 0;
    HostAddr focusWindow = 0;
    std::uint32_t behaviorFlags = 0;  // D3DCREATE_* flags
};

// D3DLOCKED_RECT.
struct LockedRect {
    std::int32_t pitch = 0;
    void* bits = nullptr;
};

// RECT.
struct GpuRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class Gpu {
public:
    // --- The device --------------------------------------------------------------------
    virtual HResult TestCooperativeLevel(GpuDevice device) = 0;
    virtual HResult GetViewport(GpuDevice device, Viewport* viewport) = 0;
    virtual HResult GetCreationParameters(GpuDevice device, DeviceCreation* parameters) = 0;
    // D3DCAPS9's MaxTextureWidth and MaxTextureHeight.
    virtual HResult GetMaxTextureSize(GpuDevice device, std::uint32_t* width, std::uint32_t* height) = 0;

    virtual HResult GetRenderState(GpuDevice device, RenderState state, std::uint32_t* value) = 0;
    virtual HResult SetRenderState(GpuDevice device, RenderState state, std::uint32_t value) = 0;
    virtual HResult GetTextureStageState(GpuDevice device, std::uint32_t stage, StageState state,
                                         std::uint32_t* value) = 0;
    virtual HResult SetTextureStageState(GpuDevice device, std::uint32_t stage, StageState state,
                                         std::uint32_t value) = 0;
    virtual HResult GetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState state,
                                    std::uint32_t* value) = 0;
    virtual HResult SetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState state,
                                    std::uint32_t value) = 0;

    // The Get* calls below hand out one reference (None gives none).
    virtual HResult GetTexture(GpuDevice device, std::uint32_t stage, GpuTexture* texture) = 0;
    virtual HResult SetTexture(GpuDevice device, std::uint32_t stage, GpuTexture texture) = 0;
    virtual HResult GetVertexShader(GpuDevice device, GpuVertexShader* shader) = 0;
    virtual HResult SetVertexShader(GpuDevice device, GpuVertexShader shader) = 0;
    virtual HResult GetPixelShader(GpuDevice device, GpuPixelShader* shader) = 0;
    virtual HResult SetPixelShader(GpuDevice device, GpuPixelShader shader) = 0;
    virtual HResult GetVertexDeclaration(GpuDevice device, GpuVertexDeclaration* declaration) = 0;
    virtual HResult SetVertexDeclaration(GpuDevice device, GpuVertexDeclaration declaration) = 0;
    virtual HResult GetFVF(GpuDevice device, std::uint32_t* fvf) = 0;
    virtual HResult SetFVF(GpuDevice device, std::uint32_t fvf) = 0;
    virtual HResult GetStreamSource(GpuDevice device, std::uint32_t stream, GpuVertexBuffer* buffer,
                                    std::uint32_t* offset, std::uint32_t* stride) = 0;
    virtual HResult SetStreamSource(GpuDevice device, std::uint32_t stream, GpuVertexBuffer buffer,
                                    std::uint32_t offset, std::uint32_t stride) = 0;

    // DrawPrimitiveUP: vertices are read during the call only.
    virtual HResult DrawPrimitiveUP(GpuDevice device, PrimitiveType type,
                                    std::uint32_t primitiveCount, const void* vertices,
                                    std::uint32_t stride) = 0;

    virtual HResult CreateTexture(GpuDevice device, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t levels, std::uint32_t usage, GpuFormat format,
                                  GpuPool pool, GpuTexture* texture) = 0;
    virtual HResult CreateRenderTarget(GpuDevice device, std::uint32_t width,
                                       std::uint32_t height, GpuFormat format,
                                       std::uint32_t multiSampleType,
                                       std::uint32_t multiSampleQuality, bool lockable,
                                       GpuSurface* surface) = 0;
    virtual HResult GetRenderTarget(GpuDevice device, std::uint32_t index, GpuSurface* surface) = 0;
    // Null rectangles mean the whole surface.
    virtual HResult StretchRect(GpuDevice device, GpuSurface source, const GpuRect* sourceRect,
                                GpuSurface destination, const GpuRect* destinationRect,
                                TextureFilter filter) = 0;

    // State blocks. Between BeginStateBlock and EndStateBlock the device records the Set*
    // calls above into a new block instead of carrying them out; EndStateBlock hands the
    // block out with one reference (Release gives it back). CaptureStateBlock reads the
    // device's current values of exactly the recorded states into the block, ApplyStateBlock
    // writes the block's values to the device. A block holds references to the objects it
    // keeps (textures, shaders, buffers), and the device cannot be Reset while one lives.
    virtual HResult BeginStateBlock(GpuDevice device) = 0;
    virtual HResult EndStateBlock(GpuDevice device, GpuStateBlock* block) = 0;
    virtual HResult CaptureStateBlock(GpuStateBlock block) = 0;
    virtual HResult ApplyStateBlock(GpuStateBlock block) = 0;

    // Address of the device's method-table entry of Reset (entry kResetMethodIndex).
    virtual HostAddr ResetEntryAddress(GpuDevice device) = 0;
    // Calls a Reset routine found in that entry: stdcall (device, presentation parameters).
    virtual HResult CallReset(HostAddr routine, GpuDevice device,
                              std::uintptr_t presentationParameters) = 0;

    // --- Textures and surfaces ---------------------------------------------------------
    // A null rectangle locks the whole level.
    virtual HResult LockRect(GpuTexture texture, std::uint32_t level, LockedRect* locked,
                             const GpuRect* rect, std::uint32_t flags) = 0;
    virtual HResult UnlockRect(GpuTexture texture, std::uint32_t level) = 0;
    virtual HResult GetSurfaceLevel(GpuTexture texture, std::uint32_t level,
                                    GpuSurface* surface) = 0;
    virtual HResult GetDesc(GpuSurface surface, SurfaceDesc* desc) = 0;

    // IUnknown of any handle above; 0 is ignored. Both return the new count.
    virtual std::uint32_t AddRef(std::uintptr_t object) = 0;
    virtual std::uint32_t Release(std::uintptr_t object) = 0;

protected:
    ~Gpu() = default;
};

inline Gpu& Gfx() { return *CurrentPorts().gpu; }

// The production port over the game's device (gpu_win32.cpp, plug-in build only).
Gpu& Direct3DGpu();

// One owned reference to a COM object. Constant-initialisable, so records holding it can be
// program-wide instances that are zero at load.
template <class Handle>
class GpuRef {
public:
    constexpr GpuRef() = default;
    // Adopts a reference the caller already holds.
    constexpr explicit GpuRef(Handle handle) : handle_(handle) {}
    GpuRef(const GpuRef&) = delete;
    GpuRef& operator=(const GpuRef&) = delete;
    GpuRef(GpuRef&& other) noexcept : handle_(other.Detach()) {}
    GpuRef& operator=(GpuRef&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }
    ~GpuRef() { Reset(); }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle{}; }

    // Releases the held reference and adopts `handle`.
    void Reset(Handle handle = Handle{}) {
        const Handle old = handle_;
        handle_ = handle;
        // At process exit the ports may already be gone; then there is nothing to call.
        if (old != Handle{} && CurrentPorts().gpu != nullptr) {
            CurrentPorts().gpu->Release(static_cast<std::uintptr_t>(old));
        }
    }
    // Gives up ownership without releasing.
    Handle Detach() {
        const Handle old = handle_;
        handle_ = Handle{};
        return old;
    }
    // For a Get*/Create* out parameter: releases what is held and returns the slot.
    Handle* Receive() {
        Reset();
        return &handle_;
    }

private:
    Handle handle_{};
};

}  // namespace keldor
