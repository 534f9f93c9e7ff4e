// Checks of the stand-in d3d9.dll as a Windows program sees it, run under Wine: the device is
// used through the C++ form of IDirect3DDevice9 (as the plug-in and the simulator use it), the
// control functions through sim_device.h. Exit code 0 when every check passed.
#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sim_device.h"

namespace {

// Shared by every check below and read once by main for the exit code and the summary line; a
// failed check is counted and printed, and the run goes on.
int failures = 0;
int checks = 0;

// The do/while(0) wrapper makes the macro act as one statement, so it stays correct after an
// unbraced if.
#define CHECK(cond)                                                             \
    do {                                                                        \
        ++checks;                                                               \
        if (!(cond)) {                                                          \
            ++failures;                                                         \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);       \
        }                                                                       \
    } while (0)

// Each side is evaluated once, so calls such as Release() run only once. Both sides are printed in
// hex through unsigned long long, so they must convert to an integer; a negative HRESULT prints
// sign-extended.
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

// Laid out to match Fvf below: position with rhw, one diffuse colour, one pair of texture
// coordinates.
struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
// 4 floats + 1 DWORD + 2 floats = 7 × 4 = 28 bytes; DrawPrimitiveUP reads the vertices at this
// stride.
static_assert(sizeof(Vertex) == 28);

constexpr DWORD Fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Only the back buffer's size and format are set; every other field of the description stays zero.
IDirect3DDevice9* NewDevice(UINT width, UINT height, UINT format = D3DFMT_X8R8G8B8) {
    SimDeviceDesc desc{};
    desc.backBufferWidth = width;
    desc.backBufferHeight = height;
    desc.backBufferFormat = format;
    return SimD3D_CreateDevice(&desc);
}

// Pretransformed corners shifted by half a pixel, so the quad's edges fall between pixel centres
// and it covers x0..x1-1 by y0..y1-1. Quad(4, 4, 12, 12) fills pixels 4 through 11 on each axis,
// which the reads at (11,11) and (12,11) check. The vertex order makes a two-triangle strip.
void Quad(Vertex (&v)[4], float x0, float y0, float x1, float y1, DWORD colour) {
    v[0] = {x0 - 0.5f, y0 - 0.5f, 0, 1, colour, 0, 0};
    v[1] = {x1 - 0.5f, y0 - 0.5f, 0, 1, colour, 1, 0};
    v[2] = {x0 - 0.5f, y1 - 0.5f, 0, 1, colour, 0, 1};
    v[3] = {x1 - 0.5f, y1 - 0.5f, 0, 1, colour, 1, 1};
}

// With a null device, as at the ends of the checks, the counts are totals over every device, so
// they reach zero only once everything is gone.
SimObjectCounts Counts(IDirect3DDevice9* device) {
    SimObjectCounts c{};
    SimD3D_CountObjects(device, &c);
    return c;
}

// A new device starts with one reference and one surface, its back buffer, and reports the usual
// Direct3D 9 defaults.
void CheckCreationAndDefaults() {
    IDirect3DDevice9* dev = NewDevice(64, 48);
    CHECK(dev != nullptr);
    CHECK_EQ(SimD3D_RefCount(reinterpret_cast<IUnknown*>(dev)), 1u);
    CHECK_EQ(Counts(dev).surfaces, 1u);  // the back buffer
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    DWORD value = 0;
    CHECK_EQ(dev->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    CHECK_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    CHECK_EQ(dev->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &value), D3D_OK);
    // Stage 1's default texture coordinate index is 1: each stage starts out using its own
    // coordinate set.
    CHECK_EQ(value, 1u);
    CHECK_EQ(dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &value), D3D_OK);
    CHECK_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
    // A state type the device does not know is refused with D3DERR_INVALIDCALL rather than
    // answered with a value.
    CHECK_EQ(dev->GetRenderState(static_cast<D3DRENDERSTATETYPE>(3), &value), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 vp{};
    CHECK_EQ(dev->GetViewport(&vp), D3D_OK);
    // The default viewport covers the whole 64×48 back buffer.
    CHECK_EQ(vp.Width, 64u);
    CHECK_EQ(vp.Height, 48u);
    // x 10 + width 60 = 70 goes past the 64-pixel width, so the viewport is refused.
    D3DVIEWPORT9 tooBig{10, 10, 60, 10, 0, 1};
    CHECK_EQ(dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
    IDirect3DSurface9* rt = nullptr;
    CHECK_EQ(dev->GetRenderTarget(0, &rt), D3D_OK);
    D3DSURFACE_DESC desc{};
    CHECK_EQ(rt->GetDesc(&desc), D3D_OK);
    CHECK_EQ(static_cast<UINT>(desc.Format), static_cast<UINT>(D3DFMT_X8R8G8B8));
    CHECK_EQ(desc.Width, 64u);
    // One reference from the caller plus one held by the render-target surface that was just
    // handed out.
    CHECK_EQ(SimD3D_RefCount(reinterpret_cast<IUnknown*>(dev)), 2u);  // the surface holds the device
    // Releasing the surface first lets the device's own Release below reach zero.
    CHECK_EQ(rt->Release(), 0u);
    CHECK_EQ(dev->Release(), 0u);
    // Nothing is left on any device: the device and its back buffer are both gone.
    CHECK_EQ(Counts(nullptr).devices, 0u);
    CHECK_EQ(Counts(nullptr).surfaces, 0u);
}

void CheckDrawingAndStateRoundTrip() {
    IDirect3DDevice9* dev = NewDevice(32, 32);
    // Opaque black background, so any pixel the quad misses reads 0xFF000000.
    SimD3D_ClearBackBuffer(dev, 0xFF000000);
    SimDeviceState before{};
    // Snapshot before any state is changed; the diff below is taken against it.
    SimD3D_GetState(dev, &before);

    Vertex quad[4];
    Quad(quad, 4, 4, 12, 12, 0xFFFF0000);
    // COLOROP SELECTARG2 with COLORARG2 DIFFUSE makes each pixel the vertex colour, with no
    // texture needed.
    CHECK_EQ(dev->SetFVF(Fvf), D3D_OK);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Drawing outside BeginScene/EndScene is refused and writes nothing.
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3DERR_INVALIDCALL);  // no scene
    CHECK_EQ(dev->BeginScene(), D3D_OK);
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    CHECK_EQ(dev->EndScene(), D3D_OK);
    CHECK_EQ(SimD3D_ReadPixel(dev, 4, 4), 0xFFFF0000u);
    CHECK_EQ(SimD3D_ReadPixel(dev, 11, 11), 0xFFFF0000u);
    // Column 12 lies outside the quad, which covers 4..11, so it keeps the clear colour; (3,4)
    // checks the left edge the same way.
    CHECK_EQ(SimD3D_ReadPixel(dev, 12, 11), 0xFF000000u);
    CHECK_EQ(SimD3D_ReadPixel(dev, 3, 4), 0xFF000000u);

    // The draw is in the log with the pixels it wrote.
    SimCall call{};
    bool found = false;
    // The loop looks for the first successful DrawPrimitiveUP; call holds that entry when it
    // stops.
    for (uint32_t i = 0; i < SimD3D_CallCount(dev); ++i) {
        if (SimD3D_GetCall(dev, i, &call) && call.method == SimMethod_DeviceDrawPrimitiveUP && call.result == 0) {
            found = true;
            break;
        }
    }
    CHECK(found);
    CHECK_EQ(call.args[0], static_cast<uintptr_t>(D3DPT_TRIANGLESTRIP));
    // The pixel count: an 8×8 quad from 4 to 11 on each axis writes 64 pixels.
    CHECK_EQ(call.args[6], 64u);
    CHECK(std::strcmp(SimD3D_MethodName(SimMethod_DeviceDrawPrimitiveUP), "DrawPrimitiveUP") == 0);

    SimDeviceState after{};
    SimD3D_GetState(dev, &after);
    char text[512];
    const uint32_t differences = SimD3D_DiffStates(&before, &after, text, sizeof text);
    // Cull mode is render state 22, so its change must appear in the text under that index.
    CHECK(differences >= 4);  // cull mode, colour op and argument, FVF and its declaration
    CHECK(std::strstr(text, "renderState[22]") != nullptr);

    // Putting the states back as a drawing pass must: no difference is left.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Each state goes back to its default: MODULATE and CURRENT are stage 0's starting colour
    // operation and argument.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Setting a null declaration also takes the FVF code back to its old value; the zero
    // difference below shows both went back.
    dev->SetVertexDeclaration(nullptr);
    SimD3D_GetState(dev, &after);
    CHECK_EQ(SimD3D_DiffStates(&before, &after, text, sizeof text), 0u);
    CHECK_EQ(dev->Release(), 0u);
}

void CheckTexturesAndReferences() {
    IDirect3DDevice9* dev = NewDevice(16, 16);
    IDirect3DTexture9* tex = nullptr;
    // Levels 0 asks for a full mip chain: 4×4, 2×2, 1×1, so three levels.
    CHECK_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    CHECK_EQ(tex->GetLevelCount(), 3u);
    D3DLOCKED_RECT locked{};
    CHECK_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // 4 pixels × 4 bytes of A8R8G8B8 = 16 bytes per row.
    CHECK_EQ(locked.Pitch, 16);
    for (int y = 0; y < 4; ++y) {
        // Rows are reached through the pitch, not the width, so the stride the texture reports is
        // what counts.
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        // Columns 0 and 1 green, columns 2 and 3 blue; the textured draw below samples one of each
        // half.
        for (int x = 0; x < 4; ++x) row[x] = x < 2 ? 0xFF00FF00 : 0xFF0000FF;
    }
    // A level may be locked only once at a time, and only a locked level can be unlocked.
    CHECK_EQ(tex->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    CHECK_EQ(tex->UnlockRect(0), D3D_OK);
    CHECK_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);

    IDirect3DSurface9* level1 = nullptr;
    CHECK_EQ(tex->GetSurfaceLevel(1, &level1), D3D_OK);
    D3DSURFACE_DESC desc{};
    level1->GetDesc(&desc);
    CHECK_EQ(desc.Width, 2u);
    // The surface level adds to the texture's own count instead of keeping one of its own, so its
    // Release leaves 1.
    CHECK_EQ(SimD3D_RefCount(reinterpret_cast<IUnknown*>(tex)), 2u);  // the level shares the texture's count
    CHECK_EQ(level1->Release(), 1u);

    // Textured quad, point sampling, texture colour only.
    dev->SetFVF(Fvf);
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Vertex quad[4];
    // Texture coordinates run from 0 to 1 over 8 pixels: pixel centre 1 gives u = 1.5 / 8 ≈ 0.19,
    // texel 0 (green); pixel centre 6 gives u = 6.5 / 8 ≈ 0.81, texel 3 (blue).
    Quad(quad, 0, 0, 8, 8, 0xFFFFFFFF);
    dev->BeginScene();
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    dev->EndScene();
    CHECK_EQ(SimD3D_ReadPixel(dev, 1, 1), 0xFF00FF00u);
    CHECK_EQ(SimD3D_ReadPixel(dev, 6, 6), 0xFF0000FFu);

    // Bound textures outlive their last public reference; unbinding destroys them.
    CHECK_EQ(tex->Release(), 0u);
    CHECK_EQ(Counts(dev).textures, 1u);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture hands out a new public reference to the same object, which is given back right
    // away.
    CHECK_EQ(dev->GetTexture(0, &bound), D3D_OK);
    CHECK(bound == tex);
    CHECK_EQ(bound->Release(), 0u);
    // Unbinding drops the device's hold, and only then is the texture destroyed.
    dev->SetTexture(0, nullptr);
    CHECK_EQ(Counts(dev).textures, 0u);
    // Releasing while bound, and again after GetTexture, is not counted as releasing too often.
    CHECK_EQ(SimD3D_OverReleaseCount(dev), 0u);

    // Render-target textures cannot be managed; default-pool textures cannot be locked.
    IDirect3DTexture9* bad = nullptr;
    CHECK_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
             D3DERR_INVALIDCALL);
    // A refused creation leaves the output pointer null.
    CHECK(bad == nullptr);
    CHECK_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &bad, nullptr),
             D3D_OK);
    CHECK_EQ(bad->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    CHECK_EQ(bad->Release(), 0u);
    CHECK_EQ(dev->Release(), 0u);
    CHECK_EQ(Counts(nullptr).textures, 0u);
}

void CheckStretchRectAndCapturePath() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    // Left half white, right half black: a linear halving keeps the edge sharp in 2x2 blocks.
    IDirect3DSurface9* back = nullptr;
    CHECK_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    // Columns 0..3 white, 4..7 black, then column 1 painted black again.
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
    // An 8×8 to 4×4 halving: each target pixel averages a 2×2 block of the source.
    CHECK_EQ(dev->StretchRect(back, nullptr, halfSurface, nullptr, D3DTEXF_LINEAR), D3D_OK);
    // Source columns 0 (white) and 1 (black) average to 0x80 per channel, since 255 / 2 rounds up
    // to 128. Target column 1 takes source columns 2 and 3, both white; column 2 takes columns 4
    // and 5, both black.
    CHECK_EQ(SimD3D_ReadSurfacePixel(halfSurface, 0, 0), 0xFF808080u);  // white and black columns averaged
    CHECK_EQ(SimD3D_ReadSurfacePixel(halfSurface, 1, 0), 0xFFFFFFFFu);
    CHECK_EQ(SimD3D_ReadSurfacePixel(halfSurface, 2, 0), 0xFF000000u);
    // A surface cannot be stretched onto itself.
    CHECK_EQ(dev->StretchRect(back, nullptr, back, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);

    IDirect3DTexture9* managed = nullptr;
    dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
    IDirect3DSurface9* managedSurface = nullptr;
    managed->GetSurfaceLevel(0, &managedSurface);
    // A managed texture's level cannot be a StretchRect target; only render targets take the copy.
    CHECK_EQ(dev->StretchRect(back, nullptr, managedSurface, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    managedSurface->Release();
    managed->Release();

    // Multisampled sources must be resolved at the same size first.
    SimDeviceDesc msDesc{};
    msDesc.backBufferWidth = 8;
    msDesc.backBufferHeight = 8;
    msDesc.multiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    IDirect3DDevice9* ms = SimD3D_CreateDevice(&msDesc);
    IDirect3DSurface9* msBack = nullptr;
    ms->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &msBack);
    D3DSURFACE_DESC desc{};
    msBack->GetDesc(&desc);
    CHECK_EQ(static_cast<UINT>(desc.MultiSampleType), 4u);
    IDirect3DTexture9* msHalf = nullptr;
    ms->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &msHalf, nullptr);
    IDirect3DSurface9* msHalfSurface = nullptr;
    msHalf->GetSurfaceLevel(0, &msHalfSurface);
    // A multisampled back buffer cannot be copied and scaled in one step.
    CHECK_EQ(ms->StretchRect(msBack, nullptr, msHalfSurface, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    IDirect3DSurface9* resolve = nullptr;
    // A plain render target of the same 8×8 size takes the resolve with no filtering; the resolved
    // copy can then be scaled.
    CHECK_EQ(ms->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolve, nullptr), D3D_OK);
    CHECK_EQ(ms->StretchRect(msBack, nullptr, resolve, nullptr, D3DTEXF_NONE), D3D_OK);
    CHECK_EQ(ms->StretchRect(resolve, nullptr, msHalfSurface, nullptr, D3DTEXF_LINEAR), D3D_OK);
    resolve->Release();
    msHalfSurface->Release();
    msHalf->Release();
    msBack->Release();
    CHECK_EQ(ms->Release(), 0u);

    // Each surface is released before its texture and before the device, so the device's count
    // ends at zero.
    halfSurface->Release();
    half->Release();
    back->Release();
    CHECK_EQ(dev->Release(), 0u);
}

// The routine that was in the Reset slot before the hook went in; CountingReset calls through it.
HRESULT(__stdcall* previousReset)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*) = nullptr;
int hookCalls = 0;

// Counts each Reset that passes through the method table, then hands the call on unchanged.
HRESULT __stdcall CountingReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* params) {
    ++hookCalls;
    return previousReset(device, params);
}

// The method table may sit in read-only memory, so the slot is made writable only for the
// exchange, and its old protection is put back whether or not the exchange took place. Returns
// true only when the slot held expected and now holds replacement.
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
    // Reset is entry 16 of the IDirect3DDevice9 method table, counting from QueryInterface at 0,
    // so the entry must be that slot of this device's table.
    void** entry = SimD3D_ResetEntry();
    CHECK(entry == &(*reinterpret_cast<void***>(dev))[16]);
    CHECK(*entry == reinterpret_cast<void*>(SimD3D_OwnReset()));

    // The entry's routine lies in a module called d3d9.dll, which is what a hooking plug-in checks.
    HMODULE module = nullptr;
    // FROM_ADDRESS finds the module that holds the routine's address; UNCHANGED_REFCOUNT takes no
    // reference, so nothing needs freeing.
    CHECK(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             static_cast<LPCWSTR>(*entry), &module));
    wchar_t path[260] = {};
    CHECK(GetModuleFileNameW(module, path, 260) > 0);
    // Only the file name after the last backslash is compared, ignoring case.
    const wchar_t* name = wcsrchr(path, L'\\');
    CHECK(name != nullptr && _wcsicmp(name + 1, L"d3d9.dll") == 0);

    // The old routine is saved before the swap so CountingReset can call it from the first hooked
    // Reset on.
    previousReset = reinterpret_cast<decltype(previousReset)>(*entry);
    CHECK(ExchangeEntry(entry, *entry, reinterpret_cast<void*>(&CountingReset)));

    SimD3D_SetCooperativeLevel(dev, D3DERR_DEVICELOST);
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // SimD3D_Reset goes through the hooked slot: the hook sees the call, and the lost device still
    // refuses it.
    CHECK_EQ(SimD3D_Reset(dev, 0, 0), D3DERR_DEVICELOST);
    CHECK_EQ(hookCalls, 1);

    SimD3D_SetCooperativeLevel(dev, D3DERR_DEVICENOTRESET);
    IDirect3DTexture9* target = nullptr;
    dev->CreateTexture(20, 15, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    // Second call through the hook; a default-pool render target alive at Reset makes it fail.
    CHECK_EQ(SimD3D_Reset(dev, 80, 60), D3DERR_INVALIDCALL);  // a default-pool target is still held
    CHECK_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    CHECK_EQ(SimD3D_ResetBlockers(dev), 1u);
    // A stand-alone render target and a back-buffer reference block as well, each counted.
    IDirect3DSurface9* resolve = nullptr;
    CHECK_EQ(dev->CreateRenderTarget(40, 30, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &resolve, nullptr),
             D3D_OK);
    IDirect3DSurface9* back = nullptr;
    CHECK_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    SimObjectCounts counts{};
    SimD3D_CountObjects(dev, &counts);
    CHECK_EQ(counts.defaultPoolTextures, 1u);
    // The back-buffer reference blocks Reset but is not counted among default-pool surfaces.
    CHECK_EQ(counts.defaultPoolSurfaces, 1u);  // the back buffer is not counted
    CHECK_EQ(SimD3D_Reset(dev, 80, 60), D3DERR_INVALIDCALL);
    // Texture, stand-alone render target and back-buffer reference: three blockers after the third
    // hooked call.
    CHECK_EQ(SimD3D_ResetBlockers(dev), 3u);
    back->Release();
    resolve->Release();
    target->Release();
    SimD3D_CountObjects(dev, &counts);
    CHECK_EQ(counts.defaultPoolTextures, 0u);
    CHECK_EQ(counts.defaultPoolSurfaces, 0u);

    // Set before Reset to show that Reset puts render states back to their defaults.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    CHECK_EQ(SimD3D_Reset(dev, 80, 60), D3D_OK);
    CHECK_EQ(SimD3D_ResetBlockers(dev), 0u);
    // Four calls through the hook: lost, two blocked, one successful.
    CHECK_EQ(hookCalls, 4);
    CHECK_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Every attempt is counted, the failed ones too; only one succeeded.
    CHECK_EQ(SimD3D_ResetCount(dev), 4u);
    CHECK_EQ(SimD3D_SuccessfulResetCount(dev), 1u);
    DWORD blend = 1;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    CHECK_EQ(blend, 0u);
    uint32_t w = 0, h = 0;
    SimD3D_BackBufferSize(dev, &w, &h);
    CHECK_EQ(w, 80u);
    CHECK_EQ(h, 60u);
    D3DVIEWPORT9 vp{};
    dev->GetViewport(&vp);
    // Reset also resizes the viewport to the new 80×60 back buffer.
    CHECK_EQ(vp.Width, 80u);

    // A Reset made by the host through the interface goes through the hook as well.
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 50;
    params.BackBufferHeight = 20;
    params.Windowed = TRUE;
    // The host's own call through the method table also reaches the hook, taking it to five.
    CHECK_EQ(dev->Reset(&params), D3D_OK);
    CHECK_EQ(hookCalls, 5);

    // The original routine goes back in; the Reset after it no longer reaches the hook, so the
    // count stays at five.
    CHECK(ExchangeEntry(entry, reinterpret_cast<void*>(&CountingReset), reinterpret_cast<void*>(previousReset)));
    CHECK_EQ(SimD3D_Reset(dev, 0, 0), D3D_OK);
    CHECK_EQ(hookCalls, 5);
    CHECK_EQ(dev->Release(), 0u);
}

void CheckFailureInjectionAndLog() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    // As the three creations below show, these arguments let the first call pass, fail the second
    // with E_OUTOFMEMORY, and let the calls after it succeed.
    SimD3D_InjectFailure(dev, SimMethod_DeviceCreateTexture, E_OUTOFMEMORY, 1, 1);
    IDirect3DTexture9* a = nullptr;
    IDirect3DTexture9* b = nullptr;
    IDirect3DTexture9* c = nullptr;
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a, nullptr), D3D_OK);
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b, nullptr), E_OUTOFMEMORY);
    CHECK(b == nullptr);
    CHECK_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &c, nullptr), D3D_OK);
    a->Release();
    c->Release();

    // Emptying the log leaves only the two calls below in it, at indices 0 and 1.
    SimD3D_ClearCalls(dev);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    DWORD value = 0;
    dev->GetRenderState(D3DRS_SRCBLEND, &value);
    CHECK_EQ(SimD3D_CallCount(dev), 2u);
    SimCall call{};
    CHECK(SimD3D_GetCall(dev, 0, &call));
    CHECK_EQ(call.method, static_cast<uint32_t>(SimMethod_DeviceSetRenderState));
    CHECK_EQ(call.args[0], static_cast<uintptr_t>(D3DRS_SRCBLEND));
    CHECK_EQ(call.args[1], static_cast<uintptr_t>(D3DBLEND_SRCALPHA));
    CHECK(SimD3D_GetCall(dev, 1, &call));
    CHECK_EQ(call.method, static_cast<uint32_t>(SimMethod_DeviceGetRenderState));
    // A Get call is logged with the value it returned in its second argument.
    CHECK_EQ(call.args[1], static_cast<uintptr_t>(D3DBLEND_SRCALPHA));
    // An index past the end of the log returns false.
    CHECK(!SimD3D_GetCall(dev, 2, &call));
    CHECK_EQ(dev->Release(), 0u);
}

void CheckDeclarationsShadersAndStreams() {
    IDirect3DDevice9* dev = NewDevice(8, 8);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    CHECK_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    dev->SetVertexDeclaration(decl);
    DWORD fvf = 1;
    dev->GetFVF(&fvf);
    // The declaration made by the application has no FVF code behind it, so GetFVF reports 0.
    CHECK_EQ(fvf, 0u);  // a declaration of the application's own has no FVF code
    dev->SetFVF(Fvf);
    IDirect3DVertexDeclaration9* current = nullptr;
    dev->GetVertexDeclaration(&current);
    // SetFVF puts in a declaration the device makes for that code, not the application's one.
    CHECK(current != nullptr && current != decl);  // the device's declaration for the FVF code
    current->Release();

    IDirect3DVertexBuffer9* vb = nullptr;
    CHECK_EQ(dev->CreateVertexBuffer(4 * sizeof(Vertex), 0, Fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    Vertex quad[4];
    Quad(quad, 0, 0, 2, 2, 0xFFFFFFFF);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    // Set to a non-null value first so the check below shows GetStreamSource really wrote null.
    IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
    UINT offset = 1, stride = 1;
    CHECK_EQ(dev->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    CHECK(stream == nullptr);  // drawing from user memory unsets stream 0
    CHECK_EQ(stride, 0u);

    // Only whether the device accepts the shader and how it then treats draws is checked; the
    // code's words are not looked at.
    const DWORD code[] = {0xFFFF0200, 0x0000FFFF};
    IDirect3DPixelShader9* ps = nullptr;
    CHECK_EQ(dev->CreatePixelShader(code, &ps), D3D_OK);
    dev->SetPixelShader(ps);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
    // With a pixel shader set, the draw is counted as one the device cannot carry out.
    CHECK_EQ(SimD3D_UnsupportedDrawCount(dev), 1u);
    dev->SetPixelShader(nullptr);

    ps->Release();
    vb->Release();
    decl->Release();
    const SimObjectCounts counts = Counts(dev);
    CHECK_EQ(counts.pixelShaders, 0u);
    CHECK_EQ(counts.vertexBuffers, 0u);
    // The declaration the device made for the FVF code lives until the device goes, as the total
    // check after Release shows.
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
    SimD3D_GetState(dev, &before);

    // Before any recording the game's texture, declaration and two render states are set, so the
    // block's effect on each can be told apart.
    CHECK_EQ(dev->BeginStateBlock(), D3D_OK);
    CHECK_EQ(dev->BeginStateBlock(), D3DERR_INVALIDCALL);
    CHECK_EQ(dev->SetRenderState(D3DRS_ZENABLE, 0), D3D_OK);
    CHECK_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    CHECK_EQ(dev->SetFVF(Fvf), D3D_OK);
    Vertex quad[4];
    Quad(quad, 0, 0, 2, 2, 0xFFFFFFFF);
    dev->BeginScene();
    // Draws are refused while a block is recording.
    CHECK_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3DERR_INVALIDCALL);
    dev->EndScene();
    IDirect3DStateBlock9* block = nullptr;
    CHECK_EQ(dev->EndStateBlock(&block), D3D_OK);
    CHECK(block != nullptr);
    IDirect3DStateBlock9* none = nullptr;
    CHECK_EQ(dev->EndStateBlock(&none), D3DERR_INVALIDCALL);
    SimDeviceState now{};
    SimD3D_GetState(dev, &now);
    // Calls made during recording went into the block only; the device's live state is unchanged.
    CHECK_EQ(SimD3D_DiffStates(&before, &now, nullptr, 0), 0u);  // recording changed nothing
    CHECK_EQ(Counts(dev).stateBlocks, 1u);
    CHECK_EQ(SimD3D_RefCount(reinterpret_cast<IUnknown*>(block)), 1u);

    // Apply: the recorded values and nothing else.
    CHECK_EQ(block->Apply(), D3D_OK);
    DWORD value = 0;
    dev->GetRenderState(D3DRS_ZENABLE, &value);
    CHECK_EQ(value, 0u);
    dev->GetRenderState(D3DRS_FOGENABLE, &value);
    // Fog was not recorded, so Apply leaves it as it was.
    CHECK_EQ(value, 1u);
    dev->GetFVF(&value);
    // The FVF code was recorded, so Apply brings it and the declaration made for it back together.
    CHECK_EQ(value, Fvf);
    // Set to a non-null value first so the check below shows GetTexture wrote null.
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    dev->GetTexture(0, &bound);
    CHECK(bound == nullptr);

    // Capture: the game's values back into the block, the game's own declaration among them.
    dev->SetTexture(0, game);
    dev->SetVertexDeclaration(decl);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    CHECK_EQ(block->Capture(), D3D_OK);
    SimD3D_GetState(dev, &before);
    // After these releases the game's texture and declaration live on only through the block and
    // the current bindings.
    game->Release();  // the block and the binding keep it alive
    decl->Release();
    dev->SetTexture(0, nullptr);
    dev->SetFVF(Fvf);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    // Fog is not in the block, so it is put back to 1 by hand; otherwise the diff after Apply
    // would show it.
    dev->SetRenderState(D3DRS_FOGENABLE, 0);
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    CHECK_EQ(block->Apply(), D3D_OK);
    SimD3D_GetState(dev, &now);
    CHECK_EQ(SimD3D_DiffStates(&before, &now, nullptr, 0), 0u);
    // The block still holds the game's texture, so it is alive though the game released it.
    CHECK_EQ(Counts(dev).textures, 1u);

    // Injected faults change nothing.
    SimD3D_InjectFailure(dev, SimMethod_StateBlockApply, E_FAIL, 0, 1);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    CHECK_EQ(block->Apply(), E_FAIL);
    dev->GetRenderState(D3DRS_ZENABLE, &value);
    CHECK_EQ(value, 0u);
    SimD3D_InjectFailure(dev, SimMethod_StateBlockCapture, E_FAIL, 0, 1);
    CHECK_EQ(block->Capture(), E_FAIL);
    // The failed Capture left the block as it was, so this Apply writes the game's Z enable of 1
    // again.
    CHECK_EQ(block->Apply(), D3D_OK);
    dev->GetRenderState(D3DRS_ZENABLE, &value);
    CHECK_EQ(value, 1u);
    SimD3D_InjectFailure(dev, SimMethod_DeviceBeginStateBlock, E_FAIL, 0, 1);
    CHECK_EQ(dev->BeginStateBlock(), E_FAIL);
    // The failed Begin started no recording, so End has nothing to finish.
    CHECK_EQ(dev->EndStateBlock(&none), D3DERR_INVALIDCALL);  // nothing was recording

    // A live block keeps Reset from succeeding; released, the device resets and its captured
    // objects go.
    CHECK_EQ(SimD3D_Reset(dev, 0, 0), D3DERR_INVALIDCALL);
    // The live block is the one thing keeping Reset from succeeding.
    CHECK_EQ(SimD3D_ResetBlockers(dev), 1u);
    // The bindings are cleared first, so releasing the block frees the game's texture and
    // declaration it was holding.
    dev->SetTexture(0, nullptr);
    dev->SetFVF(Fvf);
    CHECK_EQ(block->Release(), 0u);
    CHECK_EQ(Counts(dev).stateBlocks, 0u);
    CHECK_EQ(Counts(dev).textures, 0u);
    CHECK_EQ(SimD3D_Reset(dev, 0, 0), D3D_OK);
    CHECK_EQ(dev->Release(), 0u);
    CHECK_EQ(Counts(nullptr).stateBlocks, 0u);
}

void CheckPng(const char* path) {
    IDirect3DDevice9* dev = NewDevice(20, 10);
    // A known background colour, so the file can be compared by eye; only its first bytes are
    // checked.
    SimD3D_ClearBackBuffer(dev, 0xFF336699);
    CHECK(SimD3D_WritePng(dev, path));
    FILE* f = std::fopen(path, "rb");
    CHECK(f != nullptr);
    if (f != nullptr) {
        unsigned char head[8] = {};
        // The first four bytes must be the start of the PNG signature.
        CHECK_EQ(std::fread(head, 1, 8, f), 8u);
        CHECK(head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G');
        std::fclose(f);
    }
    CHECK_EQ(dev->Release(), 0u);
}

// Not a check: how long one full-screen blended quad takes here, for planning scenario frames.
void ReportFullScreenCost() {
    // GetTickCount64 counts whole milliseconds, so this report is rough; it adds no check and
    // never fails the run.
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
    // Alpha 0x80 with SRCALPHA/INVSRCALPHA blending makes every one of the 1920×1080 pixels a
    // blend with the back buffer.
    Quad(quad, 0, 0, 1920, 1080, 0x80FF0000);
    const ULONGLONG start = GetTickCount64();
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    dev->EndScene();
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
    // The first argument, when given, chooses where the PNG is written.
    CheckPng(argc > 1 ? argv[1] : "device_check.png");
    ReportFullScreenCost();
    // Taken across every device after all checks, so any object a check left behind makes the run
    // fail.
    const SimObjectCounts left = Counts(nullptr);
    CHECK_EQ(left.devices + left.textures + left.surfaces + left.vertexDeclarations + left.pixelShaders, 0u);
    std::printf("%d of %d device checks passed\n", checks - failures, checks);
    return failures == 0 ? 0 : 1;
}
