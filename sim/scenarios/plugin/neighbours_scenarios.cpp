// The plug-in beside the mods players run with it, loaded in the ASI loader's order from the
// folders they sit in: each neighbour's stand-in does at our sites what its public source
// does, at the moment it does it.

#include <cstring>
#include <string>
#include <vector>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;

void PutOwnResetBack(Sim& sim) { SetResetEntry(sim, reinterpret_cast<void*>(sim.Device().ownReset())); }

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
                     Read(HostPadNewMouseControllerState, MouseSize) == Bytes(sim.game.script.mouse, sim.game.script.mouse + MouseSize);
    return seen;
}

void SetMouseMove(HostScript& script, float x, float y) {
    std::memcpy(script.mouse + 0x0C, &x, 4);
    std::memcpy(script.mouse + 0x10, &y, 4);
}

std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Draw calls of one frame.
std::uint32_t DrawnFrame(Sim& sim, IDirect3DDevice9* device) {
    const std::uint32_t from = sim.Device().callCount(device);
    sim.Frames(1);
    return CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP);
}

// Every site the plug-in takes at load and on its first frame with the shipped settings calls
// into it; 0x53E981 and 0x53E4FF call it too, or `frameOnTop` and `drawOnTop`, a neighbour's
// routines that call it.
void ExpectAllPartsInstalled(Sim& sim, std::uint32_t frameOnTop, std::uint32_t drawOnTop, const char* setUp) {
    std::vector<std::uint32_t> sites = {SiteController,  SiteClock,       SiteMoney,       SiteStarRoutine,
                                        SiteStarPrint,   SitePadA,        SitePadB,        SiteBackground,
                                        SiteGuardA, SiteGuardB};
    for (std::uint32_t s : SiteWeaponHud) sites.push_back(s);
    for (std::uint32_t s : SiteSlowMotion) sites.push_back(s);
    std::string missing;
    char one[40];
    for (std::uint32_t s : sites)
        if (!sim.CallsPlugin(s)) {
            std::snprintf(one, sizeof one, " 0x%06X->0x%08X", s, CallTarget(s));
            missing += one;
        }
    sim.Check(missing.empty(), "%s: sites not taken:%s", setUp, missing.c_str());
    const bool frameOk = frameOnTop ? CallTarget(SiteFrameHook) == frameOnTop : sim.CallsPlugin(SiteFrameHook);
    sim.Check(frameOk, "%s: 0x53E981 calls 0x%08X, not %s", setUp, CallTarget(SiteFrameHook),
              frameOnTop ? "the neighbour on top of us" : "the plug-in");
    const bool drawOk = drawOnTop ? CallTarget(SiteDrawHook) == drawOnTop : sim.CallsPlugin(SiteDrawHook);
    sim.Check(drawOk, "%s: 0x53E4FF calls 0x%08X, not %s", setUp, CallTarget(SiteDrawHook),
              drawOnTop ? "the neighbour on top of us" : "the plug-in");
    const std::uint8_t* jump = &At<std::uint8_t>(SiteGuardC);
    std::uint32_t rel;
    std::memcpy(&rel, jump + 1, 4);
    sim.Check(jump[0] == 0xE9 && sim.InPlugin(SiteGuardC + 5 + rel), "%s: the guard jump was not taken", setUp);
    for (std::uint32_t site : SiteBlink)
        sim.Check(sim.InPlugin(At<std::uint32_t>(site + 2)), "%s: the blink test at 0x%06X is not the plug-in's",
                  setUp, site);
}

// The player's session beside the neighbours, the plug-in loaded and its device made: the HUD
// drawn by the plug-in, the wheel opened with F6, slow motion coming in, the 9mm equipped on
// release, then normal time and the player's own pad and mouse in every frame.
// `shotgun`: down and to the right, the shotgun in slot 3, instead of the pistols' 9mm in slot 2.
void PlayTheWheel(Sim& sim, IDirect3DDevice9* device, std::uint32_t frameOnTop, const char* setUp,
                  bool shotgun = false, std::uint32_t drawOnTop = 0) {
    HostGame& g = sim.game;
    std::uint32_t frame = 0;
    for (int i = 0; i < 20; ++i) InputFrame(sim, frame);
    ExpectAllPartsInstalled(sim, frameOnTop, drawOnTop, setUp);
    const std::uint32_t closedDraws = DrawnFrame(sim, device);
    sim.Check(closedDraws > 0, "%s: the plug-in's HUD drew nothing in a closed frame", setUp);

    // No button of the pad or the mouse down while the wheel is in use.
    std::memset(g.script.padStates, 0, sizeof g.script.padStates);
    std::memset(g.script.mouse, 0, sizeof g.script.mouse);
    const std::uint32_t switches = g.seen.setWeaponSlot.calls;
    sim.platform.keyDown[KeyF6] = true;
    SetMouseMove(g.script, 3.0f, shotgun ? 3.0f : -3.0f);
    const std::uint32_t slot = shotgun ? 3 : 2;
    std::uint32_t undrawn = 0, inputKept = 0;
    float slowest = 1.0f;
    for (int i = 0; i < 12; ++i) {
        const std::uint32_t draws = DrawnFrame(sim, device);
        undrawn += draws <= closedDraws;
        inputKept += AllZero(g.seen.stepMouse, MouseSize);
        if (At<float>(HostTimerTimeScale) < slowest) slowest = At<float>(HostTimerTimeScale);
    }
    SetMouseMove(g.script, 0.0f, 0.0f);
    sim.Check(undrawn == 0, "%s: the open wheel was not drawn in %u of 12 frames", setUp, undrawn);
    sim.Check(inputKept >= 11, "%s: the game's step saw the player's mouse in %u of 12 open frames", setUp,
              12 - inputKept);
    sim.Check(slowest < 0.9f, "%s: no slow motion while the wheel was open (slowest %.3f)", setUp, slowest);
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(g.seen.setWeaponSlot.calls == switches + 1 && !g.seen.setWeaponSlotArgs.empty() &&
                  g.seen.setWeaponSlotArgs.back() == slot,
              "%s: releasing F6 made %u weapon-slot calls (one for slot %u expected)", setUp,
              g.seen.setWeaponSlot.calls - switches, slot);
    sim.Frames(10);
    sim.Check(At<float>(HostTimerTimeScale) == 1.0f, "%s: time scale %.3f after the close", setUp, At<float>(HostTimerTimeScale));
    int blanked = 0, lost = 0;
    for (int i = 0; i < 3; ++i) {
        const InputSeen seen = InputFrame(sim, frame);
        blanked += seen.stepBlanked;
        lost += !seen.heldAfter;
    }
    sim.Check(blanked == 0 && lost == 0, "%s: after the close the step saw no mouse in %d frames, %d ended without "
              "the player's input", setUp, blanked, lost);
}

// Unloaded, the plug-in left the game as the neighbours had left it, and its library is no
// longer mapped: nothing can reach it.
void ExpectOnlyTheNeighboursLeft(Sim& sim, HMODULE plugin, const Image& neighbours, const char* setUp,
                                 std::vector<ByteRange> theirs = {}) {
    const std::vector<ByteRange> allowed = {{PadRecord, pad::StatesSize}, {HostPadNewMouseControllerState, 2 * MouseSize},
                                            {PlayerRecord + player::CurrentSlot, 1}, {HostDevicePointer, 4}};
    sim.ExpectSameImage(neighbours, setUp, Join(allowed, theirs));
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    // The plug-in's former base may hold other memory by now, but no module of ours.
    HMODULE at = nullptr;
    const bool mapped = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                           reinterpret_cast<LPCWSTR>(plugin), &at) &&
                        at == plugin;
    sim.Check(!pinned && !mapped, "%s: the plug-in %s after the unload", setUp,
              pinned ? "kept itself mapped" : "is still mapped");
}

// The softened background's render targets alive on the device.
std::uint32_t RenderTargets(Sim& sim, IDirect3DDevice9* device) {
    SimObjectCounts counts{};
    sim.Device().countObjects(device, &counts);
    return counts.renderTargetTextures;
}

// The game's device is made after every plug-in has loaded; the windowed-mode plug-in then
// writes its Reset entry at once (its jump at 0x7F6781), before our first frame.
IDirect3DDevice9* MakeTheGamesDevice(Sim& sim, WindowedHookResetFn windowed) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return nullptr;
    sim.Rasterise(false);
    if (windowed) sim.Check(windowed(device), "the windowed-mode stand-in could not write Reset's entry");
    return device;
}

// The bytes SilentPatch writes: at load, then when the game calls 0x74872D.
std::vector<ByteRange> SilentPatchBytes() {
    std::vector<ByteRange> r = {CallSiteRange(SiteAlreadyRunning), {IdleLimiterStart, 2}, {IdleCleanUp + 2, 1},
                                {IdleLimiterPop, 1}, {IconFilterByte, 1}, CallSiteRange(SiteClearSimButtons),
                                {KeyCopyNewToOld, 2}, {KeyCopyTempToNew, 2}, CallSiteRange(SiteWeaponInfo),
                                CallSiteRange(SiteLights), {SiteMouseCentre, 5}, CallSiteRange(SiteShowRaster)};
    for (std::uint32_t site : RenderStateCalls) r.push_back({site, 3});
    return r;
}

// The keyboard's states, which ExpectSilentPatchInPlace fills.
std::vector<ByteRange> KeyboardStates() {
    return {{KeyStateNew, KeyStateDwords * 4}, {KeyStateOld, KeyStateDwords * 4}, {KeyStateTemp, KeyStateDwords * 4}};
}

std::vector<ByteRange> WidescreenFixBytes() {
    std::vector<ByteRange> r;
    for (std::uint32_t at : HudScaleReads) r.push_back({at + 2, 4});
    return r;
}

bool AllNops(std::uint32_t address, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (At<std::uint8_t>(address + i) != 0x90) return false;
    return true;
}

// SilentPatch's writes are all in place and do what they are for in three frames: no frame
// limiter, no mouse re-centring, no render-state calls from the crosshairs, the icons drawn
// with mipmaps, its keyboard routine moving the keyboard's states (this frame's read in the
// new state, last frame's in the old), and each of its routines called once a frame and
// calling on to the game's.
void ExpectSilentPatchInPlace(Sim& sim, const SilentPatchLog& log, const char* when) {
    std::string wrong;
    const auto expect = [&](bool ok, const char* what) {
        if (!ok) wrong += std::string(" ") + what + ";";
    };
    expect(At<std::uint16_t>(IdleLimiterStart) == 0x43EB && At<std::uint8_t>(IdleCleanUp + 2) == 0x10 &&
               AllNops(IdleLimiterPop, 1),
           "the frame limiter's jump and clean-ups");
    for (std::uint32_t site : RenderStateCalls) expect(AllNops(site, 3), "a crosshair render-state call");
    expect(At<std::uint8_t>(IconFilterByte) == 4, "the icons' filter");
    expect(log.keyboardHooked && CallTarget(SiteClearSimButtons) == log.keyboardRoutine &&
               AllNops(KeyCopyNewToOld, 2) && AllNops(KeyCopyTempToNew, 2),
           "the keyboard routine");
    expect(CallTarget(SiteWeaponInfo) == log.weaponInfoRoutine, "0x58E842");
    expect(CallTarget(SiteAlreadyRunning) == log.delayedRoutine && log.delayedPatches == 1, "the delayed patches");
    expect(CallTarget(SiteLights) == log.lightsRoutine, "0x53E997");
    expect(AllNops(SiteMouseCentre, 5), "the mouse re-centring");
    expect(CallTarget(SiteShowRaster) == log.showRasterRoutine, "0x53EC01");
    const HostObservations was = sim.game.seen;
    const SilentPatchLog logWas = log;
    HostScript& script = sim.game.script;
    std::uint32_t keyboardWrong = 0;
    for (std::uint8_t key = 0x41; key < 0x44; ++key) {
        script.keyboardByte = key;
        sim.Frames(1);
        keyboardWrong += sim.game.seen.stepKeyNew != key || (key > 0x41 && sim.game.seen.stepKeyOld != key - 1);
    }
    const HostObservations& now = sim.game.seen;
    expect(keyboardWrong == 0, "the keyboard's states");
    expect(now.frameLimiterWaits == was.frameLimiterWaits, "the frame limiter still waited");
    expect(now.mouseCentre.calls == was.mouseCentre.calls, "the mouse was still re-centred");
    expect(now.renderStateSet.calls == was.renderStateSet.calls, "the crosshairs still set render states");
    // The game's weapon icon routine runs only where the plug-in leaves the weapon display to it.
    const bool iconsDrawn = now.weaponIconDraw.calls != was.weaponIconDraw.calls;
    expect(iconsDrawn ? now.iconFilter == 4 : now.iconFilter == 0, "the icons' filter as drawn");
    expect(log.keyboardCalls == logWas.keyboardCalls + 3 && now.clearSimButtons.calls == was.clearSimButtons.calls + 3,
           "its keyboard routine on to the game's");
    expect(log.weaponInfoCalls == logWas.weaponInfoCalls + 3 && now.weaponInfo.calls == was.weaponInfo.calls + 3,
           "its weapon-info routine on to the game's");
    expect(log.lightsCalls == logWas.lightsCalls + 3 && now.lights.calls == was.lights.calls + 3,
           "its lights routine on to the game's");
    expect(log.cursorClips == logWas.cursorClips + 3 && now.showRaster.calls == was.showRaster.calls + 3,
           "its cursor clip after the game's show");
    sim.Check(wrong.empty(), "%s: SilentPatch's writes not in place or not working:%s", when, wrong.c_str());
}

// The widescreen fix's pointers all hold its own floats, and the HUD routine reads them.
void ExpectWidescreenFixInPlace(Sim& sim, const WidescreenLog& log, const char* when) {
    sim.Frames(1);
    std::string wrong;
    char one[48];
    for (std::uint32_t i = 0; i < 11; ++i) {
        const bool pointer = At<std::uint32_t>(HudScaleReads[i] + 2) == Address(&log.scales[i]);
        // The last read is in the star loop, which runs only while the player is wanted.
        const bool read = i == 10 && sim.game.seen.starsShown == 0 ? sim.game.seen.hudScales[i] == -1.0f
                                                                   : sim.game.seen.hudScales[i] == log.scales[i];
        if (!pointer || !read || log.gameValues[i] != 1.0f / 640.0f) {
            std::snprintf(one, sizeof one, " 0x%06X (read %g)", HudScaleReads[i] + 2, sim.game.seen.hudScales[i]);
            wrong += one;
        }
    }
    sim.Check(log.initCalls == 1 && wrong.empty(), "%s: the widescreen fix's pointers (%u initialisations) wrong at:%s",
              when, log.initCalls, wrong.c_str());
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
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "0x53E981 calls 0x%08X, not CLEO's 0x%08X",
              CallTarget(SiteFrameHook), cleoRoutine);

    std::uint32_t frame = 0;
    for (int i = 0; i < 20; ++i) InputFrame(sim, frame);
    sim.platform.keyDown[KeyF6] = true;
    int blanked = 0, lost = 0;
    float slowest = 1.0f;
    for (int i = 0; i < 12; ++i) {
        const InputSeen seen = InputFrame(sim, frame);
        blanked += seen.stepBlanked;
        lost += !seen.heldAfter;
        const float scale = At<float>(HostTimerTimeScale);
        if (scale < slowest) slowest = scale;
    }
    sim.Check(blanked == 0 && lost == 0,
              "with F6 held for 12 frames the game's step saw no mouse in %d, and %d ended without the "
              "player's pad and mouse",
              blanked, lost);
    sim.Check(slowest == 1.0f, "the game was slowed to %.3f with our frame hook cut out", slowest);
    sim.platform.keyDown[KeyF6] = false;
    for (int i = 0; i < 3; ++i) InputFrame(sim, frame);
    sim.Check(At<float>(HostTimerTimeScale) == 1.0f, "time scale %.3f after F6 was let go", At<float>(HostTimerTimeScale));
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
                        {{PadRecord, pad::StatesSize}, {HostPadNewMouseControllerState, 2 * MouseSize}, CallSiteRange(SiteFrameHook)});
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "unload took CLEO's call at 0x53E981");
}

// ---- The set-ups players have ----------------------------------------------------------------

// CLEO 4 (a build whose routine lies at 0x9C44) and the windowed mode in the game folder, both
// loaded before the plug-in. The windowed mode writes Reset's entry as the device is made and
// again when the player switches to a window, over our routine and without chaining to it;
// the device is then lost and reset through the windowed mode alone.
SIM_SCENARIO(neighbours_setup_cleo4_and_windowed_mode_in_the_game_folder) {
    const StandIn cleo = sim.LoadStandInAt("cleo4_other\\CLEO.asi", "game");
    if (!cleo.module) return;
    const StandIn windowed = sim.LoadStandInAt("III.VC.SA.WindowedMode.asi", "game");
    if (!windowed.module) return;
    const std::uint32_t cleoRoutine = cleo.Export<CleoRoutineFn>("SimCleoRoutine")();
    CleoLog* cleoLog = cleo.Export<CleoLogFn>("SimCleoLog")();
    WindowedLog* windowedLog = windowed.Export<WindowedLogFn>("SimWindowedLog")();
    const auto windowedWrite = windowed.Export<WindowedHookResetFn>("SimWindowedHookReset");
    const Image neighbours = sim.Snapshot();
    HMODULE plugin = sim.Load(nullptr, "game");
    if (!plugin) return;
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, windowedWrite);
    if (!device) return;
    const DeviceApi& api = sim.Device();
    void* const windowedReset = *api.resetEntry();
    sim.Check(windowedLog->previousReset == Address(reinterpret_cast<void*>(api.ownReset())),
              "the windowed mode recorded 0x%08X, not the device's Reset", windowedLog->previousReset);

    PlayTheWheel(sim, device, 0, "CLEO 4 and the windowed mode");
    sim.Check(sim.InPlugin(Address(*api.resetEntry())) && RenderTargets(sim, device) == 3,
              "Reset's entry holds 0x%08X, not the plug-in's routine; %u render targets for the softened background",
              Address(*api.resetEntry()), RenderTargets(sim, device));
    sim.Check(cleoLog->calls == sim.game.frames && sim.InPlugin(cleoLog->lastReturnAddress),
              "CLEO's routine ran %u times in %u frames, last called from 0x%08X", cleoLog->calls, sim.game.frames,
              cleoLog->lastReturnAddress);

    // The player switches to a window: the entry is written over ours.
    windowedWrite(device);
    sim.Frames(2);
    api.setCooperativeLevel(device, DeviceLost);
    sim.Frames(3);
    api.setCooperativeLevel(device, DeviceNotReset);
    sim.Frames(1);
    const std::int32_t reset = api.reset(device, 0, 0);
    sim.Check(reset == 0 && windowedLog->resetCalls == 1 && windowedLog->lastResult == 0,
              "Reset through the windowed mode answered 0x%08X (%u calls, %u objects in the way)",
              static_cast<unsigned>(reset), windowedLog->resetCalls, api.resetBlockers(device));
    sim.Frames(2);
    PlayTheWheel(sim, device, 0, "after the switch to a window", true);
    // Our routine is not written over the windowed mode's a second time (a module that wrote
    // over ours may still call it): the softened background stays off, nothing of it alive.
    sim.Check(*api.resetEntry() == windowedReset && RenderTargets(sim, device) == 0,
              "after the switch Reset's entry holds 0x%08X (the windowed mode's is 0x%08X), %u render targets alive",
              Address(*api.resetEntry()), Address(windowedReset), RenderTargets(sim, device));

    sim.Unload();
    sim.Check(*api.resetEntry() == windowedReset, "after unload Reset's entry holds 0x%08X, not the windowed mode's",
              Address(*api.resetEntry()));
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "after unload 0x53E981 calls 0x%08X, not CLEO's 0x%08X",
              CallTarget(SiteFrameHook), cleoRoutine);
    ExpectOnlyTheNeighboursLeft(sim, plugin, neighbours, "CLEO 4 and the windowed mode, after unload");
    PutOwnResetBack(sim);
}

// CLEO 5 in the game folder: at load it leaves the frame call alone; at the first New Game or
// Load it takes it over ours and calls our frame hook every frame. The unload must leave
// CLEO's call, and our frame hook must stay callable for it, passing straight through.
SIM_SCENARIO(neighbours_setup_cleo5_takes_the_frame_call_at_the_first_script_start) {
    const StandIn cleo = sim.LoadStandInAt("cleo5\\CLEO.asi", "game");
    if (!cleo.module) return;
    CleoLog* log = cleo.Export<CleoLogFn>("SimCleoLog")();
    const std::uint32_t cleoRoutine = cleo.Export<CleoRoutineFn>("SimCleoRoutine")();
    const Image neighbours = sim.Snapshot();
    HMODULE plugin = sim.Load(nullptr, "game");
    if (!plugin) return;
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, nullptr);
    if (!device) return;
    sim.Frames(5);  // the main menu
    const std::uint32_t ourFrameHook = CallTarget(SiteFrameHook);
    sim.Check(sim.InPlugin(ourFrameHook), "before the scripts start 0x53E981 calls 0x%08X", ourFrameHook);
    if (!sim.Check(cleo.Export<Cleo5ScriptStartFn>("SimCleo5ScriptStart")(), "CLEO 5 could not take 0x53E981"))
        return;
    sim.Check(cleo.Export<Cleo5PreviousFn>("SimCleo5Previous")() == ourFrameHook,
              "CLEO 5 keeps 0x%08X, not our frame hook", cleo.Export<Cleo5PreviousFn>("SimCleo5Previous")());
    const std::uint32_t framesBefore = sim.game.frames;
    PlayTheWheel(sim, device, cleoRoutine, "CLEO 5");
    const std::uint32_t played = sim.game.frames - framesBefore;
    sim.Check(log->calls == played && log->frameStepReturns == played,
              "CLEO 5's routine ran %u times (%u returns from ours) in %u frames", log->calls, log->frameStepReturns,
              played);

    sim.Unload();
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "after unload 0x53E981 calls 0x%08X, not CLEO 5's",
              CallTarget(SiteFrameHook));
    sim.ExpectSameImage(neighbours, "CLEO 5, after unload",
                        {{PadRecord, pad::StatesSize}, {HostPadNewMouseControllerState, 2 * MouseSize},
                         {PlayerRecord + player::CurrentSlot, 1}, {HostDevicePointer, 4}, CallSiteRange(SiteFrameHook)});
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    sim.Check(pinned, "the plug-in did not keep itself mapped for CLEO 5, which calls its frame hook");
    const HostObservations was = sim.game.seen;
    const std::uint32_t cleoCalls = log->calls;
    sim.Frames(3);
    sim.Check(sim.game.seen.frameStep.calls == was.frameStep.calls + 3 && sim.game.seen.drawHud.calls ==
              was.drawHud.calls + 3 && log->calls == cleoCalls + 3,
              "after the unload 3 frames ran the frame step %u, the HUD %u and CLEO %u times",
              sim.game.seen.frameStep.calls - was.frameStep.calls, sim.game.seen.drawHud.calls - was.drawHud.calls,
              log->calls - cleoCalls);
}

// A plug-in on the common framework named before ours in the game folder: it took the HUD
// and frame calls first; we call its routines, which call the game's.
SIM_SCENARIO(neighbours_setup_framework_plugin_loaded_before_us) {
    const StandIn events = sim.LoadStandInAt("HudEvents.asi", "game");
    if (!events.module) return;
    SdkEventsLog* log = events.Export<SdkEventsLogFn>("SimSdkEventsLog")();
    sim.Check(CallTarget(SiteDrawHook) == log->hudRoutine && CallTarget(SiteFrameHook) == log->frameRoutine &&
                  log->hudPrevious == HostHudDraw && log->framePrevious == HostGameProcess,
              "the framework plug-in's stand-in did not take 0x53E4FF and 0x53E981 from the game");
    const Image neighbours = sim.Snapshot();
    HMODULE plugin = sim.Load(nullptr, "game");
    if (!plugin) return;
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, nullptr);
    if (!device) return;
    PlayTheWheel(sim, device, 0, "a framework plug-in before us");
    sim.Check(log->hudCalls == sim.game.frames && log->hudReturns == sim.game.frames &&
                  log->frameCalls == sim.game.frames && log->frameReturns == sim.game.frames,
              "in %u frames its HUD routine ran %u times (%u returns), its frame routine %u (%u returns)",
              sim.game.frames, log->hudCalls, log->hudReturns, log->frameCalls, log->frameReturns);
    sim.Check(sim.InPlugin(log->hudReturnAddress) && sim.InPlugin(log->frameReturnAddress),
              "its routines were last called from 0x%08X and 0x%08X, not from the plug-in", log->hudReturnAddress,
              log->frameReturnAddress);
    sim.Unload();
    sim.Check(CallTarget(SiteDrawHook) == log->hudRoutine && CallTarget(SiteFrameHook) == log->frameRoutine,
              "after unload 0x53E4FF and 0x53E981 call 0x%08X and 0x%08X, not the framework plug-in's",
              CallTarget(SiteDrawHook), CallTarget(SiteFrameHook));
    ExpectOnlyTheNeighboursLeft(sim, plugin, neighbours, "a framework plug-in before us, after unload");
    const std::uint32_t calls = log->hudCalls;
    sim.Frames(2);
    sim.Check(log->hudCalls == calls + 2, "its HUD routine no longer runs after the unload");
}

// CLEO 4 and the plug-in both in scripts\, where CLEO.asi loads first: as in the game folder.
SIM_SCENARIO(neighbours_setup_cleo4_and_the_plugin_in_scripts) {
    const StandIn cleo = sim.LoadStandInAt("cleo4\\CLEO.asi", "game\\scripts");
    if (!cleo.module) return;
    const std::uint32_t cleoRoutine = cleo.Export<CleoRoutineFn>("SimCleoRoutine")();
    CleoLog* log = cleo.Export<CleoLogFn>("SimCleoLog")();
    const Image neighbours = sim.Snapshot();
    HMODULE plugin = sim.Load(nullptr, "game\\scripts");
    if (!plugin) return;
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, nullptr);
    if (!device) return;
    PlayTheWheel(sim, device, 0, "CLEO 4 in scripts");
    sim.Check(log->calls == sim.game.frames && sim.InPlugin(log->lastReturnAddress),
              "CLEO's routine ran %u times in %u frames, last called from 0x%08X", log->calls, sim.game.frames,
              log->lastReturnAddress);
    sim.Unload();
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "after unload 0x53E981 calls 0x%08X, not CLEO's",
              CallTarget(SiteFrameHook));
    ExpectOnlyTheNeighboursLeft(sim, plugin, neighbours, "CLEO 4 in scripts, after unload");
}

// The same framework plug-in in plugins\, loaded after us: it takes our calls at 0x53E4FF and
// 0x53E981 and calls our routines, which call the game's. At unload its calls stay, and the
// plug-in keeps itself mapped for them, passing straight through.
SIM_SCENARIO(neighbours_framework_plugin_loaded_after_us_chains_through_ours) {
    HMODULE plugin = sim.Load(nullptr, "game");
    if (!plugin) return;
    const std::uint32_t ourDraw = CallTarget(SiteDrawHook), ourFrame = CallTarget(SiteFrameHook);
    const StandIn events = sim.LoadStandInAt("HudEvents.asi", "game\\plugins");
    if (!events.module) return;
    SdkEventsLog* log = events.Export<SdkEventsLogFn>("SimSdkEventsLog")();
    sim.Check(sim.InPlugin(ourDraw) && log->hudPrevious == ourDraw && log->framePrevious == ourFrame,
              "the framework plug-in keeps 0x%08X and 0x%08X, not our routines", log->hudPrevious, log->framePrevious);
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, nullptr);
    if (!device) return;
    const std::uint32_t start = sim.game.frames;
    PlayTheWheel(sim, device, log->frameRoutine, "a framework plug-in after us", false, log->hudRoutine);
    const std::uint32_t played = sim.game.frames - start;
    sim.Check(log->hudCalls == played && log->hudReturns == played && log->frameCalls == played &&
                  log->frameReturns == played,
              "in %u frames its HUD routine ran %u times (%u returns), its frame routine %u (%u returns)", played,
              log->hudCalls, log->hudReturns, log->frameCalls, log->frameReturns);
    sim.Unload();
    sim.Check(CallTarget(SiteDrawHook) == log->hudRoutine && CallTarget(SiteFrameHook) == log->frameRoutine,
              "unload took the framework plug-in's calls");
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    sim.Check(pinned, "the plug-in did not keep itself mapped for the framework plug-in, which calls it");
    const HostObservations was = sim.game.seen;
    sim.Frames(3);
    sim.Check(sim.game.seen.frameStep.calls == was.frameStep.calls + 3 &&
                  sim.game.seen.hudRoutine.calls == was.hudRoutine.calls + 3 && log->hudCalls == played + 3,
              "after the unload 3 frames ran the frame step %u, the game's HUD %u and the framework's HUD %u times",
              sim.game.seen.frameStep.calls - was.frameStep.calls, sim.game.seen.hudRoutine.calls - was.hudRoutine.calls,
              log->hudCalls - played);
}

// CLEO 4 and the windowed mode in the game folder, SilentPatch there too (it loads after us,
// S after K), the widescreen fix in scripts\ with its text outline off. SilentPatch patches at load and again when the
// game calls 0x74872D; the widescreen fix points the HUD's scale reads at its own floats at
// the game's initialisation event, after our start-up and the device. All of it stays in
// place and working while the player uses the wheel, and after our unload.
SIM_SCENARIO(neighbours_setup_cleo4_silentpatch_widescreen_fix_and_windowed_mode) {
    const StandIn cleo = sim.LoadStandInAt("cleo4_other\\CLEO.asi", "game");
    if (!cleo.module) return;
    const StandIn windowed = sim.LoadStandInAt("III.VC.SA.WindowedMode.asi", "game");
    if (!windowed.module) return;
    const std::uint32_t cleoRoutine = cleo.Export<CleoRoutineFn>("SimCleoRoutine")();
    CleoLog* cleoLog = cleo.Export<CleoLogFn>("SimCleoLog")();
    const Image neighbours = sim.Snapshot();
    HMODULE plugin = sim.Load(nullptr, "game");
    if (!plugin) return;
    const StandIn silent = sim.LoadStandInAt("SilentPatchSA.asi", "game");
    if (!silent.module) return;
    const StandIn wide = sim.LoadStandInAt("GTASA.WidescreenFix.asi", "game\\scripts");
    if (!wide.module) return;
    const SilentPatchLog& spLog = *silent.Export<SilentPatchLogFn>("SimSilentPatchLog")();
    const WidescreenLog& wideLog = *wide.Export<WidescreenLogFn>("SimWidescreenLog")();
    sim.game.StartGame();
    sim.Check(spLog.delayedPatches == 1 && sim.game.seen.alreadyRunning.calls == 1 && sim.game.seen.startAnswer == 0,
              "at 0x74872D SilentPatch applied its delayed patches %u times, the game's check ran %u times "
              "and answered %u", spLog.delayedPatches, sim.game.seen.alreadyRunning.calls, sim.game.seen.startAnswer);
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, windowed.Export<WindowedHookResetFn>("SimWindowedHookReset"));
    if (!device) return;
    sim.Check(wide.Export<WidescreenGameInitFn>("SimWidescreenGameInit")(640, 360, false),
              "the widescreen fix found no pointer to rewrite");

    const char* setUp = "CLEO 4, SilentPatch, the widescreen fix and the windowed mode";
    PlayTheWheel(sim, device, 0, setUp);
    ExpectSilentPatchInPlace(sim, spLog, "during play");
    ExpectWidescreenFixInPlace(sim, wideLog, "during play");
    sim.Check(cleoLog->calls == sim.game.frames && sim.InPlugin(cleoLog->lastReturnAddress),
              "CLEO's routine ran %u times in %u frames, last called from 0x%08X", cleoLog->calls, sim.game.frames,
              cleoLog->lastReturnAddress);

    sim.Unload();
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "after unload 0x53E981 calls 0x%08X, not CLEO's 0x%08X",
              CallTarget(SiteFrameHook), cleoRoutine);
    ExpectOnlyTheNeighboursLeft(sim, plugin, neighbours, "CLEO 4, SilentPatch, the widescreen fix and the windowed "
                                "mode, after unload", Join(Join(SilentPatchBytes(), WidescreenFixBytes()), KeyboardStates()));
    ExpectSilentPatchInPlace(sim, spLog, "after our unload");
    ExpectWidescreenFixInPlace(sim, wideLog, "after our unload");
    PutOwnResetBack(sim);
}

// CLEO 5 and SilentPatch in the game folder, the plug-in in scripts\: SilentPatch has patched
// before we load, its delayed patches come after; CLEO 5 takes the frame call at the first
// script start and calls our frame hook. Our unload leaves both, and SilentPatch's writes work.
SIM_SCENARIO(neighbours_setup_cleo5_and_silentpatch_with_the_plugin_in_scripts) {
    const StandIn cleo = sim.LoadStandInAt("cleo5\\CLEO.asi", "game");
    if (!cleo.module) return;
    const StandIn silent = sim.LoadStandInAt("SilentPatchSA.asi", "game");
    if (!silent.module) return;
    CleoLog* log = cleo.Export<CleoLogFn>("SimCleoLog")();
    const std::uint32_t cleoRoutine = cleo.Export<CleoRoutineFn>("SimCleoRoutine")();
    const SilentPatchLog& spLog = *silent.Export<SilentPatchLogFn>("SimSilentPatchLog")();
    const Image neighbours = sim.Snapshot();
    HMODULE plugin = sim.Load(nullptr, "game\\scripts");
    if (!plugin) return;
    sim.game.StartGame();
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, nullptr);
    if (!device) return;
    sim.Frames(5);  // the main menu
    const std::uint32_t ourFrameHook = CallTarget(SiteFrameHook);
    if (!sim.Check(cleo.Export<Cleo5ScriptStartFn>("SimCleo5ScriptStart")(), "CLEO 5 could not take 0x53E981"))
        return;
    sim.Check(sim.InPlugin(ourFrameHook) && cleo.Export<Cleo5PreviousFn>("SimCleo5Previous")() == ourFrameHook,
              "CLEO 5 keeps 0x%08X, not our frame hook 0x%08X", cleo.Export<Cleo5PreviousFn>("SimCleo5Previous")(),
              ourFrameHook);
    const std::uint32_t framesBefore = sim.game.frames;
    PlayTheWheel(sim, device, cleoRoutine, "CLEO 5 and SilentPatch");
    ExpectSilentPatchInPlace(sim, spLog, "during play");
    const std::uint32_t played = sim.game.frames - framesBefore;
    sim.Check(log->calls == played && log->frameStepReturns == played,
              "CLEO 5's routine ran %u times (%u returns from ours) in %u frames", log->calls, log->frameStepReturns,
              played);

    sim.Unload();
    sim.Check(CallTarget(SiteFrameHook) == cleoRoutine, "after unload 0x53E981 calls 0x%08X, not CLEO 5's",
              CallTarget(SiteFrameHook));
    const std::vector<ByteRange> delayed = {CallSiteRange(SiteLights), {SiteMouseCentre, 5},
                                            CallSiteRange(SiteShowRaster)};
    sim.ExpectSameImage(neighbours, "CLEO 5 and SilentPatch, after unload",
                        Join(Join({{PadRecord, pad::StatesSize}, {HostPadNewMouseControllerState, 2 * MouseSize},
                                   {PlayerRecord + player::CurrentSlot, 1}, {HostDevicePointer, 4},
                                   CallSiteRange(SiteFrameHook)}, delayed), KeyboardStates()));
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    sim.Check(pinned, "the plug-in did not keep itself mapped for CLEO 5, which calls its frame hook");
    const std::uint32_t cleoCalls = log->calls, steps = sim.game.seen.frameStep.calls;
    ExpectSilentPatchInPlace(sim, spLog, "after our unload");
    sim.Check(log->calls == cleoCalls + 3 && sim.game.seen.frameStep.calls == steps + 3,
              "after the unload 3 frames ran CLEO %u and the frame step %u times", log->calls - cleoCalls,
              sim.game.seen.frameStep.calls - steps);
}

// The widescreen fix with its text outline on (its default) takes the clock's and the money's
// print calls at the game's initialisation event, after our start-up, and calls our routines
// from its own. Our HUD is drawn every frame through them; after our unload its calls stay,
// and our library stays mapped, passing the two prints straight on to the game.
SIM_SCENARIO(neighbours_widescreen_fix_outline_takes_the_hud_prints_after_us) {
    HMODULE plugin = sim.Load(nullptr, "game");
    if (!plugin) return;
    const StandIn wide = sim.LoadStandInAt("GTASA.WidescreenFix.asi", "game\\scripts");
    if (!wide.module) return;
    const WidescreenLog& log = *wide.Export<WidescreenLogFn>("SimWidescreenLog")();
    sim.game.StartGame();
    IDirect3DDevice9* device = MakeTheGamesDevice(sim, nullptr);
    if (!device) return;
    const std::uint32_t ourClock = CallTarget(SiteClock), ourMoney = CallTarget(SiteMoney);
    if (!sim.Check(wide.Export<WidescreenGameInitFn>("SimWidescreenGameInit")(640, 360, true),
                   "the widescreen fix found no pointer to rewrite"))
        return;
    sim.Check(sim.InPlugin(ourClock) && sim.InPlugin(ourMoney) && log.printPrevious[0] == ourClock &&
                  log.printPrevious[1] == ourMoney && CallTarget(SiteClock) == log.printRoutines[0] &&
                  CallTarget(SiteMoney) == log.printRoutines[1],
              "the widescreen fix keeps 0x%08X and 0x%08X, not our print routines 0x%08X and 0x%08X",
              log.printPrevious[0], log.printPrevious[1], ourClock, ourMoney);
    sim.Frames(20);
    const std::uint32_t draws = DrawnFrame(sim, device);
    sim.Check(draws > 0 && log.printCalls[0] == 21 && log.printCalls[1] == 21,
              "in 21 frames the HUD drew %u calls in the last, the fix's print routines ran %u and %u times", draws,
              log.printCalls[0], log.printCalls[1]);
    ExpectWidescreenFixInPlace(sim, log, "with the text outline");

    sim.Unload();
    sim.Check(CallTarget(SiteClock) == log.printRoutines[0] && CallTarget(SiteMoney) == log.printRoutines[1],
              "unload took the widescreen fix's print calls");
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    sim.Check(pinned, "the plug-in did not keep itself mapped for the widescreen fix, which calls its print routines");
    sim.Frames(1);
    bool clock = false, money = false;
    for (const PrintCall& p : sim.game.seen.prints) {
        clock = clock || p.text == sim.game.script.clockText;
        money = money || p.text == sim.game.script.moneyText;
    }
    sim.Check(clock && money && log.printCalls[0] == 23 && log.printCalls[1] == 23,
              "after the unload the game printed the clock %s and the money %s through the fix's routines",
              clock ? "yes" : "no", money ? "yes" : "no");
    ExpectWidescreenFixInPlace(sim, log, "with the text outline, after our unload");
}
