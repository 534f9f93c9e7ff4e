// The simulated game's real devices: Wine's own Direct3D 9 (wined3d over OpenGL) or DXVK's (over
// Vulkan), behind a thin recording layer. This DLL is named d3d9.dll, as the stand-in is, and
// gives the same control functions (SimD3D_Control, ../contract/sim_device.h) under the backend
// name of its build ("wined3d" or "dxvk"), so the scenarios drive every device through one
// interface.
//
// The game's device is a proxy of ours: its method table (read-only, as a real device's is) passes
// every call on to Wine's device and records it (method, key arguments, result) in the stand-in's
// log format. Entry 16 (Reset) of that table is a routine of this module, which is named d3d9.dll,
// so the plug-in hooks and chains it exactly as it does the system's. Around Wine's device the
// layer counts live objects (a tracker in each resource's private data, released by Direct3D when
// the resource goes), wraps state blocks (Direct3D 9 wants them gone before Reset, Wine does not
// check), reads state with the Get* methods and pixels with GetRenderTargetData.
//
// Loss is scripted: TestCooperativeLevel and Present answer the scripted code while it is set, as a
// lost device does; Reset is always Wine's own, so its refusals are real.
//
// Wine must load this file as native and, for wined3d, the system's d3d9.dll as builtin:
// WINEDLLOVERRIDES d3d9=n,b (scripts/real-device-env.sh); DXVK's sits in driver\ beside it. Controls only the stand-in has (failure injection, a pure
// device) do nothing here and are counted (unavailableControlCalls).

#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "devices/common/control_common.h"
#include "devices/common/png_writer.h"
#include "devices/contract/sim_device.h"
#include "devices/real/forwarding_device_win32.h"

// The linker's header of this module: its address is this DLL's own HMODULE, used to find the
// DLL's path and to refuse to load this very file as the real Direct3D.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace wined3drec {
namespace {

// Present answers this whenever any loss is scripted. TestCooperativeLevel instead answers the
// scripted code itself, so with a scripted code other than this one the two calls give different
// results.
constexpr HRESULT DeviceLostCode = static_cast<HRESULT>(0x88760868u);
// Answered where the layer refuses on its own: Reset or CreateStateBlock given a null pointer, and
// SimD3D_Reset or SimD3D_GetCooperativeLevel given a pointer that is not in Devices().
constexpr HRESULT InvalidCallCode = static_cast<HRESULT>(0x8876086Cu);

// Chooses which counter of SimObjectCounts an entry feeds. Render targets, depth stencils and
// offscreen plain surfaces are all Surface.
enum class Kind { Texture, Surface, VertexBuffer };

// The resources of one device that Direct3D has not destroyed yet, shared with their trackers
// (which may outlive the device). Wine's Direct3D may destroy a resource on its command-stream
// thread (when a queued command held the last reference), hence the lock.
class LiveResources {
public:
    // One tracked resource. resource is a raw pointer and holds no reference; it is used only
    // while the entry is listed, and the entry leaves the list when Direct3D destroys the resource
    // and releases its tracker.
    struct Entry {
        const void* tracker;
        IUnknown* resource;
        Kind kind;
        bool defaultPool, renderTarget;
    };
    // holders_ starts at 1, which is the creating device's hold. ~RecordingDevice drops it.
    LiveResources() { InitializeCriticalSection(&lock_); }
    // Each LifeTracker and each RecordingStateBlock takes a hold, so the list outlives its device
    // for as long as any of them remains.
    void Hold() { InterlockedIncrement(&holders_); }
    // The last holder deletes the lock and the list itself, so a caller must not touch the list
    // after its own Drop.
    void Drop() {
        if (InterlockedDecrement(&holders_) == 0) {
            DeleteCriticalSection(&lock_);
            delete this;
        }
    }
    // Duplicates are not checked; each tracker adds itself exactly once, from its constructor.
    void Add(const Entry& e) {
        EnterCriticalSection(&lock_);
        entries_.push_back(e);
        LeaveCriticalSection(&lock_);
    }
    // A linear search by tracker address that removes the first match. A tracker that is not
    // listed leaves the list unchanged.
    void Remove(const void* tracker) {
        EnterCriticalSection(&lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->tracker == tracker) {
                entries_.erase(it);
                break;
            }
        LeaveCriticalSection(&lock_);
    }
    // Copies the list under the lock, so a caller can walk the entries and call into the resources
    // without holding the lock.
    std::vector<Entry> Snapshot() {
        EnterCriticalSection(&lock_);
        std::vector<Entry> copy = entries_;
        LeaveCriticalSection(&lock_);
        return copy;
    }
    // The number of live RecordingStateBlocks of the device. It is changed only with Interlocked
    // calls, and Count reads it with InterlockedCompareExchange(…, 0, 0).
    LONG stateBlocks = 0;

private:
    // Holds are the device's own one plus one per live tracker and one per live state block.
    LONG holders_ = 1;
    CRITICAL_SECTION lock_;
    std::vector<Entry> entries_;
};

// Put into a resource's private data as an IUnknown: Direct3D releases it when the resource is
// destroyed, which is when the resource leaves the device's list.
class LifeTracker final : public IUnknown {
public:
    // The tracker keeps a hold on the list for its whole life, so its Release can still call
    // Remove after the device is gone.
    LifeTracker(LiveResources* live, IUnknown* resource, Kind kind, bool defaultPool, bool renderTarget) : live_(live) {
        live_->Hold();
        live_->Add({this, resource, kind, defaultPool, renderTarget});
    }
    // Answers only IUnknown, which is all SetPrivateData with D3DSPD_IUNKNOWN needs.
    HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return InterlockedIncrement(&refs_); }
    // The count reaches 0 when Direct3D frees the private data as the resource is destroyed.
    // Remove must run before Drop, because Drop may delete the list.
    ULONG WINAPI Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            live_->Remove(this);
            live_->Drop();
            delete this;
        }
        return left;
    }

private:
    // This is the reference of whoever made the tracker; Track gives it up once the resource holds
    // its own.
    LONG refs_ = 1;
    LiveResources* live_;
};

// {5A0E1B4C-7D21-4C8B-9E53-2F6A91D0C3E7}
const GUID TrackerKey = {0x5a0e1b4c, 0x7d21, 0x4c8b, {0x9e, 0x53, 0x2f, 0x6a, 0x91, 0xd0, 0xc3, 0xe7}};

// Attaches a tracker to a newly created resource, and a null resource (a failed creation) adds
// nothing. The constructor lists the entry before SetPrivateData runs. References go 1 after new,
// 2 while the resource holds the tracker, then 1 after the Release below. If SetPrivateData fails,
// that Release takes the count to 0, and the entry is removed again.
template <class Resource>
void Track(Resource* resource, LiveResources* live, Kind kind, bool defaultPool, bool renderTarget) {
    if (!resource) return;
    auto* tracker = new LifeTracker(live, resource, kind, defaultPool, renderTarget);
    IUnknown* asUnknown = tracker;
    // With D3DSPD_IUNKNOWN the data is the interface pointer itself; Direct3D holds a reference.
    resource->SetPrivateData(TrackerKey, asUnknown, sizeof asUnknown, D3DSPD_IUNKNOWN);
    tracker->Release();  // the resource holds it now (or, had that failed, it is gone again)
}

// Pointers go into SimCall arguments and SimDeviceState as integers; they identify objects and are
// never used to reach them.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The build names the real device it wraps (sim/devices/CMakeLists.txt builds this file once
// per device); the simulator loads a device only under the name it was asked for.
#ifndef SIM_REAL_BACKEND
#define SIM_REAL_BACKEND "wined3d"
#endif
constexpr const char* Backend = SIM_REAL_BACKEND;

// The float's bit pattern, copied unchanged so that SetViewport's MinZ and MaxZ fit the integer
// log arguments. For example, 1.0f logs as 0x3F800000.
std::uint32_t FloatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The real Direct3D 9 behind the layer: Wine's builtin one from the system folder, or another
// one (DXVK) put into driver\ beside this DLL and loaded by its full path, as a native d3d9.dll.
HMODULE RealD3D9() {
    // Resolved and loaded once, on first use, and not freed here. For wined3d it is the system
    // folder plus "\d3d9.dll": the n + 10 check leaves room for those 9 characters and the
    // terminator. A failed path or a failed LoadLibraryW leaves null.
    static HMODULE module = [] {
        wchar_t path[MAX_PATH];
        if (std::strcmp(Backend, "wined3d") == 0) {
            const UINT n = GetSystemDirectoryW(path, MAX_PATH);
            if (n == 0 || n + 10 >= MAX_PATH) return HMODULE(nullptr);
        } else {
            // The path of this DLL is cut at its last backslash and then extended. For example,
            // …\sim\d3d9.dll becomes …\sim\driver and then …\sim\driver\d3d9.dll. The 20 covers
            // "\driver" and "\d3d9.dll" (16 characters) plus the terminator.
            const DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path, MAX_PATH);
            wchar_t* slash = n > 0 && n < MAX_PATH ? std::wcsrchr(path, L'\\') : nullptr;
            if (!slash || (slash - path) + 20 >= MAX_PATH) return HMODULE(nullptr);
            lstrcpyW(slash, L"\\driver");
        }
        lstrcatW(path, L"\\d3d9.dll");
        return LoadLibraryW(path);
    }();
    return module;
}

// Created once and shared by every device; it is not released here. It is null if the module did
// not load, if the resolved path loaded this same DLL (the layer would wrap itself), or if there
// is no Direct3DCreate9 export.
IDirect3D9* Direct3D() {
    static IDirect3D9* d3d = [] {
        HMODULE module = RealD3D9();
        if (!module || module == reinterpret_cast<HMODULE>(&__ImageBase)) return static_cast<IDirect3D9*>(nullptr);
        using CreateFn = IDirect3D9*(WINAPI*)(UINT);
        auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(module, "Direct3DCreate9")));
        return create ? create(D3D_SDK_VERSION) : nullptr;
    }();
    return d3d;
}

// The class is registered on the first call only; if that fails, every later call returns null.
// The popup window has no frame and is sized to the back buffer. It is shown without taking focus.
HWND MakeWindow(std::uint32_t width, std::uint32_t height) {
    static const ATOM windowClass = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KeldorSimWined3d";
        return RegisterClassW(&wc);
    }();
    if (!windowClass) return nullptr;
    HWND window = CreateWindowExW(0, L"KeldorSimWined3d", L"simulated game", WS_POPUP, 0, 0, int(width), int(height),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

// A process-wide count, shared by all devices, of control calls that have no effect on this
// backend.
std::uint32_t unavailableControlCalls = 0;

class RecordingDevice;
// Every device that SimD3D_CreateDevice made and Destroy has not yet removed. AsDevice looks
// pointers up here, so the never-started probe of ProxyTable and any foreign pointer are rejected
// by every control.
std::vector<RecordingDevice*>& Devices() {
    static std::vector<RecordingDevice*> devices;
    return devices;
}

class RecordingStateBlock;

// The proxy handed out as the game's IDirect3DDevice9. Each override here calls real inside an
// InsideCall on clock, then logs the method, key arguments and result. SimD3D_TicksInCalls reads
// clock.ticks.
class RecordingDevice final : public ForwardingDevice {
public:
    HWND window = nullptr;
    D3DPRESENT_PARAMETERS params{};
    LiveResources* live = nullptr;
    // A ring of SimD3D_LogCapacity entries, sized by Start.
    std::vector<SimCall> log;
    // The total number of calls logged, which is also the next sequence number. Its slot is logged
    // % SimD3D_LogCapacity; with a capacity of N, call N + 3 overwrites slot 3.
    std::uint32_t logged = 0;
    // D3D_OK means no loss is scripted. Any other code makes TestCooperativeLevel answer it and
    // Present answer DeviceLostCode, until a successful Reset or
    // SimD3D_SetCooperativeLevel(D3D_OK) clears it.
    HRESULT scripted = D3D_OK;
    std::uint32_t resets = 0, successfulResets = 0, resetBlockers = 0, presents = 0;
    // A plain counter that starts at 1 for the creator. State blocks and GetDevice raise it
    // directly, and those raises are not logged as AddRef.
    LONG refs = 1;
    // The back buffer as last read, valid while no call was logged since.
    std::vector<std::uint32_t> pixels;
    // pixelsAt is the value of logged when pixels were read, so the cache counts as current only
    // while it still equals logged. ~0u means never read, or invalidated.
    std::uint32_t pixelWidth = 0, pixelHeight = 0, pixelsAt = ~0u;
    // Set by SimD3D_SetRasterisation. When it is false, Present does not read the frame.
    bool keepFrames = true;
    // Made without D3DCREATE_MULTITHREADED, the device belongs to its creating thread: calls
    // from any other are counted, as the stand-in counts them.
    DWORD creatorThread = 0;
    // firstForeignMethod is the method of the first call from another thread and is meaningful
    // only when foreignThreadCalls is nonzero.
    std::uint32_t foreignThreadCalls = 0, firstForeignMethod = 0;

    // A device that records: its log and its counts (a bare one only shows the method table).
    void Start() {
        live = new LiveResources;
        log.resize(SimD3D_LogCapacity);
        creatorThread = GetCurrentThreadId();
    }
    // Drops only the device's own hold; trackers and state blocks still alive keep the list.
    ~RecordingDevice() {
        if (live) live->Drop();
    }

    // The base's logging hook: it records the method and result with the device as object and no
    // arguments.
    void Record(unsigned method, long result) override { Log(method, result, this); }

    // object is the proxy or state block the call was made on. Unused arguments stay 0.
    void Log(unsigned method, long result, const void* object, uintptr_t a0 = 0, uintptr_t a1 = 0, uintptr_t a2 = 0,
             uintptr_t a3 = 0, uintptr_t a4 = 0, uintptr_t a5 = 0, uintptr_t a6 = 0) {
        // The post-increment sees 0 only on the first foreign call, so only that call sets
        // firstForeignMethod; later ones are only counted.
        if (GetCurrentThreadId() != creatorThread && foreignThreadCalls++ == 0) firstForeignMethod = method;
        // The slot is reused modulo the capacity, and sequence takes logged before the increment.
        // The first call gets sequence 0.
        SimCall& c = log[logged % SimD3D_LogCapacity];
        c.sequence = logged++;
        c.method = method;
        c.object = Address(object);
        c.args[0] = a0, c.args[1] = a1, c.args[2] = a2, c.args[3] = a3, c.args[4] = a4, c.args[5] = a5,
        c.args[6] = a6;
        c.result = static_cast<int32_t>(result);
    }

    // ---- identity and count: the proxy is the device the game and the plug-in know ----
    HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        HRESULT r = E_NOINTERFACE;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDirect3DDevice9) {
            *out = this;
            ++refs;
            r = S_OK;
        }
        Log(SimMethod_DeviceQueryInterface, r, this);
        return r;
    }
    ULONG WINAPI AddRef() override {
        const ULONG n = ++refs;
        Log(SimMethod_DeviceAddRef, long(n), this);
        return n;
    }
    // The count does not go below zero. The entry is logged before Destroy frees the proxy, which
    // releases the real device and the window.
    ULONG WINAPI Release() override {
        const ULONG n = refs > 0 ? --refs : 0;
        Log(SimMethod_DeviceRelease, long(n), this);
        if (n == 0) Destroy();
        return n;
    }

    // ---- loss, Reset and presenting ----
    HRESULT WINAPI TestCooperativeLevel() override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = scripted != D3D_OK ? scripted : real->TestCooperativeLevel();
        Record(SimMethod_DeviceTestCooperativeLevel, r);
        return r;
    }
    // A discarding swap chain (the only kind a multisampled back buffer may have) leaves the
    // back buffer undefined after Present: the frame is read just before, while the scenario
    // looks at pixels (SimD3D_SetRasterisation), and stays readable until the next call.
    HRESULT WINAPI Present(const RECT* a0, const RECT* a1, HWND a2, const RGNDATA* a3) override {
        const simclock::InsideCall inside(clock);
        const bool keep = keepFrames && scripted == D3D_OK && ReadBackBuffer(true);
        // While a loss is scripted, the real Present is not called.
        const HRESULT r = scripted != D3D_OK ? DeviceLostCode : real->Present(a0, a1, a2, a3);
        if (r == D3D_OK) ++presents;
        Record(SimMethod_DevicePresent, r);
        if (keep) pixelsAt = logged;
        return r;
    }
    // The device's own Reset (entry 16 until someone hooks it).
    HRESULT WINAPI Reset(D3DPRESENT_PARAMETERS* p) override {
        const simclock::InsideCall inside(clock);
        ++resets;
        // What Direct3D 9 wants released first: default-pool resources and state blocks. Wine's
        // Reset refuses for the former only; both are counted.
        const SimObjectCounts c = Count();
        // defaultPoolBuffers is not in SimObjectCounts; Count leaves it in the member of that
        // name. defaultPoolSurfaces also includes every render target and depth stencil surface.
        resetBlockers = c.defaultPoolTextures + c.defaultPoolSurfaces + c.stateBlocks + defaultPoolBuffers;
        const HRESULT r = p ? real->Reset(p) : InvalidCallCode;
        if (r == D3D_OK) {
            ++successfulResets;
            scripted = D3D_OK;
            params = *p;
        }
        Log(SimMethod_DeviceReset, r, this, p ? p->BackBufferWidth : 0, p ? p->BackBufferHeight : 0,
            p ? uintptr_t(p->BackBufferFormat) : 0);
        return r;
    }

    // ---- objects the layer counts ----
    HRESULT WINAPI CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture9** out, HANDLE* shared) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->CreateTexture(w, h, levels, usage, format, pool, out, shared);
        IDirect3DTexture9* made = SUCCEEDED(r) && out ? *out : nullptr;
        Track(made, live, Kind::Texture, pool == D3DPOOL_DEFAULT, (usage & D3DUSAGE_RENDERTARGET) != 0);
        Log(SimMethod_DeviceCreateTexture, r, this, w, h, levels, usage, format, pool, Address(made));
        return r;
    }
    // Tracked as a default-pool render-target surface whatever was asked. Only textures add to
    // renderTargetTextures.
    HRESULT WINAPI CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                      WINBOOL lockable, IDirect3DSurface9** out, HANDLE* shared) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->CreateRenderTarget(w, h, format, ms, quality, lockable, out, shared);
        IDirect3DSurface9* made = SUCCEEDED(r) && out ? *out : nullptr;
        Track(made, live, Kind::Surface, true, true);
        Log(SimMethod_DeviceCreateRenderTarget, r, this, w, h, format, ms, lockable, 0, Address(made));
        return r;
    }
    HRESULT WINAPI CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DSurface9** out, HANDLE* shared) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->CreateOffscreenPlainSurface(w, h, format, pool, out, shared);
        IDirect3DSurface9* made = SUCCEEDED(r) && out ? *out : nullptr;
        Track(made, live, Kind::Surface, pool == D3DPOOL_DEFAULT, false);
        Log(SimMethod_DeviceCreateOffscreenPlainSurface, r, this, w, h, format, pool, 0, 0, Address(made));
        return r;
    }
    // A depth stencil is always tracked as default pool.
    HRESULT WINAPI CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                             WINBOOL discard, IDirect3DSurface9** out, HANDLE* shared) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->CreateDepthStencilSurface(w, h, format, ms, quality, discard, out, shared);
        IDirect3DSurface9* made = SUCCEEDED(r) && out ? *out : nullptr;
        Track(made, live, Kind::Surface, true, false);
        Log(SimMethod_DeviceCreateDepthStencilSurface, r, this, w, h, format, ms, 0, 0, Address(made));
        return r;
    }
    HRESULT WINAPI CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                      HANDLE* shared) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->CreateVertexBuffer(length, usage, fvf, pool, out, shared);
        IDirect3DVertexBuffer9* made = SUCCEEDED(r) && out ? *out : nullptr;
        Track(made, live, Kind::VertexBuffer, pool == D3DPOOL_DEFAULT, false);
        Log(SimMethod_DeviceCreateVertexBuffer, r, this, length, usage, fvf, pool, 0, 0, Address(made));
        return r;
    }
    HRESULT WINAPI CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) override;
    HRESULT WINAPI EndStateBlock(IDirect3DStateBlock9** out) override;

    // ---- calls whose arguments the scenarios read ----
    HRESULT WINAPI DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->DrawPrimitiveUP(type, count, data, stride);
        IDirect3DBaseTexture9* texture = nullptr;
        DWORD colourOp = 0, sourceBlend = 0;
        if (real->GetTexture(0, &texture) == D3D_OK && texture) texture->Release();
        real->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
        real->GetRenderState(D3DRS_SRCBLEND, &sourceBlend);
        Log(SimMethod_DeviceDrawPrimitiveUP, r, this, type, count, stride, Address(texture), colourOp, sourceBlend);
        return r;
    }
    // Logs only whether each rectangle was given, not its coordinates.
    HRESULT WINAPI StretchRect(IDirect3DSurface9* from, const RECT* fromRect, IDirect3DSurface9* to,
                               const RECT* toRect, D3DTEXTUREFILTERTYPE filter) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->StretchRect(from, fromRect, to, toRect, filter);
        Log(SimMethod_DeviceStretchRect, r, this, Address(from), Address(to), filter, fromRect != nullptr,
            toRect != nullptr);
        return r;
    }
    // The rectangles, z and stencil are not logged.
    HRESULT WINAPI Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                         DWORD stencil) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->Clear(count, rects, flags, colour, z, stencil);
        Log(SimMethod_DeviceClear, r, this, count, flags, colour);
        return r;
    }
    HRESULT WINAPI SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetRenderState(state, value);
        Log(SimMethod_DeviceSetRenderState, r, this, state, value);
        return r;
    }
    HRESULT WINAPI SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetTexture(stage, texture);
        Log(SimMethod_DeviceSetTexture, r, this, stage, Address(texture));
        return r;
    }
    HRESULT WINAPI SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetRenderTarget(index, surface);
        Log(SimMethod_DeviceSetRenderTarget, r, this, index, Address(surface));
        return r;
    }
    // The surface's address is logged only on success, and 0 otherwise.
    HRESULT WINAPI GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->GetRenderTarget(index, surface);
        Log(SimMethod_DeviceGetRenderTarget, r, this, index, surface && SUCCEEDED(r) ? Address(*surface) : 0);
        return r;
    }
    HRESULT WINAPI GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->GetBackBuffer(chain, index, type, out);
        Log(SimMethod_DeviceGetBackBuffer, r, this, chain, index, out && SUCCEEDED(r) ? Address(*out) : 0);
        return r;
    }
    HRESULT WINAPI SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetTextureStageState(stage, type, value);
        Log(SimMethod_DeviceSetTextureStageState, r, this, stage, type, value);
        return r;
    }
    HRESULT WINAPI SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetSamplerState(sampler, type, value);
        Log(SimMethod_DeviceSetSamplerState, r, this, sampler, type, value);
        return r;
    }
    HRESULT WINAPI SetFVF(DWORD fvf) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetFVF(fvf);
        Log(SimMethod_DeviceSetFVF, r, this, fvf);
        return r;
    }
    // A null viewport logs zeros; MinZ and MaxZ go in as float bits.
    HRESULT WINAPI SetViewport(const D3DVIEWPORT9* v) override {
        const simclock::InsideCall inside(clock);
        const HRESULT r = real->SetViewport(v);
        Log(SimMethod_DeviceSetViewport, r, this, v ? v->X : 0, v ? v->Y : 0, v ? v->Width : 0, v ? v->Height : 0,
            v ? FloatBits(v->MinZ) : 0, v ? FloatBits(v->MaxZ) : 0);
        return r;
    }

    // Waits until Wine's command stream has run every command so far, and so has destroyed what
    // only queued commands still held.
    void Settle() {
        IDirect3DQuery9* query = nullptr;
        if (real->CreateQuery(D3DQUERYTYPE_EVENT, &query) != D3D_OK || !query) return;
        if (query->Issue(D3DISSUE_END) == D3D_OK) {
            BOOL done = FALSE;
            for (int i = 0; i < 100000 && query->GetData(&done, sizeof done, D3DGETDATA_FLUSH) == S_FALSE; ++i)
                Sleep(0);
        }
        query->Release();
    }

    // The objects the application still holds: a resource Direct3D keeps only because it is
    // still bound (Wine unbinds lazily, at the next draw) does not count, as on the stand-in.
    SimObjectCounts Count() {
        Settle();
        SimObjectCounts c{};
        // Reset each time, because Reset reads it right after calling Count.
        defaultPoolBuffers = 0;
        for (const LiveResources::Entry& e : live->Snapshot()) {
            e.resource->AddRef();  // alive: its tracker is; the command stream is idle
            if (e.resource->Release() == 0) continue;
            switch (e.kind) {
            case Kind::Texture:
                ++c.textures;
                c.defaultPoolTextures += e.defaultPool;
                c.renderTargetTextures += e.renderTarget;
                break;
            case Kind::Surface:
                ++c.surfaces;
                c.defaultPoolSurfaces += e.defaultPool;
                break;
            case Kind::VertexBuffer:
                ++c.vertexBuffers;
                defaultPoolBuffers += e.defaultPool;
                break;
            }
        }
        // Each device counts itself once; SimD3D_CountObjects adds the devices up itself.
        c.devices = 1;
        c.stateBlocks = std::uint32_t(InterlockedCompareExchange(&live->stateBlocks, 0, 0));
        return c;
    }
    // The default-pool vertex buffers found by the last Count; Reset adds them to resetBlockers.
    std::uint32_t defaultPoolBuffers = 0;

    // ---- reading back ----
    bool ReadBackBuffer(bool fresh = false) {
        if (!fresh && pixelsAt == logged && !pixels.empty()) return true;
        IDirect3DSurface9* back = nullptr;
        if (real->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back) return false;
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        IDirect3DSurface9* source = back;
        IDirect3DSurface9* resolved = nullptr;
        // GetRenderTargetData wants a single-sample source: resolve a multisampled one first.
        if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
            // Resolved by a StretchRect into a single-sample render target of the same size and
            // format. If either step fails, source stays the back buffer.
            if (real->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved,
                                         nullptr) == D3D_OK &&
                real->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE) == D3D_OK)
                source = resolved;
        }
        IDirect3DSurface9* copy = nullptr;
        // False only when the buffer is multisampled and the resolve failed, since then no
        // single-sample source exists.
        bool ok = source != back || desc.MultiSampleType == D3DMULTISAMPLE_NONE;
        ok = ok && real->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                     nullptr) == D3D_OK;
        ok = ok && real->GetRenderTargetData(source, copy) == D3D_OK;
        D3DLOCKED_RECT locked{};
        ok = ok && copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK;
        if (ok) {
            pixelWidth = desc.Width, pixelHeight = desc.Height;
            pixels.resize(std::size_t(desc.Width) * desc.Height);
            // Reads each pixel as 32 bits. For any format other than A8R8G8B8, alpha is forced to
            // 0xFF; for example, an X8R8G8B8 value 0x00336699 becomes 0xFF336699.
            const bool opaque = desc.Format != D3DFMT_A8R8G8B8;  // X8R8G8B8 reads as opaque
            for (UINT y = 0; y < desc.Height; ++y) {
                // Rows are stepped by Pitch, which may be wider than Width × 4, into a packed
                // row-major array of Width pixels per row.
                const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                         std::size_t(y) * locked.Pitch);
                std::uint32_t* to = &pixels[std::size_t(y) * desc.Width];
                for (UINT x = 0; x < desc.Width; ++x) to[x] = opaque ? row[x] | 0xFF000000u : row[x];
            }
            copy->UnlockRect();
            // Records the position, so later reads within the same logged state hit the cache.
            pixelsAt = logged;
        }
        if (copy) copy->Release();
        if (resolved) resolved->Release();
        back->Release();
        return ok;
    }

    // Removed from Devices before the delete, so any control later given this pointer finds
    // nothing. The list hold goes in the destructor.
    void Destroy() {
        for (auto it = Devices().begin(); it != Devices().end(); ++it)
            if (*it == this) {
                Devices().erase(it);
                break;
            }
        real->Release();
        if (window) DestroyWindow(window);
        delete this;
    }
};

// A state block of the proxy: the plug-in's GetDevice gets the proxy, and the layer knows how
// many are alive.
class RecordingStateBlock final : public IDirect3DStateBlock9 {
public:
    // The state block holds the device (refs, raised without a log entry) and the list, and it
    // counts itself in stateBlocks, which Reset reports as a blocker.
    RecordingStateBlock(RecordingDevice* device, IDirect3DStateBlock9* real) : device_(device), real_(real) {
        device_->refs++;  // a state block holds its device
        device_->live->Hold();
        InterlockedIncrement(&device_->live->stateBlocks);
    }
    // Gives out only this wrapper, never the real block. It is logged as StateBlockOther.
    HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        HRESULT r = E_NOINTERFACE;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDirect3DStateBlock9) {
            *out = this;
            ++refs_;
            r = S_OK;
        }
        device_->Log(SimMethod_StateBlockOther, r, this);
        return r;
    }
    ULONG WINAPI AddRef() override {
        const ULONG n = ++refs_;
        device_->Log(SimMethod_StateBlockAddRef, long(n), this);
        return n;
    }
    // At zero, the real block is released, the count and the list hold are dropped, and the
    // wrapper is deleted. The device is released last, from a saved pointer, because that Release
    // may destroy the device.
    ULONG WINAPI Release() override {
        const ULONG n = refs_ > 0 ? --refs_ : 0;
        device_->Log(SimMethod_StateBlockRelease, long(n), this);
        if (n == 0) {
            real_->Release();
            InterlockedDecrement(&device_->live->stateBlocks);
            device_->live->Drop();
            RecordingDevice* device = device_;
            delete this;
            device->Release();
        }
        return n;
    }
    // Returns the proxy the game knows, not the real device, raising refs without a device AddRef
    // entry.
    HRESULT WINAPI GetDevice(IDirect3DDevice9** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = device_;
        device_->refs++;
        device_->Log(SimMethod_StateBlockGetDevice, D3D_OK, this);
        return D3D_OK;
    }
    HRESULT WINAPI Capture() override {
        const simclock::InsideCall inside(device_->clock);
        const HRESULT r = real_->Capture();
        device_->Log(SimMethod_StateBlockCapture, r, this);
        return r;
    }
    HRESULT WINAPI Apply() override {
        const simclock::InsideCall inside(device_->clock);
        const HRESULT r = real_->Apply();
        device_->Log(SimMethod_StateBlockApply, r, this);
        return r;
    }

private:
    RecordingDevice* device_;
    IDirect3DStateBlock9* real_;
    ULONG refs_ = 1;
};

// A null out is refused without calling real. A block is wrapped only when real succeeded and gave
// one; the log's last argument is the wrapper's address, or 0.
HRESULT WINAPI RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) {
    const simclock::InsideCall inside(clock);
    IDirect3DStateBlock9* made = nullptr;
    const HRESULT r = out ? real->CreateStateBlock(type, &made) : InvalidCallCode;
    if (out) *out = SUCCEEDED(r) && made ? new RecordingStateBlock(this, made) : nullptr;
    Log(SimMethod_DeviceCreateStateBlock, r, this, type, 0, 0, 0, 0, 0, out ? Address(*out) : 0);
    return r;
}

// Unlike CreateStateBlock, a null out still goes to real, so the answer to it is the real device's
// own.
HRESULT WINAPI RecordingDevice::EndStateBlock(IDirect3DStateBlock9** out) {
    const simclock::InsideCall inside(clock);
    IDirect3DStateBlock9* made = nullptr;
    const HRESULT r = out ? real->EndStateBlock(&made) : real->EndStateBlock(nullptr);
    if (out) *out = SUCCEEDED(r) && made ? new RecordingStateBlock(this, made) : nullptr;
    Log(SimMethod_DeviceEndStateBlock, r, this, out ? Address(*out) : 0);
    return r;
}

// The device's own Reset routine: entry 16 of the proxy's table before anyone replaced it.
void* const* ProxyTable() {
    static void* const* table = [] {
        alignas(RecordingDevice) static unsigned char storage[sizeof(RecordingDevice)];
        // A device that is never used: its table is every device's table.
        auto* probe = new (storage) RecordingDevice;
        void* const* t = *reinterpret_cast<void* const* const*>(probe);
        return t;
    }();
    return table;
}
// Read once while the module initialises, so a later replacement of entry 16 does not change what
// SimD3D_OwnReset returns.
void* const OwnResetRoutine = ProxyTable()[16];

// Compares pointers against Devices() only, so a pointer to a destroyed device or to any other
// object yields null.
RecordingDevice* AsDevice(IDirect3DDevice9* device) {
    for (RecordingDevice* d : Devices())
        if (d == device) return d;
    return nullptr;
}

// D3DRENDERSTATETYPE values Direct3D 9 defines.
const std::uint8_t RenderStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,  36,  37,  38,
    48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139,
    140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 165,
    166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188,
    189, 190, 191, 192, 193, 194, 195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
// D3DTEXTURESTAGESTATETYPE values.
const std::uint8_t StageStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28, 32};

}  // namespace
}  // namespace wined3drec

using namespace wined3drec;

// The control functions, reached through the table at the end of this file.
namespace {

// The count covers every device of the process, not one.
uint32_t SimD3D_UnavailableControlCalls(void) { return unavailableControlCalls; }

uint64_t SimD3D_TicksInCalls(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? d->clock.ticks : 0;
}

// Requires the real Direct3D and a nonzero back buffer width and height. A zero format means
// X8R8G8B8. The swap chain is windowed and discarding, with one back buffer, presenting at once.
IDirect3DDevice9* SimD3D_CreateDevice(const SimDeviceDesc* desc) {
    IDirect3D9* d3d = Direct3D();
    if (!d3d || !desc || desc->backBufferWidth == 0 || desc->backBufferHeight == 0) return nullptr;
    // Makes sure the shared table has been read before the first real device exists.
    ProxyTable();
    auto* device = new RecordingDevice;
    device->Start();
    device->window = MakeWindow(desc->backBufferWidth, desc->backBufferHeight);
    D3DPRESENT_PARAMETERS& p = device->params;
    p.BackBufferWidth = desc->backBufferWidth;
    p.BackBufferHeight = desc->backBufferHeight;
    p.BackBufferFormat = desc->backBufferFormat ? static_cast<D3DFORMAT>(desc->backBufferFormat) : D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(desc->multiSampleType);
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = device->window;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // FPU_PRESERVE: the simulator's own arithmetic must not change with the device.
    const HRESULT r = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, device->window,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &p,
                                        &device->real);
    // On failure, the window and the proxy go; the destructor drops the list. The device was never
    // listed, so no control can see it.
    if (r != D3D_OK || !device->real) {
        if (device->window) DestroyWindow(device->window);
        delete device;
        return nullptr;
    }
    // A viewport is set only when both sizes are nonzero; otherwise the real device keeps its
    // default viewport.
    if (desc->viewportWidth && desc->viewportHeight) {
        const D3DVIEWPORT9 v{desc->viewportX, desc->viewportY, desc->viewportWidth, desc->viewportHeight, 0.0f, 1.0f};
        device->real->SetViewport(&v);
    }
    // Starts from opaque black. This call and SetViewport go straight to real, so neither is
    // logged.
    device->real->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    Devices().push_back(device);
    return device;
}

// Any non-OK answer scripts a loss, and D3D_OK ends one.
void SimD3D_SetCooperativeLevel(IDirect3DDevice9* device, int32_t answer) {
    if (RecordingDevice* d = AsDevice(device)) d->scripted = answer;
}

// Unlike TestCooperativeLevel, this call is not logged.
int32_t SimD3D_GetCooperativeLevel(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? (d->scripted != D3D_OK ? d->scripted : d->real->TestCooperativeLevel()) : InvalidCallCode;
}

void SimD3D_SetPureDevice(IDirect3DDevice9*, int) { ++unavailableControlCalls; }

// Starts from the last parameters that succeeded and replaces only the nonzero sizes. Example:
// width 0 and height 600 keep the width and change the height. The call goes through the device's
// current entry 16, so a hook the plug-in placed there runs just as it would for the game's Reset.
int32_t SimD3D_Reset(IDirect3DDevice9* device, uint32_t width, uint32_t height) {
    RecordingDevice* d = AsDevice(device);
    if (!d) return InvalidCallCode;
    D3DPRESENT_PARAMETERS p = d->params;
    if (width) p.BackBufferWidth = width;
    if (height) p.BackBufferHeight = height;
    using ResetFn = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
    auto reset = reinterpret_cast<ResetFn>((*reinterpret_cast<void***>(device))[16]);
    return reset(device, &p);
}

// firstMethod is 0 when no foreign call has happened.
uint32_t SimD3D_ForeignThreadCalls(IDirect3DDevice9* device, uint32_t* firstMethod) {
    RecordingDevice* d = AsDevice(device);
    if (!d) return 0;
    if (firstMethod != nullptr) *firstMethod = d->foreignThreadCalls != 0 ? d->firstForeignMethod : 0;
    return d->foreignThreadCalls;
}

uint32_t SimD3D_ResetCount(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? d->resets : 0;
}
uint32_t SimD3D_SuccessfulResetCount(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? d->successfulResets : 0;
}
uint32_t SimD3D_ResetBlockers(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? d->resetBlockers : 0;
}

// The address of a slot in the table shared by every proxy. Indices of 119 and above give null.
void** SimD3D_MethodTableEntry(uint32_t index) {
    return index < 119 ? const_cast<void**>(&ProxyTable()[index]) : nullptr;
}
void** SimD3D_ResetEntry(void) { return SimD3D_MethodTableEntry(16); }
// The saved entry 16, unaffected by any later hook.
SimResetRoutine SimD3D_OwnReset(void) {
    return reinterpret_cast<SimResetRoutine>(OwnResetRoutine);
}

// Counted as unavailable; ClearFailures does nothing and is not counted.
void SimD3D_InjectFailure(IDirect3DDevice9*, uint32_t, int32_t, uint32_t, uint32_t) {
    ++unavailableControlCalls;
}
void SimD3D_ClearFailures(IDirect3DDevice9*) {}

// The total since creation or the last SimD3D_ClearCalls, which may exceed the ring's capacity.
uint32_t SimD3D_CallCount(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? d->logged : 0;
}
// Only entries still in the ring are returned. Example: with a capacity of 1024 and 1500 calls
// logged, indices 476 to 1499 answer, while 475 and below have been overwritten and give 0.
int SimD3D_GetCall(IDirect3DDevice9* device, uint32_t index, SimCall* out) {
    RecordingDevice* d = AsDevice(device);
    if (!d || !out || index >= d->logged || d->logged - index > SimD3D_LogCapacity) return 0;
    *out = d->log[index % SimD3D_LogCapacity];
    return 1;
}

const char* SimD3D_MethodName(uint32_t method) {
    return simdevice::MethodName(method);
}

// Reads the real device directly, so none of these Get calls are logged. The output is zeroed
// first, and only queries answering D3D_OK fill it. Addresses are those of the real objects the
// game also holds, so they match the addresses in the log; each reference is dropped at once.
void SimD3D_GetState(IDirect3DDevice9* device, SimDeviceState* out) {
    RecordingDevice* d = AsDevice(device);
    if (!d || !out) return;
    *out = SimDeviceState{};
    IDirect3DDevice9* r = d->real;
    for (std::uint8_t s : RenderStates) {
        DWORD v = 0;
        if (r->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &v) == D3D_OK) out->renderStates[s] = v;
    }
    // Only the stage states listed in StageStates are read, for each of SimD3D_StageCount stages.
    for (int stage = 0; stage < SimD3D_StageCount; ++stage)
        for (std::uint8_t t : StageStates) {
            DWORD v = 0;
            if (r->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t), &v) == D3D_OK)
                out->stageStates[stage][t] = v;
        }
    for (int sampler = 0; sampler < SimD3D_SamplerCount; ++sampler) {
        // Sampler state types start at 1.
        for (int t = 1; t < SimD3D_SamplerStateCount; ++t) {
            DWORD v = 0;
            if (r->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(t), &v) == D3D_OK)
                out->samplerStates[sampler][t] = v;
        }
        IDirect3DBaseTexture9* texture = nullptr;
        if (r->GetTexture(sampler, &texture) == D3D_OK && texture) {
            out->textures[sampler] = Address(texture);
            texture->Release();
        }
    }
    DWORD fvf = 0;
    if (r->GetFVF(&fvf) == D3D_OK) out->fvf = fvf;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (r->GetVertexDeclaration(&declaration) == D3D_OK && declaration) {
        out->vertexDeclaration = Address(declaration);
        declaration->Release();
    }
    IDirect3DVertexShader9* vs = nullptr;
    if (r->GetVertexShader(&vs) == D3D_OK && vs) {
        out->vertexShader = Address(vs);
        vs->Release();
    }
    IDirect3DPixelShader9* ps = nullptr;
    if (r->GetPixelShader(&ps) == D3D_OK && ps) {
        out->pixelShader = Address(ps);
        ps->Release();
    }
    for (int i = 0; i < SimD3D_StreamCount; ++i) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0, stride = 0;
        if (r->GetStreamSource(i, &buffer, &offset, &stride) == D3D_OK) {
            out->streamBuffer[i] = Address(buffer);
            out->streamOffset[i] = offset;
            out->streamStride[i] = stride;
            if (buffer) buffer->Release();
        }
    }
    // Four render-target slots are read; a slot that fails or is empty stays 0.
    for (int i = 0; i < 4; ++i) {
        IDirect3DSurface9* target = nullptr;
        if (r->GetRenderTarget(i, &target) == D3D_OK && target) {
            out->renderTargets[i] = Address(target);
            target->Release();
        }
    }
    IDirect3DSurface9* depth = nullptr;
    if (r->GetDepthStencilSurface(&depth) == D3D_OK && depth) {
        out->depthStencil = Address(depth);
        depth->Release();
    }
    D3DVIEWPORT9 v{};
    if (r->GetViewport(&v) == D3D_OK) out->viewport = SimViewport{v.X, v.Y, v.Width, v.Height, v.MinZ, v.MaxZ};
    RECT scissor{};
    if (r->GetScissorRect(&scissor) == D3D_OK) {
        out->scissorLeft = scissor.left, out->scissorTop = scissor.top;
        out->scissorRight = scissor.right, out->scissorBottom = scissor.bottom;
    }
}

// The comparison runs in shared code, the same for every backend.
uint32_t SimD3D_DiffStates(const SimDeviceState* before, const SimDeviceState* after,
                                                 char* text, size_t size) {
    return simdevice::DiffStates(before, after, text, size);
}

// A null device sums every listed device; otherwise only that one is counted. Each Count settles
// its device first. defaultPoolSurfaces is added only when one device is asked for, so the total
// over all devices keeps it at 0.
void SimD3D_CountObjects(IDirect3DDevice9* device, SimObjectCounts* out) {
    if (!out) return;
    *out = SimObjectCounts{};
    for (RecordingDevice* d : Devices()) {
        if (device && d != device) continue;
        const SimObjectCounts c = d->Count();
        out->devices += 1;
        out->textures += c.textures;
        out->defaultPoolTextures += c.defaultPoolTextures;
        out->renderTargetTextures += c.renderTargetTextures;
        out->surfaces += c.surfaces;
        out->vertexBuffers += c.vertexBuffers;
        out->defaultPoolSurfaces += device ? c.defaultPoolSurfaces : 0;
        out->stateBlocks += c.stateBlocks;
    }
}

// Wine's device always draws; this says whether each presented frame is kept for reading.
void SimD3D_SetRasterisation(IDirect3DDevice9* device, int enabled) {
    // SimD3D_ReadPixel and SimD3D_WritePng still read the back buffer on demand when no frame was
    // kept.
    if (RecordingDevice* d = AsDevice(device)) d->keepFrames = enabled != 0;
}

// Goes straight to real and is not logged. ColorFill is tried first.
void SimD3D_ClearBackBuffer(IDirect3DDevice9* device, uint32_t argb) {
    RecordingDevice* d = AsDevice(device);
    if (!d) return;
    IDirect3DSurface9* back = nullptr;
    if (d->real->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back) return;
    if (d->real->ColorFill(back, nullptr, argb) != D3D_OK) {
        // A multisampled back buffer: clear it as the render target, and put the state back.
        IDirect3DSurface9* target = nullptr;
        D3DVIEWPORT9 viewport{};
        DWORD scissor = 0;
        // Render target, viewport and scissor test are saved because SetRenderTarget on index 0
        // resets the viewport, and a scissor would limit the Clear. They are put back afterwards.
        d->real->GetRenderTarget(0, &target);
        d->real->GetViewport(&viewport);
        d->real->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
        d->real->SetRenderTarget(0, back);
        d->real->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        d->real->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1.0f, 0);
        d->real->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
        if (target) {
            d->real->SetRenderTarget(0, target);
            target->Release();
        }
        d->real->SetViewport(&viewport);
    }
    back->Release();
    // The cached pixels no longer show the buffer, so the next read fetches it again.
    d->pixelsAt = ~0u;
}

// Gives 0 on any failure or for a position out of range, the same value as a transparent black
// pixel. The index is row-major: with width 640, (3, 2) is entry 1283.
uint32_t SimD3D_ReadPixel(IDirect3DDevice9* device, uint32_t x, uint32_t y) {
    RecordingDevice* d = AsDevice(device);
    if (!d || !d->ReadBackBuffer() || x >= d->pixelWidth || y >= d->pixelHeight) return 0;
    return d->pixels[std::size_t(y) * d->pixelWidth + x];
}

// Taken from the parameters of creation or of the last successful Reset, not from the surface
// itself.
void SimD3D_BackBufferSize(IDirect3DDevice9* device, uint32_t* width, uint32_t* height) {
    RecordingDevice* d = AsDevice(device);
    if (width) *width = d ? d->params.BackBufferWidth : 0;
    if (height) *height = d ? d->params.BackBufferHeight : 0;
}

// Writes the cached or freshly read pixels, with a row stride equal to the width.
int SimD3D_WritePng(IDirect3DDevice9* device, const char* path) {
    RecordingDevice* d = AsDevice(device);
    if (!d || !path || !d->ReadBackBuffer()) return 0;
    return simd3d::WritePngFile(path, d->pixels.data(), int(d->pixelWidth), int(d->pixelHeight),
                                int(d->pixelWidth))
               ? 1
               : 0;
}

uint32_t SimD3D_PresentCount(IDirect3DDevice9* device) {
    RecordingDevice* d = AsDevice(device);
    return d ? d->presents : 0;
}

void SimD3D_ClearCalls(IDirect3DDevice9* device) {
    // Only the counter goes back to 0. Old entries stay in the ring, but SimD3D_GetCall no longer
    // reaches them, since it checks against logged.
    if (RecordingDevice* d = AsDevice(device)) d->logged = 0;
}

// Controls of the stand-in's own bookkeeping that a real device does not keep: they do nothing
// here and are counted.
void SimD3D_SetMultithreaded(IDirect3DDevice9*, int) { ++unavailableControlCalls; }
// Each of these counts the call, then answers 0.
uint32_t SimD3D_RefCount(IUnknown*) { return ++unavailableControlCalls, 0; }
uint32_t SimD3D_ReadSurfacePixel(IDirect3DSurface9*, uint32_t, uint32_t) { return ++unavailableControlCalls, 0; }
int SimD3D_WriteSurfacePng(IDirect3DSurface9*, const char*) { return ++unavailableControlCalls, 0; }
uint32_t SimD3D_UnsupportedDrawCount(IDirect3DDevice9*) { return ++unavailableControlCalls, 0; }
uint32_t SimD3D_OverReleaseCount(IDirect3DDevice9*) { return ++unavailableControlCalls, 0; }

// The table SimD3D_Control hands out. size lets a caller check the layout it was built against.
const SimDeviceControl Control = {
    .size = sizeof(SimDeviceControl),
    .backend = Backend,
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

// The only export of the module: every control is reached through the table it returns.
extern "C" __declspec(dllexport) const SimDeviceControl* SimD3D_Control(void) { return &Control; }
