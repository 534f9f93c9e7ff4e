// A device created with D3DCREATE_PUREDEVICE keeps its state to itself: every Get* of a
// state a state block could hold fails, while state blocks work. The wheel, the background
// and the HUD draw on it all the same and give the game its state back, whether the
// background's hook covers the device's Reset (their blocks are kept between frames) or
// another module holds the Reset entry (each pass makes its blocks and lets them go, so
// nothing keeps the game's Reset from succeeding).

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr std::uint32_t PrimitiveTriangleList = 4;
constexpr std::uint32_t GlowTriangles = 768;  // one glow of the background

std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The background's shade, alone or with the two police glows, in one draw.
bool GlowDraw(const SimCall& call) {
    return call.args[0] == PrimitiveTriangleList &&
           (call.args[1] == GlowTriangles || call.args[1] == 3 * GlowTriangles);
}

std::uint32_t StateBlocks(Sim& sim, IDirect3DDevice9* device) {
    SimObjectCounts counts{};
    sim.Device().countObjects(device, &counts);
    return counts.stateBlocks;
}

}  // namespace

SIM_SCENARIO(pure_device_wheel_background_and_hud_draw_and_give_the_state_back) {
    if (!sim.NeedsStandInDevice("Wine's device is made without D3DCREATE_PUREDEVICE here")) return;
    struct Case {
        const char* label;
        bool foreignReset;  // another module holds the Reset entry: no hook, no kept block
    };
    const Case cases[] = {{"reset hooked", false}, {"reset held by another module", true}};
    const DeviceApi& api = sim.Device();
    HostGame& g = sim.game;
    At<std::uint32_t>(WantedRecord + WantedLevelOffset) = 2;  // the badge, stars and police glows
    g.script.stars = 6;
    for (const Case& c : cases) {
        IDirect3DDevice9* device = sim.CreateDevice(1920, 1080);
        if (!device) return;
        sim.Rasterise(false);
        api.setPureDevice(device, 1);
        void* const ownReset = reinterpret_cast<void*>(api.ownReset());
        if (c.foreignReset)
            SetResetEntry(sim, reinterpret_cast<void*>(static_cast<std::uintptr_t>(ForeignRoutine(7, Address(ownReset)))));
        if (!sim.Load()) {
            SetResetEntry(sim, ownReset);
            return;
        }
        sim.Frames(20);
        sim.Check(g.seen.prints.empty(), "%s: the game printed %u strings, the HUD did not draw them", c.label,
                  unsigned(g.seen.prints.size()));

        sim.platform.keyDown[KeyF6] = true;
        std::uint32_t undrawn = 0;
        const std::uint32_t start = api.callCount(device);
        for (int i = 0; i < 10; ++i) {
            if (CheckedFrame(sim, device, c.label) == 0) ++undrawn;
            if (c.foreignReset)
                sim.Check(StateBlocks(sim, device) == 0, "%s: %u state blocks outlived a frame", c.label,
                          StateBlocks(sim, device));
        }
        sim.Check(undrawn == 0, "%s: nothing was drawn in %u of 10 frames with F6 held (failed device calls: %s)",
                  c.label, undrawn, FailedDeviceCalls(api, device).c_str());
        sim.Check(g.seen.prints.empty(), "%s: the game printed its HUD with the wheel open", c.label);
        // The wheel stays open: it would close on the first frame it could not draw.
        sim.Check(CallsSince(sim, device, start, SimMethod_DeviceDrawPrimitiveUP, GlowDraw) >= 9,
                  "%s: the background drew its shade and glows in %u of 10 frames", c.label,
                  CallsSince(sim, device, start, SimMethod_DeviceDrawPrimitiveUP, GlowDraw));
        const std::uint32_t blurCopies = CallsSince(sim, device, start, SimMethod_DeviceStretchRect);
        sim.Check(c.foreignReset ? blurCopies == 0 : blurCopies >= 27,
                  "%s: the blur copied the back buffer %u times in 10 frames", c.label, blurCopies);

        // The game loses its device and resets it: nothing of ours is in the way.
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(10);
        api.setCooperativeLevel(device, DeviceLost);
        sim.Frames(2);
        api.setCooperativeLevel(device, DeviceNotReset);
        const std::int32_t reset = api.reset(device, 0, 0);
        sim.Check(reset == 0, "%s: the game's Reset answered 0x%08X with %u objects alive", c.label,
                  static_cast<unsigned>(reset), api.resetBlockers(device));
        sim.Frames(3);
        sim.Check(g.seen.prints.empty(), "%s: after the Reset the game printed its HUD", c.label);
        sim.Unload();
        sim.Check(StateBlocks(sim, device) == 0, "%s: %u state blocks are left after unload", c.label,
                  StateBlocks(sim, device));
        SetResetEntry(sim, ownReset);
    }
}
