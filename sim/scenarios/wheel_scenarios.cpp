// The wheel in use on the game's device: F6 opens it, the game slows down and sees no
// input while it is open, releasing F6 closes it and gives the game its speed back.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;

void SetMouseMove(HostScript& script, float x, float y) {
    std::memcpy(script.mouse + 0x0C, &x, 4);
    std::memcpy(script.mouse + 0x10, &y, 4);
}

float MouseMoveX(const std::uint8_t* mouse) {
    float x;
    std::memcpy(&x, mouse + 0x0C, 4);
    return x;
}

// How many calls of `method` the device has seen.
std::uint32_t CountCalls(Sim& sim, IDirect3DDevice9* device, std::uint32_t method) {
    const DeviceApi& api = sim.Device();
    const std::uint32_t total = api.callCount(device);
    const std::uint32_t first = total > SimD3D_LogCapacity ? total - SimD3D_LogCapacity : 0;
    std::uint32_t n = 0;
    SimCall call;
    for (std::uint32_t i = first; i < total; ++i)
        if (api.getCall(device, i, &call) && call.method == method) ++n;
    return n;
}

}  // namespace

SIM_SCENARIO(wheel_f6_opens_slows_the_game_and_keeps_input_from_it) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    HostGame& g = sim.game;
    SetMouseMove(g.script, 3.0f, 0.0f);
    // Closed frames: the wheel's graphics are loaded while nothing is open.
    sim.Frames(20);
    sim.Check(CountCalls(sim, device, SimMethod_DeviceCreateTexture) > 0,
              "no texture was made on the device in 20 closed frames: the wheel's graphics are not loaded");
    sim.Check(MouseMoveX(g.seen.stepMouse) == 3.0f, "with the wheel closed the frame step saw mouse x %.1f",
              MouseMoveX(g.seen.stepMouse));

    sim.Check(sim.platform.keyCalls > 0 && sim.platform.focusCalls > 0 && sim.platform.tickCalls > 0,
              "the plug-in did not ask the scripted keyboard, focus and clock (%u, %u, %u calls)",
              sim.platform.keyCalls, sim.platform.focusCalls, sim.platform.tickCalls);

    sim.platform.keyDown[KeyF6] = true;
    sim.Frames(1);
    sim.Check(MouseMoveX(g.seen.stepMouse) == 0.0f,
              "the frame step saw mouse x %.1f in the opening frame: the wheel did not open (failed device calls: %s)",
              MouseMoveX(g.seen.stepMouse), FailedDeviceCalls(sim.Device(), device).c_str());
    sim.Check(MouseMoveX(&At<std::uint8_t>(MouseNew)) == 3.0f, "the mouse record holds x %.1f after the frame",
              MouseMoveX(&At<std::uint8_t>(MouseNew)));
    sim.Check(g.seen.padQueryASeen == 0 && g.seen.padQueryBSeen == 0, "open wheel: pad queries gave %u and %u",
              g.seen.padQueryASeen, g.seen.padQueryBSeen);

    // The time scale eases down over 120 ms of drawn frames and then holds the setting.
    sim.Frames(10);
    sim.Screenshot("open");  // for a person to look at; the checks are below
    const float scale = At<float>(TimeScale);
    sim.Check(scale > 0.2999f && scale < 0.3001f, "time scale %.4f after 160 ms open, 0.3 expected", scale);
    for (std::uint32_t i = 0; i < 5; ++i)
        sim.Check(g.seen.slowMotionSeen[i] == 0, "slow-motion site %u gave %u while the game is slowed", i,
                  g.seen.slowMotionSeen[i]);

    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(At<float>(TimeScale) == 1.0f, "time scale %.4f after release", At<float>(TimeScale));
    sim.Check(g.seen.setWeaponSlot.calls == 0, "releasing with nothing highlighted switched the weapon");
    sim.Frames(12);  // the fade-out
    sim.Check(g.seen.slowMotionSeen[0] == 1 && g.seen.padQueryASeen == 1, "after the close the game's answers are back");
    sim.Check(MouseMoveX(g.seen.stepMouse) == 3.0f, "after the close the frame step saw mouse x %.1f",
              MouseMoveX(g.seen.stepMouse));
    sim.Unload();
    // The game's own mouse records still hold the scripted movement; let them go still.
    SetMouseMove(g.script, 0.0f, 0.0f);
    sim.Frames(2);
    sim.ExpectSameImage(before, "after unload");
}
