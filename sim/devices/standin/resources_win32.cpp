// Textures, surfaces, vertex declarations, shaders and vertex buffers of the stand-in device,
// with Direct3D 9's reference-counting rules.
#include <algorithm>
#include <cstring>

#include "device_internal_win32.h"

namespace simd3d {
namespace {

bool SameIid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Tears down an object whose counts have reached zero. It first removes the core from the device's
// object list and lowers the live counters that RegisterObject and CreateTextureObject raised, and
// only then deletes the owner, because the core is a member of the object being deleted. Callers
// must call it at most once per object.
void DestroyObject(ObjectCore& core) {
    Device* device = core.device;
    auto& list = device->objects;
    // Erase-remove drops every entry equal to this core; a core that is not in the list leaves the
    // list unchanged.
    list.erase(std::remove(list.begin(), list.end(), &core), list.end());
    LiveCounters& counters = GlobalCounters();
    --counters.byKind[static_cast<int>(core.kind)];
    switch (core.kind) {
    case ObjectKind::Texture: {
        Texture* t = static_cast<Texture*>(core.owner);
        // These two decrements mirror the increments in CreateTextureObject, so the pool and
        // render-target totals stay balanced with the texture count.
        if (t->core.pool == D3DPOOL_DEFAULT) --counters.defaultPoolTextures;
        if (t->usage & D3DUSAGE_RENDERTARGET) --counters.renderTargetTextures;
        // Level surfaces are owned by their texture and were never registered on their own, so
        // they are deleted here with it. The loop must run before delete t, since it reads
        // t->levels.
        for (Surface* level : t->levels) delete level;
        delete t;
        break;
    }
    // Each owner is cast back to the type it was registered with; vertex and pixel shaders share
    // the Shader type.
    case ObjectKind::Surface: delete static_cast<Surface*>(core.owner); break;
    case ObjectKind::VertexDeclaration: delete static_cast<VertexDeclaration*>(core.owner); break;
    case ObjectKind::VertexShader:
    case ObjectKind::PixelShader: delete static_cast<Shader*>(core.owner); break;
    case ObjectKind::VertexBuffer: delete static_cast<VertexBuffer*>(core.owner); break;
    }
}

// The back buffer belongs to the device: its references never destroy it.
bool IsDeviceOwned(const ObjectCore& core) {
    // Only surfaces can be device-owned; the cast is valid because a core of kind Surface always
    // has a Surface as its owner.
    return core.kind == ObjectKind::Surface && static_cast<Surface*>(core.owner)->isBackBuffer;
}

Device* DeviceOf(const ObjectCore& core) { return core.device; }

// The caller of GetDevice receives its own device reference and must release it; a null out fails
// before the count is touched.
HRESULT GiveDevice(Device* device, IDirect3DDevice9** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    AddRefDevice(device);
    *out = &device->com;
    return D3D_OK;
}

// Only the two 32-bit formats have pixel storage that can be locked. A level surface follows its
// texture: it is lockable unless the texture is in the default pool without D3DUSAGE_DYNAMIC. A
// standalone surface is lockable unless it is in the default pool and was created non-lockable.
// For example, a default-pool render-target texture that is not dynamic cannot be locked.
bool CanLock(const Surface& s) {
    if (!IsFormatSupportedForPixels(s.desc.Format)) return false;
    if (s.container != nullptr) {
        return s.container->core.pool != D3DPOOL_DEFAULT || (s.container->usage & D3DUSAGE_DYNAMIC) != 0;
    }
    return s.core.pool != D3DPOOL_DEFAULT || s.lockable;
}

// args[2] is set before any check, so it records whether a rectangle was passed whatever the
// result. A rectangle must be non-empty and lie inside the surface, with right and bottom
// exclusive. On a 64x32 surface, {0,0,64,32} passes, {0,0,65,32} fails on right, and {10,10,10,20}
// fails as empty.
HRESULT LockSurface(Surface& s, D3DLOCKED_RECT* out, const RECT* rect, CallArgs& args) {
    args[2] = rect != nullptr;
    if (out == nullptr || s.locked || !CanLock(s)) return D3DERR_INVALIDCALL;
    RECT r{0, 0, static_cast<LONG>(s.desc.Width), static_cast<LONG>(s.desc.Height)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            rect->right > r.right || rect->bottom > r.bottom) {
            return D3DERR_INVALIDCALL;
        }
        r = *rect;
    }
    // Pitch is in bytes at four per pixel, so a 64-pixel-wide surface reports 256.
    out->Pitch = static_cast<INT>(s.desc.Width * 4);
    // The offset is counted in elements of pixels, one per pixel. A rectangle with top 2 and left
    // 3 on a 64-wide surface starts at element 2*64+3 = 131.
    out->pBits = s.pixels.data() + static_cast<size_t>(r.top) * s.desc.Width + r.left;
    // The flag makes a second lock fail until UnlockSurface clears it; locks do not nest.
    s.locked = true;
    return D3D_OK;
}

// Unlocking a surface that is not locked fails and changes nothing.
HRESULT UnlockSurface(Surface& s) {
    if (!s.locked) return D3DERR_INVALIDCALL;
    s.locked = false;
    return D3D_OK;
}

// Copies the stored description; each caller checks the output pointer first.
void FillDesc(Surface& s, D3DSURFACE_DESC* out) { *out = s.desc; }

// ---------------------------------------------------------------------------------------------
// IDirect3DTexture9

Texture* T(IDirect3DTexture9* self) { return reinterpret_cast<Texture*>(self); }

// Answers IUnknown and the resource, base texture and texture interfaces with the same pointer and
// adds a public reference. *out is cleared first, so an unknown IID leaves it null. Unlike AddRef,
// this path appends no call record.
HRESULT STDMETHODCALLTYPE TexQueryInterface(IDirect3DTexture9* self, REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (SameIid(riid, UnknownIid) || SameIid(riid, __uuidof(IDirect3DResource9)) ||
        SameIid(riid, __uuidof(IDirect3DBaseTexture9)) || SameIid(riid, __uuidof(IDirect3DTexture9))) {
        // PublicAddRef is used rather than TexAddRef so that no AddRef call is logged for the
        // query.
        PublicAddRef(T(self)->core);
        *out = self;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The logged result is the public count after the increment.
ULONG STDMETHODCALLTYPE TexAddRef(IDirect3DTexture9* self) {
    Device* device = T(self)->core.device;
    const ULONG count = PublicAddRef(T(self)->core);
    CallArgs args = {};
    AppendCall(device, SimMethod_TextureAddRef, self, args, static_cast<int32_t>(count));
    return count;
}

// The device is referenced across the release because PublicRelease may destroy the texture and
// drop the reference the texture held, while AppendCall still needs the device.
ULONG STDMETHODCALLTYPE TexRelease(IDirect3DTexture9* self) {
    Device* device = T(self)->core.device;
    AddRefDevice(device);  // the log must outlive the texture's last reference
    CallArgs args = {};
    // A count of zero means the texture was destroyed, unless internal references from Bind still
    // keep it alive.
    const ULONG count = PublicRelease(T(self)->core);
    AppendCall(device, SimMethod_TextureRelease, self, args, static_cast<int32_t>(count));
    ReleaseDevice(device);
    return count;
}

// Logs every minor texture method under one shared method id, with the method's position in the
// interface table as the single argument: 3 for GetDevice, up to 21 for AddDirtyRect. The result
// is passed through unchanged.
HRESULT OtherTextureCall(IDirect3DTexture9* self, uint32_t index, HRESULT result) {
    CallArgs args = {index};
    AppendCall(T(self)->core.device, SimMethod_TextureOther, self, args, result);
    return result;
}

// GiveDevice runs first, so the logged result is its outcome, and a device reference has been
// added when it succeeds.
HRESULT STDMETHODCALLTYPE TexGetDevice(IDirect3DTexture9* self, IDirect3DDevice9** out) {
    return OtherTextureCall(self, 3, GiveDevice(T(self)->core.device, out));
}
// Private data is not kept: setting always fails, and getting or freeing always reports not found.
HRESULT STDMETHODCALLTYPE TexSetPrivateData(IDirect3DTexture9* self, REFGUID, const void*, DWORD, DWORD) {
    return OtherTextureCall(self, 4, D3DERR_INVALIDCALL);
}
HRESULT STDMETHODCALLTYPE TexGetPrivateData(IDirect3DTexture9* self, REFGUID, void*, DWORD*) {
    return OtherTextureCall(self, 5, D3DERR_NOTFOUND);
}
HRESULT STDMETHODCALLTYPE TexFreePrivateData(IDirect3DTexture9* self, REFGUID) {
    return OtherTextureCall(self, 6, D3DERR_NOTFOUND);
}
// Priority and LOD are not stored; the setters report 0 as the previous value and the getters
// always return 0.
DWORD STDMETHODCALLTYPE TexSetPriority(IDirect3DTexture9* self, DWORD) { return OtherTextureCall(self, 7, 0); }
DWORD STDMETHODCALLTYPE TexGetPriority(IDirect3DTexture9* self) { return OtherTextureCall(self, 8, 0); }
void STDMETHODCALLTYPE TexPreLoad(IDirect3DTexture9* self) { OtherTextureCall(self, 9, 0); }
// The resource type is logged as the call's result, while the function returns the constant
// directly.
D3DRESOURCETYPE STDMETHODCALLTYPE TexGetType(IDirect3DTexture9* self) {
    OtherTextureCall(self, 10, D3DRTYPE_TEXTURE);
    return D3DRTYPE_TEXTURE;
}
DWORD STDMETHODCALLTYPE TexSetLOD(IDirect3DTexture9* self, DWORD) { return OtherTextureCall(self, 11, 0); }
DWORD STDMETHODCALLTYPE TexGetLOD(IDirect3DTexture9* self) { return OtherTextureCall(self, 12, 0); }

// The count is the number of level surfaces built at creation and is logged as the result.
DWORD STDMETHODCALLTYPE TexGetLevelCount(IDirect3DTexture9* self) {
    const DWORD count = static_cast<DWORD>(T(self)->levels.size());
    CallArgs args = {};
    AppendCall(T(self)->core.device, SimMethod_TextureGetLevelCount, self, args, static_cast<int32_t>(count));
    return count;
}

// The autogen filter cannot be set, and the getter always reports linear.
HRESULT STDMETHODCALLTYPE TexSetAutoGenFilterType(IDirect3DTexture9* self, D3DTEXTUREFILTERTYPE) {
    return OtherTextureCall(self, 14, D3DERR_INVALIDCALL);
}
D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE TexGetAutoGenFilterType(IDirect3DTexture9* self) {
    OtherTextureCall(self, 15, D3DTEXF_LINEAR);
    return D3DTEXF_LINEAR;
}
void STDMETHODCALLTYPE TexGenerateMipSubLevels(IDirect3DTexture9* self) { OtherTextureCall(self, 16, 0); }

HRESULT STDMETHODCALLTYPE TexGetLevelDesc(IDirect3DTexture9* self, UINT level, D3DSURFACE_DESC* desc) {
    Texture* t = T(self);
    // args[0] is filled before the checks, so it holds the level even when the lambda fails.
    return Invoke(t->core.device, SimMethod_TextureGetLevelDesc, self, [&](CallArgs& args) -> HRESULT {
        args[0] = level;
        if (desc == nullptr || level >= t->levels.size()) return D3DERR_INVALIDCALL;
        FillDesc(*t->levels[level], desc);
        return D3D_OK;
    });
}

// *out is cleared before Invoke, so the caller sees null on every failure path. The reference is
// added to the texture's own core, not the level's: level surfaces share their container's count,
// as CoreOf(Surface*) maps them. Releasing the returned surface therefore decrements the texture.
// args[1] records the pointer handed out.
HRESULT STDMETHODCALLTYPE TexGetSurfaceLevel(IDirect3DTexture9* self, UINT level, IDirect3DSurface9** out) {
    Texture* t = T(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(t->core.device, SimMethod_TextureGetSurfaceLevel, self, [&](CallArgs& args) -> HRESULT {
        args[0] = level;
        if (out == nullptr || level >= t->levels.size()) return D3DERR_INVALIDCALL;
        PublicAddRef(t->core);
        *out = &t->levels[level]->com;
        args[1] = reinterpret_cast<uintptr_t>(*out);
        return D3D_OK;
    });
}

// The level and flags are recorded; the flags are not used otherwise. A null locked pointer or a
// bad rectangle is rejected inside LockSurface.
HRESULT STDMETHODCALLTYPE TexLockRect(IDirect3DTexture9* self, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                      DWORD flags) {
    Texture* t = T(self);
    return Invoke(t->core.device, SimMethod_TextureLockRect, self, [&](CallArgs& args) -> HRESULT {
        args[0] = level;
        args[1] = flags;
        if (level >= t->levels.size()) return D3DERR_INVALIDCALL;
        return LockSurface(*t->levels[level], locked, rect, args);
    });
}

// An out-of-range level fails before UnlockSurface is reached.
HRESULT STDMETHODCALLTYPE TexUnlockRect(IDirect3DTexture9* self, UINT level) {
    Texture* t = T(self);
    return Invoke(t->core.device, SimMethod_TextureUnlockRect, self, [&](CallArgs& args) -> HRESULT {
        args[0] = level;
        if (level >= t->levels.size()) return D3DERR_INVALIDCALL;
        return UnlockSurface(*t->levels[level]);
    });
}

HRESULT STDMETHODCALLTYPE TexAddDirtyRect(IDirect3DTexture9* self, const RECT*) {
    // The dirty rectangle is ignored, and the call always succeeds.
    return OtherTextureCall(self, 21, D3D_OK);
}

// ---------------------------------------------------------------------------------------------
// IDirect3DSurface9

Surface* S(IDirect3DSurface9* self) { return reinterpret_cast<Surface*>(self); }

// Same as the texture query, but CoreOf routes a level surface's reference to its texture. A
// surface does not answer the base texture interface.
HRESULT STDMETHODCALLTYPE SurfQueryInterface(IDirect3DSurface9* self, REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (SameIid(riid, UnknownIid) || SameIid(riid, __uuidof(IDirect3DResource9)) ||
        SameIid(riid, __uuidof(IDirect3DSurface9))) {
        PublicAddRef(*CoreOf(S(self)));
        *out = self;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// For a level surface, the count changed and returned is the texture's count.
ULONG STDMETHODCALLTYPE SurfAddRef(IDirect3DSurface9* self) {
    ObjectCore& core = *CoreOf(S(self));
    const ULONG count = PublicAddRef(core);
    CallArgs args = {};
    AppendCall(core.device, SimMethod_SurfaceAddRef, self, args, static_cast<int32_t>(count));
    return count;
}

// Same ordering as TexRelease. For a level surface, dropping the texture's last public reference
// destroys the texture together with this surface.
ULONG STDMETHODCALLTYPE SurfRelease(IDirect3DSurface9* self) {
    ObjectCore& core = *CoreOf(S(self));
    Device* device = core.device;
    AddRefDevice(device);
    CallArgs args = {};
    const ULONG count = PublicRelease(core);
    AppendCall(device, SimMethod_SurfaceRelease, self, args, static_cast<int32_t>(count));
    ReleaseDevice(device);
    return count;
}

// Surface counterpart of OtherTextureCall; index 15 is GetDC and 16 is ReleaseDC.
HRESULT OtherSurfaceCall(IDirect3DSurface9* self, uint32_t index, HRESULT result) {
    CallArgs args = {index};
    AppendCall(CoreOf(S(self))->device, SimMethod_SurfaceOther, self, args, result);
    return result;
}

// The device comes from CoreOf, which for a level surface is the texture's core; both cores hold
// the same device.
HRESULT STDMETHODCALLTYPE SurfGetDevice(IDirect3DSurface9* self, IDirect3DDevice9** out) {
    return OtherSurfaceCall(self, 3, GiveDevice(CoreOf(S(self))->device, out));
}
HRESULT STDMETHODCALLTYPE SurfSetPrivateData(IDirect3DSurface9* self, REFGUID, const void*, DWORD, DWORD) {
    return OtherSurfaceCall(self, 4, D3DERR_INVALIDCALL);
}
HRESULT STDMETHODCALLTYPE SurfGetPrivateData(IDirect3DSurface9* self, REFGUID, void*, DWORD*) {
    return OtherSurfaceCall(self, 5, D3DERR_NOTFOUND);
}
HRESULT STDMETHODCALLTYPE SurfFreePrivateData(IDirect3DSurface9* self, REFGUID) {
    return OtherSurfaceCall(self, 6, D3DERR_NOTFOUND);
}
DWORD STDMETHODCALLTYPE SurfSetPriority(IDirect3DSurface9* self, DWORD) { return OtherSurfaceCall(self, 7, 0); }
DWORD STDMETHODCALLTYPE SurfGetPriority(IDirect3DSurface9* self) { return OtherSurfaceCall(self, 8, 0); }
void STDMETHODCALLTYPE SurfPreLoad(IDirect3DSurface9* self) { OtherSurfaceCall(self, 9, 0); }
D3DRESOURCETYPE STDMETHODCALLTYPE SurfGetType(IDirect3DSurface9* self) {
    OtherSurfaceCall(self, 10, D3DRTYPE_SURFACE);
    return D3DRTYPE_SURFACE;
}

// A level surface's container is its texture: the query is delegated to TexQueryInterface, which
// accepts any texture interface and references the texture. A standalone surface answers only the
// device or IUnknown, and adds a device reference for the caller. Asking a level surface for the
// device returns E_NOINTERFACE.
HRESULT STDMETHODCALLTYPE SurfGetContainer(IDirect3DSurface9* self, REFIID riid, void** out) {
    Surface* s = S(self);
    if (out != nullptr) *out = nullptr;
    return Invoke(CoreOf(s)->device, SimMethod_SurfaceGetContainer, self, [&](CallArgs&) -> HRESULT {
        if (out == nullptr) return D3DERR_INVALIDCALL;
        if (s->container != nullptr) return TexQueryInterface(&s->container->com, riid, out);
        if (SameIid(riid, __uuidof(IDirect3DDevice9)) || SameIid(riid, UnknownIid)) {
            AddRefDevice(s->core.device);
            *out = &s->core.device->com;
            return D3D_OK;
        }
        return E_NOINTERFACE;
    });
}

HRESULT STDMETHODCALLTYPE SurfGetDesc(IDirect3DSurface9* self, D3DSURFACE_DESC* desc) {
    Surface* s = S(self);
    // Fails only on a null desc; the copy comes from the surface's own description, also for level
    // surfaces.
    return Invoke(CoreOf(s)->device, SimMethod_SurfaceGetDesc, self, [&](CallArgs&) -> HRESULT {
        if (desc == nullptr) return D3DERR_INVALIDCALL;
        FillDesc(*s, desc);
        return D3D_OK;
    });
}

HRESULT STDMETHODCALLTYPE SurfLockRect(IDirect3DSurface9* self, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) {
    Surface* s = S(self);
    // args[1] takes the flags here, and LockSurface fills args[2].
    return Invoke(CoreOf(s)->device, SimMethod_SurfaceLockRect, self, [&](CallArgs& args) -> HRESULT {
        args[1] = flags;
        return LockSurface(*s, locked, rect, args);
    });
}

HRESULT STDMETHODCALLTYPE SurfUnlockRect(IDirect3DSurface9* self) {
    Surface* s = S(self);
    return Invoke(CoreOf(s)->device, SimMethod_SurfaceUnlockRect, self,
                  [&](CallArgs&) -> HRESULT { return UnlockSurface(*s); });
}

// Device contexts are not supported, so both calls always fail.
HRESULT STDMETHODCALLTYPE SurfGetDC(IDirect3DSurface9* self, HDC*) { return OtherSurfaceCall(self, 15, D3DERR_INVALIDCALL); }
HRESULT STDMETHODCALLTYPE SurfReleaseDC(IDirect3DSurface9* self, HDC) {
    return OtherSurfaceCall(self, 16, D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------------------------
// Vertex declarations, shaders and vertex buffers: small objects with the shared counting.

HRESULT OtherObjectCall(ObjectCore& core, const void* self, uint32_t index, HRESULT result) {
    // Logs the minor methods of declarations, shaders and vertex buffers under one shared id. self
    // is untyped here because these objects have different interface types.
    CallArgs args = {index};
    AppendCall(core.device, SimMethod_ObjectOther, self, args, result);
    return result;
}

// Shared AddRef for declarations, shaders and vertex buffers; the new public count is logged and
// returned.
ULONG ObjectAddRef(ObjectCore& core, const void* self) {
    const ULONG count = PublicAddRef(core);
    CallArgs args = {};
    AppendCall(core.device, SimMethod_ObjectAddRef, self, args, static_cast<int32_t>(count));
    return count;
}

// Same device hold as TexRelease: the log entry is appended after PublicRelease may have destroyed
// the object.
ULONG ObjectRelease(ObjectCore& core, const void* self) {
    Device* device = core.device;
    AddRefDevice(device);
    CallArgs args = {};
    const ULONG count = PublicRelease(core);
    AppendCall(device, SimMethod_ObjectRelease, self, args, static_cast<int32_t>(count));
    ReleaseDevice(device);
    return count;
}

// Answers only IUnknown and the object's own interface IID. A null out returns E_POINTER before
// *out is written.
HRESULT ObjectQueryInterface(ObjectCore& core, void* self, REFIID riid, REFIID own, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!SameIid(riid, UnknownIid) && !SameIid(riid, own)) return E_NOINTERFACE;
    PublicAddRef(core);
    *out = self;
    return S_OK;
}

// As with the texture and surface casts, this holds because the interface pointer handed out is
// the object's address.
VertexDeclaration* D(IDirect3DVertexDeclaration9* self) { return reinterpret_cast<VertexDeclaration*>(self); }

HRESULT STDMETHODCALLTYPE DeclQueryInterface(IDirect3DVertexDeclaration9* self, REFIID riid, void** out) {
    return ObjectQueryInterface(D(self)->core, self, riid, __uuidof(IDirect3DVertexDeclaration9), out);
}
ULONG STDMETHODCALLTYPE DeclAddRef(IDirect3DVertexDeclaration9* self) { return ObjectAddRef(D(self)->core, self); }
ULONG STDMETHODCALLTYPE DeclRelease(IDirect3DVertexDeclaration9* self) { return ObjectRelease(D(self)->core, self); }
HRESULT STDMETHODCALLTYPE DeclGetDevice(IDirect3DVertexDeclaration9* self, IDirect3DDevice9** out) {
    return OtherObjectCall(D(self)->core, self, 3, GiveDevice(D(self)->core.device, out));
}
// The count includes the terminating element, because CreateDeclarationObject stores it: position,
// colour and end report 3. Elements are copied without a capacity check, so a caller passes null
// first to learn the count and then a buffer of at least that many entries. A null count fails,
// and the failure is still logged.
HRESULT STDMETHODCALLTYPE DeclGetDeclaration(IDirect3DVertexDeclaration9* self, D3DVERTEXELEMENT9* elements,
                                             UINT* count) {
    VertexDeclaration* d = D(self);
    HRESULT result = D3D_OK;
    if (count == nullptr) {
        result = D3DERR_INVALIDCALL;
    } else {
        *count = static_cast<UINT>(d->elements.size());
        if (elements != nullptr) std::copy(d->elements.begin(), d->elements.end(), elements);
    }
    return OtherObjectCall(d->core, self, 4, result);
}

// Both casts read the same object, and the As functions tell the two kinds apart by their method
// table.
Shader* VS(IDirect3DVertexShader9* self) { return reinterpret_cast<Shader*>(self); }
Shader* PS(IDirect3DPixelShader9* self) { return reinterpret_cast<Shader*>(self); }

// Uses the usual two-step size query. The byte size counts every stored token, end token included:
// 20 tokens give 80 bytes. With data null, *size is set to 80. With *size below 80 the call fails.
// Otherwise the tokens are copied and *size is left as the caller passed it.
HRESULT GetShaderFunction(Shader& s, const void* self, void* data, UINT* size) {
    HRESULT result = D3D_OK;
    const UINT bytes = static_cast<UINT>(s.tokens.size() * sizeof(DWORD));
    if (size == nullptr) {
        result = D3DERR_INVALIDCALL;
    } else if (data == nullptr) {
        *size = bytes;
    } else if (*size < bytes) {
        result = D3DERR_INVALIDCALL;
    } else {
        std::memcpy(data, s.tokens.data(), bytes);
    }
    return OtherObjectCall(s.core, self, 4, result);
}

HRESULT STDMETHODCALLTYPE VsQueryInterface(IDirect3DVertexShader9* self, REFIID riid, void** out) {
    return ObjectQueryInterface(VS(self)->core, self, riid, __uuidof(IDirect3DVertexShader9), out);
}
ULONG STDMETHODCALLTYPE VsAddRef(IDirect3DVertexShader9* self) { return ObjectAddRef(VS(self)->core, self); }
ULONG STDMETHODCALLTYPE VsRelease(IDirect3DVertexShader9* self) { return ObjectRelease(VS(self)->core, self); }
HRESULT STDMETHODCALLTYPE VsGetDevice(IDirect3DVertexShader9* self, IDirect3DDevice9** out) {
    return OtherObjectCall(VS(self)->core, self, 3, GiveDevice(VS(self)->core.device, out));
}
HRESULT STDMETHODCALLTYPE VsGetFunction(IDirect3DVertexShader9* self, void* data, UINT* size) {
    return GetShaderFunction(*VS(self), self, data, size);
}

HRESULT STDMETHODCALLTYPE PsQueryInterface(IDirect3DPixelShader9* self, REFIID riid, void** out) {
    return ObjectQueryInterface(PS(self)->core, self, riid, __uuidof(IDirect3DPixelShader9), out);
}
ULONG STDMETHODCALLTYPE PsAddRef(IDirect3DPixelShader9* self) { return ObjectAddRef(PS(self)->core, self); }
ULONG STDMETHODCALLTYPE PsRelease(IDirect3DPixelShader9* self) { return ObjectRelease(PS(self)->core, self); }
HRESULT STDMETHODCALLTYPE PsGetDevice(IDirect3DPixelShader9* self, IDirect3DDevice9** out) {
    return OtherObjectCall(PS(self)->core, self, 3, GiveDevice(PS(self)->core.device, out));
}
HRESULT STDMETHODCALLTYPE PsGetFunction(IDirect3DPixelShader9* self, void* data, UINT* size) {
    return GetShaderFunction(*PS(self), self, data, size);
}

VertexBuffer* VB(IDirect3DVertexBuffer9* self) { return reinterpret_cast<VertexBuffer*>(self); }

// A vertex buffer also answers IDirect3DResource9. With a null out, this branch is skipped and
// ObjectQueryInterface returns E_POINTER.
HRESULT STDMETHODCALLTYPE VbQueryInterface(IDirect3DVertexBuffer9* self, REFIID riid, void** out) {
    if (out != nullptr && SameIid(riid, __uuidof(IDirect3DResource9))) {
        PublicAddRef(VB(self)->core);
        *out = self;
        return S_OK;
    }
    return ObjectQueryInterface(VB(self)->core, self, riid, __uuidof(IDirect3DVertexBuffer9), out);
}
ULONG STDMETHODCALLTYPE VbAddRef(IDirect3DVertexBuffer9* self) { return ObjectAddRef(VB(self)->core, self); }
ULONG STDMETHODCALLTYPE VbRelease(IDirect3DVertexBuffer9* self) { return ObjectRelease(VB(self)->core, self); }
HRESULT STDMETHODCALLTYPE VbGetDevice(IDirect3DVertexBuffer9* self, IDirect3DDevice9** out) {
    return OtherObjectCall(VB(self)->core, self, 3, GiveDevice(VB(self)->core.device, out));
}
HRESULT STDMETHODCALLTYPE VbSetPrivateData(IDirect3DVertexBuffer9* self, REFGUID, const void*, DWORD, DWORD) {
    return OtherObjectCall(VB(self)->core, self, 4, D3DERR_INVALIDCALL);
}
HRESULT STDMETHODCALLTYPE VbGetPrivateData(IDirect3DVertexBuffer9* self, REFGUID, void*, DWORD*) {
    return OtherObjectCall(VB(self)->core, self, 5, D3DERR_NOTFOUND);
}
HRESULT STDMETHODCALLTYPE VbFreePrivateData(IDirect3DVertexBuffer9* self, REFGUID) {
    return OtherObjectCall(VB(self)->core, self, 6, D3DERR_NOTFOUND);
}
DWORD STDMETHODCALLTYPE VbSetPriority(IDirect3DVertexBuffer9* self, DWORD) {
    return OtherObjectCall(VB(self)->core, self, 7, 0);
}
DWORD STDMETHODCALLTYPE VbGetPriority(IDirect3DVertexBuffer9* self) { return OtherObjectCall(VB(self)->core, self, 8, 0); }
void STDMETHODCALLTYPE VbPreLoad(IDirect3DVertexBuffer9* self) { OtherObjectCall(VB(self)->core, self, 9, 0); }
D3DRESOURCETYPE STDMETHODCALLTYPE VbGetType(IDirect3DVertexBuffer9* self) {
    OtherObjectCall(VB(self)->core, self, 10, D3DRTYPE_VERTEXBUFFER);
    return D3DRTYPE_VERTEXBUFFER;
}
// The range test checks offset first, so bytes.size() - offset cannot wrap. On a 64-byte buffer,
// offset 60 with size 4 passes, while offset 60 with size 8 or offset 65 fails. A size of 0 passes
// and locks at offset. The flags are ignored.
HRESULT STDMETHODCALLTYPE VbLock(IDirect3DVertexBuffer9* self, UINT offset, UINT size, void** data, DWORD) {
    VertexBuffer* b = VB(self);
    HRESULT result = D3D_OK;
    if (data == nullptr || b->locked || offset > b->bytes.size() || size > b->bytes.size() - offset) {
        result = D3DERR_INVALIDCALL;
    } else {
        *data = b->bytes.data() + offset;
        b->locked = true;
    }
    return OtherObjectCall(b->core, self, 11, result);
}
// The flag is cleared in every case; the result only reports whether a lock was held.
HRESULT STDMETHODCALLTYPE VbUnlock(IDirect3DVertexBuffer9* self) {
    VertexBuffer* b = VB(self);
    const HRESULT result = b->locked ? D3D_OK : D3DERR_INVALIDCALL;
    b->locked = false;
    return OtherObjectCall(b->core, self, 12, result);
}
HRESULT STDMETHODCALLTYPE VbGetDesc(IDirect3DVertexBuffer9* self, D3DVERTEXBUFFER_DESC* desc) {
    VertexBuffer* b = VB(self);
    if (desc != nullptr) *desc = b->desc;
    // The description is copied only when desc is non-null; otherwise the logged result is
    // INVALIDCALL.
    return OtherObjectCall(b->core, self, 13, desc != nullptr ? D3D_OK : D3DERR_INVALIDCALL);
}

}  // namespace

// The tables are read-only data, as the system's are.
const IDirect3DTexture9Vtbl TextureMethods = {
    .QueryInterface = TexQueryInterface,
    .AddRef = TexAddRef,
    .Release = TexRelease,
    .GetDevice = TexGetDevice,
    .SetPrivateData = TexSetPrivateData,
    .GetPrivateData = TexGetPrivateData,
    .FreePrivateData = TexFreePrivateData,
    .SetPriority = TexSetPriority,
    .GetPriority = TexGetPriority,
    .PreLoad = TexPreLoad,
    .GetType = TexGetType,
    .SetLOD = TexSetLOD,
    .GetLOD = TexGetLOD,
    .GetLevelCount = TexGetLevelCount,
    .SetAutoGenFilterType = TexSetAutoGenFilterType,
    .GetAutoGenFilterType = TexGetAutoGenFilterType,
    .GenerateMipSubLevels = TexGenerateMipSubLevels,
    .GetLevelDesc = TexGetLevelDesc,
    .GetSurfaceLevel = TexGetSurfaceLevel,
    .LockRect = TexLockRect,
    .UnlockRect = TexUnlockRect,
    .AddDirtyRect = TexAddDirtyRect,
};

// AsSurface and the other As functions identify objects by comparing lpVtbl with these tables'
// addresses. Each kind therefore needs its own distinct table.
const IDirect3DSurface9Vtbl SurfaceMethods = {
    .QueryInterface = SurfQueryInterface,
    .AddRef = SurfAddRef,
    .Release = SurfRelease,
    .GetDevice = SurfGetDevice,
    .SetPrivateData = SurfSetPrivateData,
    .GetPrivateData = SurfGetPrivateData,
    .FreePrivateData = SurfFreePrivateData,
    .SetPriority = SurfSetPriority,
    .GetPriority = SurfGetPriority,
    .PreLoad = SurfPreLoad,
    .GetType = SurfGetType,
    .GetContainer = SurfGetContainer,
    .GetDesc = SurfGetDesc,
    .LockRect = SurfLockRect,
    .UnlockRect = SurfUnlockRect,
    .GetDC = SurfGetDC,
    .ReleaseDC = SurfReleaseDC,
};

const IDirect3DVertexDeclaration9Vtbl DeclarationMethods = {
    .QueryInterface = DeclQueryInterface,
    .AddRef = DeclAddRef,
    .Release = DeclRelease,
    .GetDevice = DeclGetDevice,
    .GetDeclaration = DeclGetDeclaration,
};

const IDirect3DVertexShader9Vtbl VertexShaderMethods = {
    .QueryInterface = VsQueryInterface,
    .AddRef = VsAddRef,
    .Release = VsRelease,
    .GetDevice = VsGetDevice,
    .GetFunction = VsGetFunction,
};

const IDirect3DPixelShader9Vtbl PixelShaderMethods = {
    .QueryInterface = PsQueryInterface,
    .AddRef = PsAddRef,
    .Release = PsRelease,
    .GetDevice = PsGetDevice,
    .GetFunction = PsGetFunction,
};

const IDirect3DVertexBuffer9Vtbl VertexBufferMethods = {
    .QueryInterface = VbQueryInterface,
    .AddRef = VbAddRef,
    .Release = VbRelease,
    .GetDevice = VbGetDevice,
    .SetPrivateData = VbSetPrivateData,
    .GetPrivateData = VbGetPrivateData,
    .FreePrivateData = VbFreePrivateData,
    .SetPriority = VbSetPriority,
    .GetPriority = VbGetPriority,
    .PreLoad = VbPreLoad,
    .GetType = VbGetType,
    .Lock = VbLock,
    .Unlock = VbUnlock,
    .GetDesc = VbGetDesc,
};

// Returns the texture only when p is non-null and its method table is TextureMethods; any other
// object kind yields null. The const is dropped so the caller can modify the texture.
Texture* AsTexture(const void* p) {
    auto t = static_cast<const Texture*>(p);
    return (p != nullptr && t->com.lpVtbl == &TextureMethods) ? const_cast<Texture*>(t) : nullptr;
}
// Surface counterpart of AsTexture; level surfaces and standalone surfaces both match, since both
// use SurfaceMethods.
Surface* AsSurface(const void* p) {
    auto s = static_cast<const Surface*>(p);
    return (p != nullptr && s->com.lpVtbl == &SurfaceMethods) ? const_cast<Surface*>(s) : nullptr;
}
VertexDeclaration* AsDeclaration(const void* p) {
    auto d = static_cast<const VertexDeclaration*>(p);
    return (p != nullptr && d->com.lpVtbl == &DeclarationMethods) ? const_cast<VertexDeclaration*>(d) : nullptr;
}
// Vertex and pixel shaders are both Shader; only the method table stored in com separates them.
Shader* AsVertexShader(const void* p) {
    auto s = static_cast<const Shader*>(p);
    return (p != nullptr && s->com.vertex.lpVtbl == &VertexShaderMethods) ? const_cast<Shader*>(s) : nullptr;
}
Shader* AsPixelShader(const void* p) {
    auto s = static_cast<const Shader*>(p);
    return (p != nullptr && s->com.pixel.lpVtbl == &PixelShaderMethods) ? const_cast<Shader*>(s) : nullptr;
}
VertexBuffer* AsVertexBuffer(const void* p) {
    auto b = static_cast<const VertexBuffer*>(p);
    return (p != nullptr && b->com.lpVtbl == &VertexBufferMethods) ? const_cast<VertexBuffer*>(b) : nullptr;
}

// The view points into the surface's own vectors, so it is only valid until ResizeSurface
// reassigns them. Its pitch is in pixels, while LockSurface reports Pitch in bytes. Every format
// other than A8R8G8B8 is marked as having alpha of one. Samples are attached only when
// ResizeSurface kept per-sample storage.
Image Surface::View() {
    Image image;
    image.pixels = pixels.data();
    image.width = static_cast<int>(desc.Width);
    image.height = static_cast<int>(desc.Height);
    image.pitch = image.width;
    image.alphaIsOne = desc.Format != D3DFMT_A8R8G8B8;
    if (!samples.empty()) {
        image.samples = samples.data();
        image.sampleCount = SampleCountOf(desc.MultiSampleType);
    }
    return image;
}

// Writes the colour into both the resolved pixels and every sample, so the two agree afterwards.
void Surface::Fill(uint32_t argb) {
    std::fill(pixels.begin(), pixels.end(), argb);
    std::fill(samples.begin(), samples.end(), argb);
}

// A function-local static, created on first use and shared by all devices.
LiveCounters& GlobalCounters() {
    static LiveCounters counters;
    return counters;
}

// Starts with one public reference, owned by the creator, and takes one device reference. The rule
// kept with PublicAddRef and PublicRelease is that an object holds exactly one device reference
// while its public count is above zero. Internal references hold none.
void RegisterObject(Device* device, ObjectCore& core, ObjectKind kind, void* owner, D3DPOOL pool) {
    core.device = device;
    core.kind = kind;
    core.owner = owner;
    core.pool = pool;
    core.publicRefs = 1;
    core.internalRefs = 0;
    device->objects.push_back(&core);
    ++GlobalCounters().byKind[static_cast<int>(kind)];
    AddRefDevice(device);
}

// Going from 0 to 1, for an object kept alive only by Bind, takes the device reference back.
ULONG PublicAddRef(ObjectCore& core) {
    if (core.publicRefs++ == 0) AddRefDevice(core.device);
    return core.publicRefs;
}

// On reaching zero, the device is read before DestroyObject frees the core. The object is
// destroyed only when nothing is bound and it is not the back buffer, but the device reference is
// dropped in either case. For example, a texture with one internal reference survives its last
// public release and is destroyed later by Unbind.
ULONG PublicRelease(ObjectCore& core) {
    if (core.publicRefs == 0) {
        ++core.device->overReleases;  // a caller's counting fault; the object stays as it is
        return 0;
    }
    const ULONG count = --core.publicRefs;
    if (count == 0) {
        Device* device = DeviceOf(core);
        if (core.internalRefs == 0 && !IsDeviceOwned(core)) DestroyObject(core);
        ReleaseDevice(device);
    }
    return count;
}

// Internal references keep an object alive after its public count reaches zero, but they do not
// hold the device; a null core is ignored.
void Bind(ObjectCore* core) {
    if (core != nullptr) ++core->internalRefs;
}

// Null or unbound cores are ignored, so extra calls cannot underflow the count. The object is
// destroyed when both counts reach zero, unless the device owns it.
void Unbind(ObjectCore* core) {
    if (core == nullptr || core->internalRefs == 0) return;
    if (--core->internalRefs == 0 && core->publicRefs == 0 && !IsDeviceOwned(*core)) DestroyObject(*core);
}

// Each CoreOf maps null to null.
ObjectCore* CoreOf(Texture* t) { return t != nullptr ? &t->core : nullptr; }
// A level surface's own core is filled in but never registered, so all of its counting goes to the
// texture that contains it.
ObjectCore* CoreOf(Surface* s) {
    if (s == nullptr) return nullptr;
    return s->container != nullptr ? &s->container->core : &s->core;
}
ObjectCore* CoreOf(VertexDeclaration* d) { return d != nullptr ? &d->core : nullptr; }
ObjectCore* CoreOf(Shader* s) { return s != nullptr ? &s->core : nullptr; }
ObjectCore* CoreOf(VertexBuffer* b) { return b != nullptr ? &b->core : nullptr; }

// These are the only formats given lockable pixel storage; CanLock rejects every other format.
bool IsFormatSupportedForPixels(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Pixels get one zeroed element per pixel. Per-sample storage is kept only for more than one
// sample: if SampleCountOf returns 4, a 640x480 surface holds 640*480*4 = 1,228,800 samples.
// Otherwise samples is emptied, which is how View knows there are none.
void ResizeSurface(Surface* s, UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample) {
    s->desc.Width = width;
    s->desc.Height = height;
    s->desc.Format = format;
    s->desc.MultiSampleType = multiSample;
    s->pixels.assign(static_cast<size_t>(width) * height, 0);
    const int samples = SampleCountOf(multiSample);
    if (samples > 1) {
        s->samples.assign(static_cast<size_t>(width) * height * samples, 0);
    } else {
        s->samples.clear();
    }
}

// Only the texture is registered with the device. Each level's core is filled by hand, is not
// added to the device list and is not counted by kind. Level sizes halve per level and stop at 1:
// a 256x64 texture with 4 levels gets 256x64, 128x32, 64x16 and 32x8, and at level 8 it gets 1x1.
// A level count of 0 creates no surfaces.
Texture* CreateTextureObject(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool) {
    auto* t = new Texture{};
    t->com.lpVtbl = TableOf(TextureMethods);
    t->usage = usage;
    t->format = format;
    RegisterObject(device, t->core, ObjectKind::Texture, t, pool);
    if (pool == D3DPOOL_DEFAULT) ++GlobalCounters().defaultPoolTextures;
    if (usage & D3DUSAGE_RENDERTARGET) ++GlobalCounters().renderTargetTextures;
    for (UINT i = 0; i < levels; ++i) {
        auto* level = new Surface{};
        level->com.lpVtbl = TableOf(SurfaceMethods);
        level->container = t;
        level->level = i;
        level->core.device = device;
        level->core.kind = ObjectKind::Surface;
        level->core.owner = level;
        level->core.pool = pool;
        level->desc.Type = D3DRTYPE_SURFACE;
        level->desc.Usage = usage;
        level->desc.Pool = pool;
        // Level surfaces are never multisampled, whatever the texture's usage.
        ResizeSurface(level, std::max(width >> i, 1u), std::max(height >> i, 1u), format, D3DMULTISAMPLE_NONE);
        t->levels.push_back(level);
    }
    // The views are taken after all levels are sized, one per level in level order, and point into
    // each level's pixel storage.
    for (Surface* level : t->levels) t->views.push_back(level->View());
    return t;
}

// The object is registered before ResizeSurface sizes its pixels. lockable is kept for CanLock to
// consult when the surface is in the default pool.
Surface* CreateSurfaceObject(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                             D3DMULTISAMPLE_TYPE multiSample, bool lockable) {
    auto* s = new Surface{};
    s->com.lpVtbl = TableOf(SurfaceMethods);
    s->lockable = lockable;
    s->desc.Type = D3DRTYPE_SURFACE;
    s->desc.Usage = usage;
    s->desc.Pool = pool;
    RegisterObject(device, s->core, ObjectKind::Surface, s, pool);
    ResizeSurface(s, width, height, format, multiSample);
    return s;
}

// Clearing isBackBuffer first would let the normal counting path destroy the surface; here it is
// destroyed at once, whatever its counts.
void DestroyBackBuffer(Surface* surface) {
    if (surface == nullptr) return;
    surface->isBackBuffer = false;
    DestroyObject(surface->core);
}

// The loop stops at the element whose Stream is 0xFF, so a declaration with only that element
// yields 0. Offsets must be packed in order. For example, POSITION FLOAT3 at 0, COLOR 0 D3DCOLOR
// at 12 and TEXCOORD 0 FLOAT2 at 16 give XYZ, DIFFUSE and one coordinate set. The two-float size
// code is 0, so FLOAT2 adds no size bits.
DWORD FvfEquivalent(const D3DVERTEXELEMENT9* elements) {
    // Direct3D 9 reports an FVF code for an application's declaration only where the declaration
    // is an FVF layout: one stream, a position first, then in FVF order and packed normal, point
    // size, diffuse, specular and texture coordinates 0, 1, ... Anything else has no code.
    DWORD fvf = 0;
    WORD offset = 0;
    int stage = 0;  // 0 position, 1 normal, 2 point size, 3 diffuse, 4 specular, 5 texture coordinates
    DWORD coordinates = 0;
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        // Every element must sit in stream 0 at the running packed offset, with the default
        // method.
        if (e->Stream != 0 || e->Offset != offset || e->Method != D3DDECLMETHOD_DEFAULT) return 0;
        int next = -1;
        WORD size = 0;
        if (stage == 0) {
            if (e->Usage == D3DDECLUSAGE_POSITION && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT3) {
                fvf |= D3DFVF_XYZ;
            } else if (e->Usage == D3DDECLUSAGE_POSITIONT && e->UsageIndex == 0 && e->Type == D3DDECLTYPE_FLOAT4) {
                fvf |= D3DFVF_XYZRHW;
            } else {
                return 0;
            }
            next = 1;
            // The position is 12 bytes for XYZ or 16 for the pre-transformed XYZRHW.
            size = e->Type == D3DDECLTYPE_FLOAT3 ? 12 : 16;
        } else if (e->Usage == D3DDECLUSAGE_NORMAL && stage <= 1 && e->UsageIndex == 0 &&
                   e->Type == D3DDECLTYPE_FLOAT3) {
            fvf |= D3DFVF_NORMAL;
            next = 2;
            size = 12;
        } else if (e->Usage == D3DDECLUSAGE_PSIZE && stage <= 2 && e->UsageIndex == 0 &&
                   e->Type == D3DDECLTYPE_FLOAT1) {
            fvf |= D3DFVF_PSIZE;
            next = 3;
            size = 4;
        } else if (e->Usage == D3DDECLUSAGE_COLOR && e->UsageIndex <= 1 && stage <= 3 + e->UsageIndex &&
                   e->Type == D3DDECLTYPE_D3DCOLOR) {
            // UsageIndex 0 is diffuse and 1 is specular. The stage bound lets specular follow
            // diffuse, or appear without it, but never come before diffuse.
            fvf |= e->UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR;
            next = 4 + e->UsageIndex;
            size = 4;
        } else if (e->Usage == D3DDECLUSAGE_TEXCOORD && e->UsageIndex == coordinates && coordinates < 8 &&
                   e->Type >= D3DDECLTYPE_FLOAT1 && e->Type <= D3DDECLTYPE_FLOAT4) {
            // FVF texture sizes: 0 two floats, 1 three, 2 four, 3 one.
            static const DWORD sizeCodes[4] = {3, 0, 1, 2};
            // The FLOAT1 to FLOAT4 types are consecutive, so the difference indexes sizeCodes.
            // Each set takes two bits starting at bit 16: a FLOAT3 at set 1 puts code 1 at bit 18.
            // Sets must run 0, 1, 2 ... with no gaps, up to eight.
            fvf |= sizeCodes[e->Type - D3DDECLTYPE_FLOAT1] << (coordinates * 2 + 16);
            ++coordinates;
            next = 5;
            // Four bytes per float, so FLOAT1 is 4 bytes and FLOAT4 is 16.
            size = static_cast<WORD>(4 * (e->Type - D3DDECLTYPE_FLOAT1 + 1));
        } else {
            return 0;
        }
        stage = next;
        offset = static_cast<WORD>(offset + size);
    }
    // The number of coordinate sets goes into the count field alongside the flags.
    return fvf | coordinates << D3DFVF_TEXCOUNT_SHIFT;
}

// An FVF passed by the caller takes precedence; otherwise one is derived, and 0 means none exists.
// The elements, including the 0xFF terminator, are copied, so the input must be terminated.
VertexDeclaration* CreateDeclarationObject(Device* device, const D3DVERTEXELEMENT9* elements, DWORD fvf) {
    auto* d = new VertexDeclaration{};
    d->com.lpVtbl = TableOf(DeclarationMethods);
    d->fvf = fvf != 0 ? fvf : FvfEquivalent(elements);
    for (const D3DVERTEXELEMENT9* e = elements;; ++e) {
        d->elements.push_back(*e);
        if (e->Stream == 0xFF) break;
    }
    RegisterObject(device, d->core, ObjectKind::VertexDeclaration, d, D3DPOOL_DEFAULT);
    return d;
}

// The copy keeps the end token, so GetShaderFunction reports it in the byte size. It stops after
// 65536 tokens when no end token appears.
Shader* CreateShaderObject(Device* device, bool pixel, const DWORD* tokens) {
    auto* s = new Shader{};
    if (pixel) {
        s->com.pixel.lpVtbl = TableOf(PixelShaderMethods);
    } else {
        s->com.vertex.lpVtbl = TableOf(VertexShaderMethods);
    }
    // A shader's byte code ends with the end token; a bound of 64 Ki tokens guards bad input.
    for (size_t i = 0; i < 65536; ++i) {
        s->tokens.push_back(tokens[i]);
        if (tokens[i] == 0x0000FFFF) break;
    }
    RegisterObject(device, s->core, pixel ? ObjectKind::PixelShader : ObjectKind::VertexShader, s, D3DPOOL_DEFAULT);
    return s;
}

// The storage is zeroed to length bytes. The description reports the caller's usage, pool and FVF
// as given.
VertexBuffer* CreateVertexBufferObject(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool) {
    auto* b = new VertexBuffer{};
    b->com.lpVtbl = TableOf(VertexBufferMethods);
    b->desc.Format = D3DFMT_VERTEXDATA;
    b->desc.Type = D3DRTYPE_VERTEXBUFFER;
    b->desc.Usage = usage;
    b->desc.Pool = pool;
    b->desc.Size = length;
    b->desc.FVF = fvf;
    b->bytes.assign(length, 0);
    RegisterObject(device, b->core, ObjectKind::VertexBuffer, b, pool);
    return b;
}

}  // namespace simd3d
