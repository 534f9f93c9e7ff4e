// Slow motion on the real plug-in: the game's time scale eases down while the wheel is
// drawn and is exactly 1.0 again on the close frame; a time scale another party set is left
// alone; the five query sites get 0 only while the plug-in's time scale holds; SlowMotion=0
// and a failed installation leave the game's speed and sites alone; and the frame hook ends
// slow motion before the game's frame step when the situation no longer allows it.

#include <cmath>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr std::uint32_t NormalBits = 0x3F800000;  // 1.0f

float Scale() { return At<float>(HostTimerTimeScale); }
std::uint32_t ScaleBits() { return At<std::uint32_t>(HostTimerTimeScale); }

// Runs one frame `ms` after the last and gives the draw calls the device saw in it.
std::uint32_t DrawnFrame(Sim& sim, IDirect3DDevice9* device, std::uint32_t ms = 16) {
    const DeviceApi& api = sim.Device();
    const std::uint32_t from = api.callCount(device);
    sim.Frames(1, ms);
    const std::uint32_t total = api.callCount(device);
    const std::uint32_t oldest = total > SimD3D_LogCapacity ? total - SimD3D_LogCapacity : 0;
    std::uint32_t draws = 0;
    SimCall call;
    for (std::uint32_t i = from > oldest ? from : oldest; i < total; ++i)
        if (api.getCall(device, i, &call) && call.method == SimMethod_DeviceDrawPrimitiveUP) ++draws;
    return draws;
}

// Loads the plug-in and lets the wheel's graphics load while it is closed. Returns the draw
// calls of a closed frame, or -1 when it could not be loaded.
long LoadAndWarmUp(Sim& sim, IDirect3DDevice9* device, const char* ini = nullptr) {
    if (!sim.Load(ini)) return -1;
    sim.Frames(3);
    return static_cast<long>(DrawnFrame(sim, device));
}

// One frame `ms` after the last in which the wheel must be drawn.
void OpenFrame(Sim& sim, IDirect3DDevice9* device, std::uint32_t closedDraws, std::uint32_t ms,
               const char* when) {
    const std::uint32_t draws = DrawnFrame(sim, device, ms);
    sim.Check(draws > closedDraws, "%s: the wheel was not drawn (%u draw calls, %u in a closed frame)", when,
              draws, closedDraws);
}

// In the frame just run the five sites reached the game's query, with the caller's argument
// and ECX, and got its answer.
void ExpectSitesReachTheGame(Sim& sim, std::uint32_t callsBefore, const char* when) {
    const HostObservations& s = sim.game.seen;
    sim.Check(s.slowMotionQuery.calls == callsBefore + 5, "%s: the game's query ran %u times at the five sites",
              when, s.slowMotionQuery.calls - callsBefore);
    sim.Check(s.slowMotionQuery.args[0] == 4 && s.slowMotionQuery.ecx == 0x5154,
              "%s: the last query got argument %u and ECX 0x%08X", when, s.slowMotionQuery.args[0],
              s.slowMotionQuery.ecx);
    for (std::uint32_t i = 0; i < 5; ++i)
        sim.Check(s.slowMotionSeen[i] == sim.game.script.slowMotionQuery, "%s: slow-motion site %u got %u", when,
                  i, s.slowMotionSeen[i]);
}

// In the frame just run the five sites got 0 without the game's query being called.
void ExpectSitesGetZero(Sim& sim, std::uint32_t callsBefore, const char* when) {
    const HostObservations& s = sim.game.seen;
    sim.Check(s.slowMotionQuery.calls == callsBefore, "%s: the game's query ran %u times while slowed", when,
              s.slowMotionQuery.calls - callsBefore);
    for (std::uint32_t i = 0; i < 5; ++i)
        sim.Check(s.slowMotionSeen[i] == 0, "%s: slow-motion site %u got %u while slowed", when, i,
                  s.slowMotionSeen[i]);
}

// Opens the wheel and lets the time scale reach the default 0.3; false when it did not.
bool OpenAndSlowDown(Sim& sim, IDirect3DDevice9* device, std::uint32_t closedDraws, const char* when) {
    sim.platform.keyDown[KeyF6] = true;
    OpenFrame(sim, device, closedDraws, 16, when);
    OpenFrame(sim, device, closedDraws, 200, when);
    return sim.Check(Scale() == 0.3f, "%s: time scale %.4f 200 ms after opening, 0.3 expected", when, Scale());
}

}  // namespace

SIM_SCENARIO(slow_motion_eases_down_while_drawn_and_the_release_frame_restores_normal_speed) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);
    const RoutineLog& query = sim.game.seen.slowMotionQuery;
    for (std::uint32_t s : SiteSlowMotion)
        sim.Check(sim.CallsPlugin(s), "0x%06X calls 0x%08X, not the plug-in", s, CallTarget(s));

    // The opening frame: the sites are asked before the wheel is first drawn.
    std::uint32_t calls = query.calls;
    sim.platform.keyDown[KeyF6] = true;
    OpenFrame(sim, device, closedDraws, 16, "opening frame");
    sim.Check(ScaleBits() == NormalBits, "time scale %.4f after the first drawn frame, 1.0 expected", Scale());
    ExpectSitesReachTheGame(sim, calls, "opening frame");

    struct Step {
        std::uint32_t ms;      // after the previous frame
        float expected;
        float tolerance;
        const char* when;      // after the first drawn frame
    };
    const Step steps[] = {{60, 0.65f, 0.01f, "60 ms"},
                          {60, 0.3f, 0.0f, "120 ms"},
                          {16, 0.3f, 0.0f, "136 ms"},
                          {100, 0.3f, 0.0f, "236 ms"}};
    for (const Step& step : steps) {
        calls = query.calls;
        const float last = Scale();
        OpenFrame(sim, device, closedDraws, step.ms, step.when);
        sim.Check(std::fabs(Scale() - step.expected) <= step.tolerance, "time scale %.4f at %s, %.2f expected",
                  Scale(), step.when, step.expected);
        // Nothing asks the frame hook to end it: the frame step runs at the last frame's speed.
        sim.Check(sim.game.seen.stepTimeScale == last, "%s: the frame step began at %.4f, not at %.4f", step.when,
                  sim.game.seen.stepTimeScale, last);
        ExpectSitesGetZero(sim, calls, step.when);
    }

    // The release frame: the controller closes before the sites are reached, with no ramp back.
    calls = query.calls;
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(ScaleBits() == NormalBits, "time scale %.6f (0x%08X) after the release frame, exactly 1.0 expected",
              Scale(), ScaleBits());
    ExpectSitesReachTheGame(sim, calls, "release frame");
    sim.game.script.slowMotionQuery = 0;
    for (int i = 0; i < 8; ++i) {
        calls = query.calls;
        sim.Frames(1);
        ExpectSitesReachTheGame(sim, calls, "fading out");
    }
    sim.Check(ScaleBits() == NormalBits, "time scale %.4f after the fade-out", Scale());
    sim.game.script.slowMotionQuery = 1;

    // Unloaded while slowed: normal speed and the game's sites back.
    if (!OpenAndSlowDown(sim, device, closedDraws, "second opening")) return;
    sim.Unload();
    sim.Check(ScaleBits() == NormalBits, "time scale %.4f after unloading while slowed", Scale());
    sim.ExpectSameImage(before, "after unload while slowed");
}

SIM_SCENARIO(slow_motion_leaves_a_time_scale_another_party_set) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);
    const RoutineLog& query = sim.game.seen.slowMotionQuery;

    // The game is not at normal speed when the wheel opens: no slow motion in that opening.
    At<float>(HostTimerTimeScale) = 0.5f;
    sim.platform.keyDown[KeyF6] = true;
    OpenFrame(sim, device, closedDraws, 16, "opening at 0.5");
    OpenFrame(sim, device, closedDraws, 60, "60 ms at 0.5");
    std::uint32_t calls = query.calls;
    OpenFrame(sim, device, closedDraws, 100, "160 ms at 0.5");
    sim.Check(Scale() == 0.5f, "time scale %.4f in an opening that began at 0.5", Scale());
    ExpectSitesReachTheGame(sim, calls, "opening that began at 0.5");
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(Scale() == 0.5f, "time scale %.4f after closing an opening that began at 0.5", Scale());
    sim.Frames(8);

    // Slowed, then another party sets 0.5 while the wheel is open: theirs stays, also at the close.
    At<float>(HostTimerTimeScale) = 1.0f;
    sim.platform.keyDown[KeyF6] = true;
    OpenFrame(sim, device, closedDraws, 16, "opening");
    OpenFrame(sim, device, closedDraws, 60, "60 ms");
    sim.Check(std::fabs(Scale() - 0.65f) <= 0.01f, "time scale %.4f 60 ms after opening", Scale());
    At<float>(HostTimerTimeScale) = 0.5f;
    calls = query.calls;
    OpenFrame(sim, device, closedDraws, 16, "after the foreign write");
    sim.Check(Scale() == 0.5f, "time scale %.4f in the frame after another party set 0.5", Scale());
    ExpectSitesReachTheGame(sim, calls, "after the foreign write");
    OpenFrame(sim, device, closedDraws, 100, "later");
    sim.Check(Scale() == 0.5f, "time scale %.4f 100 ms later", Scale());
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(Scale() == 0.5f, "time scale %.4f after the release: 1.0 written over another party's 0.5", Scale());
    sim.Frames(8);
    sim.Unload();
    sim.Check(Scale() == 0.5f, "time scale %.4f after unload", Scale());
    sim.ExpectSameImage(before, "after unload", {{HostTimerTimeScale, 4}});
}

SIM_SCENARIO(slow_motion_0_leaves_the_five_sites_and_the_time_scale) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    const long closed = LoadAndWarmUp(sim, device, "[Gameplay]\r\nSlowMotion=0\r\n");
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);
    for (std::uint32_t s : SiteSlowMotion)
        sim.Check(CallTarget(s) == HostTimerGetIsSlowMotionActive, "0x%06X was redirected with SlowMotion=0", s);

    sim.platform.keyDown[KeyF6] = true;
    for (std::uint32_t ms : {16u, 60u, 60u, 100u}) {
        const std::uint32_t calls = sim.game.seen.slowMotionQuery.calls;
        OpenFrame(sim, device, closedDraws, ms, "open with SlowMotion=0");
        sim.Check(ScaleBits() == NormalBits, "time scale %.4f with SlowMotion=0", Scale());
        ExpectSitesReachTheGame(sim, calls, "open with SlowMotion=0");
    }
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(ScaleBits() == NormalBits, "time scale %.4f after the close with SlowMotion=0", Scale());
    sim.Unload();
    sim.ExpectSameImage(before, "after unload with SlowMotion=0");
}

SIM_SCENARIO(slow_motion_protect_failing_on_the_fourth_site_puts_the_first_three_back) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    const Image loaded = sim.Snapshot();
    sim.platform.failProtectAt = SiteSlowMotion[3] + 1;
    sim.Frames(1);
    sim.platform.failProtectAt = 0;
    sim.Check(sim.platform.protectFailures > 0, "the group never asked to unprotect 0x%06X", SiteSlowMotion[3]);
    for (std::uint32_t s : SiteSlowMotion)
        sim.Check(CallTarget(s) == HostTimerGetIsSlowMotionActive, "0x%06X calls 0x%08X after the group failed", s, CallTarget(s));
    // The other first-frame groups stand alone.
    std::vector<ByteRange> others = {{SitePadA + 1, 4}, {SitePadB + 1, 4}, {SiteGuardA + 1, 4},
                                     {SiteGuardB + 1, 4}, {SiteGuardC, 6}, {SiteBackground + 1, 4}};
    for (std::uint32_t s : SiteWeaponHud) others.push_back({s + 1, 4});
    sim.ExpectSameImage(loaded, "after the failed group", others);
    sim.Check(sim.CallsPlugin(SitePadA) && sim.CallsPlugin(SiteGuardA),
              "the table or the guard did not install beside the failed group");

    // Not tried again, and without its sites no slow motion.
    sim.Frames(3);
    const std::uint32_t closedDraws = DrawnFrame(sim, device);
    for (std::uint32_t s : SiteSlowMotion)
        sim.Check(CallTarget(s) == HostTimerGetIsSlowMotionActive, "0x%06X was redirected on a later frame", s);
    sim.platform.keyDown[KeyF6] = true;
    for (std::uint32_t ms : {16u, 60u, 100u}) {
        const std::uint32_t calls = sim.game.seen.slowMotionQuery.calls;
        OpenFrame(sim, device, closedDraws, ms, "open without the sites");
        sim.Check(ScaleBits() == NormalBits, "time scale %.4f without the five sites", Scale());
        ExpectSitesReachTheGame(sim, calls, "open without the sites");
    }
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload");
}

SIM_SCENARIO(slow_motion_ends_in_the_frame_hook_before_the_frame_step) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);

    struct Condition {
        const char* what;
        void (*apply)(Sim& sim, IDirect3DDevice9* device);
        void (*undo)(Sim& sim, IDirect3DDevice9* device);
    };
    const Condition conditions[] = {
        {"focus lost", [](Sim& s, IDirect3DDevice9*) { s.platform.focused = false; },
         [](Sim& s, IDirect3DDevice9*) { s.platform.focused = true; }},
        {"a block flag", [](Sim&, IDirect3DDevice9*) { At<std::uint8_t>(HostBlockFlags[2]) = 1; },
         [](Sim&, IDirect3DDevice9*) { At<std::uint8_t>(HostBlockFlags[2]) = 0; }},
        {"another player", [](Sim& s, IDirect3DDevice9*) { s.game.script.player = SecondPlayerRecord; },
         [](Sim& s, IDirect3DDevice9*) { s.game.script.player = PlayerRecord; }},
        {"the player not ready", [](Sim&, IDirect3DDevice9*) { At<float>(PlayerRecord + player::Health) = 0.0f; },
         [](Sim&, IDirect3DDevice9*) { At<float>(PlayerRecord + player::Health) = 100.0f; }},
        {"the game's veto", [](Sim& s, IDirect3DDevice9*) { s.game.script.isPlayerOnAMission = 1; },
         [](Sim& s, IDirect3DDevice9*) { s.game.script.isPlayerOnAMission = 0; }},
        {"no device", [](Sim&, IDirect3DDevice9*) { At<std::uint32_t>(HostDevicePointer) = 0; },
         [](Sim&, IDirect3DDevice9* d) {
             At<std::uint32_t>(HostDevicePointer) = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(d));
         }},
        {"a lost device", [](Sim& s, IDirect3DDevice9* d) { s.Device().setCooperativeLevel(d, DeviceLost); },
         [](Sim& s, IDirect3DDevice9* d) { s.Device().setCooperativeLevel(d, 0); }},
    };
    for (const Condition& c : conditions) {
        if (!OpenAndSlowDown(sim, device, closedDraws, c.what)) break;
        c.apply(sim, device);
        sim.Frames(1);
        sim.Check(ScaleBits() == NormalBits && sim.game.seen.stepTimeScale == 1.0f,
                  "with %s the frame step began at %.4f and the frame ended at %.4f, 1.0 expected", c.what,
                  sim.game.seen.stepTimeScale, Scale());
        // Let go of F6 so that a forced close lets the wheel open again, then the next case.
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(1);
        c.undo(sim, device);
        sim.Frames(2);
        sim.Check(ScaleBits() == NormalBits, "time scale %.4f after %s was undone", Scale(), c.what);
    }
    sim.Unload();
    sim.ExpectSameImage(before, "after unload");
}
