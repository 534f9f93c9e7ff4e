// The wheel's own device calls failing one at a time on the real plug-in. One clean cycle
// (open, hold, close) is recorded from the device's call log; a sample of the calls it made
// is then failed, each in its own cycle: the frame must leave the device state as it found
// it (bar the one slot a refused Set could not put back), the plug-in must hold no more
// textures or surfaces than before, and the wheel must be drawn again once the fault is
// gone. The sample comes from the log at run time, so it follows whatever the drawing
// passes call.

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
// Long enough for everything that waits before trying again (the wheel's art waits a second).
constexpr std::uint32_t RecoveryMs = 1200;
// Roughly how many runs the every-k-th part of the sample makes; each costs about a dozen
// frames under emulation.
constexpr std::uint32_t StrideRuns = 40;

SimObjectCounts Objects(Sim& sim, IDirect3DDevice9* device) {
    SimObjectCounts counts{};
    sim.Device().countObjects(device, &counts);
    return counts;
}

std::uint32_t Held(const SimObjectCounts& c) { return c.textures + c.surfaces; }

// The frames of one cycle of the wheel, in order; a fault is put into one of them.
enum Stage : std::uint32_t { Opening, Holding, Steady, Closing, StageCount };
const char* const StageNames[StageCount] = {"opening", "holding", "steady", "closing"};

// The calls one frame made, in order.
std::vector<SimCall> FrameCalls(Sim& sim, IDirect3DDevice9* device, std::uint32_t from) {
    const DeviceApi& api = sim.Device();
    std::vector<SimCall> calls;
    SimCall call;
    for (std::uint32_t i = from; i < api.callCount(device); ++i)
        if (api.getCall(device, i, &call)) calls.push_back(call);
    return calls;
}

// Calls that belong to the game, not to the plug-in: its scene brackets and Present, and the
// cooperative-level test it makes right before BeginScene. Reference counting cannot fail.
bool GameOrCountingCall(const std::vector<SimCall>& calls, std::size_t i) {
    switch (calls[i].method) {
        case SimMethod_DeviceBeginScene:
        case SimMethod_DeviceEndScene:
        case SimMethod_DevicePresent:
        case SimMethod_DeviceAddRef:
        case SimMethod_DeviceRelease:
        case SimMethod_TextureAddRef:
        case SimMethod_TextureRelease:
        case SimMethod_SurfaceAddRef:
        case SimMethod_SurfaceRelease:
        case SimMethod_ObjectAddRef:
        case SimMethod_ObjectRelease: return true;
        case SimMethod_DeviceTestCooperativeLevel:
            return i + 1 < calls.size() && calls[i + 1].method == SimMethod_DeviceBeginScene;
        default: return false;
    }
}

// One call to fail: the occurrence-th call of `method` in the frame of `stage` (from 0, the
// game's own calls of the method included, as the device counts them), and the call as the
// last clean cycle made it.
struct Target {
    Stage stage;
    std::uint32_t method;
    std::uint32_t occurrence;
    SimCall clean;
};

// A Set the device refused leaves the game's value in place only if it was the one setting
// ours; if it was the one putting the game's back, that slot keeps ours. Either way that slot,
// and no other, is not held against the frame. The failed call is logged without its
// arguments, so the slot comes from the same call in the clean cycle.
void ExcuseRefusedSet(const SimCall& call, const SimDeviceState& before, SimDeviceState& after) {
    const std::uintptr_t a = call.args[0], b = call.args[1];
    switch (call.method) {
        case SimMethod_DeviceSetRenderState:
            if (a < SimD3D_RenderStateCount) after.renderStates[a] = before.renderStates[a];
            break;
        case SimMethod_DeviceSetTextureStageState:
            if (a < SimD3D_StageCount && b < SimD3D_StageStateCount) after.stageStates[a][b] = before.stageStates[a][b];
            break;
        case SimMethod_DeviceSetSamplerState:
            if (a < SimD3D_SamplerCount && b < SimD3D_SamplerStateCount)
                after.samplerStates[a][b] = before.samplerStates[a][b];
            break;
        case SimMethod_DeviceSetTexture:
            if (a < SimD3D_SamplerCount) after.textures[a] = before.textures[a];
            break;
        // An FVF code and a vertex declaration are one slot of the device: each replaces the other.
        case SimMethod_DeviceSetFVF:
        case SimMethod_DeviceSetVertexDeclaration:
            after.fvf = before.fvf;
            after.vertexDeclaration = before.vertexDeclaration;
            break;
        case SimMethod_DeviceSetVertexShader: after.vertexShader = before.vertexShader; break;
        case SimMethod_DeviceSetPixelShader: after.pixelShader = before.pixelShader; break;
        case SimMethod_DeviceSetStreamSource:
            if (a < SimD3D_StreamCount) {
                after.streamBuffer[a] = before.streamBuffer[a];
                after.streamOffset[a] = before.streamOffset[a];
                after.streamStride[a] = before.streamStride[a];
            }
            break;
        case SimMethod_DeviceSetRenderTarget:
            if (a < 4) after.renderTargets[a] = before.renderTargets[a];
            break;
        case SimMethod_DeviceSetDepthStencilSurface: after.depthStencil = before.depthStencil; break;
        case SimMethod_DeviceSetViewport: after.viewport = before.viewport; break;
        case SimMethod_DeviceSetScissorRect:
            after.scissorLeft = before.scissorLeft;
            after.scissorTop = before.scissorTop;
            after.scissorRight = before.scissorRight;
            after.scissorBottom = before.scissorBottom;
            break;
        default: break;
    }
}

// What one frame of a cycle did.
struct FrameResult {
    std::vector<SimCall> calls;
    bool faultFired = false;  // the target call was made and failed
    std::uint32_t draws = 0;
};

// Runs one frame; with a target, that call fails in it. The device state after the frame
// must equal the state before it.
FrameResult RunFrame(Sim& sim, IDirect3DDevice9* device, const Target* target, const char* when) {
    const DeviceApi& api = sim.Device();
    SimDeviceState before{}, after{};
    api.getState(device, &before);
    if (target) api.injectFailure(device, target->method, InvalidCall, target->occurrence, 1);
    const std::uint32_t from = api.callCount(device);
    sim.Frames(1);
    api.clearFailures(device);
    FrameResult r;
    r.calls = FrameCalls(sim, device, from);
    std::uint32_t seen = 0;
    for (const SimCall& call : r.calls) {
        if (call.method == SimMethod_DeviceDrawPrimitiveUP) ++r.draws;
        if (target && call.method == target->method && seen++ == target->occurrence)
            r.faultFired = call.result == InvalidCall;
    }
    api.getState(device, &after);
    if (target && r.faultFired) ExcuseRefusedSet(target->clean, before, after);
    char diff[256] = "";
    const std::uint32_t changed = api.diffStates(&before, &after, diff, sizeof diff);
    sim.Check(changed == 0, "%s: %u device states differ after the frame: %s", when, changed, diff);
    return r;
}

// One cycle of the wheel: opened with F6, held, released, faded out. With a target, its call
// fails in the frame of its stage. Gives each stage's frame.
std::vector<FrameResult> Cycle(Sim& sim, IDirect3DDevice9* device, const Target* target, const char* when) {
    std::vector<FrameResult> frames;
    for (std::uint32_t s = 0; s < StageCount; ++s) {
        sim.platform.keyDown[KeyF6] = s != Closing;
        frames.push_back(RunFrame(sim, device, target && target->stage == s ? target : nullptr, when));
    }
    sim.Frames(2, 60);  // the fade-out
    return frames;
}

// The n-th call of `method` in a frame, or null.
const SimCall* Find(const std::vector<SimCall>& calls, std::uint32_t method, std::uint32_t n) {
    for (const SimCall& call : calls)
        if (call.method == method && n-- == 0) return &call;
    return nullptr;
}

bool SameMethods(const std::vector<FrameResult>& a, const std::vector<FrameResult>& b) {
    for (std::uint32_t s = 0; s < StageCount; ++s) {
        if (a[s].calls.size() != b[s].calls.size()) return false;
        for (std::size_t i = 0; i < a[s].calls.size(); ++i)
            if (a[s].calls[i].method != b[s].calls[i].method) return false;
    }
    return true;
}

// The device lost for a few frames and reset by the game, as after a real loss: what a
// fault made the plug-in give up until the device changes is made again.
// With a size, the back buffer changes to it (0: it keeps its size).
void LoseAndReset(Sim& sim, IDirect3DDevice9* device, std::uint32_t width = 0, std::uint32_t height = 0) {
    const DeviceApi& api = sim.Device();
    sim.platform.keyDown[KeyF6] = false;
    api.setCooperativeLevel(device, DeviceLost);
    sim.Frames(2);
    api.setCooperativeLevel(device, DeviceNotReset);
    sim.Frames(1);
    sim.Check(api.reset(device, width, height) == 0, "the game's Reset failed with %u default-pool objects alive",
              api.resetBlockers(device));
    sim.Frames(2);
}

// The game binding a texture of its own (here none) at a stage, through the device's method table.
void BindGameTexture(IDirect3DDevice9* device, std::uint32_t stage) {
    using SetTextureFn = HRESULT(__stdcall*)(IDirect3DDevice9*, DWORD, void*);
    auto** table = *reinterpret_cast<void***>(device);
    reinterpret_cast<SetTextureFn>(table[SimMethod_DeviceSetTexture])(device, stage, nullptr);
}

}  // namespace

SIM_SCENARIO(device_faults_each_sampled_wheel_call_failing_once_leaves_the_game_whole) {
    if (!sim.NeedsStandInDevice("it fails the plug-in's device calls on purpose")) return;
    const ULONGLONG started = GetTickCount64();  // the real clock, for the figures only
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Frames(20);  // the art, the text and the blur's targets are made while closed
    const std::uint32_t from = api.callCount(device);
    sim.Frames(1);
    std::uint32_t closedDraws = 0;
    for (const SimCall& call : FrameCalls(sim, device, from))
        closedDraws += call.method == SimMethod_DeviceDrawPrimitiveUP ? 1 : 0;

    // The clean cycle, after a first one that may still make what the first opening makes.
    Cycle(sim, device, nullptr, "first clean cycle");
    const std::vector<FrameResult> clean = Cycle(sim, device, nullptr, "clean cycle");
    if (!sim.Check(clean[Steady].draws > closedDraws, "the clean cycle did not draw the wheel (%u draws, %u closed)",
                   clean[Steady].draws, closedDraws))
        return;
    const std::uint32_t heldBefore = Held(Objects(sim, device));

    // The plug-in's calls in the recorded frames, and the sample of them: every k-th, and
    // every method at least once.
    std::vector<Target> calls;
    for (std::uint32_t s : {Opening, Steady, Closing}) {
        std::uint32_t occurrences[512] = {};
        const std::vector<SimCall>& log = clean[s].calls;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::uint32_t occurrence = log[i].method < 512 ? occurrences[log[i].method]++ : 0;
            if (!GameOrCountingCall(log, i)) calls.push_back({Stage(s), log[i].method, occurrence, log[i]});
        }
    }
    const std::size_t stride = calls.size() / StrideRuns + 1;
    std::vector<Target> sample;
    std::set<std::uint32_t> methods;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const bool newMethod = methods.insert(calls[i].method).second;
        if (i % stride == 0 || newMethod) sample.push_back(calls[i]);
    }
    sim.Check(methods.size() > 5 && clean[Steady].calls.size() > 20,
              "the clean cycle made too few calls to sample: %u methods, %u calls in a steady frame",
              unsigned(methods.size()), unsigned(clean[Steady].calls.size()));

    std::uint32_t runs = 0, fired = 0, leaks = 0, undrawn = 0, resets = 0, rescales = 0, gone = 0;
    std::vector<FrameResult> reference = clean;
    std::vector<Target> turnedOff;  // faults after which a part stayed off until a Reset
    for (const Target& planned : sample) {
        const SimCall* now = Find(reference[planned.stage].calls, planned.method, planned.occurrence);
        if (!now) {
            ++gone;
            continue;
        }
        // The call as the plug-in makes it now: its arguments name the slot a refused Set
        // may leave behind (the failed call is logged without them).
        Target t = planned;
        t.clean = *now;
        char when[128];
        std::snprintf(when, sizeof when, "%s frame, %s #%u (%u, %u) failing", StageNames[t.stage],
                      api.methodName(t.method), t.occurrence, unsigned(now->args[0]), unsigned(now->args[1]));
        const std::vector<FrameResult> faulted = Cycle(sim, device, &t, when);
        ++runs;
        fired += faulted[t.stage].faultFired ? 1 : 0;
        sim.Check(faulted[t.stage].faultFired, "%s: the call was not made or did not fail", when);
        // Once the fault is gone (and anything that waits has waited) the wheel draws again.
        sim.Frames(1, RecoveryMs);
        reference = Cycle(sim, device, nullptr, when);
        if (reference[Steady].draws <= closedDraws) ++undrawn;
        sim.Check(reference[Steady].draws > closedDraws,
                  "%s: the wheel was not drawn afterwards (%u draws, %u in a closed frame)", when,
                  reference[Steady].draws, closedDraws);
        // A part the fault turned off until the device changes comes back with a loss and
        // Reset; then the plug-in holds exactly what it held before the fault.
        if (!SameMethods(reference, clean)) {
            turnedOff.push_back(t);
            LoseAndReset(sim, device);
            ++resets;
            Cycle(sim, device, nullptr, when);
            reference = Cycle(sim, device, nullptr, when);
        }
        // The HUD gives up on a texture it could not make until the screen's scale changes:
        // the screen changes size and back.
        if (!SameMethods(reference, clean)) {
            LoseAndReset(sim, device, 800, 450);
            LoseAndReset(sim, device, 640, 360);
            ++rescales;
            Cycle(sim, device, nullptr, when);
            reference = Cycle(sim, device, nullptr, when);
        }
        const std::uint32_t held = Held(Objects(sim, device));
        const bool whole = SameMethods(reference, clean);
        const bool leaked = whole ? held != heldBefore : held > heldBefore;
        leaks += leaked ? 1 : 0;
        sim.Check(!leaked, "%s: %u textures and surfaces are alive afterwards, %u before the fault", when, held,
                  heldBefore);
        sim.Check(whole, "%s: the calls of a clean cycle did not come back, not even after a Reset", when);
    }
    std::printf("sim device faults: frames of %u, %u and %u calls (opening, steady, closing), %u of them the "
                "plug-in's, %u sampled, %u failed, %u no longer made, %u Resets between runs (%u with a size change)\n",
                unsigned(clean[Opening].calls.size()), unsigned(clean[Steady].calls.size()),
                unsigned(clean[Closing].calls.size()), unsigned(calls.size()), unsigned(sample.size()), fired, gone,
                resets, rescales);
    sim.Check(gone * 4 <= sample.size(), "%u of %u sampled calls were no longer made", gone,
              unsigned(sample.size()));

    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(2, 60);
    sim.Unload();
    const SimObjectCounts left = Objects(sim, device);
    // The device's own back buffer is its one stand-alone surface.
    const bool leaked = left.textures != 0 || left.defaultPoolSurfaces != 0 || left.surfaces > 1;
    leaks += leaked ? 1 : 0;
    sim.Check(!leaked, "after unload %u textures and %u surfaces are alive", left.textures, left.surfaces);
    sim.ExpectSameImage(before, "after unload", {{PlayerRecord + player::CurrentSlot, 1}});

    // Those faults once more, each followed by an unload with no Reset in between: the parts
    // a fault left off must give back what they held all the same. The plug-in is loaded
    // afresh for each.
    char folder[16];
    for (std::size_t i = 0; i < turnedOff.size(); ++i) {
        const Target& t = turnedOff[i];
        const SimObjectCounts alive = Objects(sim, device);
        std::snprintf(folder, sizeof folder, "again%u", unsigned(i));
        if (!sim.Load(nullptr, folder)) return;
        sim.Frames(20);
        Cycle(sim, device, nullptr, "loaded again");
        reference = Cycle(sim, device, nullptr, "loaded again");
        if (Find(reference[t.stage].calls, t.method, t.occurrence)) {
            Cycle(sim, device, &t, "before an unload");
            sim.Frames(1, RecoveryMs);
            Cycle(sim, device, nullptr, "before an unload");
        }
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(2, 60);
        SimDeviceState loaded{};
        api.getState(device, &loaded);
        sim.Unload();
        SimObjectCounts after = Objects(sim, device);
        // A refused SetTexture that was to put the game's texture back leaves one of ours
        // bound, and from then on the plug-in takes it for the game's. The device holds that
        // binding's reference until the game binds a texture of its own, which the game does
        // on its next draw; our stand-in game draws without textures, so its draw is made here.
        if (t.method == SimMethod_DeviceSetTexture && loaded.textures[0] != 0 && after.textures > alive.textures) {
            BindGameTexture(device, 0);
            after = Objects(sim, device);
        }
        const bool kept = after.textures != alive.textures || after.defaultPoolSurfaces != alive.defaultPoolSurfaces;
        leaks += kept ? 1 : 0;
        sim.Check(!kept,
                  "%s frame, %s #%u failing, then an unload: %u textures and %u default-pool surfaces alive, %u and "
                  "%u before the load",
                  StageNames[t.stage], api.methodName(t.method), t.occurrence, after.textures,
                  after.defaultPoolSurfaces, alive.textures, alive.defaultPoolSurfaces);
    }
    // A crash ends the whole run with its own FAIL line: a run that gets here had none.
    std::printf("sim device faults: %u runs, 0 crashes, %u leaks, %u without the wheel drawn again (%llu s)\n", runs,
                leaks, undrawn, static_cast<unsigned long long>((GetTickCount64() - started) / 1000));
}
