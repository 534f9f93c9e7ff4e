// Exported control functions of the stand-in device, used by the simulated host to create
// devices, script loss and failures, and read back the log, the state and the pixels.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "device_internal_win32.h"
#include "devices/common/control_common.h"
#include "devices/common/png_writer.h"

namespace simd3d {
namespace {

// Turns an object pointer into a plain integer so a state snapshot can hold it as a number; a null
// binding reads as 0.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Yields null both for a null handle and for anything AsDevice does not accept, so the pixel
// helpers below need only one null check.
Surface* BackBuffer(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->backBuffer : nullptr;
}

// Coordinates are unsigned, so a negative value from the caller wraps to a large number and fails
// the bounds test. Any out-of-range point or missing surface reads as 0; for example, x = 640 on a
// 640-wide surface returns 0.
uint32_t ReadSurface(Surface* s, uint32_t x, uint32_t y) {
    if (s == nullptr || x >= s->desc.Width || y >= s->desc.Height) return 0;
    return s->View().Read(static_cast<int>(x), static_cast<int>(y));
}

// Returns 1 only when the PNG writer reports success, and 0 for a missing surface or a failed
// write. It works on a copy, so the surface's own pixels keep their stored top byte.
int WriteSurface(Surface* s, const char* path) {
    if (s == nullptr) return 0;
    // Opaque formats carry no alpha: write what a reader of the format would see.
    std::vector<uint32_t> pixels = s->pixels;
    // Only A8R8G8B8 keeps its stored alpha. For any other format the top byte is forced to 0xFF,
    // so a pixel stored as 0x00336699 is written as 0xFF336699 and shows opaque.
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

// The control functions, reached through the table at the end of this file.
namespace {

// Hands back the address of the device's COM face, the pointer that AsDevice maps back from in
// every other call. A null desc or a failed CreateDevice yields null.
IDirect3DDevice9* SimD3D_CreateDevice(const SimDeviceDesc* desc) {
    if (desc == nullptr) return nullptr;
    Device* d = CreateDevice(*desc);
    return d != nullptr ? &d->com : nullptr;
}

// Stores the answer the device will give. GetCooperativeLevel below reads it back through
// CooperativeAnswer rather than returning the field directly.
void SimD3D_SetCooperativeLevel(IDirect3DDevice9* device, int32_t answer) {
    if (Device* d = AsDevice(device)) d->cooperativeLevel = answer;
}

void SimD3D_SetPureDevice(IDirect3DDevice9* device, int pure) {
    if (Device* d = AsDevice(device)) d->pure = pure != 0;
}

// An unknown handle gets D3DERR_INVALIDCALL instead of a stored answer.
int32_t SimD3D_GetCooperativeLevel(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? CooperativeAnswer(d) : D3DERR_INVALIDCALL;
}

void SimD3D_SetMultithreaded(IDirect3DDevice9* device, int multithreaded) {
    if (Device* d = AsDevice(device)) d->multithreaded = multithreaded != 0;
}

// firstMethod is set to 0 when no foreign-thread call has been counted, so a leftover
// firstForeignMethod is not reported. Pass null to get the count alone.
uint32_t SimD3D_ForeignThreadCalls(IDirect3DDevice9* device, uint32_t* firstMethod) {
    Device* d = AsDevice(device);
    if (d == nullptr) return 0;
    if (firstMethod != nullptr) *firstMethod = d->foreignThreadCalls != 0 ? d->firstForeignMethod : 0;
    return d->foreignThreadCalls;
}

// Builds a windowed, one-buffer, discard-swap parameter set that keeps the current back-buffer
// format and multisample type. Between resets made this way, only width and height change.
int32_t SimD3D_Reset(IDirect3DDevice9* device, uint32_t width, uint32_t height) {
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

// This counter and the two below read 0 for an unknown handle, the same as for a device that has
// not been reset.
uint32_t SimD3D_ResetCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->resetCount : 0;
}

uint32_t SimD3D_ResetBlockers(IDirect3DDevice9* device) {
    const Device* d = AsDevice(device);
    return d != nullptr ? d->resetBlockers : 0;
}

uint32_t SimD3D_SuccessfulResetCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->successfulResets : 0;
}

// Returns the address of a slot in the device's method table, not the routine stored in it, so a
// caller can read or replace the routine. Any index of 119 or more returns null.
void** SimD3D_MethodTableEntry(uint32_t index) {
    if (index >= 119) return nullptr;
    // The table is read-only: whoever writes through this must change the protection first.
    return const_cast<void**>(reinterpret_cast<void* const*>(&DeviceMethods)) + index;
}

// Same as asking MethodTableEntry for slot 16.
void** SimD3D_ResetEntry(void) { return SimD3D_MethodTableEntry(16); }

// The device's own Reset routine, whatever the table holds now. Read when the library loads,
// before anyone can have replaced the entry: read on first use, it would be whatever routine
// sat in the entry then.
static const SimResetRoutine OwnReset = reinterpret_cast<SimResetRoutine>(DeviceMethods.Reset);

// Returns the routine captured at load. A hook that has replaced the table's Reset entry can still
// call through to the device's own code with it.
SimResetRoutine SimD3D_OwnReset(void) { return OwnReset; }

// Keeps one rule per method. A second call for the same method overwrites the first in place, even
// with count 0, while a new method with count 0 adds nothing. For example, InjectFailure(m, E, 2,
// 1) followed by InjectFailure(m, E, 0, 0) leaves one rule for m with count 0.
void SimD3D_InjectFailure(IDirect3DDevice9* device, uint32_t method, int32_t result, uint32_t skip,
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

// Removes every rule at once, for every method.
void SimD3D_ClearFailures(IDirect3DDevice9* device) {
    if (Device* d = AsDevice(device)) d->injections.clear();
}

// logged counts every call since the last ClearCalls, including calls the ring has since
// overwritten, so it can exceed SimD3D_LogCapacity.
uint32_t SimD3D_CallCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->logged : 0;
}

// The log is a ring indexed by call number modulo SimD3D_LogCapacity. If the capacity were 4 and
// logged were 10, index 7 would read slot 3, while index 5 would return 0 because 10 − 5 = 5
// exceeds 4. Only indices 6 to 9 would be readable.
int SimD3D_GetCall(IDirect3DDevice9* device, uint32_t index, SimCall* out) {
    Device* d = AsDevice(device);
    if (d == nullptr || out == nullptr || index >= d->logged) return 0;
    if (d->logged - index > SimD3D_LogCapacity) return 0;  // overwritten by newer calls
    *out = d->log[index % SimD3D_LogCapacity];
    return 1;
}

// Only the count is reset. Old entries stay in the ring but become unreachable, because GetCall
// rejects any index at or above logged.
void SimD3D_ClearCalls(IDirect3DDevice9* device) {
    if (Device* d = AsDevice(device)) d->logged = 0;
}

const char* SimD3D_MethodName(uint32_t method) {
    return simdevice::MethodName(method);
}

// Zeroes the output first, so any field not copied below is 0 rather than leftover caller data.
// Bound objects become addresses through Address, with 0 where nothing is bound.
void SimD3D_GetState(IDirect3DDevice9* device, SimDeviceState* out) {
    Device* d = AsDevice(device);
    if (d == nullptr || out == nullptr) return;
    const DeviceState& s = d->state;
    *out = SimDeviceState{};
    // The copy sizes come from the output arrays, so DeviceState's arrays must be at least as
    // large as SimDeviceState's.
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

// Takes no device: it compares two snapshots filled by GetState and writes into text, limited to
// textSize.
uint32_t SimD3D_DiffStates(const SimDeviceState* before, const SimDeviceState* after, char* text,
                                        size_t textSize) {
    return simdevice::DiffStates(before, after, text, textSize);
}

// A null device asks for the process-wide totals in GlobalCounters. That branch has no
// default-pool surface total, so that field stays 0 there. A non-null handle that is not a device
// leaves the zeroed result. Otherwise the device's own object list is walked, so the totals cover
// that device alone.
void SimD3D_CountObjects(IDirect3DDevice9* device, SimObjectCounts* out) {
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
            // The owner of a Texture-kind core is treated as the Texture itself, whose usage flags
            // mark render targets.
            const Texture* t = static_cast<const Texture*>(core->owner);
            if (core->pool == D3DPOOL_DEFAULT) ++out->defaultPoolTextures;
            if (t->usage & D3DUSAGE_RENDERTARGET) ++out->renderTargetTextures;
            break;
        }
        case ObjectKind::Surface:
            ++out->surfaces;
            // The back buffer is left out, so only default-pool surfaces other than the back
            // buffer count here.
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

// Tries each kind in turn and returns the first match. Devices and state blocks report their own
// refs; other objects report their core's publicRefs. An object that none of the checks accepts
// returns 0.
uint32_t SimD3D_RefCount(IUnknown* object) {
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

void SimD3D_SetRasterisation(IDirect3DDevice9* device, int enabled) {
    if (Device* d = AsDevice(device)) d->rasterise = enabled != 0;
}

// Fills the whole back buffer with one ARGB value; an unknown handle does nothing.
void SimD3D_ClearBackBuffer(IDirect3DDevice9* device, uint32_t argb) {
    if (Surface* s = BackBuffer(device)) s->Fill(argb);
}

uint32_t SimD3D_ReadPixel(IDirect3DDevice9* device, uint32_t x, uint32_t y) {
    return ReadSurface(BackBuffer(device), x, y);
}

// Either out pointer may be null. With no back buffer, both sizes report 0.
void SimD3D_BackBufferSize(IDirect3DDevice9* device, uint32_t* width, uint32_t* height) {
    Surface* s = BackBuffer(device);
    if (width != nullptr) *width = s != nullptr ? s->desc.Width : 0;
    if (height != nullptr) *height = s != nullptr ? s->desc.Height : 0;
}

// Reads any surface, not only the back buffer, under the same bounds rules as ReadPixel.
uint32_t SimD3D_ReadSurfacePixel(IDirect3DSurface9* surface, uint32_t x, uint32_t y) {
    return ReadSurface(AsSurface(surface), x, y);
}

int SimD3D_WritePng(IDirect3DDevice9* device, const char* path) {
    return WriteSurface(BackBuffer(device), path);
}

// Same alpha handling as WritePng, applied to any surface.
int SimD3D_WriteSurfacePng(IDirect3DSurface9* surface, const char* path) {
    return WriteSurface(AsSurface(surface), path);
}

uint32_t SimD3D_UnsupportedDrawCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->unsupportedDraws : 0;
}

uint32_t SimD3D_OverReleaseCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->overReleases : 0;
}

uint32_t SimD3D_PresentCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->presentCount : 0;
}

// 64 bits wide, unlike the 32-bit counters above it.
uint64_t SimD3D_TicksInCalls(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->clock.ticks : 0;
}

// Everything the stand-in can do, it does.
uint32_t SimD3D_UnavailableControlCalls(void) { return 0; }

// The size field carries this build's SimDeviceControl size to the host, and backend names the
// implementation.
const SimDeviceControl Control = {
    .size = sizeof(SimDeviceControl),
    .backend = "standin",
    .createDevice = SimD3D_CreateDevice,
    .setCooperativeLevel = SimD3D_SetCooperativeLevel,
    .getCooperativeLevel = SimD3D_GetCooperativeLevel,
    .setPureDevice = SimD3D_SetPureDevice,
    .setMultithreaded = SimD3D_SetMultithreaded,
    .foreignThreadCalls = SimD3D_ForeignThreadCalls,
    .reset = SimD3D_Reset,
    .resetCount = SimD3D_ResetCount,
    .successfulResetCount = SimD3D_SuccessfulResetCount,
    .resetBlockers = SimD3D_ResetBlockers,
    .methodTableEntry = SimD3D_MethodTableEntry,
    .resetEntry = SimD3D_ResetEntry,
    .ownReset = SimD3D_OwnReset,
    .injectFailure = SimD3D_InjectFailure,
    .clearFailures = SimD3D_ClearFailures,
    .callCount = SimD3D_CallCount,
    .getCall = SimD3D_GetCall,
    .clearCalls = SimD3D_ClearCalls,
    .methodName = SimD3D_MethodName,
    .getState = SimD3D_GetState,
    .diffStates = SimD3D_DiffStates,
    .countObjects = SimD3D_CountObjects,
    .refCount = SimD3D_RefCount,
    .setRasterisation = SimD3D_SetRasterisation,
    .clearBackBuffer = SimD3D_ClearBackBuffer,
    .readPixel = SimD3D_ReadPixel,
    .backBufferSize = SimD3D_BackBufferSize,
    .readSurfacePixel = SimD3D_ReadSurfacePixel,
    .writePng = SimD3D_WritePng,
    .writeSurfacePng = SimD3D_WriteSurfacePng,
    .unsupportedDrawCount = SimD3D_UnsupportedDrawCount,
    .overReleaseCount = SimD3D_OverReleaseCount,
    .presentCount = SimD3D_PresentCount,
    .ticksInCalls = SimD3D_TicksInCalls,
    .unavailableControlCalls = SimD3D_UnavailableControlCalls,
};

}  // namespace

// The only exported symbol. The host reaches every control function above through the returned
// table, a static object that stays valid while the library is loaded.
extern "C" __declspec(dllexport) const SimDeviceControl* SimD3D_Control(void) { return &Control; }
