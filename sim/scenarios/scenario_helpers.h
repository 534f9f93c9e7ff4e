#pragma once
// Helpers several scenario files share: the groups of sites the plug-in changes and when,
// routines of "another module" in the game's code, and the usual frame checks.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "game/host/game_layout.h"
#include "game/runner/scenario.h"

namespace sim {

// Direct3D 9's answers the scenarios script and expect, as the stand-in device returns them.
constexpr std::int32_t DeviceLost = static_cast<std::int32_t>(0x88760868u);       // D3DERR_DEVICELOST
constexpr std::int32_t DeviceNotReset = static_cast<std::int32_t>(0x88760869u);   // D3DERR_DEVICENOTRESET
constexpr std::int32_t InvalidCall = static_cast<std::int32_t>(0x8876086Cu);      // D3DERR_INVALIDCALL

// A copy of game memory, and whether game bytes are all zero (what blanking leaves).
using Bytes = std::vector<std::uint8_t>;

inline Bytes Read(std::uint32_t address, std::uint32_t size) {
    const auto* p = &At<std::uint8_t>(address);
    return Bytes(p, p + size);
}

inline bool AllZero(const std::uint8_t* bytes, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Calls of `method` the device has logged from call number `from` on that pass `keep` (all
// of them without it), within the log's reach.
inline std::uint32_t CallsSince(Sim& sim, IDirect3DDevice9* device, std::uint32_t from, std::uint32_t method,
                                bool (*keep)(const SimCall&) = nullptr) {
    const DeviceApi& api = sim.Device();
    const std::uint32_t total = api.callCount(device);
    const std::uint32_t oldest = total > SimD3D_LogCapacity ? total - SimD3D_LogCapacity : 0;
    std::uint32_t n = 0;
    SimCall call;
    for (std::uint32_t i = from > oldest ? from : oldest; i < total; ++i)
        if (api.getCall(device, i, &call) && call.method == method && (!keep || keep(call))) ++n;
    return n;
}

// Runs one frame and gives the draw calls made in it; the device state after the frame
// must equal the state before it, whatever was drawn.
inline std::uint32_t CheckedFrame(Sim& sim, IDirect3DDevice9* device, const char* when) {
    const DeviceApi& api = sim.Device();
    SimDeviceState before{}, after{};
    api.getState(device, &before);
    const std::uint32_t from = api.callCount(device);
    sim.Frames(1);
    api.getState(device, &after);
    char diff[256] = "";
    const std::uint32_t changed = api.diffStates(&before, &after, diff, sizeof diff);
    sim.Check(changed == 0, "%s: %u device states differ after the frame: %s", when, changed, diff);
    return CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP);
}

// The E8 displacement bytes of the three frame sites (start-up).
inline std::vector<ByteRange> FrameSiteBytes() {
    return {{game::SiteFrameHook + 1, 4}, {game::SiteDrawHook + 1, 4}, {game::SiteController + 1, 4}};
}

// What the Integrated HUD changes when it starts (at load, with its default settings).
inline std::vector<ByteRange> HudStartBytes() {
    return {{game::SiteClock + 1, 4}, {game::SiteMoney + 1, 4},
            {game::SiteStarPrint + 1, 4},  {game::SiteStarRoutine + 1, 4},
            {game::SiteBlink[0] + 2, 4},  {game::SiteBlink[1] + 2, 4}};
}

// What the controller's first call changes with the default settings.
inline std::vector<ByteRange> FirstFrameBytes() {
    std::vector<ByteRange> r = {{game::SitePadA + 1, 4}, {game::SitePadB + 1, 4},
                                {game::SiteGuardA + 1, 4}, {game::SiteGuardB + 1, 4},
                                {game::SiteGuardC, 6}, {game::SiteBackground + 1, 4}};
    for (std::uint32_t s : game::SiteWeaponHud) r.push_back({s + 1, 4});
    for (std::uint32_t s : game::SiteSlowMotion) r.push_back({s + 1, 4});
    return r;
}

inline std::vector<ByteRange> Join(std::vector<ByteRange> a, const std::vector<ByteRange>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A routine of "another module" in unused game code: it jumps on to `target`, so the game
// keeps working through it. Each index is a separate routine.
inline std::uint32_t ForeignRoutine(std::uint32_t index, std::uint32_t target) {
    const std::uint32_t at = 0x7F0000 + 16 * index;
    std::uint8_t jump[5] = {0xE9};
    const std::uint32_t rel = target - (at + 5);
    std::memcpy(jump + 1, &rel, 4);
    WriteCodeBytes(at, jump, 5);
    return at;
}

// The back buffers the wheel, the background and the HUD are drawn on: the game's usual
// X8R8G8B8; four samples, the most Wine's Direct3D offers over Mesa's llvmpipe (our
// rasteriser covers each sample at the standard positions and reads the mean); and
// A8R8G8B8, whose alpha the game may fill with anything.
enum class BackBuffer { Plain, FourSamples, WithAlpha };

inline SimDeviceDesc BackBufferDesc(std::uint32_t width, std::uint32_t height, BackBuffer kind) {
    SimDeviceDesc desc{};
    desc.backBufferWidth = width;
    desc.backBufferHeight = height;
    desc.backBufferFormat = kind == BackBuffer::WithAlpha ? 21u : 22u;  // D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8
    desc.multiSampleType = kind == BackBuffer::FourSamples ? 4u : 0u;   // D3DMULTISAMPLE_4_SAMPLES
    return desc;
}

// Writes Reset's entry of the device's method table as another module would: the table of a
// real device (and of the recording layer over Wine's) is read-only.
inline void SetResetEntry(Sim& sim, void* routine) {
    void** entry = sim.Device().resetEntry();
    DWORD previous = 0, scratch = 0;
    if (!sim.Check(VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous) != 0,
                   "cannot make Reset's entry writable (error %lu)", GetLastError()))
        return;
    *entry = routine;
    VirtualProtect(entry, sizeof *entry, previous, &scratch);
}

// GInput's stand-in, reporting the control set that leaves the trigger to the wheel.
inline GinputLog* LoadGinput(Sim& sim, const char* file = "GInputSA.asi") {
    const StandIn ginput = sim.LoadStandIn(file);
    if (!ginput.module) return nullptr;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    log->slot1Result = 1;
    log->controlsSet = 1;
    return log;
}

// The plug-in's per-process mutex exists.
inline bool InstanceMutexExists() {
    wchar_t name[96];
    std::swprintf(name, 96, L"Local\\KELDOR.WeaponWheel.%lu", GetCurrentProcessId());
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (h) CloseHandle(h);
    return h != nullptr;
}

// Runs `count` frames and checks that each reached the game's own routines: the frame
// step, its pad update and the rest of the step, the 2D step and the HUD, with the
// clock and the money printed (the plug-in has no device here, so it lets the game print).
inline void ExpectFramesReachTheGame(Sim& sim, std::uint32_t count, const char* when) {
    const HostObservations before = sim.game.seen;
    sim.Frames(count);
    const HostObservations& s = sim.game.seen;
    sim.Check(s.frameStep.calls == before.frameStep.calls + count &&
                  s.updatePads.calls == before.updatePads.calls + count &&
                  s.twoDStep.calls == before.twoDStep.calls + count &&
                  s.drawHud.calls == before.drawHud.calls + count &&
                  s.hudRoutine.calls == before.hudRoutine.calls + count,
              "%s: in %u frames the frame step ran %u, pads updated %u, 2D step %u, HUD %u times", when,
              count, s.frameStep.calls - before.frameStep.calls, s.updatePads.calls - before.updatePads.calls,
              s.twoDStep.calls - before.twoDStep.calls, s.drawHud.calls - before.drawHud.calls);
    sim.Check(s.updatePads.ecx == game::StepEcxMark, "%s: the input read got ECX 0x%08X", when, s.updatePads.ecx);
    bool clock = false, money = false;
    for (const PrintCall& p : s.prints) {
        // The HUD hooks print through the game's printer when they cannot draw themselves,
        // so the call may come from the plug-in: what counts is the text and the place.
        clock |= p.text == sim.game.script.clockText && p.x == sim.game.script.clockX &&
                 p.y == sim.game.seen.clockY;
        money |= p.text == sim.game.script.moneyText && p.x == sim.game.script.moneyX &&
                 p.y == sim.game.seen.moneyY;
    }
    sim.Check(clock && money, "%s: the game printed %s%s", when, clock ? "" : "no clock ", money ? "" : "no money");
}

}  // namespace sim
