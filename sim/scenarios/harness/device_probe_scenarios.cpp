// The devices themselves, without the plug-in: one sequence of Direct3D 9 calls per subject
// (Reset with objects alive, a device waiting for Reset, StretchRect out of the back buffer, a
// pure device, a four-sample and an A8R8G8B8 back buffer), run on whichever device is loaded,
// each call's answer held against what that device is known to answer. The tables are the
// record of where the stand-in, Wine's wined3d and DXVK agree and where they differ; a device
// that changes its answer (a new Wine or DXVK, or a change to the stand-in) fails here first.

#include <d3d9.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/runner/scenario.h"
#include "scenarios/scenario_helpers.h"

using namespace sim;

namespace {

// Zero, the same bits as S_OK, so a success recorded through any Note overload compares equal to
// this table entry.
constexpr std::int32_t Ok = 0;

// What one device answered, step by step, in the order the probe made its calls.
struct ProbeStep {
    // The step's label. Compare requires it to equal the table's label at the same index, so a
    // call that is skipped or reordered fails by name rather than by a puzzling value.
    std::string name;
    // Holds an HRESULT or a plain number (a format, a sample count, a 0/1 flag, an alpha byte),
    // all kept as 32-bit signed so one table column type fits every step.
    std::int32_t value;
};
using ProbeRecord = std::vector<ProbeStep>;

// Steps are appended in call order; the index a step lands at is the step number Compare reports.
void Note(ProbeRecord& record, const char* name, std::int32_t value) { record.push_back({name, value}); }
// Keeps the bits unchanged when converting. D3DFMT_A8R8G8B8 stays 21, and any value above
// 0x7FFFFFFF turns negative but still equals a table entry stored the same way.
void Note(ProbeRecord& record, const char* name, std::uint32_t value) { Note(record, name, std::int32_t(value)); }
// A separate HRESULT overload gives a call with an HRESULT exactly one match instead of two equal
// conversions. Failure codes keep their bits as negative int32 values.
void Note(ProbeRecord& record, const char* name, HRESULT value) { Note(record, name, std::int32_t(value)); }

// The answer each device gives at one step.
struct Expected {
    // Must equal the label the probe passed to Note at the same position.
    const char* step;
    // One answer per device column; ExpectedOn picks the column from the loaded device's name.
    std::int32_t standin, wined3d, dxvk;
};

std::int32_t ExpectedOn(const Expected& e, const char* device) {
    if (std::strcmp(device, "wined3d") == 0) return e.wined3d;
    if (std::strcmp(device, "dxvk") == 0) return e.dxvk;
    return e.standin;
}

// Every step in the table, in order, with the answer of the loaded device.
template <std::size_t N>
void Compare(Sim& sim, const ProbeRecord& record, const Expected (&table)[N]) {
    // The same name selects the expected column and appears in every message.
    const char* device = sim.Device().Name();
    // The count is checked on its own, so a short or long record is reported once while the common
    // prefix is still compared below.
    sim.Check(record.size() == N, "%u steps recorded on %s, the table has %u", unsigned(record.size()), device,
              unsigned(N));
    // Bounded by both sizes so neither array is read past its end. A missing step shifts every
    // later label, so all of them fail from that point on.
    for (std::size_t i = 0; i < N && i < record.size(); ++i) {
        const std::int32_t want = ExpectedOn(table[i], device);
        // Label and value must both match. Values print as unsigned hex, the usual form of an
        // HRESULT.
        sim.Check(record[i].name == table[i].step && record[i].value == want, "step %u \"%s\" on %s: 0x%08X, expected \"%s\" 0x%08X",
                  unsigned(i), record[i].name.c_str(), device, unsigned(record[i].value), table[i].step, unsigned(want));
    }
}

// Takes the pointer by reference, releases it at most once and nulls it. A repeated call does
// nothing, and later `pointer ? call : made` tests see the release.
template <class T>
void ReleaseNow(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

IDirect3DTexture9* RenderTargetTexture(IDirect3DDevice9* device, UINT side, D3DFORMAT format, HRESULT* result) {
    // One level, render-target usage, default pool. `result` is always written, so a caller that
    // only checks the pointer can still record why creation failed.
    IDirect3DTexture9* texture = nullptr;
    *result = device->CreateTexture(side, side, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr);
    // Returns null on failure rather than whatever the out pointer holds.
    return SUCCEEDED(*result) ? texture : nullptr;
}

// A null texture gives a null surface without any call. A surface it does return carries its own
// COM reference, so the caller releases both it and the texture.
IDirect3DSurface9* LevelZero(IDirect3DTexture9* texture) {
    IDirect3DSurface9* level = nullptr;
    if (texture != nullptr) texture->GetSurfaceLevel(0, &level);
    return level;
}

// Swap chain 0, back buffer 0. The returned surface holds a reference, which the reset probe shows
// is enough to make Reset refuse.
IDirect3DSurface9* BackBufferOf(IDirect3DDevice9* device) {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return nullptr;
    return back;
}

// A state block recorded over one render state, as the plug-in records its blocks.
IDirect3DStateBlock9* RecordedBlock(IDirect3DDevice9* device, HRESULT* result) {
    // A block the caller must release. It stays null on any failure.
    IDirect3DStateBlock9* block = nullptr;
    *result = device->BeginStateBlock();
    // If recording never began, EndStateBlock is skipped, so the device is not left in an
    // unbalanced recording call.
    if (FAILED(*result)) return nullptr;
    // The one state the block records.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    *result = device->EndStateBlock(&block);
    return SUCCEEDED(*result) ? block : nullptr;
}

// Goes through the sim's device wrapper rather than IDirect3DDevice9::Reset. The unsigned result
// selects Note's uint32 overload, which keeps the bits.
std::uint32_t ResetOf(Sim& sim, IDirect3DDevice9* device) {
    return std::uint32_t(sim.Device().reset(device, 0, 0));
}

// One triangle of the wheel's vertex format (position with w, colour, one texture pair).
HRESULT DrawOneTriangle(IDirect3DDevice9* device) {
    // The field order must follow the FVF set below: four floats for XYZRHW, a DWORD colour for
    // DIFFUSE, two floats for TEX1, making a 28-byte stride.
    struct Vertex {
        float x, y, z, w;
        DWORD colour;
        float u, v;
    };
    // A right triangle over the top-left 16x16 pixels, in pre-transformed screen coordinates with
    // w = 1.
    const Vertex vertices[3] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                                {16, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                                {0, 16, 0, 1, 0xFFFFFFFFu, 0, 1}};
    // The FVF is set here so the draw does not depend on whatever layout the device last had.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(Vertex));
}

}  // namespace

// Direct3D 9 wants every state block and default-pool resource released before Reset.
SIM_SCENARIO(device_probe_reset_with_objects_alive) {
    // A 64x64 device is made fresh for each probe.
    IDirect3DDevice9* device = sim.CreateDevice(64, 64);
    if (!sim.Check(device != nullptr, "no device")) return;
    ProbeRecord r;
    HRESULT made = S_OK;
    // A baseline reset that must succeed everywhere, so every later refusal comes from the object
    // held at that step.
    Note(r, "reset with nothing alive", ResetOf(sim, device));

    IDirect3DStateBlock9* block = RecordedBlock(device, &made);
    Note(r, "record a state block", made);
    Note(r, "reset with the state block alive", ResetOf(sim, device));
    // After a refused reset, a device answers DeviceNotReset until a reset succeeds.
    Note(r, "cooperative level after it", device->TestCooperativeLevel());
    // Releasing first is what lets the next reset succeed on every device.
    ReleaseNow(block);
    Note(r, "reset after releasing it", ResetOf(sim, device));

    IDirect3DStateBlock9* whole = nullptr;
    Note(r, "CreateStateBlock(D3DSBT_ALL)", device->CreateStateBlock(D3DSBT_ALL, &whole));
    ReleaseNow(whole);
    Note(r, "reset after releasing that", ResetOf(sim, device));

    // A default-pool render target held across the next reset, which every device refuses.
    IDirect3DTexture9* target = RenderTargetTexture(device, 16, D3DFMT_X8R8G8B8, &made);
    Note(r, "create a render-target texture", made);
    // Blending is set to 1 here so the reading after the refused reset shows whether render states
    // were cleared anyway.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Note(r, "reset with it held", ResetOf(sim, device));
    Note(r, "cooperative level after it", device->TestCooperativeLevel());
    // Starts at 7, neither 0 nor 1, so a GetRenderState that writes nothing cannot pass the
    // expected 0.
    DWORD blend = 7;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    // Every device reads 0, so even a refused reset drops render states back to their defaults.
    Note(r, "alpha blending after the failed reset (was 1)", std::uint32_t(blend));
    ReleaseNow(target);
    Note(r, "reset after releasing it", ResetOf(sim, device));
    Note(r, "cooperative level after that", device->TestCooperativeLevel());

    target = RenderTargetTexture(device, 16, D3DFMT_X8R8G8B8, &made);
    Note(r, "set a render-target texture on stage 0", device->SetTexture(0, target));
    ReleaseNow(target);
    Note(r, "reset with it only bound", ResetOf(sim, device));
    Note(r, "cooperative level after it", device->TestCooperativeLevel());
    Note(r, "reset once more", ResetOf(sim, device));

    // A managed-pool texture does not block Reset on any device.
    IDirect3DTexture9* managed = nullptr;
    Note(r, "create a managed texture",
         device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr));
    Note(r, "reset with it held", ResetOf(sim, device));
    ReleaseNow(managed);

    // The back buffer's own reference blocks Reset on all three devices.
    IDirect3DSurface9* back = BackBufferOf(device);
    Note(r, "reset with the back buffer held", ResetOf(sim, device));
    ReleaseNow(back);
    Note(r, "reset after releasing it", ResetOf(sim, device));

    // 256 bytes, write-only, no FVF, default pool: held across a reset, every device refuses it
    // like a render target.
    IDirect3DVertexBuffer9* buffer = nullptr;
    Note(r, "create a default-pool vertex buffer",
         device->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr));
    Note(r, "reset with it held", ResetOf(sim, device));
    ReleaseNow(buffer);
    Note(r, "reset after releasing it", ResetOf(sim, device));

    // Rows must follow the Note calls above one for one. Compare matches them by index and label.
    static const Expected table[] = {
        {"reset with nothing alive", Ok, Ok, Ok},
        {"record a state block", Ok, Ok, Ok},
        {"reset with the state block alive", InvalidCall, Ok, InvalidCall},
        {"cooperative level after it", DeviceNotReset, Ok, DeviceNotReset},
        {"reset after releasing it", Ok, Ok, Ok},
        {"CreateStateBlock(D3DSBT_ALL)", InvalidCall, Ok, Ok},
        {"reset after releasing that", Ok, Ok, Ok},
        {"create a render-target texture", Ok, Ok, Ok},
        {"reset with it held", InvalidCall, InvalidCall, InvalidCall},
        {"cooperative level after it", DeviceNotReset, DeviceNotReset, DeviceNotReset},
        {"alpha blending after the failed reset (was 1)", 0, 0, 0},
        {"reset after releasing it", Ok, Ok, Ok},
        {"cooperative level after that", Ok, Ok, Ok},
        {"set a render-target texture on stage 0", Ok, Ok, Ok},
        {"reset with it only bound", InvalidCall, Ok, Ok},
        {"cooperative level after it", DeviceNotReset, Ok, Ok},
        {"reset once more", Ok, Ok, Ok},
        {"create a managed texture", Ok, Ok, Ok},
        {"reset with it held", Ok, Ok, Ok},
        {"reset with the back buffer held", InvalidCall, InvalidCall, InvalidCall},
        {"reset after releasing it", Ok, Ok, Ok},
        {"create a default-pool vertex buffer", Ok, Ok, Ok},
        {"reset with it held", InvalidCall, InvalidCall, InvalidCall},
        {"reset after releasing it", Ok, Ok, Ok},
    };
    // Checks every step against the loaded device's column.
    Compare(sim, r, table);
}

namespace {

// Drives the device into waiting for a Reset the one way every device can be driven there for
// real: a Reset while a render target is held. The target comes back for the caller to release.
IDirect3DSurface9* FailAReset(Sim& sim, IDirect3DDevice9* device, ProbeRecord& r) {
    // A 16x16 X8R8G8B8 render target that is not lockable. A null target from a failed creation is
    // still returned; ReleaseNow copes with it.
    IDirect3DSurface9* target = nullptr;
    Note(r, "create a render target",
         device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
    // All three devices refuse this reset, and TestCooperativeLevel then reads DeviceNotReset: the
    // state the callers probe.
    Note(r, "reset with it held", ResetOf(sim, device));
    Note(r, "TestCooperativeLevel", device->TestCooperativeLevel());
    return target;
}

// The target is released before the reset, since it is what made the earlier one fail. Present
// then shows the device fully working again.
void ResetAgain(Sim& sim, IDirect3DDevice9* device, IDirect3DSurface9*& target, ProbeRecord& r) {
    ReleaseNow(target);
    Note(r, "reset after releasing it", ResetOf(sim, device));
    Note(r, "TestCooperativeLevel after that", device->TestCooperativeLevel());
    Note(r, "Present after that", device->Present(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

// What answers while the device waits for the next Reset, drawing aside.
SIM_SCENARIO(device_probe_device_waiting_for_reset) {
    IDirect3DDevice9* device = sim.CreateDevice(64, 64);
    if (!sim.Check(device != nullptr, "no device")) return;
    ProbeRecord r;
    IDirect3DSurface9* target = FailAReset(sim, device, r);
    // Present answers DeviceLost on every device while a Reset is pending.
    Note(r, "Present", device->Present(nullptr, nullptr, nullptr, nullptr));
    // Opening and closing a scene still succeeds while waiting.
    Note(r, "BeginScene", device->BeginScene());
    Note(r, "EndScene", device->EndScene());
    HRESULT made = S_OK;
    // New default-pool resources can still be made while waiting. The texture is released at once
    // so it cannot block the later reset.
    IDirect3DTexture9* texture = RenderTargetTexture(device, 16, D3DFMT_X8R8G8B8, &made);
    Note(r, "create a render-target texture", made);
    ReleaseNow(texture);
    IDirect3DSurface9* copy = nullptr;
    // If the system-memory copy cannot be made, E_FAIL is recorded so the step fails visibly.
    device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    Note(r, "GetRenderTargetData of the render target", copy ? device->GetRenderTargetData(target, copy) : E_FAIL);
    ReleaseNow(copy);
    DWORD passes = 0;
    // Same split as GetRenderTargetData: only wined3d validates while waiting.
    Note(r, "ValidateDevice", device->ValidateDevice(&passes));
    DWORD value = 0;
    // Reading state answers Ok on all three devices even while waiting.
    Note(r, "GetRenderState", device->GetRenderState(D3DRS_CULLMODE, &value));
    // Release, reset and Present, all expected to succeed.
    ResetAgain(sim, device, target, r);

    static const Expected table[] = {
        {"create a render target", Ok, Ok, Ok},
        {"reset with it held", InvalidCall, InvalidCall, InvalidCall},
        {"TestCooperativeLevel", DeviceNotReset, DeviceNotReset, DeviceNotReset},
        {"Present", DeviceLost, DeviceLost, DeviceLost},
        {"BeginScene", Ok, Ok, Ok},
        {"EndScene", Ok, Ok, Ok},
        {"create a render-target texture", Ok, Ok, Ok},
        {"GetRenderTargetData of the render target", DeviceLost, Ok, DeviceLost},
        {"ValidateDevice", DeviceLost, Ok, DeviceLost},
        {"GetRenderState", Ok, Ok, Ok},
        {"reset after releasing it", Ok, Ok, Ok},
        {"TestCooperativeLevel after that", Ok, Ok, Ok},
        {"Present after that", Ok, Ok, Ok},
    };
    Compare(sim, r, table);
}

// Clearing and drawing while the device waits for a Reset. Wine 8 dies on the Clear already (an
// illegal instruction, seen under qemu; BeginScene and EndScene alone are fine), which is why the
// simulated game stops drawing while its device is not operational; the other devices take them.
SIM_SCENARIO(device_probe_drawing_while_waiting_for_reset) {
    // Checked by name before a device exists, so a skipped run makes no Direct3D call at all.
    if (std::strcmp(sim.Device().Name(), "wined3d") == 0) {
        sim.Skip("Wine 8's wined3d crashes when a device waiting for Reset clears or draws");
        return;
    }
    IDirect3DDevice9* device = sim.CreateDevice(64, 64);
    if (!sim.Check(device != nullptr, "no device")) return;
    ProbeRecord r;
    IDirect3DSurface9* target = FailAReset(sim, device, r);
    Note(r, "BeginScene", device->BeginScene());
    // Clears to an opaque colour; only the answer is recorded, not the pixels.
    Note(r, "Clear", device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0));
    // Sets its own FVF before drawing, so nothing from earlier state is needed.
    Note(r, "DrawPrimitiveUP", DrawOneTriangle(device));
    Note(r, "EndScene", device->EndScene());
    // Every device recovers afterwards, so clearing and drawing while waiting leave no lasting
    // damage.
    ResetAgain(sim, device, target, r);

    static const Expected table[] = {
        {"create a render target", Ok, Ok, Ok},
        {"reset with it held", InvalidCall, InvalidCall, InvalidCall},
        {"TestCooperativeLevel", DeviceNotReset, DeviceNotReset, DeviceNotReset},
        {"BeginScene", Ok, Ok, Ok},
        {"Clear", Ok, Ok, Ok},
        {"DrawPrimitiveUP", Ok, Ok, Ok},
        {"EndScene", Ok, Ok, Ok},
        {"reset after releasing it", Ok, Ok, Ok},
        {"TestCooperativeLevel after that", Ok, Ok, Ok},
        {"Present after that", Ok, Ok, Ok},
    };
    Compare(sim, r, table);
}

namespace {

// StretchRect from `from` into level 0 of a new render-target texture of `side` and `format`.
HRESULT StretchIntoTexture(IDirect3DDevice9* device, IDirect3DSurface9* from, UINT side, D3DFORMAT format,
                           D3DTEXTUREFILTERTYPE filter) {
    // Copies the whole source onto the whole level (both rectangles null), so side 32 from a 64x64
    // back buffer is a halving and 128 a doubling.
    HRESULT made = S_OK;
    IDirect3DTexture9* texture = RenderTargetTexture(device, side, format, &made);
    // A texture that cannot be made returns its creation error instead of a StretchRect answer.
    if (texture == nullptr) return made;
    IDirect3DSurface9* level = LevelZero(texture);
    // E_FAIL stands in as the answer when level 0 cannot be fetched.
    const HRESULT r = level ? device->StretchRect(from, nullptr, level, nullptr, filter) : E_FAIL;
    // The level is released before its texture, balancing LevelZero's reference.
    ReleaseNow(level);
    ReleaseNow(texture);
    return r;
}

// Like StretchIntoTexture but into a plain render-target surface, with a chosen sample count.
// Creation failures come back unchanged.
HRESULT StretchIntoRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* from, UINT side, D3DFORMAT format,
                                D3DMULTISAMPLE_TYPE samples, D3DTEXTUREFILTERTYPE filter) {
    IDirect3DSurface9* target = nullptr;
    const HRESULT made = device->CreateRenderTarget(side, side, format, samples, 0, FALSE, &target, nullptr);
    if (FAILED(made)) return made;
    const HRESULT r = device->StretchRect(from, nullptr, target, nullptr, filter);
    ReleaseNow(target);
    return r;
}

}  // namespace

// The copies the background blur makes out of the back buffer, and the ones Direct3D 9 refuses.
SIM_SCENARIO(device_probe_stretch_rect_from_the_back_buffer) {
    IDirect3DDevice9* device = sim.CreateDevice(64, 64);
    if (!sim.Check(device != nullptr, "no device")) return;
    // Held until the end of the probe, since every copy reads from it.
    IDirect3DSurface9* back = BackBufferOf(device);
    if (!sim.Check(back != nullptr, "no back buffer")) return;
    ProbeRecord r;
    // A 64-pixel side matches the back buffer, so this copy neither scales nor filters.
    Note(r, "to an RT texture, same size, no filter", StretchIntoTexture(device, back, 64, D3DFMT_X8R8G8B8, D3DTEXF_NONE));
    Note(r, "to an RT texture, half size, linear", StretchIntoTexture(device, back, 32, D3DFMT_X8R8G8B8, D3DTEXF_LINEAR));
    Note(r, "to an RT texture, half size, point", StretchIntoTexture(device, back, 32, D3DFMT_X8R8G8B8, D3DTEXF_POINT));
    Note(r, "to an RT texture, twice the size, linear",
         StretchIntoTexture(device, back, 128, D3DFMT_X8R8G8B8, D3DTEXF_LINEAR));
    // Anisotropic filtering is refused by every device.
    Note(r, "to an RT texture, half size, anisotropic",
         StretchIntoTexture(device, back, 32, D3DFMT_X8R8G8B8, D3DTEXF_ANISOTROPIC));
    // Copying an X8R8G8B8 source into A8R8G8B8 is accepted everywhere.
    Note(r, "to an A8R8G8B8 RT texture (X8R8G8B8 back buffer)",
         StretchIntoTexture(device, back, 32, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR));
    Note(r, "to an R5G6B5 RT texture", StretchIntoTexture(device, back, 32, D3DFMT_R5G6B5, D3DTEXF_LINEAR));
    Note(r, "to a render target, half size, linear",
         StretchIntoRenderTarget(device, back, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3DTEXF_LINEAR));

    IDirect3DTexture9* plain = nullptr;
    // Usage 0 gives a default-pool texture that is not a render target. Every device refuses it as
    // a StretchRect destination; `made` is recorded if no level exists.
    HRESULT made = device->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr);
    IDirect3DSurface9* plainLevel = LevelZero(plain);
    Note(r, "to a plain default-pool texture",
         plainLevel ? device->StretchRect(back, nullptr, plainLevel, nullptr, D3DTEXF_LINEAR) : made);
    ReleaseNow(plainLevel);
    ReleaseNow(plain);

    IDirect3DSurface9* offscreen = nullptr;
    // A same-size default-pool offscreen surface: only wined3d accepts it as a destination.
    made = device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &offscreen, nullptr);
    Note(r, "to a default-pool offscreen surface, same size",
         offscreen ? device->StretchRect(back, nullptr, offscreen, nullptr, D3DTEXF_NONE) : made);
    ReleaseNow(offscreen);
    // A system-memory destination is refused by every device.
    device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &offscreen, nullptr);
    Note(r, "to a system-memory surface", offscreen ? device->StretchRect(back, nullptr, offscreen, nullptr, D3DTEXF_NONE) : made);
    ReleaseNow(offscreen);

    IDirect3DTexture9* texture = RenderTargetTexture(device, 32, D3DFMT_X8R8G8B8, &made);
    IDirect3DSurface9* level = LevelZero(texture);
    // Spans 32..96 on a 64-pixel back buffer, 32 pixels past both the right and bottom edges;
    // every device refuses.
    const RECT outside{32, 32, 96, 96};
    Note(r, "a source rectangle past the edge",
         level ? device->StretchRect(back, &outside, level, nullptr, D3DTEXF_LINEAR) : made);
    // Left equals right (8), so width 0 with height 8. Only dxvk accepts it.
    const RECT empty{8, 8, 8, 16};
    Note(r, "an empty source rectangle", level ? device->StretchRect(back, &empty, level, nullptr, D3DTEXF_LINEAR) : made);
    // StretchRect inside a scene is accepted everywhere.
    device->BeginScene();
    Note(r, "inside BeginScene/EndScene", level ? device->StretchRect(back, nullptr, level, nullptr, D3DTEXF_LINEAR) : made);
    device->EndScene();
    // The reverse direction, scaling the 32x32 level back up over the whole 64x64 back buffer.
    Note(r, "from the RT texture back into the back buffer",
         level ? device->StretchRect(level, nullptr, back, nullptr, D3DTEXF_LINEAR) : made);
    // Columns 0..32 and 16..48 share 16..32. Both are 32 wide, so this copy overlaps but does not
    // scale; only wined3d accepts it.
    const RECT left{0, 0, 32, 64}, right{16, 0, 48, 64};
    Note(r, "within the back buffer, overlapping", device->StretchRect(back, &left, back, &right, D3DTEXF_NONE));
    ReleaseNow(level);
    ReleaseNow(texture);
    ReleaseNow(back);

    static const Expected table[] = {
        {"to an RT texture, same size, no filter", Ok, Ok, Ok},
        {"to an RT texture, half size, linear", Ok, Ok, Ok},
        {"to an RT texture, half size, point", Ok, Ok, Ok},
        {"to an RT texture, twice the size, linear", Ok, Ok, Ok},
        {"to an RT texture, half size, anisotropic", InvalidCall, InvalidCall, InvalidCall},
        {"to an A8R8G8B8 RT texture (X8R8G8B8 back buffer)", Ok, Ok, Ok},
        {"to an R5G6B5 RT texture", InvalidCall, Ok, Ok},
        {"to a render target, half size, linear", Ok, Ok, Ok},
        {"to a plain default-pool texture", InvalidCall, InvalidCall, InvalidCall},
        {"to a default-pool offscreen surface, same size", InvalidCall, Ok, InvalidCall},
        {"to a system-memory surface", InvalidCall, InvalidCall, InvalidCall},
        {"a source rectangle past the edge", InvalidCall, InvalidCall, InvalidCall},
        {"an empty source rectangle", InvalidCall, InvalidCall, Ok},
        {"inside BeginScene/EndScene", Ok, Ok, Ok},
        {"from the RT texture back into the back buffer", Ok, Ok, Ok},
        {"within the back buffer, overlapping", InvalidCall, Ok, InvalidCall},
    };
    Compare(sim, r, table);
}

// A four-sample back buffer: what may be copied out of it, and how.
SIM_SCENARIO(device_probe_four_sample_back_buffer) {
    // Same 64x64 size as the other probes but with a four-sample back buffer.
    IDirect3DDevice9* device = sim.CreateDevice(BackBufferDesc(64, 64, BackBuffer::FourSamples));
    if (!sim.Check(device != nullptr, "no four-sample device")) return;
    IDirect3DSurface9* back = BackBufferOf(device);
    if (!sim.Check(back != nullptr, "no back buffer")) return;
    ProbeRecord r;
    // Zero-filled, so a GetDesc that writes nothing reads 0 instead of the expected 4.
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // D3DMULTISAMPLE_4_SAMPLES is 4 in the enum, matching the table's 4.
    Note(r, "the back buffer's multisample type", std::uint32_t(desc.MultiSampleType));
    // A same-size copy into a single-sample render target is accepted with either filter on every
    // device.
    Note(r, "to a render target, same size, no filter",
         StretchIntoRenderTarget(device, back, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3DTEXF_NONE));
    Note(r, "to a render target, same size, linear",
         StretchIntoRenderTarget(device, back, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3DTEXF_LINEAR));
    Note(r, "to an RT texture, same size, no filter",
         StretchIntoTexture(device, back, 64, D3DFMT_X8R8G8B8, D3DTEXF_NONE));
    Note(r, "to a render target, half size, linear",
         StretchIntoRenderTarget(device, back, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, D3DTEXF_LINEAR));
    Note(r, "to an RT texture, half size, linear",
         StretchIntoTexture(device, back, 32, D3DFMT_X8R8G8B8, D3DTEXF_LINEAR));
    const RECT corner{0, 0, 32, 32};
    IDirect3DSurface9* target = nullptr;
    HRESULT made = device->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
    Note(r, "a same-size corner into a smaller render target",
         target ? device->StretchRect(back, &corner, target, nullptr, D3DTEXF_NONE) : made);
    ReleaseNow(target);
    IDirect3DSurface9* copy = nullptr;
    device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    // Reading the multisampled back buffer straight into system memory: only dxvk accepts it.
    Note(r, "GetRenderTargetData of the back buffer", copy ? device->GetRenderTargetData(back, copy) : E_FAIL);
    ReleaseNow(copy);
    Note(r, "a lockable four-sample render target",
         device->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE, &target, nullptr));
    ReleaseNow(target);
    // Non-lockable, so every device can make it.
    made = device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &target, nullptr);
    Note(r, "a four-sample render target", made);
    IDirect3DSurface9* single = nullptr;
    device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &single, nullptr);
    // When either surface is missing, `made` is recorded in place of a StretchRect answer.
    Note(r, "from a single-sample into a four-sample one",
         target && single ? device->StretchRect(single, nullptr, target, nullptr, D3DTEXF_NONE) : made);
    Note(r, "from the back buffer into the four-sample one",
         target ? device->StretchRect(back, nullptr, target, nullptr, D3DTEXF_NONE) : made);
    // Everything is released before the reset, since anything held would make it refuse.
    ReleaseNow(single);
    ReleaseNow(target);
    ReleaseNow(back);
    Note(r, "reset", ResetOf(sim, device));

    static const Expected table[] = {
        {"the back buffer's multisample type", 4, 4, 4},
        {"to a render target, same size, no filter", Ok, Ok, Ok},
        {"to a render target, same size, linear", Ok, Ok, Ok},
        {"to an RT texture, same size, no filter", InvalidCall, Ok, Ok},
        {"to a render target, half size, linear", InvalidCall, Ok, Ok},
        {"to an RT texture, half size, linear", InvalidCall, Ok, Ok},
        {"a same-size corner into a smaller render target", Ok, Ok, Ok},
        {"GetRenderTargetData of the back buffer", InvalidCall, InvalidCall, Ok},
        {"a lockable four-sample render target", InvalidCall, Ok, Ok},
        {"a four-sample render target", Ok, Ok, Ok},
        {"from a single-sample into a four-sample one", InvalidCall, Ok, Ok},
        {"from the back buffer into the four-sample one", InvalidCall, Ok, Ok},
        {"reset", Ok, Ok, Ok},
    };
    Compare(sim, r, table);
}

namespace {

// A device made with D3DCREATE_PUREDEVICE: the stand-in's own, switched to pure; on a real
// Direct3D 9 a second device from the game's IDirect3D9, on a window of its own.
struct PureDevice {
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    // Only set when CreateDevice succeeded here, so the destructor never releases the sim's
    // device.
    bool own = false;  // made here, released here
    HRESULT created = S_OK;
    // Releases the device before destroying the window it was made on.
    ~PureDevice() {
        if (own && device) device->Release();
        if (window) DestroyWindow(window);
    }
};

void MakePureDevice(Sim& sim, PureDevice& pure) {
    if (sim.Device().StandIn()) {
        pure.device = sim.CreateDevice(64, 64);
        if (pure.device) sim.Device().setPureDevice(pure.device, 1);
        return;
    }
    // The game's device is made only to reach its IDirect3D9. Any failure here leaves pure.device
    // null for the scenario's check.
    IDirect3DDevice9* game = sim.CreateDevice(64, 64);
    IDirect3D9* d3d = nullptr;
    if (!game || FAILED(game->GetDirect3D(&d3d)) || !d3d) return;
    // A 64x64 popup without WS_VISIBLE, so the extra device's window is never shown.
    pure.window = CreateWindowExW(0, L"STATIC", L"pure device", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Windowed, one back buffer, discard swap, at the same 64x64 as the other probes.
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = pure.window;
    p.Windowed = TRUE;
    // Hardware vertex processing goes with the pure flag. FPU_PRESERVE leaves the thread's
    // floating-point settings untouched.
    pure.created = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pure.window,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE |
                                         D3DCREATE_FPU_PRESERVE,
                                     &p, &pure.device);
    // On failure the out pointer is cleared, so pure.device is never a partly made device.
    pure.own = SUCCEEDED(pure.created);
    if (!pure.own) pure.device = nullptr;
    // Balances the reference GetDirect3D added.
    d3d->Release();
}

}  // namespace

// D3DCREATE_PUREDEVICE: which Get* calls answer, and whether state blocks still work.
SIM_SCENARIO(device_probe_pure_device) {
    // Scenario-scoped, so its destructor cleans up on the early return as well.
    PureDevice pure;
    MakePureDevice(sim, pure);
    ProbeRecord r;
    // Noted before the check. If no device exists, the check's message carries this HRESULT and
    // Compare is never reached.
    Note(r, "create it", pure.created);
    IDirect3DDevice9* device = pure.device;
    if (!sim.Check(device != nullptr, "no pure device (0x%08lX)", pure.created)) return;
    D3DDEVICE_CREATION_PARAMETERS made{};
    device->GetCreationParameters(&made);
    // Reduced to 0 or 1 so the row does not depend on other creation flags.
    Note(r, "GetCreationParameters has the flag", std::uint32_t((made.BehaviorFlags & D3DCREATE_PUREDEVICE) != 0));
    DWORD value = 0;
    Note(r, "GetRenderState", device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value));
    Note(r, "GetTextureStageState", device->GetTextureStageState(0, D3DTSS_COLOROP, &value));
    Note(r, "GetSamplerState", device->GetSamplerState(0, D3DSAMP_MINFILTER, &value));
    IDirect3DBaseTexture9* texture = nullptr;
    // Returned objects carry references and are released at once; refused calls leave null, which
    // ReleaseNow skips.
    Note(r, "GetTexture", device->GetTexture(0, &texture));
    ReleaseNow(texture);
    Note(r, "GetFVF", device->GetFVF(&value));
    IDirect3DVertexDeclaration9* declaration = nullptr;
    Note(r, "GetVertexDeclaration", device->GetVertexDeclaration(&declaration));
    ReleaseNow(declaration);
    IDirect3DVertexShader9* vs = nullptr;
    Note(r, "GetVertexShader", device->GetVertexShader(&vs));
    ReleaseNow(vs);
    IDirect3DPixelShader9* ps = nullptr;
    Note(r, "GetPixelShader", device->GetPixelShader(&ps));
    ReleaseNow(ps);
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    Note(r, "GetStreamSource", device->GetStreamSource(0, &stream, &offset, &stride));
    ReleaseNow(stream);
    D3DVIEWPORT9 viewport{};
    Note(r, "GetViewport", device->GetViewport(&viewport));
    IDirect3DSurface9* target = nullptr;
    Note(r, "GetRenderTarget", device->GetRenderTarget(0, &target));
    ReleaseNow(target);
    HRESULT recorded = S_OK;
    // State blocks record, capture and apply on all three pure devices.
    IDirect3DStateBlock9* block = RecordedBlock(device, &recorded);
    Note(r, "record a state block", recorded);
    // Without a block, the recording's HRESULT is noted again, so Capture and Apply fail alongside
    // it.
    Note(r, "Capture", block ? block->Capture() : recorded);
    Note(r, "Apply", block ? block->Apply() : recorded);
    ReleaseNow(block);

    static const Expected table[] = {
        {"create it", Ok, Ok, Ok},
        {"GetCreationParameters has the flag", 1, 1, 1},
        {"GetRenderState", InvalidCall, Ok, Ok},
        {"GetTextureStageState", InvalidCall, Ok, Ok},
        {"GetSamplerState", InvalidCall, Ok, Ok},
        {"GetTexture", InvalidCall, Ok, Ok},
        {"GetFVF", InvalidCall, Ok, Ok},
        {"GetVertexDeclaration", InvalidCall, Ok, Ok},
        {"GetVertexShader", InvalidCall, Ok, Ok},
        {"GetPixelShader", InvalidCall, Ok, Ok},
        {"GetStreamSource", InvalidCall, Ok, Ok},
        {"GetViewport", Ok, Ok, Ok},
        {"GetRenderTarget", Ok, Ok, Ok},
        {"record a state block", Ok, Ok, Ok},
        {"Capture", Ok, Ok, Ok},
        {"Apply", Ok, Ok, Ok},
    };
    Compare(sim, r, table);
}

// An A8R8G8B8 back buffer: its format, its alpha, and copies out of it.
SIM_SCENARIO(device_probe_a8r8g8b8_back_buffer) {
    // A 64x64 back buffer with an alpha channel.
    IDirect3DDevice9* device = sim.CreateDevice(BackBufferDesc(64, 64, BackBuffer::WithAlpha));
    if (!sim.Check(device != nullptr, "no A8R8G8B8 device")) return;
    IDirect3DSurface9* back = BackBufferOf(device);
    if (!sim.Check(back != nullptr, "no back buffer")) return;
    ProbeRecord r;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    Note(r, "the back buffer's format", std::uint32_t(desc.Format));
    // 0x80FF0000 has alpha byte 0x80, so the readback below can show whether alpha is stored.
    Note(r, "Clear to half-transparent red", device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000u, 1.0f, 0));
    // The top byte of the read pixel: 0x80FF0000 >> 24 = 0x80 when alpha survives the clear.
    Note(r, "the alpha read back", sim.Device().readPixel(device, 4, 4) >> 24);
    // Both A8R8G8B8 and X8R8G8B8 destinations are accepted; the second just drops the alpha.
    Note(r, "to an A8R8G8B8 RT texture, half size, linear",
         StretchIntoTexture(device, back, 32, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR));
    Note(r, "to an X8R8G8B8 RT texture, half size, linear",
         StretchIntoTexture(device, back, 32, D3DFMT_X8R8G8B8, D3DTEXF_LINEAR));
    IDirect3DSurface9* copy = nullptr;
    device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    Note(r, "GetRenderTargetData into A8R8G8B8", copy ? device->GetRenderTargetData(back, copy) : E_FAIL);
    ReleaseNow(copy);
    device->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    // Only wined3d accepts a system-memory copy whose format differs from the back buffer's.
    Note(r, "GetRenderTargetData into X8R8G8B8", copy ? device->GetRenderTargetData(back, copy) : E_FAIL);
    ReleaseNow(copy);
    // Released before the reset, since a held back buffer makes every device refuse it.
    ReleaseNow(back);
    Note(r, "reset", ResetOf(sim, device));
    // Fetched anew because the old surface was released. The reset keeps the A8R8G8B8 format.
    back = BackBufferOf(device);
    if (back) back->GetDesc(&desc);
    // D3DFMT_UNKNOWN is recorded when no back buffer comes back, so the row fails.
    Note(r, "the format after it", std::uint32_t(back ? desc.Format : D3DFMT_UNKNOWN));
    ReleaseNow(back);

    static const Expected table[] = {
        {"the back buffer's format", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {"Clear to half-transparent red", Ok, Ok, Ok},
        {"the alpha read back", 0x80, 0x80, 0x80},
        {"to an A8R8G8B8 RT texture, half size, linear", Ok, Ok, Ok},
        {"to an X8R8G8B8 RT texture, half size, linear", Ok, Ok, Ok},
        {"GetRenderTargetData into A8R8G8B8", Ok, Ok, Ok},
        {"GetRenderTargetData into X8R8G8B8", InvalidCall, Ok, InvalidCall},
        {"reset", Ok, Ok, Ok},
        {"the format after it", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
    };
    // Compares the nine steps against the loaded device's column.
    Compare(sim, r, table);
}
