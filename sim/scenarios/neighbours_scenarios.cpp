// The plug-in beside the mods players run with it, loaded in the ASI loader's order from the
// folders they sit in: each neighbour's stand-in does at our sites what its public source
// does, at the moment it does it.

#include <cstring>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;

// The game's input read puts down a pad state and a mouse record with no zero byte, other in
// every frame.
void ScriptInput(HostScript& script, std::uint32_t n) {
    for (std::uint32_t i = 0; i < pad::StateSize; ++i)
        script.padStates[i] = static_cast<std::uint8_t>(0x21 + 3 * i + n) | 0x01;
    for (std::uint32_t i = 0; i < MouseSize; ++i) script.mouse[i] = static_cast<std::uint8_t>(0x41 + i + n) | 0x01;
}

struct InputSeen {
    bool stepBlanked = false;   // the rest of the frame step saw a zero mouse record
    bool heldAfter = false;     // after the frame the game holds this frame's pad and mouse
};

InputSeen InputFrame(Sim& sim, std::uint32_t& frame) {
    ScriptInput(sim.game.script, frame++);
    sim.Frames(1);
    InputSeen seen;
    seen.stepBlanked = AllZero(sim.game.seen.stepMouse, MouseSize);
    seen.heldAfter = Read(PadRecord, pad::StateSize) == Bytes(sim.game.script.padStates,
                                                                sim.game.script.padStates + pad::StateSize) &&
                     Read(MouseNew, MouseSize) == Bytes(sim.game.script.mouse, sim.game.script.mouse + MouseSize);
    return seen;
}

}  // namespace

// CLEO 4 in scripts\ while the plug-in sits in the game folder: CLEO loads after us, writes
// its own call over ours at 0x53E981 and never calls our frame hook, while our controller at
// 0x53BEE6 still runs inside the game's frame step. Held F6 must never cost the player the
// pad and mouse, nor leave the game slowed.
SIM_SCENARIO(neighbours_cleo4_after_us_never_takes_the_players_input) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    if (!sim.Load(nullptr, "game")) return;
    const StandIn cleo = sim.LoadStandInAt("cleo4\\CLEO.asi", "game\\scripts");
    if (!cleo.module) return;
    const std::uint32_t cleoRoutine = cleo.Export<CleoRoutineFn>("SimCleoRoutine")();
    CleoLog* log = cleo.Export<CleoLogFn>("SimCleoLog")();
    sim.Check(CallTarget(SiteFrameStep) == cleoRoutine, "0x53E981 calls 0x%08X, not CLEO's 0x%08X",
              CallTarget(SiteFrameStep), cleoRoutine);

    std::uint32_t frame = 0;
    for (int i = 0; i < 20; ++i) InputFrame(sim, frame);
    sim.platform.keyDown[KeyF6] = true;
    int blanked = 0, lost = 0;
    float slowest = 1.0f;
    for (int i = 0; i < 12; ++i) {
        const InputSeen seen = InputFrame(sim, frame);
        blanked += seen.stepBlanked;
        lost += !seen.heldAfter;
        const float scale = At<float>(TimeScale);
        if (scale < slowest) slowest = scale;
    }
    sim.Check(blanked == 0 && lost == 0,
              "with F6 held for 12 frames the game's step saw no mouse in %d, and %d ended without the "
              "player's pad and mouse",
              blanked, lost);
    sim.Check(slowest == 1.0f, "the game was slowed to %.3f with our frame hook cut out", slowest);
    sim.platform.keyDown[KeyF6] = false;
    for (int i = 0; i < 3; ++i) InputFrame(sim, frame);
    sim.Check(At<float>(TimeScale) == 1.0f, "time scale %.3f after F6 was let go", At<float>(TimeScale));
    const std::uint32_t from = sim.Device().callCount(device);
    sim.platform.keyDown[KeyF6] = true;
    for (int i = 0; i < 3; ++i) InputFrame(sim, frame);
    sim.Check(CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP) == 0,
              "the plug-in drew with its frame hook cut out");
    sim.Check(log->calls == frame, "CLEO's routine ran %u times in %u frames", log->calls, frame);
    sim.platform.keyDown[KeyF6] = false;

    sim.Unload();
    // CLEO's call stays; everything else is the game's again.
    sim.ExpectSameImage(before, "after unload beside CLEO",
                        {{PadRecord, pad::StatesSize}, {MouseNew, 2 * MouseSize}, CallSiteRange(SiteFrameStep)});
    sim.Check(CallTarget(SiteFrameStep) == cleoRoutine, "unload took CLEO's call at 0x53E981");
}
