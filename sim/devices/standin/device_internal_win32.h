// Internal records of the stand-in Direct3D 9 device and its objects.
//
// The COM objects are plain records whose first member is the interface (a pointer to a method
// table), so the binary layout is exactly what callers of the real interfaces expect. The
// interfaces are taken in their C form (CINTERFACE) so that each method table is an ordinary
// global record of function pointers. As in the system's d3d9.dll the tables are read-only
// data: a plug-in that replaces the device's Reset entry must change the page's protection
// first, and can then compare-and-swap the entry.
#pragma once

#ifndef CINTERFACE
#define CINTERFACE
#endif
#include <d3d9.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "raster.h"
#include "devices/common/call_clock.h"
#include "devices/contract/sim_device.h"

namespace simd3d {

enum class ObjectKind { Texture, Surface, VertexDeclaration, VertexShader, PixelShader, VertexBuffer };
constexpr int ObjectKindCount = 6;

struct Device;

// Reference counts of a device object. Public references are the ones AddRef and Release report;
// internal ones are the device's bindings (texture stages, render targets, shaders, streams), which
// keep an object alive without showing in its count, as in Direct3D 9. While an object has public
// references it holds one reference on its device.
struct ObjectCore {
    Device* device = nullptr;
    ObjectKind kind = ObjectKind::Texture;
    void* owner = nullptr;  // the record that starts with the interface
    ULONG publicRefs = 1;
    ULONG internalRefs = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
};

struct Texture;

struct Surface {
    IDirect3DSurface9 com;
    ObjectCore core;
    Texture* container = nullptr;  // level surfaces share the texture's counts
    UINT level = 0;
    bool isBackBuffer = false;     // owned by the device; public references only pin it
    bool lockable = false;
    bool locked = false;
    D3DSURFACE_DESC desc{};
    std::vector<uint32_t> pixels;   // resolved, for a multisampled surface
    std::vector<uint32_t> samples;  // a multisampled surface's samples (Image::samples)

    Image View();
    void Fill(uint32_t argb);  // every pixel and sample
};

struct Texture {
    IDirect3DTexture9 com;
    ObjectCore core;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    std::vector<Surface*> levels;  // owned
    std::vector<Image> views;      // one per level, for the sampler
};

struct VertexDeclaration {
    IDirect3DVertexDeclaration9 com;
    ObjectCore core;
    // The FVF code GetFVF reports while this declaration is set: the code of the device's own
    // declarations made by SetFVF, an application's declaration's equivalent code, or 0.
    DWORD fvf = 0;
    std::vector<D3DVERTEXELEMENT9> elements;  // including the end marker
};

struct Shader {
    union {
        IDirect3DVertexShader9 vertex;
        IDirect3DPixelShader9 pixel;
    } com;
    ObjectCore core;
    std::vector<DWORD> tokens;
};

struct VertexBuffer {
    IDirect3DVertexBuffer9 com;
    ObjectCore core;
    D3DVERTEXBUFFER_DESC desc{};
    std::vector<uint8_t> bytes;
    bool locked = false;
};

// A scripted failure: after `skip` calls, `count` calls of `method` return `result`.
struct Injection {
    uint32_t method = 0;
    HRESULT result = 0;
    uint32_t skip = 0;
    uint32_t count = 0;
};

constexpr int RenderStateCount = SimD3D_RenderStateCount;
constexpr int StageCount = SimD3D_StageCount;
constexpr int StageStateCount = SimD3D_StageStateCount;
constexpr int SamplerCount = SimD3D_SamplerCount;
constexpr int SamplerStateCount = SimD3D_SamplerStateCount;
constexpr int StreamCount = SimD3D_StreamCount;
constexpr int RenderTargetCount = 4;

struct DeviceState {
    DWORD renderStates[RenderStateCount];
    DWORD stageStates[StageCount][StageStateCount];
    DWORD samplerStates[SamplerCount][SamplerStateCount];
    Texture* textures[SamplerCount];
    DWORD fvf;
    VertexDeclaration* declaration;
    Shader* vertexShader;
    Shader* pixelShader;
    VertexBuffer* streams[StreamCount];
    UINT streamOffsets[StreamCount];
    UINT streamStrides[StreamCount];
    Surface* renderTargets[RenderTargetCount];
    D3DVIEWPORT9 viewport;
    RECT scissor;
};

// Which states a state block recorded. The FVF code and the declaration are one state: SetFVF
// installs a declaration of the device's own, so a block that recorded either holds both.
struct StateBlockMask {
    bool renderStates[RenderStateCount];
    bool stageStates[StageCount][StageStateCount];
    bool samplerStates[SamplerCount][SamplerStateCount];
    bool textures[SamplerCount];
    bool streams[StreamCount];
    bool vertexFormat;
    bool vertexShader;
    bool pixelShader;
};

// IDirect3DStateBlock9: the recorded states and the block's values of them. The objects its
// values name are bound (internal references), as the device's own bindings are. While it has
// references it holds one on its device.
struct StateBlock {
    IDirect3DStateBlock9 com;
    Device* device = nullptr;
    ULONG refs = 0;
    StateBlockMask mask{};
    DeviceState values{};
};

struct Device {
    IDirect3DDevice9 com;
    ULONG refs = 1;
    DeviceState state{};
    Surface* backBuffer = nullptr;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    HRESULT cooperativeLevel = D3D_OK;
    // Created with D3DCREATE_PUREDEVICE: every Get* of state a state block could hold fails.
    bool pure = false;
    // Created with D3DCREATE_MULTITHREADED: calls from any thread are safe. Without it the
    // device belongs to the thread that created it; calls from other threads are counted.
    bool multithreaded = false;
    DWORD creatorThread = 0;
    uint32_t foreignThreadCalls = 0;
    uint32_t firstForeignMethod = 0;  // SimMethod of the first such call
    // A Reset failed while the device was not waiting for one: it then waits for a Reset
    // (TestCooperativeLevel answers D3DERR_DEVICENOTRESET) until one succeeds. Direct3D 9's
    // documentation calls the device lost; Windows, Wine and DXVK answer "not reset".
    bool lostByFailedReset = false;
    bool inScene = false;
    bool rasterise = true;
    uint32_t resetCount = 0;
    uint32_t successfulResets = 0;
    uint32_t resetBlockers = 0;     // default-pool objects held when Reset last looked
    uint32_t presentCount = 0;
    simclock::CallClock clock;     // time inside the device's calls
    uint32_t unsupportedDraws = 0;  // draws accepted but not rasterised (shaders, other FVF codes)
    uint32_t overReleases = 0;      // Release calls on objects that had no reference left
    uint32_t sequence = 0;
    uint32_t logged = 0;  // calls recorded since the last clear
    std::vector<SimCall> log;  // ring of SimD3D_LogCapacity entries
    std::vector<Injection> injections;
    std::vector<ObjectCore*> objects;  // every live object of this device
    std::map<DWORD, VertexDeclaration*> fvfDeclarations;  // held internally, made on first SetFVF
    StateBlock* recording = nullptr;  // between BeginStateBlock and EndStateBlock
    uint32_t liveStateBlocks = 0;     // handed out by EndStateBlock and not yet released
};

// IID_IUnknown; the C form of the interfaces declares no __uuidof for it.
constexpr GUID UnknownIid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Method tables, defined beside their methods, in read-only data (see the top of this file).
// The interfaces' C form declares lpVtbl without const; the casts below are where an object
// gets its table.
extern const IDirect3DDevice9Vtbl DeviceMethods;
extern const IDirect3DTexture9Vtbl TextureMethods;
extern const IDirect3DSurface9Vtbl SurfaceMethods;
extern const IDirect3DVertexDeclaration9Vtbl DeclarationMethods;
extern const IDirect3DVertexShader9Vtbl VertexShaderMethods;
extern const IDirect3DPixelShader9Vtbl PixelShaderMethods;
extern const IDirect3DVertexBuffer9Vtbl VertexBufferMethods;
extern const IDirect3DStateBlock9Vtbl StateBlockMethods;

template <class Vtbl>
Vtbl* TableOf(const Vtbl& table) {
    return const_cast<Vtbl*>(&table);
}

// Recognising our objects by their method tables (null for foreign or null pointers).
Device* AsDevice(const void* p);
Texture* AsTexture(const void* p);
Surface* AsSurface(const void* p);
VertexDeclaration* AsDeclaration(const void* p);
Shader* AsVertexShader(const void* p);
Shader* AsPixelShader(const void* p);
VertexBuffer* AsVertexBuffer(const void* p);
StateBlock* AsStateBlock(const void* p);

// ---- call log and failure injection (device_win32.cpp)
using CallArgs = uintptr_t[7];
bool TakeInjectedFailure(Device* device, uint32_t method, HRESULT& result);
void AppendCall(Device* device, uint32_t method, const void* object, const CallArgs& args, int32_t result);

// Runs body(args) unless a failure is scripted for the method, and records the call.
template <class Body>
HRESULT Invoke(Device* device, uint32_t method, const void* object, Body&& body) {
    const simclock::InsideCall inside(device->clock);
    CallArgs args = {};
    HRESULT result;
    if (!TakeInjectedFailure(device, method, result)) result = body(args);
    AppendCall(device, method, object, args, result);
    return result;
}

// ---- object lifetime (resources_win32.cpp)
void RegisterObject(Device* device, ObjectCore& core, ObjectKind kind, void* owner, D3DPOOL pool);
ULONG PublicAddRef(ObjectCore& core);
ULONG PublicRelease(ObjectCore& core);
void Bind(ObjectCore* core);    // internal reference; null is ignored
void Unbind(ObjectCore* core);  // may destroy the object
ObjectCore* CoreOf(Texture* t);
ObjectCore* CoreOf(Surface* s);  // a level surface answers with its texture's core
ObjectCore* CoreOf(VertexDeclaration* d);
ObjectCore* CoreOf(Shader* s);
ObjectCore* CoreOf(VertexBuffer* b);

Texture* CreateTextureObject(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                             D3DPOOL pool);
Surface* CreateSurfaceObject(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                             D3DMULTISAMPLE_TYPE multiSample, bool lockable);
// `fvf` 0: an application's declaration, whose FVF code is worked out (FvfEquivalent).
VertexDeclaration* CreateDeclarationObject(Device* device, const D3DVERTEXELEMENT9* elements, DWORD fvf);
// The FVF code of a declaration that is an FVF layout; 0 for any other.
DWORD FvfEquivalent(const D3DVERTEXELEMENT9* elements);
Shader* CreateShaderObject(Device* device, bool pixel, const DWORD* tokens);
VertexBuffer* CreateVertexBufferObject(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
void ResizeSurface(Surface* surface, UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample);
void DestroyBackBuffer(Surface* surface);

// Global live-object counters, kept by RegisterObject and destruction.
struct LiveCounters {
    uint32_t devices = 0;
    uint32_t byKind[ObjectKindCount] = {};
    uint32_t defaultPoolTextures = 0;
    uint32_t renderTargetTextures = 0;
    uint32_t stateBlocks = 0;
};
LiveCounters& GlobalCounters();

// Whether the device draws and presents: neither lost nor waiting for a Reset.
inline bool Operational(const Device* d) { return d->cooperativeLevel == D3D_OK && !d->lostByFailedReset; }

// What TestCooperativeLevel answers.
inline HRESULT CooperativeAnswer(const Device* d) {
    return d->lostByFailedReset ? D3DERR_DEVICENOTRESET : d->cooperativeLevel;
}

// The multisample types the stand-in's adapter would report from CheckDeviceMultiSampleType for
// its colour formats in a window: none, non-maskable, 2, 4 and 8 samples, one quality level each.
// Samples a pixel of a surface of this multisample type holds: non-maskable is taken as 4.
inline int SampleCountOf(D3DMULTISAMPLE_TYPE type) {
    return type == D3DMULTISAMPLE_NONE ? 1 : type == D3DMULTISAMPLE_NONMASKABLE ? 4 : static_cast<int>(type);
}

inline bool SupportedMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality) {
    const bool known = type == D3DMULTISAMPLE_NONE || type == D3DMULTISAMPLE_NONMASKABLE ||
                       type == D3DMULTISAMPLE_2_SAMPLES || type == D3DMULTISAMPLE_4_SAMPLES ||
                       type == D3DMULTISAMPLE_8_SAMPLES;
    return known && quality == 0;
}

// ---- device internals used by the control functions (device_win32.cpp)
Device* CreateDevice(const SimDeviceDesc& desc);
void AddRefDevice(Device* device);   // a reference taken on behalf of an object, not logged
void ReleaseDevice(Device* device);  // may destroy the device
bool IsFormatSupportedForPixels(D3DFORMAT format);

}  // namespace simd3d
