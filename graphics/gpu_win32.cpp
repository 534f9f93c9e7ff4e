// The gpu port over the game's own IDirect3DDevice9. The device pointer comes from the game
// (read at its device-pointer address), so nothing here is linked against d3d9.dll: every
// call goes through the objects' method tables.

#include <windows.h>
#include <d3d9.h>

#include "graphics/gpu.h"

namespace keldor {

namespace {

// Puts the Gpu interface onto Direct3D 9 objects. Each handle the interface passes around is an
// integer holding an interface pointer. Every method turns its handle back into a pointer, returns
// kD3dErrInvalidCall for a null one, and forwards to the matching Direct3D method. Results come
// back as HResult, with Direct3D structures copied field by field into the port's own types. The
// adapter keeps no state between calls, and Direct3DGpu hands out its one instance.
static_assert(sizeof(void*) == sizeof(HostAddr), "the game's pointers are 32-bit");

// Goes from handle to integer to pointer, which the assert above makes lossless. A handle of 0
// gives nullptr, and every device method checks for that before calling through the pointer.
IDirect3DDevice9* AsDevice(GpuDevice device) {
    return reinterpret_cast<IDirect3DDevice9*>(static_cast<std::uintptr_t>(device));
}
// The same round trip for any handle type. The interface is named at the call, as in
// As<IDirect3DSurface9>(surface), and the handle type is deduced.
template <class Interface, class Handle>
Interface* As(Handle handle) {
    return reinterpret_cast<Interface*>(static_cast<std::uintptr_t>(handle));
}
// The reverse of As. The handle type is named and the interface is deduced. A null pointer becomes
// a handle whose integer value is 0.
template <class Handle, class Interface>
Handle HandleOf(Interface* object) {
    return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(object));
}

// Each override follows one pattern: convert the handle, reject null, forward, then copy the
// outputs back. With no fields, one instance can serve any number of device handles.
class Direct3DGpuAdapter final : public Gpu {
public:
    HResult TestCooperativeLevel(GpuDevice device) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;  // never call through a null device
        return d->TestCooperativeLevel();
    }
    // The fields are copied one by one, so Viewport's layout need not match D3DVIEWPORT9. If the
    // call fails, *viewport is left as the caller passed it.
    HResult GetViewport(GpuDevice device, Viewport* viewport) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        D3DVIEWPORT9 vp{};
        const HRESULT result = d->GetViewport(&vp);
        if (SUCCEEDED(result)) {
            viewport->x = vp.X;
            viewport->y = vp.Y;
            viewport->width = vp.Width;
            viewport->height = vp.Height;
            viewport->minZ = vp.MinZ;
            viewport->maxZ = vp.MaxZ;
        }
        return result;
    }

    // Fetches the whole D3DCAPS9 only to read two fields. If the query fails, *width and *height
    // keep their old values.
    HResult GetMaxTextureSize(GpuDevice device, std::uint32_t* width, std::uint32_t* height) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        D3DCAPS9 caps{};
        const HRESULT result = d->GetDeviceCaps(&caps);
        if (SUCCEEDED(result)) {
            *width = caps.MaxTextureWidth;
            *height = caps.MaxTextureHeight;
        }
        return result;
    }

    HResult GetCreationParameters(GpuDevice device, DeviceCreation* parameters) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        D3DDEVICE_CREATION_PARAMETERS created{};
        const HRESULT result = d->GetCreationParameters(&created);
        if (SUCCEEDED(result)) {
            parameters->adapter = created.AdapterOrdinal;
            parameters->deviceType = static_cast<std::uint32_t>(created.DeviceType);
            // The HWND is stored as a HostAddr integer, which the pointer-size assert keeps exact.
            parameters->focusWindow = static_cast<HostAddr>(
                reinterpret_cast<std::uintptr_t>(created.hFocusWindow));
            parameters->behaviorFlags = created.BehaviorFlags;
        }
        return result;
    }

    // *value is written even when the call fails, and in that case it holds the 0 that v started
    // with. The texture-stage and sampler getters below do the same.
    HResult GetRenderState(GpuDevice device, RenderState state, std::uint32_t* value) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        DWORD v = 0;
        const HRESULT result = d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &v);
        *value = v;
        return result;
    }
    // The enum value goes to Direct3D unchanged, so each RenderState must carry the numeric value
    // of the matching D3DRENDERSTATETYPE. StageState and SamplerState follow the same rule below.
    HResult SetRenderState(GpuDevice device, RenderState state, std::uint32_t value) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
    }
    HResult GetTextureStageState(GpuDevice device, std::uint32_t stage, StageState state,
                                 std::uint32_t* value) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        DWORD v = 0;
        const HRESULT result =
            d->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), &v);
        *value = v;
        return result;
    }
    HResult SetTextureStageState(GpuDevice device, std::uint32_t stage, StageState state,
                                 std::uint32_t value) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
    }
    HResult GetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState state,
                            std::uint32_t* value) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        DWORD v = 0;
        const HRESULT result =
            d->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), &v);
        *value = v;
        return result;
    }
    HResult SetSamplerState(GpuDevice device, std::uint32_t sampler, SamplerState state,
                            std::uint32_t value) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), value);
    }

    // Direct3D 9 adds a reference to the texture it returns, so the caller owes a Release below.
    // The handle is written whatever the result, and an empty stage yields handle value 0.
    HResult GetTexture(GpuDevice device, std::uint32_t stage, GpuTexture* texture) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DBaseTexture9* object = nullptr;
        const HRESULT result = d->GetTexture(stage, &object);
        *texture = HandleOf<GpuTexture>(object);
        return result;
    }
    HResult SetTexture(GpuDevice device, std::uint32_t stage, GpuTexture texture) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        // IDirect3DTexture9 derives singly from IDirect3DBaseTexture9: same address.
        return d->SetTexture(stage, As<IDirect3DBaseTexture9>(texture));
    }
    // As with GetTexture, a returned shader carries an added reference, and no shader set yields
    // handle value 0.
    HResult GetVertexShader(GpuDevice device, GpuVertexShader* shader) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DVertexShader9* object = nullptr;
        const HRESULT result = d->GetVertexShader(&object);
        *shader = HandleOf<GpuVertexShader>(object);
        return result;
    }
    HResult SetVertexShader(GpuDevice device, GpuVertexShader shader) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetVertexShader(As<IDirect3DVertexShader9>(shader));
    }
    HResult GetPixelShader(GpuDevice device, GpuPixelShader* shader) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DPixelShader9* object = nullptr;
        const HRESULT result = d->GetPixelShader(&object);
        *shader = HandleOf<GpuPixelShader>(object);
        return result;
    }
    HResult SetPixelShader(GpuDevice device, GpuPixelShader shader) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetPixelShader(As<IDirect3DPixelShader9>(shader));
    }
    // A returned declaration carries an added reference that the caller must Release.
    HResult GetVertexDeclaration(GpuDevice device, GpuVertexDeclaration* declaration) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DVertexDeclaration9* object = nullptr;
        const HRESULT result = d->GetVertexDeclaration(&object);
        *declaration = HandleOf<GpuVertexDeclaration>(object);
        return result;
    }
    HResult SetVertexDeclaration(GpuDevice device, GpuVertexDeclaration declaration) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetVertexDeclaration(As<IDirect3DVertexDeclaration9>(declaration));
    }
    // The FVF is written even on failure, when it holds the initial 0.
    HResult GetFVF(GpuDevice device, std::uint32_t* fvf) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        DWORD v = 0;
        const HRESULT result = d->GetFVF(&v);
        *fvf = v;
        return result;
    }
    HResult SetFVF(GpuDevice device, std::uint32_t fvf) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetFVF(fvf);
    }
    // All three outputs are written whatever the result. A bound buffer comes back with an added
    // reference, and an empty stream yields handle 0 along with offset and stride 0.
    HResult GetStreamSource(GpuDevice device, std::uint32_t stream, GpuVertexBuffer* buffer,
                            std::uint32_t* offset, std::uint32_t* stride) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DVertexBuffer9* object = nullptr;
        UINT o = 0;
        UINT s = 0;
        const HRESULT result = d->GetStreamSource(stream, &object, &o, &s);
        *buffer = HandleOf<GpuVertexBuffer>(object);
        *offset = o;
        *stride = s;
        return result;
    }
    HResult SetStreamSource(GpuDevice device, std::uint32_t stream, GpuVertexBuffer buffer,
                            std::uint32_t offset, std::uint32_t stride) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->SetStreamSource(stream, As<IDirect3DVertexBuffer9>(buffer), offset, stride);
    }

    // The vertices are read from caller memory during this call only. primitiveCount counts
    // primitives, not vertices: a triangle list of 2 primitives reads 6 vertices, which is 6 ×
    // stride bytes.
    HResult DrawPrimitiveUP(GpuDevice device, PrimitiveType type, std::uint32_t primitiveCount,
                            const void* vertices, std::uint32_t stride) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(type), primitiveCount, vertices,
                                  stride);
    }

    // The final nullptr is Direct3D's shared-handle argument, left unused. On failure the caller
    // gets GpuTexture::None rather than whatever object holds. On success the new texture's single
    // reference belongs to the caller.
    HResult CreateTexture(GpuDevice device, std::uint32_t width, std::uint32_t height,
                          std::uint32_t levels, std::uint32_t usage, GpuFormat format,
                          GpuPool pool, GpuTexture* texture) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DTexture9* object = nullptr;
        const HRESULT result = d->CreateTexture(width, height, levels, usage,
                                                static_cast<D3DFORMAT>(format),
                                                static_cast<D3DPOOL>(pool), &object, nullptr);
        *texture = SUCCEEDED(result) ? HandleOf<GpuTexture>(object) : GpuTexture::None;
        return result;
    }
    // The bool becomes a Win32 BOOL. As with CreateTexture, failure yields None and success hands
    // the caller the surface's one reference.
    HResult CreateRenderTarget(GpuDevice device, std::uint32_t width, std::uint32_t height,
                               GpuFormat format, std::uint32_t multiSampleType,
                               std::uint32_t multiSampleQuality, bool lockable,
                               GpuSurface* surface) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DSurface9* object = nullptr;
        const HRESULT result = d->CreateRenderTarget(
            width, height, static_cast<D3DFORMAT>(format),
            static_cast<D3DMULTISAMPLE_TYPE>(multiSampleType), multiSampleQuality,
            lockable ? TRUE : FALSE, &object, nullptr);
        *surface = SUCCEEDED(result) ? HandleOf<GpuSurface>(object) : GpuSurface::None;
        return result;
    }
    // The returned surface carries an added reference, and failure yields GpuSurface::None.
    HResult GetRenderTarget(GpuDevice device, std::uint32_t index, GpuSurface* surface) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DSurface9* object = nullptr;
        const HRESULT result = d->GetRenderTarget(index, &object);
        *surface = SUCCEEDED(result) ? HandleOf<GpuSurface>(object) : GpuSurface::None;
        return result;
    }
    // A null rect means the whole surface to Direct3D. The GpuRect is copied into a RECT only when
    // one is given, so the two types need not share a layout.
    HResult StretchRect(GpuDevice device, GpuSurface source, const GpuRect* sourceRect,
                        GpuSurface destination, const GpuRect* destinationRect,
                        TextureFilter filter) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        RECT from{};
        RECT to{};
        if (sourceRect != nullptr) from = {sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
        if (destinationRect != nullptr) {
            to = {destinationRect->left, destinationRect->top, destinationRect->right,
                  destinationRect->bottom};
        }
        return d->StretchRect(As<IDirect3DSurface9>(source), sourceRect != nullptr ? &from : nullptr,
                              As<IDirect3DSurface9>(destination),
                              destinationRect != nullptr ? &to : nullptr,
                              static_cast<D3DTEXTUREFILTERTYPE>(filter));
    }

    // The Set calls made between BeginStateBlock and EndStateBlock are recorded rather than
    // applied. EndStateBlock then returns them as a block.
    HResult BeginStateBlock(GpuDevice device) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        return d->BeginStateBlock();
    }
    // Failure yields GpuStateBlock::None. A block returned on success is owned by the caller and
    // freed through Release.
    HResult EndStateBlock(GpuDevice device, GpuStateBlock* block) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return kD3dErrInvalidCall;
        IDirect3DStateBlock9* object = nullptr;
        const HRESULT result = d->EndStateBlock(&object);
        *block = SUCCEEDED(result) ? HandleOf<GpuStateBlock>(object) : GpuStateBlock::None;
        return result;
    }
    // Block methods take no device handle: the block object itself is called. Capture refreshes
    // the block's recorded states from the device's current values.
    HResult CaptureStateBlock(GpuStateBlock block) override {
        IDirect3DStateBlock9* b = As<IDirect3DStateBlock9>(block);
        if (b == nullptr) return kD3dErrInvalidCall;
        return b->Capture();
    }
    // Writes the states held in the block back onto its device.
    HResult ApplyStateBlock(GpuStateBlock block) override {
        IDirect3DStateBlock9* b = As<IDirect3DStateBlock9>(block);
        if (b == nullptr) return kD3dErrInvalidCall;
        return b->Apply();
    }

    // Returns the address of the Reset slot in the device's method table, not the routine stored
    // in it. The slot sits kResetMethodIndex pointer-sized entries past the table start, so with
    // 4-byte pointers slot n lies n × 4 bytes in. A null device gives 0.
    HostAddr ResetEntryAddress(GpuDevice device) override {
        IDirect3DDevice9* d = AsDevice(device);
        if (d == nullptr) return 0;
        // The first word of a COM object is its method table.
        void** table = *reinterpret_cast<void***>(d);
        return static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(&table[kResetMethodIndex]));
    }
    // Calls a routine given as a raw address, using the stdcall form with the device as the first
    // argument, which is how 32-bit COM methods receive their object. Only the routine is checked
    // for zero, and the device and parameter pointer are passed through unchecked.
    HResult CallReset(HostAddr routine, GpuDevice device,
                      std::uintptr_t presentationParameters) override {
        using ResetRoutine = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
        if (routine == 0) return kD3dErrInvalidCall;
        auto reset = reinterpret_cast<ResetRoutine>(static_cast<std::uintptr_t>(routine));
        return reset(AsDevice(device),
                     reinterpret_cast<D3DPRESENT_PARAMETERS*>(presentationParameters));
    }

    // pitch is the byte distance between rows and can be larger than width × bytes per pixel. bits
    // stays valid only until UnlockRect on the same level. A null rect locks the whole level, and
    // on failure *locked is left as passed.
    HResult LockRect(GpuTexture texture, std::uint32_t level, LockedRect* locked,
                     const GpuRect* rect, std::uint32_t flags) override {
        IDirect3DTexture9* t = As<IDirect3DTexture9>(texture);
        if (t == nullptr) return kD3dErrInvalidCall;
        RECT area{};
        if (rect != nullptr) area = {rect->left, rect->top, rect->right, rect->bottom};
        D3DLOCKED_RECT out{};
        const HRESULT result = t->LockRect(level, &out, rect != nullptr ? &area : nullptr, flags);
        if (SUCCEEDED(result)) {
            locked->pitch = out.Pitch;
            locked->bits = out.pBits;
        }
        return result;
    }
    // Must pair with a successful LockRect on the same level.
    HResult UnlockRect(GpuTexture texture, std::uint32_t level) override {
        IDirect3DTexture9* t = As<IDirect3DTexture9>(texture);
        if (t == nullptr) return kD3dErrInvalidCall;
        return t->UnlockRect(level);
    }
    // The level's surface carries an added reference that the caller must Release. Failure yields
    // GpuSurface::None.
    HResult GetSurfaceLevel(GpuTexture texture, std::uint32_t level, GpuSurface* surface) override {
        IDirect3DTexture9* t = As<IDirect3DTexture9>(texture);
        if (t == nullptr) return kD3dErrInvalidCall;
        IDirect3DSurface9* object = nullptr;
        const HRESULT result = t->GetSurfaceLevel(level, &object);
        *surface = SUCCEEDED(result) ? HandleOf<GpuSurface>(object) : GpuSurface::None;
        return result;
    }
    // The fields are copied one by one, with the format and pool cast back to the port's enums. If
    // the call fails, *desc is left unchanged.
    HResult GetDesc(GpuSurface surface, SurfaceDesc* desc) override {
        IDirect3DSurface9* s = As<IDirect3DSurface9>(surface);
        if (s == nullptr) return kD3dErrInvalidCall;
        D3DSURFACE_DESC out{};
        const HRESULT result = s->GetDesc(&out);
        if (SUCCEEDED(result)) {
            desc->format = static_cast<GpuFormat>(out.Format);
            desc->usage = out.Usage;
            desc->pool = static_cast<GpuPool>(out.Pool);
            desc->multiSampleType = static_cast<std::uint32_t>(out.MultiSampleType);
            desc->multiSampleQuality = out.MultiSampleQuality;
            desc->width = out.Width;
            desc->height = out.Height;
        }
        return result;
    }

    // Every COM interface begins with the IUnknown methods, so any handle here, whether texture,
    // surface, shader or state block, can be counted through IUnknown. The new reference count is
    // returned, and a null handle gives 0.
    std::uint32_t AddRef(std::uintptr_t object) override {
        if (object == 0) return 0;
        return reinterpret_cast<IUnknown*>(object)->AddRef();
    }
    // The result is 0 both for a null handle and when this Release drops the last reference, after
    // which the handle must not be used again.
    std::uint32_t Release(std::uintptr_t object) override {
        if (object == 0) return 0;
        return reinterpret_cast<IUnknown*>(object)->Release();
    }
};

// Stateless and trivially destructible: still callable while other statics are destroyed.
constinit Direct3DGpuAdapter gAdapter;

}  // namespace

// Every caller gets the same instance. Since it holds no state, sharing it across device handles
// carries nothing from one call to another.
Gpu& Direct3DGpu() { return gAdapter; }

}  // namespace keldor
