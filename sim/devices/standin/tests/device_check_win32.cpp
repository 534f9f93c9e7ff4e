// Checks of the stand-in d3d9.dll as a Windows program sees it, run under Wine: the device is
// used through the C++ form of IDirect3DDevice9 (as the plug-in and the simulator use it), the
// control functions through sim_device.h. Exit code 0 when every check passed.
#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/contract/sim_device.h"

// Runs a fixed series of checks on the Direct3D 9 device returned by the control table of
// SimD3D_Control. Each check builds its own device with createDevice, drives it through the COM
// interface, and then reads back pixels, the call log, object counts and reset bookkeeping through
// the same control table. CHECK and CHECK_EQ increment the shared checks and failures counters and
// print the failing expression, and a failure never stops the run, so every later check still
// executes. The checks release what they make and expect the device's last Release to return 0,
// which lets main confirm at the end that no objects are left. CheckLossResetAndHook patches the
// table entry returned by resetEntry, which takes no device, and it puts the original routine back
// before it returns.
extern "C" __declspec(dllimport) const SimDeviceControl* SimD3D_Control(void);

namespace {

// Dereferences the table pointer without a test, so every check assumes the DLL always returns a
// table.
const SimDeviceControl& Control() { return *SimD3D_Control(); }

// Counts failed conditions across all checks; main turns it into the process result.
int failures = 0;
// Counts every CHECK and CHECK_EQ evaluated, whether it passed or not, so the summary line can
// report passed out of total.
int checks = 0;

// Wrapped in do/while(0) so the macro acts as one statement after an unbraced if or else. The
// condition is evaluated exactly once.
#define CHECK(cond)                                                             \
    do {                                                                        \
        ++checks;                                                               \
        if (!(cond)) {                                                          \
            ++failures;                                                         \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);       \
        }                                                                       \
    } while (0)

// Each operand is evaluated once into a local, so calls with side effects such as Release are not
// repeated. Both values are cast to unsigned long long for the hex print, so the operands must be
// integers, enums, bools or HRESULTs.
#define CHECK_EQ(a, b)                                                                               \
    do {                                                                                             \
        ++checks;                                                                                    \
        const auto va = (a);                                                                         \
        const auto vb = (b);                                                                         \
        if (!(va == vb)) {                                                                           \
            ++failures;                                                                              \
            std::printf("FAILED %s:%d: %s == %s (%#llx vs %#llx)\n", __FILE__, __LINE__, #a, #b,     \
                        static_cast<unsigned long long>(va), static_cast<unsigned long long>(vb));   \
        }                                                                                            \
    } while (0)

// Laid out to match Fvf byte for byte: 16 bytes of transformed position, 4 of diffuse colour and 8
// of one two-float texture coordinate.
struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
// 16 + 4 + 8 = 28. If a field is added or reordered, this breaks at compile time instead of
// letting DrawPrimitiveUP read a stride that disagrees with the FVF.
static_assert(sizeof(Vertex) == 28);

constexpr DWORD Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The other descriptor fields stay zero from the value-initialisation, so the device is
// single-sample. createDevice can return nullptr for descriptors it refuses, as
// CheckMultisampleAndRenderTargetData shows.
IDirect3DDevice9* NewDevice(UINT width, UINT height, UINT format = D3DFMT_X8R8G8B8) {
    SimDeviceDesc desc{};
    desc.backBufferWidth = width;
    desc.backBufferHeight = height;
    desc.backBufferFormat = format;
    return Control().createDevice(&desc);
}

// Shifts each corner by half a pixel so the quad's edges fall between Direct3D 9 pixel centres.
// The quad then fills pixels x0 to x1 - 1 and y0 to y1 - 1 exactly; for example, (4, 4, 12, 12)
// covers columns 4 through 11.
void Quad(Vertex (&v)[4], float x0, float y0, float x1, float y1, DWORD colour) {
    v[0] = {x0 - 0.5f, y0 - 0.5f, 0, 1, colour, 0, 0};
    v[1] = {x1 - 0.5f, y0 - 0.5f, 0, 1, colour, 1, 0};
    v[2] = {x0 - 0.5f, y1 - 0.5f, 0, 1, colour, 0, 1};
    v[3] = {x1 - 0.5f, y1 - 0.5f, 0, 1, colour, 1, 1};
}

// With nullptr the counts cover objects across all devices. The checks use this form after the
// last device Release to show that nothing outlived its device.
SimObjectCounts Counts(IDirect3DDevice9* device) {
    SimObjectCounts c{};
    Control().countObjects(device, &c);
    return c;
}

void CheckCreationAndDefaults() {
    IDirect3DDevice9* dev = NewDevice(64, 48);
    CHECK(dev != nullptr);
    // A new device starts with one reference, the one returned to the caller.
    CHECK_EQ(Control().refCount(reinterpret_cast<IUnknown*>(dev)), 1u);
    CHECK_EQ(Counts(dev).surfaces, 1u);  // the back buffer
    // Cooperative level D3D_OK means the device starts working, not waiting for a Reset.
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    DWORD value = 0;
    // The defaults read back here are Direct3D 9's documented initial states: culling of
    // counter-clockwise faces, stage 1 reading coordinate set 1, and wrap addressing.
    CHECK_EQ(dev->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    CHECK_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    CHECK_EQ(dev->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
    CHECK_EQ(value, 1u);
    CHECK_EQ(dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &value), D3D_OK);
    CHECK_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    // 3 is not a defined D3DRENDERSTATETYPE value, so the device must refuse to read it rather
    // than index past its state array.
    CHECK_EQ(dev->GetRenderState(static_cast<D3DRENDERSTATETYPE>(3), &value), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 vp{};
    // Without an explicit SetViewport, the viewport covers the whole 64 x 48 back buffer.
    CHECK_EQ(dev->GetViewport(&vp), D3D_OK);
    CHECK_EQ(vp.Width, 64u);
    CHECK_EQ(vp.Height, 48u);
    // X 10 plus width 60 reaches 70, past the 64-pixel back buffer, so the viewport must be
    // refused even though each field alone is in range.
    D3DVIEWPORT9 tooBig{10, 10, 60, 10, 0, 1};
    CHECK_EQ(dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    IDirect3DSurface9* rt = nullptr;
    CHECK_EQ(dev->GetRenderTarget(0, &rt), D3D_OK);
    D3DSURFACE_DESC desc{};
    CHECK_EQ(rt->GetDesc(&desc), D3D_OK);
    CHECK_EQ(static_cast<UINT>(desc.Format), static_cast<UINT>(D3DFMT_X8R8G8B8));
    CHECK_EQ(desc.Width, 64u);
    CHECK_EQ(Control().refCount(reinterpret_cast<IUnknown*>(dev)), 2u);  // the surface holds the device
    // Releasing the surface reference gives the device its second reference back. Each Release
    // must then reach exactly zero, or the counts below would stay non-zero.
    CHECK_EQ(rt->Release(), 0u);
    CHECK_EQ(dev->Release(), 0u);
    // Both counts read zero only if the device's Release destroyed the back buffer with the
    // device.
    CHECK_EQ(Counts(nullptr).devices, 0u);
    CHECK_EQ(Counts(nullptr).surfaces, 0u);
}

void CheckDrawingAndStateRoundTrip() {
    IDirect3DDevice9* dev = NewDevice(32, 32);
    // The back buffer is cleared before the snapshot, so the snapshot holds the device's default
    // states and a known black background.
    Control().clearBackBuffer(dev, 0xFF000000);
    SimDeviceState before{};
    // before holds the default states; the drawing setup below is compared against it.
    Control().getState(dev, &before);

    Vertex quad[4];
    // The colour is opaque red and the quad covers pixels 4 through 11 on both axes. The pixel
    // reads below test both inner corners and the first pixel outside on the right and on the
    // left.
    Quad(quad, 4, 4, 12, 12, 0xFFFF0000);
    CHECK_EQ(dev->SetFVF(Fvf), D3D_OK);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // SELECTARG2 with DIFFUSE as argument 2 makes the pixel colour the vertex colour alone, so no
    // texture is needed.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3DERR_INVALIDCALL);  // no scene
    CHECK_EQ(dev->BeginScene(), D3D_OK);
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    CHECK_EQ(dev->EndScene(), D3D_OK);
    CHECK_EQ(Control().readPixel(dev, 4, 4), 0xFFFF0000u);
    CHECK_EQ(Control().readPixel(dev, 11, 11), 0xFFFF0000u);
    CHECK_EQ(Control().readPixel(dev, 12, 11), 0xFF000000u);
    CHECK_EQ(Control().readPixel(dev, 3, 4), 0xFF000000u);

    // The draw is in the log with the pixels it wrote.
    SimCall call{};
    bool found = false;
    // Scans the whole log for the first successful DrawPrimitiveUP. The draw refused outside a
    // scene also appears in the log, with a non-zero result, and is skipped. After the break, call
    // holds the entry that matched.
    for (uint32_t i = 0; i < Control().callCount(dev); ++i) {
        if (Control().getCall(dev, i, &call) && call.method == SimMethod_DeviceDrawPrimitiveUP && call.result == 0) {
            found = true;
            break;
        }
    }
    CHECK(found);
    CHECK_EQ(call.args[0], static_cast<uintptr_t>(D3DPT_TRIANGLESTRIP));
    // The 8 x 8 quad writes 64 pixels; the log records that count in the seventh argument slot.
    CHECK_EQ(call.args[6], 64u);
    CHECK(std::strcmp(Control().methodName(SimMethod_DeviceDrawPrimitiveUP), "DrawPrimitiveUP") == 0);

    SimDeviceState after{};
    Control().getState(dev, &after);
    char text[512];
    const uint32_t differences = Control().diffStates(&before, &after, text, sizeof text);
    CHECK(differences >= 4);  // cull mode, colour op and argument, FVF and its declaration
    // 22 is the value of D3DRS_CULLMODE, so the diff text names changed render states by their
    // numeric index.
    CHECK(std::strstr(text, "renderState[22]") != nullptr);

    // Putting the states back as a drawing pass must: no difference is left.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Setting no declaration also clears the FVF code set earlier, because the device keeps the
    // code and the declaration as one state. Without this line the diff would still report the
    // FVF.
    dev->SetVertexDeclaration(nullptr);
    Control().getState(dev, &after);
    CHECK_EQ(Control().diffStates(&before, &after, text, sizeof text), 0u);
    CHECK_EQ(dev->Release(), 0u);
}

void CheckTexturesAndReferences() {
    IDirect3DDevice9* dev = NewDevice(16, 16);
    IDirect3DTexture9* tex = nullptr;
    // A level count of 0 asks for the full mip chain.
    CHECK_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    // A 4 x 4 chain has three levels: 4 x 4, 2 x 2 and 1 x 1.
    CHECK_EQ(tex->GetLevelCount(), 3u);
    D3DLOCKED_RECT locked{};
    CHECK_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // 4 pixels of 4 bytes give a pitch of 16 with no padding. The fill loop still steps by Pitch,
    // so it would stay correct if padding were added.
    CHECK_EQ(locked.Pitch, 16);
    for (int y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // Columns 0 and 1 are green and columns 2 and 3 blue, so a point-sampled quad shows which
        // half of the texture a pixel read from.
        for (int x = 0; x < 4; ++x) row[x] = x < 2 ? 0xFF00FF00 : 0xFF0000FF;
    }
    CHECK_EQ(tex->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    CHECK_EQ(tex->UnlockRect(0), D3D_OK);
    // A second unlock of a level that is no longer locked must fail, just as a second lock failed.
    CHECK_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);

    IDirect3DSurface9* level1 = nullptr;
    CHECK_EQ(tex->GetSurfaceLevel(1, &level1), D3D_OK);
    D3DSURFACE_DESC desc{};
    level1->GetDesc(&desc);
    CHECK_EQ(desc.Width, 2u);
    CHECK_EQ(Control().refCount(reinterpret_cast<IUnknown*>(tex)), 2u);  // the level shares the texture's count
    // Release on a level returns the texture's remaining count, here 1, because level and texture
    // share one count.
    CHECK_EQ(level1->Release(), 1u);

    // Textured quad, point sampling, texture colour only.
    dev->SetFVF(Fvf);
    dev->SetTexture(0, tex);
    // SELECTARG1 keeps the stage's default first argument, the texture colour, so the white vertex
    // colour has no effect.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Clamp keeps the right-edge pixels from wrapping around to the green column on the left.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Vertex quad[4];
    Quad(quad, 0, 0, 8, 8, 0xFFFFFFFF);
    dev->BeginScene();
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    dev->EndScene();
    // The 8 x 8 quad maps each texel to a 2 x 2 pixel block. Pixel 1 samples near u = 0.19, texel
    // 0, which is green; pixel 6 samples near u = 0.81, texel 3, which is blue.
    CHECK_EQ(Control().readPixel(dev, 1, 1), 0xFF00FF00u);
    CHECK_EQ(Control().readPixel(dev, 6, 6), 0xFF0000FFu);

    // Bound textures outlive their last public reference; unbinding destroys them.
    CHECK_EQ(tex->Release(), 0u);
    // The public count reached zero, yet the texture still exists because stage 0 holds it.
    CHECK_EQ(Counts(dev).textures, 1u);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture hands back the same object with a public reference added, which the Release below
    // takes away again.
    CHECK_EQ(dev->GetTexture(0, &bound), D3D_OK);
    CHECK(bound == tex);
    CHECK_EQ(bound->Release(), 0u);
    dev->SetTexture(0, nullptr);
    CHECK_EQ(Counts(dev).textures, 0u);
    // Releasing to zero twice while the binding held the texture must not be counted as releasing
    // more references than were taken.
    CHECK_EQ(Control().overReleaseCount(dev), 0u);

    // Render-target textures cannot be managed; default-pool textures cannot be locked.
    IDirect3DTexture9* bad = nullptr;
    CHECK_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
             D3DERR_INVALIDCALL);
    // A failed create leaves the out pointer null, so callers can test the pointer as well as the
    // HRESULT.
    CHECK(bad == nullptr);
    CHECK_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &bad, nullptr),
             D3D_OK);
    // A default-pool render-target texture has no lockable memory, so LockRect on it must fail.
    CHECK_EQ(bad->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    CHECK_EQ(bad->Release(), 0u);
    CHECK_EQ(dev->Release(), 0u);
    // The bound-then-released texture from earlier must be gone too, since SetTexture(0, nullptr)
    // destroyed it.
    CHECK_EQ(Counts(nullptr).textures, 0u);
}

void CheckStretchRectAndCapturePath() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    // Left half white, right half black: a linear halving keeps the edge sharp in 2x2 blocks.
    IDirect3DSurface9* back = nullptr;
    CHECK_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    RECT left{0, 0, 4, 8};
    CHECK_EQ(dev->ColorFill(back, nullptr, 0xFF000000), D3D_OK);
    CHECK_EQ(dev->ColorFill(back, &left, 0xFFFFFFFF), D3D_OK);
    // A column pattern that makes averaging visible: x = 1 is grey.
    RECT column{1, 0, 2, 8};
    CHECK_EQ(dev->ColorFill(back, &column, 0xFF000000), D3D_OK);

    IDirect3DTexture9* half = nullptr;
    CHECK_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &half, nullptr),
             D3D_OK);
    IDirect3DSurface9* halfSurface = nullptr;
    CHECK_EQ(half->GetSurfaceLevel(0, &halfSurface), D3D_OK);
    // Records the time spent so far, so the next check can show that StretchRect's work is added
    // to it.
    const uint64_t ticksBefore = Control().ticksInCalls(dev);
    CHECK_EQ(dev->StretchRect(back, nullptr, halfSurface, nullptr, D3DTEXF_LINEAR), D3D_OK);
    CHECK(Control().ticksInCalls(dev) > ticksBefore);
    // The fill counts: the whole 8 x 8 read, the 4 x 4 written; a sub-rectangle counts alone.
    SimCall copy{};
    CHECK(Control().getCall(dev, Control().callCount(dev) - 1, &copy));
    CHECK_EQ(copy.method, uint32_t(SimMethod_DeviceStretchRect));
    // A full copy reads the whole 8 x 8 source (64 pixels) and writes the whole 4 x 4 destination
    // (16 pixels). The log keeps these counts in argument slots 5 and 6.
    CHECK_EQ(copy.args[5], uintptr_t(64));
    CHECK_EQ(copy.args[6], uintptr_t(16));
    const RECT corner{0, 0, 2, 3};
    CHECK_EQ(dev->StretchRect(back, &left, halfSurface, &corner, D3DTEXF_LINEAR), D3D_OK);
    CHECK(Control().getCall(dev, Control().callCount(dev) - 1, &copy));
    // The left rectangle is 4 x 8, so 32 pixels are read; the corner is 2 x 3, so 6 pixels are
    // written.
    CHECK_EQ(copy.args[5], uintptr_t(32));
    CHECK_EQ(copy.args[6], uintptr_t(6));
    // The full copy is repeated because the corner copy overwrote part of the destination with a
    // differently scaled image.
    CHECK_EQ(dev->StretchRect(back, nullptr, halfSurface, nullptr, D3DTEXF_LINEAR), D3D_OK);
    // Destination pixel 0 averages source columns 0 (white) and 1 (black) to 0x80. Pixel 1
    // averages columns 2 and 3, both white, and pixel 2 averages columns 4 and 5, both black.
    CHECK_EQ(Control().readSurfacePixel(halfSurface, 0, 0), 0xFF808080u);  // white and black columns averaged
    CHECK_EQ(Control().readSurfacePixel(halfSurface, 1, 0), 0xFFFFFFFFu);
    CHECK_EQ(Control().readSurfacePixel(halfSurface, 2, 0), 0xFF000000u);
    // The same surface as source and destination is refused.
    CHECK_EQ(dev->StretchRect(back, nullptr, back, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);

    IDirect3DTexture9* managed = nullptr;
    dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    IDirect3DSurface9* managedSurface = nullptr;
    managed->GetSurfaceLevel(0, &managedSurface);
    // A managed texture's level is not a valid StretchRect destination.
    CHECK_EQ(dev->StretchRect(back, nullptr, managedSurface, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    managedSurface->Release();
    managed->Release();

    // Multisampled sources must be resolved at the same size first.
    SimDeviceDesc msDesc{};
    msDesc.backBufferWidth = 8;
    msDesc.backBufferHeight = 8;
    msDesc.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    IDirect3DDevice9* ms = Control().createDevice(&msDesc);
    IDirect3DSurface9* msBack = nullptr;
    ms->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &msBack);
    D3DSURFACE_DESC desc{};
    msBack->GetDesc(&desc);
    CHECK_EQ(static_cast<UINT>(desc.MultiSampleType), 4u);
    IDirect3DTexture9* msHalf = nullptr;
    ms->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &msHalf, nullptr);
    IDirect3DSurface9* msHalfSurface = nullptr;
    msHalf->GetSurfaceLevel(0, &msHalfSurface);
    // Copying a 4-sample 8 x 8 back buffer straight into a 4 x 4 target is refused because it
    // would resolve and stretch in one step.
    CHECK_EQ(ms->StretchRect(msBack, nullptr, msHalfSurface, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    IDirect3DSurface9* resolve = nullptr;
    CHECK_EQ(ms->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolve, nullptr), D3D_OK);
    // The resolve is a same-size copy into a single-sample target with no filter. The halving from
    // that target then succeeds on the next call.
    CHECK_EQ(ms->StretchRect(msBack, nullptr, resolve, nullptr, D3DTEXF_NONE), D3D_OK);
    CHECK_EQ(ms->StretchRect(resolve, nullptr, msHalfSurface, nullptr, D3DTEXF_LINEAR), D3D_OK);
    resolve->Release();
    msHalfSurface->Release();
    msHalf->Release();
    msBack->Release();
    CHECK_EQ(ms->Release(), 0u);

    halfSurface->Release();
    half->Release();
    back->Release();
    CHECK_EQ(dev->Release(), 0u);
}

// Holds the routine that was in the Reset entry before the patch, so the hook can forward to it
// and the entry can be restored afterwards.
HRESULT(__stdcall* previousReset)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*) = nullptr;
// Counts every Reset that passes through the patched entry, whether it comes from the control
// table or from the interface.
int hookCalls = 0;

// Forwards every argument and returns the real routine's result unchanged, so patching the entry
// alters nothing but this count.
HRESULT __stdcall CountingReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* params) {
    ++hookCalls;
    return previousReset(device, params);
}

// Makes the pointer's page writable, swaps in the replacement only if the entry still holds
// expected, then puts the old protection back. It returns true only when the swap happened; the
// result of restoring the protection is not checked.
bool ExchangeEntry(void** entry, void* expected, void* replacement) {
    DWORD old = 0;
    if (!VirtualProtect(entry, sizeof(void*), PAGE_EXECUTE_READWRITE, &old)) return false;
    void* seen = InterlockedCompareExchangePointer(entry, replacement, expected);
    DWORD ignored = 0;
    VirtualProtect(entry, sizeof(void*), old, &ignored);
    return seen == expected;
}

void CheckLossResetAndHook() {
    IDirect3DDevice9* dev = NewDevice(40, 30);
    void** entry = Control().resetEntry();
    // Slot 16 of the IDirect3DDevice9 method table is Reset, so resetEntry must point at this
    // device's own table slot.
    CHECK(entry == &(*reinterpret_cast<void***>(dev))[16]);
    // Before any patch, the slot holds the routine that ownReset reports.
    CHECK(*entry == reinterpret_cast<void*>(Control().ownReset()));

    // The entry's routine lies in a module called d3d9.dll, which is what a hooking plug-in checks.
    HMODULE module = nullptr;
    // FROM_ADDRESS treats the routine's address as a location inside a module. UNCHANGED_REFCOUNT
    // avoids adding a module reference, so no FreeLibrary is needed.
    CHECK(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCWSTR>(*entry), &module));
    wchar_t path[260] = {};
    CHECK(GetModuleFileNameW(module, path, 260) > 0);
    // Takes the file name after the last backslash and compares it without regard to case.
    const wchar_t* name = wcsrchr(path, L'\\');
    CHECK(name != nullptr && _wcsicmp(name + 1, L"d3d9.dll") == 0);

    previousReset = reinterpret_cast<decltype(previousReset)>(*entry);
    // The routine just read is passed as the expected value, so the swap succeeds only if nothing
    // changed the entry in between.
    CHECK(ExchangeEntry(entry, *entry, reinterpret_cast<void*>(&CountingReset)));

    Control().setCooperativeLevel(dev, D3DERR_DEVICELOST);
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Reset while the device is lost is refused with DEVICELOST, yet it still goes through the
    // patched entry, so the hook counts it.
    CHECK_EQ(Control().reset(dev, 0, 0), D3DERR_DEVICELOST);
    CHECK_EQ(hookCalls, 1);

    Control().setCooperativeLevel(dev, D3DERR_DEVICENOTRESET);
    IDirect3DTexture9* target = nullptr;
    // This default-pool render target keeps a public reference, which is what blocks the Reset
    // below.
    dev->CreateTexture(20, 15, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    CHECK_EQ(Control().reset(dev, 80, 60), D3DERR_INVALIDCALL);  // a default-pool target is still held
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // One blocker: the render-target texture.
    CHECK_EQ(Control().resetBlockers(dev), 1u);
    // A stand-alone render target and a back-buffer reference block as well, each counted.
    IDirect3DSurface9* resolve = nullptr;
    CHECK_EQ(dev->CreateRenderTarget(40, 30, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolve, nullptr),
             D3D_OK);
    IDirect3DSurface9* back = nullptr;
    CHECK_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    SimObjectCounts counts{};
    Control().countObjects(dev, &counts);
    CHECK_EQ(counts.defaultPoolTextures, 1u);
    CHECK_EQ(counts.defaultPoolSurfaces, 1u);  // the back buffer is not counted
    CHECK_EQ(Control().reset(dev, 80, 60), D3DERR_INVALIDCALL);
    // Three blockers: the texture, the stand-alone render target and the held reference to the
    // back buffer.
    CHECK_EQ(Control().resetBlockers(dev), 3u);
    back->Release();
    resolve->Release();
    // Each Release drops the only public reference, so the default-pool counts read zero
    // afterwards.
    target->Release();
    Control().countObjects(dev, &counts);
    CHECK_EQ(counts.defaultPoolTextures, 0u);
    CHECK_EQ(counts.defaultPoolSurfaces, 0u);

    // Alpha blending is switched on so the check after the Reset can show that Reset puts states
    // back to their defaults.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    CHECK_EQ(Control().reset(dev, 80, 60), D3D_OK);
    CHECK_EQ(Control().resetBlockers(dev), 0u);
    // Four calls reached the hook: the lost attempt, the two blocked attempts and this successful
    // one.
    CHECK_EQ(hookCalls, 4);
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Every attempt counts toward resetCount, but only the last one counts as successful.
    CHECK_EQ(Control().resetCount(dev), 4u);
    CHECK_EQ(Control().successfulResetCount(dev), 1u);
    DWORD blend = 1;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    CHECK_EQ(blend, 0u);
    uint32_t w = 0, h = 0;
    // The back buffer takes the 80 x 60 size that was passed to reset.
    Control().backBufferSize(dev, &w, &h);
    CHECK_EQ(w, 80u);
    CHECK_EQ(h, 60u);
    D3DVIEWPORT9 vp{};
    dev->GetViewport(&vp);
    // The viewport follows the new back-buffer width.
    CHECK_EQ(vp.Width, 80u);

    // A Reset made by the host through the interface goes through the hook as well.
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 50;
    params.BackBufferHeight = 20;
    params.Windowed = TRUE;
    // Calling Reset through the interface reads the same table slot, so the hook sees this call as
    // its fifth.
    CHECK_EQ(dev->Reset(&params), D3D_OK);
    CHECK_EQ(hookCalls, 5);

    // Puts the original routine back. The expected value is the hook, so the swap fails if
    // something else replaced the entry meanwhile.
    CHECK(ExchangeEntry(entry, reinterpret_cast<void*>(&CountingReset), reinterpret_cast<void*>(previousReset)));
    CHECK_EQ(Control().reset(dev, 0, 0), D3D_OK);
    // With the original routine restored, the reset no longer passes through the hook.
    CHECK_EQ(hookCalls, 5);
    CHECK_EQ(dev->Release(), 0u);
}

void CheckFailureInjectionAndLog() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    // Judging by the three calls below, the first CreateTexture passes, only the second fails with
    // E_OUTOFMEMORY, and the third passes again.
    Control().injectFailure(dev, SimMethod_DeviceCreateTexture, E_OUTOFMEMORY, 1, 1);
    IDirect3DTexture9* a = nullptr;
    IDirect3DTexture9* b = nullptr;
    IDirect3DTexture9* c = nullptr;
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), E_OUTOFMEMORY);
    CHECK(b == nullptr);
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
    a->Release();
    c->Release();

    // Emptying the log ensures that only the next two device calls are in it. The control table's
    // own calls never appear in the log.
    Control().clearCalls(dev);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    DWORD value = 0;
    dev->GetRenderState(D3DRS_SRCBLEND, &value);
    CHECK_EQ(Control().callCount(dev), 2u);
    SimCall call{};
    CHECK(Control().getCall(dev, 0, &call));
    CHECK_EQ(call.method, static_cast<uint32_t>(SimMethod_DeviceSetRenderState));
    CHECK_EQ(call.args[0], static_cast<uintptr_t>(D3DRS_SRCBLEND));
    CHECK_EQ(call.args[1], static_cast<uintptr_t>(D3DBLEND_SRCALPHA));
    CHECK(Control().getCall(dev, 1, &call));
    CHECK_EQ(call.method, static_cast<uint32_t>(SimMethod_DeviceGetRenderState));
    // For GetRenderState, the log records the value that was read back, not the pointer the caller
    // passed.
    CHECK_EQ(call.args[1], static_cast<uintptr_t>(D3DBLEND_SRCALPHA));
    // Reading past the end of the log returns false instead of stale data.
    CHECK(!Control().getCall(dev, 2, &call));
    CHECK_EQ(dev->Release(), 0u);
}

void CheckDeclarationsShadersAndStreams() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    // A single four-float POSITIONT element at offset 0 has the same layout as D3DFVF_XYZRHW.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    CHECK_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    dev->SetVertexDeclaration(decl);
    DWORD fvf = 1;
    dev->GetFVF(&fvf);
    CHECK_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZRHW));  // an FVF layout of the application's: its code
    dev->SetFVF(Fvf);
    IDirect3DVertexDeclaration9* current = nullptr;
    dev->GetVertexDeclaration(&current);
    CHECK(current != nullptr && current != decl);  // the device's declaration for the FVF code
    current->Release();

    IDirect3DVertexBuffer9* vb = nullptr;
    // A managed vertex buffer bound to stream 0 lets the check show that a draw from user memory
    // takes its place.
    CHECK_EQ(dev->CreateVertexBuffer(4 * sizeof(Vertex), 0, Fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    Vertex quad[4];
    Quad(quad, 0, 0, 2, 2, 0xFFFFFFFF);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    // Non-null starting values make it visible whether GetStreamSource writes a null buffer and a
    // zero stride, or leaves its outputs alone.
    IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    UINT offset = 1, stride = 1;
    CHECK_EQ(dev->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    CHECK(stream == nullptr);  // drawing from user memory unsets stream 0
    CHECK_EQ(stride, 0u);

    // Stays at 1 only if the device counted this draw, made with an application pixel shader
    // bound, as one it cannot render; the earlier draw without a shader was not counted.
    const DWORD code[] = {0xFFFF0200, 0x0000FFFF};
    IDirect3DPixelShader9* ps = nullptr;
    CHECK_EQ(dev->CreatePixelShader(code, &ps), D3D_OK);
    dev->SetPixelShader(ps);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    CHECK_EQ(Control().unsupportedDrawCount(dev), 1u);
    // Unbinding the shader drops the device's reference, so the Release below destroys it.
    dev->SetPixelShader(nullptr);

    ps->Release();
    vb->Release();
    decl->Release();
    const SimObjectCounts counts = Counts(dev);
    CHECK_EQ(counts.pixelShaders, 0u);
    CHECK_EQ(counts.vertexBuffers, 0u);
    CHECK_EQ(counts.vertexDeclarations, 1u);  // the device's own for the FVF code
    CHECK_EQ(dev->Release(), 0u);
    CHECK_EQ(Counts(nullptr).vertexDeclarations, 0u);
}

// State blocks: recording leaves the device alone and refuses draws and a second Begin; Capture
// reads and Apply writes only the recorded states, the FVF code and declaration as one; a
// block keeps what it captured alive, blocks Reset while it lives, and obeys injected faults.
void CheckStateBlocks() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    IDirect3DTexture9* game = nullptr;
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &game, nullptr), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    CHECK_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    dev->SetTexture(0, game);
    dev->SetVertexDeclaration(decl);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    SimDeviceState before{};
    Control().getState(dev, &before);

    CHECK_EQ(dev->BeginStateBlock(), D3D_OK);
    // A second BeginStateBlock while one is recording is refused.
    CHECK_EQ(dev->BeginStateBlock(), D3DERR_INVALIDCALL);
    CHECK_EQ(dev->SetRenderState(D3DRS_ZENABLE, 0), D3D_OK);
    CHECK_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    CHECK_EQ(dev->SetFVF(Fvf), D3D_OK);
    Vertex quad[4];
    Quad(quad, 0, 0, 2, 2, 0xFFFFFFFF);
    dev->BeginScene();
    // A draw is refused while a state block is being recorded.
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3DERR_INVALIDCALL);
    dev->EndScene();
    IDirect3DStateBlock9* block = nullptr;
    CHECK_EQ(dev->EndStateBlock(&block), D3D_OK);
    CHECK(block != nullptr);
    IDirect3DStateBlock9* none = nullptr;
    // Once recording has ended, another EndStateBlock has no block to return and fails.
    CHECK_EQ(dev->EndStateBlock(&none), D3DERR_INVALIDCALL);
    SimDeviceState now{};
    Control().getState(dev, &now);
    CHECK_EQ(Control().diffStates(&before, &now, nullptr, 0), 0u);  // recording changed nothing
    CHECK_EQ(Counts(dev).stateBlocks, 1u);
    // The new block has one reference, the caller's.
    CHECK_EQ(Control().refCount(reinterpret_cast<IUnknown*>(block)), 1u);

    // Apply: the recorded values and nothing else.
    CHECK_EQ(block->Apply(), D3D_OK);
    DWORD value = 0;
    dev->GetRenderState(D3DRS_ZENABLE, &value);
    CHECK_EQ(value, 0u);
    dev->GetRenderState(D3DRS_FOGENABLE, &value);
    CHECK_EQ(value, 1u);
    dev->GetFVF(&value);
    // Applying the block sets the recorded FVF code, which also replaces the application's
    // declaration.
    CHECK_EQ(value, Fvf);
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    dev->GetTexture(0, &bound);
    CHECK(bound == nullptr);

    // Capture: the game's values back into the block, the game's own declaration among them.
    dev->SetTexture(0, game);
    dev->SetVertexDeclaration(decl);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    // Capture rereads only the states the block recorded: the Z enable, texture stage 0 and the
    // FVF code or declaration. The fog state is left out.
    CHECK_EQ(block->Capture(), D3D_OK);
    Control().getState(dev, &before);
    game->Release();  // the block and the binding keep it alive
    decl->Release();
    dev->SetTexture(0, nullptr);
    dev->SetFVF(Fvf);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_FOGENABLE, 0);
    // Fog is turned off and on again, so it ends at the value captured in before; because the
    // block never recorded fog, Apply leaves it unchanged.
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    CHECK_EQ(block->Apply(), D3D_OK);
    Control().getState(dev, &now);
    CHECK_EQ(Control().diffStates(&before, &now, nullptr, 0), 0u);
    // The game texture is still alive, held by the block's capture and by stage 0 after Apply.
    CHECK_EQ(Counts(dev).textures, 1u);

    // Injected faults change nothing.
    Control().injectFailure(dev, SimMethod_StateBlockApply, E_FAIL, 0, 1);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    CHECK_EQ(block->Apply(), E_FAIL);
    dev->GetRenderState(D3DRS_ZENABLE, &value);
    // The failed Apply left the Z enable at 0.
    CHECK_EQ(value, 0u);
    Control().injectFailure(dev, SimMethod_StateBlockCapture, E_FAIL, 0, 1);
    CHECK_EQ(block->Capture(), E_FAIL);
    // Because the injected fault made Capture fail, the block still holds its earlier capture, so
    // Apply writes Z enable 1 again.
    CHECK_EQ(block->Apply(), D3D_OK);
    dev->GetRenderState(D3DRS_ZENABLE, &value);
    CHECK_EQ(value, 1u);
    Control().injectFailure(dev, SimMethod_DeviceBeginStateBlock, E_FAIL, 0, 1);
    CHECK_EQ(dev->BeginStateBlock(), E_FAIL);
    CHECK_EQ(dev->EndStateBlock(&none), D3DERR_INVALIDCALL);  // nothing was recording

    // A live block keeps Reset from succeeding; released, the device resets and its captured
    // objects go.
    CHECK_EQ(Control().reset(dev, 0, 0), D3DERR_INVALIDCALL);
    CHECK_EQ(Control().resetBlockers(dev), 1u);
    // Unbinding the texture and replacing the declaration with an FVF code leave the block as the
    // only holder of the game texture and declaration.
    dev->SetTexture(0, nullptr);
    dev->SetFVF(Fvf);
    CHECK_EQ(block->Release(), 0u);
    CHECK_EQ(Counts(dev).stateBlocks, 0u);
    // Releasing the block destroyed the game texture, since nothing else held it.
    CHECK_EQ(Counts(dev).textures, 0u);
    CHECK_EQ(Control().reset(dev, 0, 0), D3D_OK);
    CHECK_EQ(dev->Release(), 0u);
    CHECK_EQ(Counts(nullptr).stateBlocks, 0u);
}

// GetFVF after SetVertexDeclaration: an application's declaration that is an FVF layout (one
// stream, a position first, the rest in FVF order and packed) answers its code, any other 0,
// and the device's own declarations the code they were made for.
void CheckFvfOfDeclarations() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    constexpr D3DVERTEXELEMENT9 End = D3DDECL_END();
    // Five elements leave room for four real elements and D3DDECL_END.
    struct Case {
        const char* what;
        D3DVERTEXELEMENT9 elements[5];
        DWORD fvf;
    };
    const Case cases[] = {
        {"position", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, End}, D3DFVF_XYZ},
        {"transformed position", {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, End}, D3DFVF_XYZRHW},
        {"the wheel's vertices",
         {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, End},
         Fvf},
        {"normal, specular, a one-float coordinate",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
          {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1}, {0, 28, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0},
          End},
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_SPECULAR | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0)},
        {"no position", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}, End}, 0},
        {"colour alone", {{0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, End}, 0},
        {"a three-float transformed position", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITIONT, 0}, End}, 0},
        {"specular before diffuse",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, End},
         0},
        {"a gap after the position",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          End},
         0},
        {"a second stream",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
          End},
         0},
        {"coordinates 0 and 2",
         {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
          {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 2}, End},
         0},
    };
    for (const Case& c : cases) {
        IDirect3DVertexDeclaration9* decl = nullptr;
        CHECK_EQ(dev->CreateVertexDeclaration(c.elements, &decl), D3D_OK);
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);  // a code none of the cases has
        CHECK_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
        // No case expects this value, so a GetFVF that leaves its output untouched fails the
        // comparison below.
        DWORD fvf = 0xDEADBEEF;
        CHECK_EQ(dev->GetFVF(&fvf), D3D_OK);
        // Prints the case's name alongside both codes, because the CHECK_EQ line alone would not
        // show which case failed.
        if (fvf != c.fvf) std::printf("  declaration with %s: FVF %#lx, expected %#lx\n", c.what, fvf, c.fvf);
        CHECK_EQ(fvf, c.fvf);
        // Unbinding before the Release lets each declaration be destroyed inside its own case.
        dev->SetVertexDeclaration(nullptr);
        decl->Release();
    }
    // The device's own declaration, set again after another: the code it was made for.
    dev->SetFVF(Fvf);
    IDirect3DVertexDeclaration9* own = nullptr;
    // GetVertexDeclaration returns the declaration the device made for Fvf, with a reference held
    // on it.
    dev->GetVertexDeclaration(&own);
    dev->SetFVF(D3DFVF_XYZ);
    // Setting the device's own declaration after a different FVF code must restore Fvf, the code
    // it was made for, and not 0.
    dev->SetVertexDeclaration(own);
    DWORD fvf = 0;
    dev->GetFVF(&fvf);
    CHECK_EQ(fvf, Fvf);
    own->Release();
    CHECK_EQ(dev->Release(), 0u);
}

// The method table is read-only, as the system's: a plug-in that replaces an entry must change
// the page's protection first (ExchangeEntry below does).
void CheckMethodTableIsReadOnly() {
    MEMORY_BASIC_INFORMATION info{};
    CHECK(VirtualQuery(Control().resetEntry(), &info, sizeof info) == sizeof info);
    // Any writable or copy-on-write protection bit counts as writable.
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Prints the protection found, because the CHECK below shows only the expression.
    if (info.Protect & writable) std::printf("  the method table's page has protection %#lx\n", info.Protect);
    CHECK((info.Protect & writable) == 0);
    // The check is repeated on a second entry far along the table, which may lie on a different
    // page.
    CHECK(VirtualQuery(Control().methodTableEntry(118), &info, sizeof info) == sizeof info);
    CHECK((info.Protect & writable) == 0);
}

// Carries a device, and an optional texture to release, to the worker thread through
// CreateThread's single parameter.
struct ThreadCalls {
    IDirect3DDevice9* device;
    IDirect3DTexture9* texture;
};

// Makes a Set and a Get on the device and, when a texture is given, a Release on it, all from a
// thread other than the one that created the device.
DWORD WINAPI CallFromAnotherThread(void* parameter) {
    auto* calls = static_cast<ThreadCalls*>(parameter);
    calls->device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    DWORD value = 0;
    calls->device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    if (calls->texture != nullptr) calls->texture->Release();
    return 0;
}

// Waits for the thread to finish, so every call it made is counted before the caller reads the
// counts. If the thread cannot be created, the failure is recorded and nothing is waited on.
void RunOnAnotherThread(ThreadCalls& calls) {
    HANDLE thread = CreateThread(nullptr, 0, &CallFromAnotherThread, &calls, 0, nullptr);
    CHECK(thread != nullptr);
    if (thread == nullptr) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// A device made without D3DCREATE_MULTITHREADED belongs to its thread: calls on it or its
// objects from another thread are counted, the first named; a multithreaded device takes them.
void CheckThreadAffinity() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    IDirect3DTexture9* tex = nullptr;
    dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    // This call comes from the device's own thread, so it must not be counted as foreign.
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    uint32_t first = 0;
    CHECK_EQ(Control().foreignThreadCalls(dev, &first), 0u);
    ThreadCalls calls{dev, tex};
    RunOnAnotherThread(calls);
    CHECK_EQ(Control().foreignThreadCalls(dev, &first), 3u);  // Set, Get and the texture's Release
    // The first foreign call recorded is SetRenderState, the worker's first call.
    CHECK_EQ(first, static_cast<uint32_t>(SimMethod_DeviceSetRenderState));
    D3DDEVICE_CREATION_PARAMETERS params{};
    dev->GetCreationParameters(&params);
    // The device was created without the multithreaded flag, and GetCreationParameters reports it
    // that way.
    CHECK((params.BehaviorFlags & D3DCREATE_MULTITHREADED) == 0);
    CHECK_EQ(dev->Release(), 0u);

    IDirect3DDevice9* shared = NewDevice(8, 8);
    // After setMultithreaded, the device accepts calls from other threads and reports the flag in
    // its creation parameters.
    Control().setMultithreaded(shared, 1);
    ThreadCalls sharedCalls{shared, nullptr};
    RunOnAnotherThread(sharedCalls);
    // A null pointer for the first-method output is accepted, and no foreign calls are recorded.
    CHECK_EQ(Control().foreignThreadCalls(shared, nullptr), 0u);
    shared->GetCreationParameters(&params);
    CHECK((params.BehaviorFlags & D3DCREATE_MULTITHREADED) != 0);
    CHECK_EQ(shared->Release(), 0u);
}

// A Reset that fails on a working device leaves it waiting for a Reset, as Windows, Wine and
// DXVK do: TestCooperativeLevel answers D3DERR_DEVICENOTRESET, Present, GetRenderTargetData and
// ValidateDevice answer D3DERR_DEVICELOST and nothing is drawn, until a Reset succeeds. The failed
// Reset has dropped every state and binding, as both real devices' Reset does before it looks for
// what blocks it. A device that was waiting for a Reset goes on waiting (CheckLossResetAndHook).
void CheckFailedResetLeavesTheDeviceWaiting() {
    IDirect3DDevice9* dev = NewDevice(16, 16);
    IDirect3DTexture9* target = nullptr;
    dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    IDirect3DSurface9* copy = nullptr;
    dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    // Before the failed Reset, a readback from the render-target level succeeds, so the later
    // DEVICELOST comes from the waiting state alone.
    CHECK_EQ(dev->GetRenderTargetData(level, copy), D3D_OK);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetTexture(0, target);
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // The default-pool render-target texture, still held, blocks this Reset on a working device.
    CHECK_EQ(Control().reset(dev, 0, 0), D3DERR_INVALIDCALL);
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    CHECK_EQ(Control().getCooperativeLevel(dev), D3DERR_DEVICENOTRESET);
    CHECK_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    CHECK_EQ(dev->GetRenderTargetData(level, copy), D3DERR_DEVICELOST);
    DWORD passes = 0;
    CHECK_EQ(dev->ValidateDevice(&passes), D3DERR_DEVICELOST);
    DWORD blend = 1;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    CHECK_EQ(blend, 0u);  // the failed Reset put the state back to its default
    IDirect3DBaseTexture9* bound = nullptr;
    CHECK_EQ(dev->GetTexture(0, &bound), D3D_OK);
    CHECK(bound == nullptr);
    // The drawing setup below would paint the whole 16 x 16 buffer white if the device drew, so
    // black at the centre shows the draw was dropped.
    Control().clearBackBuffer(dev, 0xFF000000);
    dev->SetFVF(Fvf);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    Vertex quad[4];
    Quad(quad, 0, 0, 16, 16, 0xFFFFFFFF);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    CHECK_EQ(Control().readPixel(dev, 8, 8), 0xFF000000u);  // a device waiting for Reset draws nothing
    CHECK_EQ(Control().reset(dev, 0, 0), D3DERR_INVALIDCALL);  // still held: still waiting
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    copy->Release();
    level->Release();
    target->Release();
    // With the texture, its level and the system-memory copy released, nothing blocks Reset any
    // more, and the device returns to working.
    CHECK_EQ(Control().reset(dev, 0, 0), D3D_OK);
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    CHECK_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    CHECK_EQ(dev->ValidateDevice(&passes), D3D_OK);
    // Bad presentation parameters fail the same way.
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    // Multisample type 3 is one the device does not support (createDevice refuses it too), so
    // these presentation parameters fail Reset.
    params.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(3);
    CHECK_EQ(dev->Reset(&params), D3DERR_INVALIDCALL);
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    CHECK_EQ(dev->Reset(&params), D3D_OK);
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    CHECK_EQ(dev->Release(), 0u);
}

// Every default-pool object that still exists blocks Reset, also when only a binding of the
// device keeps it alive (a texture stage, a render target, a stream); a managed one does not.
// The failed Reset drops the bindings, so the next one finds nothing.
void CheckBoundObjectsBlockReset() {
    // Each case chooses which default-pool objects stay reachable only through a device binding,
    // and gives the number of Reset blockers expected.
    const struct {
        bool texture, target, stream;
        uint32_t blockers;
    } cases[] = {
        {true, true, true, 3}, {false, true, true, 2}, {true, false, false, 1}, {false, false, true, 1},
        {false, false, false, 0},
    };
    for (const auto& c : cases) {
        IDirect3DDevice9* dev = NewDevice(16, 16);
        IDirect3DTexture9* texture = nullptr;
        // Three default-pool objects are made each round: a render-target texture, a stand-alone
        // render target and a vertex buffer. A managed texture is added as a control.
        dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
        IDirect3DSurface9* target = nullptr;
        dev->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
        IDirect3DVertexBuffer9* buffer = nullptr;
        dev->CreateVertexBuffer(4 * sizeof(Vertex), 0, Fvf, D3DPOOL_DEFAULT, &buffer, nullptr);
        IDirect3DTexture9* managed = nullptr;
        dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
        if (c.texture) dev->SetTexture(0, texture);
        // The managed texture is always bound to stage 1 and never counts as a blocker.
        dev->SetTexture(1, managed);
        if (c.target) dev->SetRenderTarget(1, target);
        if (c.stream) dev->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        // Release returns 0 even for a bound object: the public count is gone, and only the
        // binding keeps the object alive.
        CHECK_EQ(texture->Release(), 0u);
        CHECK_EQ(target->Release(), 0u);
        CHECK_EQ(buffer->Release(), 0u);
        CHECK_EQ(managed->Release(), 0u);
        // The device is put into the waiting state first, so the first reset attempt starts from a
        // device that needs a Reset.
        Control().setCooperativeLevel(dev, D3DERR_DEVICENOTRESET);
        CHECK_EQ(Control().reset(dev, 0, 0), c.blockers != 0 ? D3DERR_INVALIDCALL : D3D_OK);
        CHECK_EQ(Control().resetBlockers(dev), c.blockers);
        // The failed Reset dropped the bindings, which destroyed the objects, so the second
        // attempt finds no blockers.
        CHECK_EQ(Control().reset(dev, 0, 0), D3D_OK);
        CHECK_EQ(Control().resetBlockers(dev), 0u);
        CHECK_EQ(dev->Release(), 0u);
        // Checks that no texture outlived its device.
        CHECK_EQ(Counts(nullptr).textures, 0u);
    }
}

// StretchRect's surface kinds, by the table of a Direct3D 9 driver: from a render target, a
// render-target texture, a plain default-pool texture or an off-screen plain surface into a
// render target or a render-target texture; into an off-screen plain surface only from another
// without stretching; never into a plain texture nor between other pools.
void CheckStretchRectKinds() {
    IDirect3DDevice9* dev = NewDevice(16, 16);
    enum Kind { Rt, RtTexture, Texture, Plain, ManagedTexture, SystemPlain, KindCount };
    // Names in the same order as Kind, used only in the mismatch message.
    const char* const names[KindCount] = {"render target", "render-target texture", "texture", "off-screen plain",
                                          "managed texture", "system-memory plain"};
    IDirect3DSurface9* surfaces[KindCount] = {};
    IDirect3DTexture9* textures[KindCount] = {};
    dev->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surfaces[Rt], nullptr);
    dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &textures[RtTexture], nullptr);
    dev->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &textures[Texture], nullptr);
    dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &surfaces[Plain], nullptr);
    dev->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &textures[ManagedTexture], nullptr);
    dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surfaces[SystemPlain], nullptr);
    // Texture kinds get their surface from level 0. Those level references are released with the
    // surfaces, and the textures themselves separately.
    for (int k : {RtTexture, Texture, ManagedTexture}) textures[k]->GetSurfaceLevel(0, &surfaces[k]);
    // [source][destination], same size and stretched from a 4 x 4 corner.
    const bool allowed[KindCount][KindCount] = {
        {true, true, false, false, false, false},  {true, true, false, false, false, false},
        {true, true, false, false, false, false},  {true, true, false, true, false, false},
        {false, false, false, false, false, false}, {false, false, false, false, false, false},
    };
    const bool stretched[KindCount][KindCount] = {
        {true, true, false, false, false, false},  {true, true, false, false, false, false},
        {true, true, false, false, false, false},  {true, true, false, false, false, false},
        {false, false, false, false, false, false}, {false, false, false, false, false, false},
    };
    const RECT corner{0, 0, 4, 4};
    for (int from = 0; from < KindCount; ++from) {
        for (int to = 0; to < KindCount; ++to) {
            if (from == to) continue;  // the same surface: never, checked in CheckStretchRectAndCapturePath
            const HRESULT same = dev->StretchRect(surfaces[from], nullptr, surfaces[to], nullptr, D3DTEXF_NONE);
            // A 4 x 4 source corner copied into the whole 8 x 8 destination doubles it, so this
            // call tests stretching where the first tested a same-size copy.
            const HRESULT stretch = dev->StretchRect(surfaces[from], &corner, surfaces[to], nullptr, D3DTEXF_LINEAR);
            // Prints the two HRESULTs for the pair of kinds, because the CHECK_EQ lines alone do
            // not say which pair failed.
            if ((same == D3D_OK) != allowed[from][to] || (stretch == D3D_OK) != stretched[from][to]) {
                std::printf("  StretchRect from %s to %s: %#lx, stretched %#lx\n", names[from], names[to], same, stretch);
            }
            CHECK_EQ(same == D3D_OK, allowed[from][to]);
            CHECK_EQ(stretch == D3D_OK, stretched[from][to]);
        }
    }
    // Filters beyond StretchRectFilterCaps' point and linear are refused.
    CHECK_EQ(dev->StretchRect(surfaces[Rt], nullptr, surfaces[RtTexture], nullptr, D3DTEXF_ANISOTROPIC),
             D3DERR_INVALIDCALL);
    for (IDirect3DSurface9* s : surfaces) s->Release();
    for (IDirect3DTexture9* t : textures) {
        // Rt, Plain and SystemPlain have no texture, so their slots stay null and are skipped.
        if (t != nullptr) t->Release();
    }
    CHECK_EQ(dev->Release(), 0u);
}

// Multisampling: only the types CheckDeviceMultiSampleType would report, no lockable
// multisampled target, and GetRenderTargetData refuses a multisampled source (resolve with
// StretchRect first); from a resolved target it copies into system memory of the same size and
// format.
void CheckMultisampleAndRenderTargetData() {
    SimDeviceDesc desc{};
    desc.backBufferWidth = 8;
    desc.backBufferHeight = 8;
    // Each of these multisample types makes createDevice return nullptr instead of a device.
    for (uint32_t type : {3u, 16u, 17u}) {
        desc.multiSampleType = type;
        CHECK(Control().createDevice(&desc) == nullptr);
    }
    desc.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    IDirect3DDevice9* ms = Control().createDevice(&desc);
    CHECK(ms != nullptr);
    if (ms == nullptr) return;
    IDirect3DSurface9* bad = nullptr;
    // Lockable plus multisampled is refused.
    CHECK_EQ(ms->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE, &bad, nullptr),
             D3DERR_INVALIDCALL);
    // A sample count of 6 is not one the device supports.
    CHECK_EQ(ms->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, static_cast<D3DMULTISAMPLE_TYPE>(6), 0, FALSE, &bad, nullptr),
             D3DERR_INVALIDCALL);
    // Quality 1 is refused for 2 samples, so 0 must be the only quality level the device supports.
    CHECK_EQ(ms->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_2_SAMPLES, 1, FALSE, &bad, nullptr),
             D3DERR_INVALIDCALL);
    // All three failed creates left the out pointer null.
    CHECK(bad == nullptr);

    // Drawing covers samples: a white triangle's slanted edge leaves pixels between black and
    // white, which a single-sample device never does.
    Control().clearBackBuffer(ms, 0xFF000000);
    ms->SetFVF(Fvf);
    ms->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ms->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    ms->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The two edges leaving the right-hand vertex at (7.5, 2.2) slant across pixel rows, so their
    // pixels are only partly covered.
    const Vertex triangle[3] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                {7.5f, 2.2f, 0, 1, 0xFFFFFFFF, 0, 0},
                                {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 0}};
    ms->BeginScene();
    CHECK_EQ(ms->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    ms->EndScene();
    int between = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Bits 16 to 23 hold the red channel. White is 0xFF and black is 0, so any other value
            // means only some samples were covered.
            const uint32_t red = (Control().readPixel(ms, x, y) >> 16) & 0xFF;
            if (red != 0 && red != 0xFF) ++between;
        }
    }
    CHECK(between >= 4);
    // Pixel (0, 3) lies well inside both slanted edges, so all of its samples are white.
    CHECK_EQ(Control().readPixel(ms, 0, 3), 0xFFFFFFFFu);

    Control().clearBackBuffer(ms, 0xFF336699);
    IDirect3DSurface9* back = nullptr;
    ms->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    IDirect3DSurface9* readback = nullptr;
    CHECK_EQ(ms->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr), D3D_OK);
    // GetRenderTargetData refuses the 4-sample back buffer directly.
    CHECK_EQ(ms->GetRenderTargetData(back, readback), D3DERR_INVALIDCALL);
    IDirect3DSurface9* resolved = nullptr;
    ms->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolved, nullptr);
    CHECK_EQ(ms->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE), D3D_OK);
    CHECK_EQ(ms->GetRenderTargetData(resolved, readback), D3D_OK);
    // The alpha byte is masked off, since an X8 format leaves it undefined.
    CHECK_EQ(Control().readSurfacePixel(readback, 5, 5) & 0xFFFFFFu, 0x336699u);
    // The destination must be system memory of the target's size and format.
    IDirect3DSurface9* small = nullptr;
    // Three wrong destinations follow: a smaller size, a different format and the default pool.
    // GetRenderTargetData refuses each of them.
    ms->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr);
    IDirect3DSurface9* otherFormat = nullptr;
    ms->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &otherFormat, nullptr);
    IDirect3DSurface9* video = nullptr;
    ms->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &video, nullptr);
    CHECK_EQ(ms->GetRenderTargetData(resolved, small), D3DERR_INVALIDCALL);
    CHECK_EQ(ms->GetRenderTargetData(resolved, otherFormat), D3DERR_INVALIDCALL);
    CHECK_EQ(ms->GetRenderTargetData(resolved, video), D3DERR_INVALIDCALL);
    CHECK_EQ(ms->GetRenderTargetData(readback, resolved), D3DERR_INVALIDCALL);  // not a render target
    // Every one of these surfaces was created successfully above, so each pointer can be released
    // without a test.
    for (IDirect3DSurface9* s : {back, readback, resolved, small, otherFormat, video}) s->Release();
    CHECK_EQ(ms->Release(), 0u);
}

void CheckPng(const char* path) {
    IDirect3DDevice9* dev = NewDevice(20, 10);
    // A solid colour is enough, because only the file's signature is examined.
    Control().clearBackBuffer(dev, 0xFF336699);
    CHECK(Control().writePng(dev, path));
    FILE* f = std::fopen(path, "rb");
    CHECK(f != nullptr);
    if (f != nullptr) {
        unsigned char head[8] = {};
        CHECK_EQ(std::fread(head, 1, 8, f), 8u);
        // A PNG file starts with byte 0x89 followed by the letters PNG.
        CHECK(head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G');
        std::fclose(f);
    }
    CHECK_EQ(dev->Release(), 0u);
}

// Not a check: how long one full-screen blended quad takes here, for planning scenario frames.
void ReportFullScreenCost() {
    // A full-HD back buffer with source-alpha blending, so every pixel is read, blended and
    // written once.
    IDirect3DDevice9* dev = NewDevice(1920, 1080);
    dev->SetFVF(Fvf);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    Vertex quad[4];
    // Alpha 0x80 makes the blend do real work on every pixel.
    Quad(quad, 0, 0, 1920, 1080, 0x80FF0000);
    // GetTickCount64 counts in milliseconds, so a very short draw may report 0.
    const ULONGLONG start = GetTickCount64();
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    // The time is only printed and never counted as a check, so a slow run cannot fail the
    // program.
    std::printf("one blended 1920x1080 quad: %llu ms\n", GetTickCount64() - start);
    dev->Release();
}

}  // namespace

int main(int argc, char** argv) {
    CheckCreationAndDefaults();
    CheckDrawingAndStateRoundTrip();
    CheckTexturesAndReferences();
    CheckStretchRectAndCapturePath();
    CheckLossResetAndHook();
    CheckFailureInjectionAndLog();
    CheckDeclarationsShadersAndStreams();
    CheckStateBlocks();
    CheckFvfOfDeclarations();
    CheckMethodTableIsReadOnly();
    CheckThreadAffinity();
    CheckFailedResetLeavesTheDeviceWaiting();
    CheckBoundObjectsBlockReset();
    CheckStretchRectKinds();
    CheckMultisampleAndRenderTargetData();
    // An optional first argument sets where the PNG is written; without it, the file goes to the
    // working directory.
    CheckPng(argc > 1 ? argv[1] : "device_check.png");
    ReportFullScreenCost();
    const SimObjectCounts left = Counts(nullptr);
    // Sums the remaining devices, textures, surfaces, declarations and pixel shaders over all
    // devices, so any leak from any check shows up here.
    CHECK_EQ(left.devices + left.textures + left.surfaces + left.vertexDeclarations + left.pixelShaders, 0u);
    // Prints passed checks out of total before the process result is chosen.
    std::printf("%d of %d device checks passed\n", checks - failures, checks);
    return failures == 0 ? 0 : 1;
}
