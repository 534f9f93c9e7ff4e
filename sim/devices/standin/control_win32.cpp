// Exported control functions of the stand-in device, used by the simulated host to create
// devices, script loss and failures, and read back the log, the state and the pixels.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "device_internal_win32.h"
#include "devices/common/png_writer.h"

namespace simd3d {
namespace {

const char* const DeviceMethodNames[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "TestCooperativeLevel",
    "GetAvailableTextureMem",
    "EvictManagedResources",
    "GetDirect3D",
    "GetDeviceCaps",
    "GetDisplayMode",
    "GetCreationParameters",
    "SetCursorProperties",
    "SetCursorPosition",
    "ShowCursor",
    "CreateAdditionalSwapChain",
    "GetSwapChain",
    "GetNumberOfSwapChains",
    "Reset",
    "Present",
    "GetBackBuffer",
    "GetRasterStatus",
    "SetDialogBoxMode",
    "SetGammaRamp",
    "GetGammaRamp",
    "CreateTexture",
    "CreateVolumeTexture",
    "CreateCubeTexture",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateRenderTarget",
    "CreateDepthStencilSurface",
    "UpdateSurface",
    "UpdateTexture",
    "GetRenderTargetData",
    "GetFrontBufferData",
    "StretchRect",
    "ColorFill",
    "CreateOffscreenPlainSurface",
    "SetRenderTarget",
    "GetRenderTarget",
    "SetDepthStencilSurface",
    "GetDepthStencilSurface",
    "BeginScene",
    "EndScene",
    "Clear",
    "SetTransform",
    "GetTransform",
    "MultiplyTransform",
    "SetViewport",
    "GetViewport",
    "SetMaterial",
    "GetMaterial",
    "SetLight",
    "GetLight",
    "LightEnable",
    "GetLightEnable",
    "SetClipPlane",
    "GetClipPlane",
    "SetRenderState",
    "GetRenderState",
    "CreateStateBlock",
    "BeginStateBlock",
    "EndStateBlock",
    "SetClipStatus",
    "GetClipStatus",
    "GetTexture",
    "SetTexture",
    "GetTextureStageState",
    "SetTextureStageState",
    "GetSamplerState",
    "SetSamplerState",
    "ValidateDevice",
    "SetPaletteEntries",
    "GetPaletteEntries",
    "SetCurrentTexturePalette",
    "GetCurrentTexturePalette",
    "SetScissorRect",
    "GetScissorRect",
    "SetSoftwareVertexProcessing",
    "GetSoftwareVertexProcessing",
    "SetNPatchMode",
    "GetNPatchMode",
    "DrawPrimitive",
    "DrawIndexedPrimitive",
    "DrawPrimitiveUP",
    "DrawIndexedPrimitiveUP",
    "ProcessVertices",
    "CreateVertexDeclaration",
    "SetVertexDeclaration",
    "GetVertexDeclaration",
    "SetFVF",
    "GetFVF",
    "CreateVertexShader",
    "SetVertexShader",
    "GetVertexShader",
    "SetVertexShaderConstantF",
    "GetVertexShaderConstantF",
    "SetVertexShaderConstantI",
    "GetVertexShaderConstantI",
    "SetVertexShaderConstantB",
    "GetVertexShaderConstantB",
    "SetStreamSource",
    "GetStreamSource",
    "SetStreamSourceFreq",
    "GetStreamSourceFreq",
    "SetIndices",
    "GetIndices",
    "CreatePixelShader",
    "SetPixelShader",
    "GetPixelShader",
    "SetPixelShaderConstantF",
    "GetPixelShaderConstantF",
    "SetPixelShaderConstantI",
    "GetPixelShaderConstantI",
    "SetPixelShaderConstantB",
    "GetPixelShaderConstantB",
    "DrawRectPatch",
    "DrawTriPatch",
    "DeletePatch",
    "CreateQuery"
};
static_assert(sizeof(DeviceMethodNames) / sizeof(DeviceMethodNames[0]) == 119);

// Appends "name old -> new" lines for the differences between two arrays.
class StateDiff {
public:
    StateDiff(char* text, size_t size) : text_(text), size_(size) {
        if (text_ != nullptr && size_ > 0) text_[0] = '\0';
    }

    template <class T>
    void Compare(const char* name, const T* before, const T* after, size_t count, int outerIndex = -1) {
        for (size_t i = 0; i < count; ++i) {
            if (before[i] == after[i]) continue;
            ++differences_;
            if (written_ >= MaxListed) continue;
            ++written_;
            char line[160];
            if (outerIndex >= 0) {
                std::snprintf(line, sizeof line, "%s[%d][%u] %#lx -> %#lx\n", name, outerIndex,
                              static_cast<unsigned>(i), static_cast<unsigned long>(before[i]),
                              static_cast<unsigned long>(after[i]));
            } else {
                std::snprintf(line, sizeof line, "%s[%u] %#lx -> %#lx\n", name, static_cast<unsigned>(i),
                              static_cast<unsigned long>(before[i]), static_cast<unsigned long>(after[i]));
            }
            Append(line);
        }
    }

    uint32_t Differences() const { return differences_; }

private:
    static constexpr uint32_t MaxListed = 16;

    void Append(const char* line) {
        if (text_ == nullptr || size_ == 0) return;
        const size_t used = std::strlen(text_);
        std::snprintf(text_ + used, size_ - used, "%s", line);
    }

    char* text_;
    size_t size_;
    uint32_t differences_ = 0;
    uint32_t written_ = 0;
};

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

Surface* BackBuffer(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->backBuffer : nullptr;
}

uint32_t ReadSurface(Surface* s, uint32_t x, uint32_t y) {
    if (s == nullptr || x >= s->desc.Width || y >= s->desc.Height) return 0;
    return s->View().Read(static_cast<int>(x), static_cast<int>(y));
}

int WriteSurface(Surface* s, const char* path) {
    if (s == nullptr) return 0;
    // Opaque formats carry no alpha: write what a reader of the format would see.
    std::vector<uint32_t> pixels = s->pixels;
    if (s->desc.Format != D3DFMT_A8R8G8B8) {
        for (uint32_t& p : pixels) p |= 0xFF000000u;
    }
    return WritePngFile(path, pixels.data(), static_cast<int>(s->desc.Width), static_cast<int>(s->desc.Height),
                        static_cast<int>(s->desc.Width))
               ? 1
               : 0;
}

}  // namespace
}  // namespace simd3d

using namespace simd3d;

extern "C" {

SIM_D3D9_API IDirect3DDevice9* SimD3D_CreateDevice(const SimDeviceDesc* desc) {
    if (desc == nullptr) return nullptr;
    Device* d = CreateDevice(*desc);
    return d != nullptr ? &d->com : nullptr;
}

SIM_D3D9_API void SimD3D_SetCooperativeLevel(IDirect3DDevice9* device, int32_t answer) {
    if (Device* d = AsDevice(device)) d->cooperativeLevel = answer;
}

SIM_D3D9_API void SimD3D_SetPureDevice(IDirect3DDevice9* device, int pure) {
    if (Device* d = AsDevice(device)) d->pure = pure != 0;
}

SIM_D3D9_API int32_t SimD3D_GetCooperativeLevel(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? CooperativeAnswer(d) : D3DERR_INVALIDCALL;
}

SIM_D3D9_API void SimD3D_SetMultithreaded(IDirect3DDevice9* device, int multithreaded) {
    if (Device* d = AsDevice(device)) d->multithreaded = multithreaded != 0;
}

SIM_D3D9_API uint32_t SimD3D_ForeignThreadCalls(IDirect3DDevice9* device, uint32_t* firstMethod) {
    Device* d = AsDevice(device);
    if (d == nullptr) return 0;
    if (firstMethod != nullptr) *firstMethod = d->foreignThreadCalls != 0 ? d->firstForeignMethod : 0;
    return d->foreignThreadCalls;
}

SIM_D3D9_API int32_t SimD3D_Reset(IDirect3DDevice9* device, uint32_t width, uint32_t height) {
    Device* d = AsDevice(device);
    if (d == nullptr) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = d->backBuffer->desc.Format;
    params.BackBufferCount = 1;
    params.MultiSampleType = d->multiSample;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    // Through the table, as the game calls it, so that whatever hooks the entry runs.
    return device->lpVtbl->Reset(device, &params);
}

SIM_D3D9_API uint32_t SimD3D_ResetCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->resetCount : 0;
}

SIM_D3D9_API uint32_t SimD3D_ResetBlockers(IDirect3DDevice9* device) {
    const Device* d = AsDevice(device);
    return d != nullptr ? d->resetBlockers : 0;
}

SIM_D3D9_API uint32_t SimD3D_SuccessfulResetCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->successfulResets : 0;
}

SIM_D3D9_API void** SimD3D_MethodTableEntry(uint32_t index) {
    if (index >= 119) return nullptr;
    // The table is read-only: whoever writes through this must change the protection first.
    return const_cast<void**>(reinterpret_cast<void* const*>(&DeviceMethods)) + index;
}

SIM_D3D9_API void** SimD3D_ResetEntry(void) { return SimD3D_MethodTableEntry(16); }

// The device's own Reset routine, whatever the table holds now. Read when the library loads,
// before anyone can have replaced the entry: read on first use, it would be whatever routine
// sat in the entry then.
static const SimResetRoutine OwnReset = reinterpret_cast<SimResetRoutine>(DeviceMethods.Reset);

SIM_D3D9_API SimResetRoutine SimD3D_OwnReset(void) { return OwnReset; }

SIM_D3D9_API void SimD3D_InjectFailure(IDirect3DDevice9* device, uint32_t method, int32_t result, uint32_t skip,
                                       uint32_t count) {
    Device* d = AsDevice(device);
    if (d == nullptr) return;
    for (Injection& injection : d->injections) {
        if (injection.method == method) {
            injection = Injection{method, result, skip, count};
            return;
        }
    }
    if (count > 0) d->injections.push_back(Injection{method, result, skip, count});
}

SIM_D3D9_API void SimD3D_ClearFailures(IDirect3DDevice9* device) {
    if (Device* d = AsDevice(device)) d->injections.clear();
}

SIM_D3D9_API uint32_t SimD3D_CallCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->logged : 0;
}

SIM_D3D9_API int SimD3D_GetCall(IDirect3DDevice9* device, uint32_t index, SimCall* out) {
    Device* d = AsDevice(device);
    if (d == nullptr || out == nullptr || index >= d->logged) return 0;
    if (d->logged - index > SimD3D_LogCapacity) return 0;  // overwritten by newer calls
    *out = d->log[index % SimD3D_LogCapacity];
    return 1;
}

SIM_D3D9_API void SimD3D_ClearCalls(IDirect3DDevice9* device) {
    if (Device* d = AsDevice(device)) d->logged = 0;
}

SIM_D3D9_API const char* SimD3D_MethodName(uint32_t method) {
    if (method < 119) return DeviceMethodNames[method];
    switch (method) {
    case SimMethod_TextureAddRef: return "Texture.AddRef";
    case SimMethod_TextureRelease: return "Texture.Release";
    case SimMethod_TextureGetLevelCount: return "Texture.GetLevelCount";
    case SimMethod_TextureGetLevelDesc: return "Texture.GetLevelDesc";
    case SimMethod_TextureGetSurfaceLevel: return "Texture.GetSurfaceLevel";
    case SimMethod_TextureLockRect: return "Texture.LockRect";
    case SimMethod_TextureUnlockRect: return "Texture.UnlockRect";
    case SimMethod_TextureOther: return "Texture.Other";
    case SimMethod_SurfaceAddRef: return "Surface.AddRef";
    case SimMethod_SurfaceRelease: return "Surface.Release";
    case SimMethod_SurfaceGetDesc: return "Surface.GetDesc";
    case SimMethod_SurfaceLockRect: return "Surface.LockRect";
    case SimMethod_SurfaceUnlockRect: return "Surface.UnlockRect";
    case SimMethod_SurfaceGetContainer: return "Surface.GetContainer";
    case SimMethod_SurfaceOther: return "Surface.Other";
    case SimMethod_ObjectAddRef: return "Object.AddRef";
    case SimMethod_ObjectRelease: return "Object.Release";
    case SimMethod_ObjectOther: return "Object.Other";
    case SimMethod_StateBlockAddRef: return "StateBlock.AddRef";
    case SimMethod_StateBlockRelease: return "StateBlock.Release";
    case SimMethod_StateBlockGetDevice: return "StateBlock.GetDevice";
    case SimMethod_StateBlockCapture: return "StateBlock.Capture";
    case SimMethod_StateBlockApply: return "StateBlock.Apply";
    case SimMethod_StateBlockOther: return "StateBlock.Other";
    default: return "unknown";
    }
}

SIM_D3D9_API void SimD3D_GetState(IDirect3DDevice9* device, SimDeviceState* out) {
    Device* d = AsDevice(device);
    if (d == nullptr || out == nullptr) return;
    const DeviceState& s = d->state;
    *out = SimDeviceState{};
    std::memcpy(out->renderStates, s.renderStates, sizeof(out->renderStates));
    std::memcpy(out->stageStates, s.stageStates, sizeof(out->stageStates));
    std::memcpy(out->samplerStates, s.samplerStates, sizeof(out->samplerStates));
    for (int i = 0; i < SamplerCount; ++i) out->textures[i] = Address(s.textures[i]);
    out->fvf = s.fvf;
    out->vertexDeclaration = Address(s.declaration);
    out->vertexShader = Address(s.vertexShader);
    out->pixelShader = Address(s.pixelShader);
    for (int i = 0; i < StreamCount; ++i) {
        out->streamBuffer[i] = Address(s.streams[i]);
        out->streamOffset[i] = s.streamOffsets[i];
        out->streamStride[i] = s.streamStrides[i];
    }
    for (int i = 0; i < RenderTargetCount; ++i) out->renderTargets[i] = Address(s.renderTargets[i]);
    out->depthStencil = 0;
    out->viewport = SimViewport{s.viewport.X, s.viewport.Y, s.viewport.Width, s.viewport.Height, s.viewport.MinZ,
                                s.viewport.MaxZ};
    out->scissorLeft = s.scissor.left;
    out->scissorTop = s.scissor.top;
    out->scissorRight = s.scissor.right;
    out->scissorBottom = s.scissor.bottom;
}

SIM_D3D9_API uint32_t SimD3D_DiffStates(const SimDeviceState* before, const SimDeviceState* after, char* text,
                                        size_t textSize) {
    StateDiff diff(text, textSize);
    if (before == nullptr || after == nullptr) return 0;
    diff.Compare("renderState", before->renderStates, after->renderStates, SimD3D_RenderStateCount);
    for (int i = 0; i < SimD3D_StageCount; ++i) {
        diff.Compare("stageState", before->stageStates[i], after->stageStates[i], SimD3D_StageStateCount, i);
    }
    for (int i = 0; i < SimD3D_SamplerCount; ++i) {
        diff.Compare("samplerState", before->samplerStates[i], after->samplerStates[i], SimD3D_SamplerStateCount, i);
    }
    diff.Compare("texture", before->textures, after->textures, SimD3D_SamplerCount);
    diff.Compare("fvf", &before->fvf, &after->fvf, 1);
    diff.Compare("vertexDeclaration", &before->vertexDeclaration, &after->vertexDeclaration, 1);
    diff.Compare("vertexShader", &before->vertexShader, &after->vertexShader, 1);
    diff.Compare("pixelShader", &before->pixelShader, &after->pixelShader, 1);
    diff.Compare("streamBuffer", before->streamBuffer, after->streamBuffer, SimD3D_StreamCount);
    diff.Compare("streamOffset", before->streamOffset, after->streamOffset, SimD3D_StreamCount);
    diff.Compare("streamStride", before->streamStride, after->streamStride, SimD3D_StreamCount);
    diff.Compare("renderTarget", before->renderTargets, after->renderTargets, 4);
    diff.Compare("depthStencil", &before->depthStencil, &after->depthStencil, 1);
    const uint32_t vb[4] = {before->viewport.x, before->viewport.y, before->viewport.width, before->viewport.height};
    const uint32_t va[4] = {after->viewport.x, after->viewport.y, after->viewport.width, after->viewport.height};
    diff.Compare("viewport", vb, va, 4);
    const float zb[2] = {before->viewport.minZ, before->viewport.maxZ};
    const float za[2] = {after->viewport.minZ, after->viewport.maxZ};
    const uint32_t zbBits[2] = {std::bit_cast<uint32_t>(zb[0]), std::bit_cast<uint32_t>(zb[1])};
    const uint32_t zaBits[2] = {std::bit_cast<uint32_t>(za[0]), std::bit_cast<uint32_t>(za[1])};
    diff.Compare("viewportZ", zbBits, zaBits, 2);
    const int32_t sb[4] = {before->scissorLeft, before->scissorTop, before->scissorRight, before->scissorBottom};
    const int32_t sa[4] = {after->scissorLeft, after->scissorTop, after->scissorRight, after->scissorBottom};
    diff.Compare("scissor", sb, sa, 4);
    return diff.Differences();
}

SIM_D3D9_API void SimD3D_CountObjects(IDirect3DDevice9* device, SimObjectCounts* out) {
    if (out == nullptr) return;
    *out = SimObjectCounts{};
    if (device == nullptr) {
        const LiveCounters& c = GlobalCounters();
        out->devices = c.devices;
        out->textures = c.byKind[static_cast<int>(ObjectKind::Texture)];
        out->defaultPoolTextures = c.defaultPoolTextures;
        out->renderTargetTextures = c.renderTargetTextures;
        out->surfaces = c.byKind[static_cast<int>(ObjectKind::Surface)];
        out->vertexDeclarations = c.byKind[static_cast<int>(ObjectKind::VertexDeclaration)];
        out->vertexShaders = c.byKind[static_cast<int>(ObjectKind::VertexShader)];
        out->pixelShaders = c.byKind[static_cast<int>(ObjectKind::PixelShader)];
        out->vertexBuffers = c.byKind[static_cast<int>(ObjectKind::VertexBuffer)];
        out->stateBlocks = c.stateBlocks;
        return;
    }
    Device* d = AsDevice(device);
    if (d == nullptr) return;
    out->devices = 1;
    out->stateBlocks = d->liveStateBlocks;
    for (const ObjectCore* core : d->objects) {
        switch (core->kind) {
        case ObjectKind::Texture: {
            ++out->textures;
            const Texture* t = static_cast<const Texture*>(core->owner);
            if (core->pool == D3DPOOL_DEFAULT) ++out->defaultPoolTextures;
            if (t->usage & D3DUSAGE_RENDERTARGET) ++out->renderTargetTextures;
            break;
        }
        case ObjectKind::Surface:
            ++out->surfaces;
            if (core->pool == D3DPOOL_DEFAULT && !static_cast<const Surface*>(core->owner)->isBackBuffer)
                ++out->defaultPoolSurfaces;
            break;
        case ObjectKind::VertexDeclaration: ++out->vertexDeclarations; break;
        case ObjectKind::VertexShader: ++out->vertexShaders; break;
        case ObjectKind::PixelShader: ++out->pixelShaders; break;
        case ObjectKind::VertexBuffer: ++out->vertexBuffers; break;
        }
    }
}

SIM_D3D9_API uint32_t SimD3D_RefCount(IUnknown* object) {
    if (Device* d = AsDevice(object)) return d->refs;
    if (Texture* t = AsTexture(object)) return t->core.publicRefs;
    if (Surface* s = AsSurface(object)) return CoreOf(s)->publicRefs;
    if (VertexDeclaration* v = AsDeclaration(object)) return v->core.publicRefs;
    if (Shader* vs = AsVertexShader(object)) return vs->core.publicRefs;
    if (Shader* ps = AsPixelShader(object)) return ps->core.publicRefs;
    if (VertexBuffer* b = AsVertexBuffer(object)) return b->core.publicRefs;
    if (StateBlock* b = AsStateBlock(object)) return b->refs;
    return 0;
}

SIM_D3D9_API void SimD3D_SetRasterisation(IDirect3DDevice9* device, int enabled) {
    if (Device* d = AsDevice(device)) d->rasterise = enabled != 0;
}

SIM_D3D9_API void SimD3D_ClearBackBuffer(IDirect3DDevice9* device, uint32_t argb) {
    if (Surface* s = BackBuffer(device)) s->Fill(argb);
}

SIM_D3D9_API uint32_t SimD3D_ReadPixel(IDirect3DDevice9* device, uint32_t x, uint32_t y) {
    return ReadSurface(BackBuffer(device), x, y);
}

SIM_D3D9_API void SimD3D_BackBufferSize(IDirect3DDevice9* device, uint32_t* width, uint32_t* height) {
    Surface* s = BackBuffer(device);
    if (width != nullptr) *width = s != nullptr ? s->desc.Width : 0;
    if (height != nullptr) *height = s != nullptr ? s->desc.Height : 0;
}

SIM_D3D9_API uint32_t SimD3D_ReadSurfacePixel(IDirect3DSurface9* surface, uint32_t x, uint32_t y) {
    return ReadSurface(AsSurface(surface), x, y);
}

SIM_D3D9_API int SimD3D_WritePng(IDirect3DDevice9* device, const char* path) {
    return WriteSurface(BackBuffer(device), path);
}

SIM_D3D9_API int SimD3D_WriteSurfacePng(IDirect3DSurface9* surface, const char* path) {
    return WriteSurface(AsSurface(surface), path);
}

SIM_D3D9_API uint32_t SimD3D_UnsupportedDrawCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->unsupportedDraws : 0;
}

SIM_D3D9_API uint32_t SimD3D_OverReleaseCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->overReleases : 0;
}

SIM_D3D9_API uint32_t SimD3D_PresentCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->presentCount : 0;
}

}  // extern "C"
