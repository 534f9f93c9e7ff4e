// The background behind the open wheel and the game's device losing, resetting and changing
// under it: the blur's render targets never keep the game's Reset from succeeding, come back
// by themselves, leak nothing, and the Reset entry of the device's method table is shared
// correctly with the windowed-mode plug-in and with modules the plug-in does not know.
// The screenshots at 1920 x 1080 look at a striped world the game draws before its 2D stuff.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr std::uint32_t UsageRenderTarget = 1;

bool RenderTargetTexture(const SimCall& call) { return (call.args[3] & UsageRenderTarget) != 0; }

SimObjectCounts Objects(Sim& sim, IDirect3DDevice9* device) {
    SimObjectCounts counts{};
    sim.Device().countObjects(device, &counts);
    return counts;
}

// The Reset entry of the shared method table.
void** ResetEntry(Sim& sim) { return sim.Device().resetEntry(); }
std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }
bool ResetHookedByPlugin(Sim& sim) { return sim.InPlugin(Address(*ResetEntry(sim))); }

// The method table outlives the scenario: whatever another module left in it goes.
void PutOwnResetBack(Sim& sim) {
    SetResetEntry(sim, reinterpret_cast<void*>(sim.Device().ownReset()));
}

// Loads the plug-in and lets its graphics and the blur's targets be made while the wheel is
// closed. False when it could not be loaded.
bool LoadAndWarmUp(Sim& sim, IDirect3DDevice9* device, const char* ini = nullptr) {
    if (!sim.Load(ini)) return false;
    const std::uint32_t start = sim.Device().callCount(device);
    sim.Frames(20);
    return sim.Check(CallsSince(sim, device, start, SimMethod_DeviceCreateTexture) > 0,
                     "no texture was made in 20 closed frames (failed device calls: %s)",
                     FailedDeviceCalls(sim.Device(), device).c_str());
}

// F6 held for `frames` checked frames; each must draw the wheel.
void OpenWheel(Sim& sim, IDirect3DDevice9* device, std::uint32_t frames, const char* when) {
    sim.platform.keyDown[KeyF6] = true;
    std::uint32_t undrawn = 0;
    for (std::uint32_t i = 0; i < frames; ++i)
        if (CheckedFrame(sim, device, when) == 0) ++undrawn;
    sim.Check(undrawn == 0, "%s: the wheel was not drawn in %u of %u frames (failed device calls: %s)", when,
              undrawn, frames, FailedDeviceCalls(sim.Device(), device).c_str());
}

// F6 let go and the fade-out over.
void CloseWheel(Sim& sim) {
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(10);
}

// The device is lost for a few frames (nothing is drawn), then the game resets it through
// the method table, as it does after a loss.
void LoseAndReset(Sim& sim, IDirect3DDevice9* device, const char* when) {
    const DeviceApi& api = sim.Device();
    api.setCooperativeLevel(device, DeviceLost);
    const std::uint32_t from = api.callCount(device);
    sim.Frames(3);
    sim.Check(CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP) == 0,
              "%s: something was drawn on the lost device", when);
    api.setCooperativeLevel(device, DeviceNotReset);
    sim.Frames(1);
    const std::int32_t result = api.reset(device, 0, 0);
    sim.Check(result == 0, "%s: the game's Reset answered 0x%08X with %u default-pool objects alive", when,
              static_cast<unsigned>(result), api.resetBlockers(device));
    sim.Check(api.resetBlockers(device) == 0, "%s: %u default-pool objects were alive when Reset ran", when,
              api.resetBlockers(device));
}

bool SameFile(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    const std::string da{std::istreambuf_iterator<char>(fa), {}}, db{std::istreambuf_iterator<char>(fb), {}};
    return !da.empty() && da == db;
}

std::string ShotPath(Sim& sim, const char* label) {
    // Screenshot() writes <work>\<scenario>.<label>.png; the work folder is the plug-in
    // folder's parent.
    const std::string folder = sim.PluginFolder();
    return folder.substr(0, folder.find_last_of('\\')) + "\\" + sim.name + "." + label + ".png";
}

// One rasterised frame over the game's striped world, then the screenshot.
void Shot(Sim& sim, IDirect3DDevice9* device, const char* label, std::uint32_t stripe) {
    sim.game.script.worldStripe = stripe;
    sim.Rasterise(true);
    CheckedFrame(sim, device, label);
    sim.Rasterise(false);
    sim.game.script.worldStripe = 0;
    sim.Screenshot(label);
}

}  // namespace

// ---- Loss and Reset ------------------------------------------------------------------------

SIM_SCENARIO(background_device_loss_and_reset_ten_times_leaks_nothing_and_looks_the_same) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    const Image before = sim.Snapshot();
    void* const ownReset = reinterpret_cast<void*>(api.ownReset());
    if (!LoadAndWarmUp(sim, device)) return;
    sim.Check(ResetHookedByPlugin(sim), "Reset's entry holds 0x%08X, not the plug-in's routine",
              Address(*ResetEntry(sim)));
    sim.Check(Objects(sim, device).renderTargetTextures == 3,
              "the closed wheel's preloading made %u render-target textures, not 3",
              Objects(sim, device).renderTargetTextures);
    OpenWheel(sim, device, 12, "open before the losses");
    Shot(sim, device, "before_losses", 16);
    const SimObjectCounts held = Objects(sim, device);
    // The wheel's and the background's passes hold the game's state in two state blocks
    // each, the HUD's hooks in two and a third for the text's states.
    sim.Check(held.stateBlocks == 7, "the open wheel holds %u state blocks, not 7", held.stateBlocks);

    std::uint32_t made = 0;  // counted per cycle: the device's log keeps the latest calls only
    for (int cycle = 1; cycle <= 10; ++cycle) {
        char when[48];
        std::snprintf(when, sizeof when, "loss %d", cycle);
        const std::uint32_t start = api.callCount(device);
        LoseAndReset(sim, device, when);
        sim.Check(Objects(sim, device).renderTargetTextures == 0, "%s: render targets survived the Reset", when);
        sim.platform.keyDown[KeyF6] = false;  // the loss closed the wheel; it opens anew
        sim.Frames(2);
        OpenWheel(sim, device, 2, when);
        sim.Check(Objects(sim, device).renderTargetTextures == 3, "%s: %u render-target textures after reopening",
                  when, Objects(sim, device).renderTargetTextures);
        made += CallsSince(sim, device, start, SimMethod_DeviceCreateTexture, RenderTargetTexture);
    }
    OpenWheel(sim, device, 10, "open after the losses");  // past the fade-in again
    Shot(sim, device, "after_losses", 16);
    sim.Check(SameFile(ShotPath(sim, "before_losses"), ShotPath(sim, "after_losses")),
              "the open wheel looks different after ten losses and Resets");
    const SimObjectCounts after = Objects(sim, device);
    sim.Check(after.textures == held.textures && after.defaultPoolTextures == held.defaultPoolTextures &&
                  after.surfaces == held.surfaces && after.defaultPoolSurfaces == held.defaultPoolSurfaces &&
                  after.stateBlocks == held.stateBlocks,
              "objects before and after the losses: %u/%u textures (%u/%u default pool), %u/%u surfaces, "
              "%u/%u state blocks",
              held.textures, after.textures, held.defaultPoolTextures, after.defaultPoolTextures, held.surfaces,
              after.surfaces, held.stateBlocks, after.stateBlocks);
    sim.Check(made == 30, "%u render-target textures made in ten cycles, 30 expected (3 each)", made);
    sim.Check(api.successfulResetCount(device) == 10, "%u of the game's Resets succeeded, 10 expected",
              api.successfulResetCount(device));
    CloseWheel(sim);
    sim.Unload();
    sim.Check(*ResetEntry(sim) == ownReset, "after unload Reset's entry holds 0x%08X, not the device's own",
              Address(*ResetEntry(sim)));
    const SimObjectCounts unloaded = Objects(sim, device);
    sim.Check(unloaded.textures == 0 && unloaded.defaultPoolSurfaces == 0 && unloaded.stateBlocks == 0,
              "after unload %u textures, %u render targets and %u state blocks are still alive",
              unloaded.textures, unloaded.defaultPoolSurfaces, unloaded.stateBlocks);
    sim.Check(api.reset(device, 0, 0) == 0, "the game's Reset fails after the unload");
    sim.ExpectSameImage(before, "after unload");
}

SIM_SCENARIO(background_reset_chains_through_the_windowed_mode_standin) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    const StandIn windowed = sim.LoadStandIn("III.VC.SA.WindowedMode.asi");
    if (!windowed.module) return;
    WindowedLog* log = windowed.Export<WindowedLogFn>("SimWindowedLog")();
    if (!sim.Check(windowed.Export<WindowedHookResetFn>("SimWindowedHookReset")(device),
                   "the windowed-mode stand-in could not replace Reset"))
        return;
    void* const windowedReset = *ResetEntry(sim);
    sim.Check(log->previousReset == Address(reinterpret_cast<void*>(api.ownReset())),
              "the windowed-mode stand-in forwards to 0x%08X", log->previousReset);
    if (!LoadAndWarmUp(sim, device)) return PutOwnResetBack(sim);
    sim.Check(ResetHookedByPlugin(sim), "Reset's entry holds 0x%08X, not the plug-in's routine over the stand-in's",
              Address(*ResetEntry(sim)));
    OpenWheel(sim, device, 10, "open");
    sim.Check(Objects(sim, device).renderTargetTextures == 3, "no blur targets with the windowed-mode stand-in");
    LoseAndReset(sim, device, "reset through the stand-in");
    sim.Check(log->resetCalls == 1 && log->lastResult == 0, "the stand-in's Reset ran %u times, last answer 0x%08X",
              log->resetCalls, static_cast<unsigned>(log->lastResult));
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(2);
    OpenWheel(sim, device, 10, "reopened");
    sim.Check(Objects(sim, device).renderTargetTextures == 3, "the blur targets did not come back");
    CloseWheel(sim);
    sim.Unload();
    sim.Check(*ResetEntry(sim) == windowedReset, "after unload Reset's entry holds 0x%08X, not the stand-in's 0x%08X",
              Address(*ResetEntry(sim)), Address(windowedReset));
    sim.Check(api.reset(device, 0, 0) == 0 && log->resetCalls == 2, "Reset through the stand-in fails after the unload");
    PutOwnResetBack(sim);
}

SIM_SCENARIO(background_reset_replaced_by_another_module_leaves_the_blur_off) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    // A routine of the game's own image (not d3d9.dll, not the windowed-mode plug-in) that
    // forwards to the device's Reset.
    void* const foreign = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
        ForeignRoutine(6, Address(reinterpret_cast<void*>(api.ownReset())))));
    SetResetEntry(sim, foreign);
    const Image before = sim.Snapshot();
    if (!LoadAndWarmUp(sim, device)) return PutOwnResetBack(sim);
    const std::uint32_t start = api.callCount(device);
    OpenWheel(sim, device, 10, "open without the blur");
    sim.Check(*ResetEntry(sim) == foreign, "Reset's entry was changed over another module's routine");
    sim.Check(CallsSince(sim, device, start, SimMethod_DeviceCreateTexture, RenderTargetTexture) == 0 &&
                  CallsSince(sim, device, start, SimMethod_DeviceStretchRect) == 0,
              "the blur was made although Reset belongs to another module");
    LoseAndReset(sim, device, "reset through the other module");
    CloseWheel(sim);
    sim.Unload();
    sim.Check(*ResetEntry(sim) == foreign, "unload changed Reset's entry");
    PutOwnResetBack(sim);
    sim.ExpectSameImage(before, "after unload");
}

// The windowed-mode stand-in hooks Reset over ours and forwards to our routine. Unload
// leaves the entry to it and keeps the plug-in mapped: the game's Reset through the
// stand-in goes on through our routine, which passes straight to the device's own.
SIM_SCENARIO(background_unload_leaves_a_reset_hook_made_on_top) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    if (!LoadAndWarmUp(sim, device)) return;
    HMODULE plugin = sim.Plugin();
    const std::uint32_t ours = Address(*ResetEntry(sim));
    const StandIn windowed = sim.LoadStandIn("III.VC.SA.WindowedMode.asi");
    if (!windowed.module) return;
    WindowedLog* log = windowed.Export<WindowedLogFn>("SimWindowedLog")();
    if (!sim.Check(windowed.Export<WindowedHookResetFn>("SimWindowedHookReset")(device),
                   "the windowed-mode stand-in could not replace Reset"))
        return;
    void* const windowedReset = *ResetEntry(sim);
    sim.Check(log->previousReset == ours && sim.InPlugin(ours), "the stand-in forwards to 0x%08X, not the plug-in",
              log->previousReset);
    // Still loaded, our routine does its work beneath the stand-in's.
    LoseAndReset(sim, device, "reset through both");
    sim.Check(log->resetCalls == 1, "the stand-in's Reset ran %u times", log->resetCalls);
    sim.Unload();
    sim.Check(*ResetEntry(sim) == windowedReset, "unload took Reset's entry from the module on top (0x%08X)",
              Address(*ResetEntry(sim)));
    bool pinned = false;
    for (HMODULE m : sim.platform.modulesPinned) pinned = pinned || m == plugin;
    sim.Check(pinned && sim.InModule(plugin, ours), "the plug-in did not keep itself mapped under the module on top");
    // A loss and a Reset after the unload, through the stand-in and our routine, and frames.
    LoseAndReset(sim, device, "after the unload");
    sim.Check(log->resetCalls == 2 && log->lastResult == 0, "after the unload the stand-in's Reset ran %u times, last answer 0x%08X",
              log->resetCalls, static_cast<unsigned>(log->lastResult));
    const std::uint32_t hudCalls = sim.game.seen.drawHud.calls;
    sim.Frames(5);
    sim.Check(sim.game.seen.drawHud.calls == hudCalls + 5, "%u of 5 frames after the unload drew the game's HUD",
              sim.game.seen.drawHud.calls - hudCalls);
    PutOwnResetBack(sim);
}

// Nothing the device's Reset must not find (the blur's targets, the wheel's state blocks)
// lives past a frame once Reset's entry no longer holds our routine. A module replaces it
// without chaining to us while the wheel is closed; the game then loses its device and
// resets it through that module alone.
SIM_SCENARIO(background_reset_replaced_while_the_wheel_is_closed_still_succeeds) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    if (!LoadAndWarmUp(sim, device)) return;
    OpenWheel(sim, device, 12, "open before the replacement");
    CloseWheel(sim);
    sim.Frames(10);
    const SimObjectCounts held = Objects(sim, device);
    // The wheel's, the background's and the HUD's blocks (2, 2 and 3) are all kept while the
    // Reset entry is ours.
    sim.Check(held.renderTargetTextures == 3 && held.stateBlocks == 7,
              "the closed wheel holds %u render targets and %u state blocks (3 and 7 expected)",
              held.renderTargetTextures, held.stateBlocks);
    // A routine of the game's own image that goes straight to the device's Reset.
    void* const foreign = reinterpret_cast<void*>(static_cast<std::uintptr_t>(
        ForeignRoutine(6, Address(reinterpret_cast<void*>(api.ownReset())))));
    SetResetEntry(sim, foreign);
    LoseAndReset(sim, device, "reset through the replacement");
    sim.Check(Objects(sim, device).stateBlocks == 0, "state blocks survived the replacement");
    // The wheel still opens and draws, without anything Reset would trip on.
    sim.Frames(2);
    OpenWheel(sim, device, 10, "open after the replacement");
    const SimObjectCounts open = Objects(sim, device);
    sim.Check(open.renderTargetTextures == 0 && open.stateBlocks == 0,
              "with Reset not ours the open wheel holds %u render targets and %u state blocks", open.renderTargetTextures,
              open.stateBlocks);
    CloseWheel(sim);
    sim.Unload();
    sim.Check(*ResetEntry(sim) == foreign, "unload changed Reset's entry");
    PutOwnResetBack(sim);
}

SIM_SCENARIO(background_new_device_moves_the_hook_and_a_second_device_passes_through) {
    IDirect3DDevice9* first = sim.CreateDevice(640, 360);
    if (!first) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    if (!LoadAndWarmUp(sim, first)) return;
    sim.Check(Objects(sim, first).renderTargetTextures == 3, "no blur targets on the first device");
    // Another device of the same class shares the method table: its Reset goes straight
    // through and the first device keeps its targets.
    SimDeviceDesc desc{};
    desc.backBufferWidth = 320;
    desc.backBufferHeight = 200;
    IDirect3DDevice9* other = api.createDevice(&desc);
    api.setCooperativeLevel(other, DeviceNotReset);
    sim.Check(api.reset(other, 0, 0) == 0, "the second device's Reset failed");
    sim.Check(Objects(sim, first).renderTargetTextures == 3, "the second device's Reset released the first's targets");
    ReleaseDevice(other);

    // The game moves to a new device: the wheel reloads there, the hook moves with it.
    IDirect3DDevice9* second = sim.CreateDevice(800, 600);
    if (!second) return;
    sim.Rasterise(false);
    sim.Frames(20);
    sim.Check(Objects(sim, first).textures == 0 && Objects(sim, first).stateBlocks == 0,
              "%u textures and %u state blocks are left on the old device", Objects(sim, first).textures,
              Objects(sim, first).stateBlocks);
    sim.Check(Objects(sim, second).textures > 3 && Objects(sim, second).renderTargetTextures == 3,
              "the new device holds %u textures, %u of them render targets", Objects(sim, second).textures,
              Objects(sim, second).renderTargetTextures);
    sim.Check(ResetHookedByPlugin(sim), "Reset's entry does not hold the plug-in's routine after the move");
    OpenWheel(sim, second, 10, "open on the new device");
    LoseAndReset(sim, second, "the new device");
    sim.Check(api.reset(first, 0, 0) == 0, "the old device's Reset failed");
    CloseWheel(sim);
    sim.Unload();
    sim.Check(*ResetEntry(sim) == reinterpret_cast<void*>(api.ownReset()), "Reset's entry was not put back");
}

// ---- Faults --------------------------------------------------------------------------------

SIM_SCENARIO(background_device_faults_leave_the_wheel_drawn_and_nothing_held) {
    if (!sim.NeedsStandInDevice("it fails the blur's device calls on purpose")) return;
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const DeviceApi& api = sim.Device();
    if (!LoadAndWarmUp(sim, device)) return;
    struct Case {
        const char* what;
        std::uint32_t method;
        bool blurKept;  // the blur runs again within the same opening
    };
    const Case cases[] = {
        {"a render-target texture", SimMethod_DeviceCreateTexture, false},
        {"a texture's level surface", SimMethod_TextureGetSurfaceLevel, false},
        {"a downsampling copy", SimMethod_DeviceStretchRect, false},
        {"the render target", SimMethod_DeviceGetRenderTarget, true},
        {"setting a render target", SimMethod_DeviceSetRenderTarget, true},
    };
    for (const Case& c : cases) {
        // The Reset releases the targets: the next opening makes them again, and that
        // first call of the method fails.
        LoseAndReset(sim, device, c.what);
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(2);
        api.injectFailure(device, c.method, InvalidCall, 0, 1);
        const std::uint32_t start = api.callCount(device);
        OpenWheel(sim, device, 4, c.what);
        const std::uint32_t later = api.callCount(device);
        OpenWheel(sim, device, 4, c.what);
        api.clearFailures(device);
        const std::uint32_t copies = CallsSince(sim, device, later, SimMethod_DeviceStretchRect);
        sim.Check(c.blurKept ? copies == 12 : copies == 0, "%s failing once: %u copies in the next 4 frames", c.what,
                  copies);
        const SimObjectCounts held = Objects(sim, device);
        if (c.method == SimMethod_DeviceCreateTexture || c.method == SimMethod_TextureGetSurfaceLevel) {
            sim.Check(held.renderTargetTextures == 0 && held.defaultPoolSurfaces == 0,
                      "%s failing: %u render-target textures are held", c.what, held.renderTargetTextures);
            const std::uint32_t made = CallsSince(sim, device, start, SimMethod_DeviceCreateTexture, RenderTargetTexture);
            sim.Check(made <= 3, "%s failing: %u render-target textures made, the creation was retried", c.what, made);
        }
        sim.Check(CallsSince(sim, device, start, SimMethod_DeviceSetRenderTarget) == 0,
                  "the plug-in set a render target");
        CloseWheel(sim);
    }
    // After the next Reset the blur works again.
    LoseAndReset(sim, device, "after the faults");
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(2);
    OpenWheel(sim, device, 2, "after the faults");
    const std::uint32_t later = api.callCount(device);
    OpenWheel(sim, device, 2, "after the faults");
    sim.Check(CallsSince(sim, device, later, SimMethod_DeviceStretchRect) == 6, "the blur did not come back");
    CloseWheel(sim);
    sim.Unload();
    sim.Check(Objects(sim, device).textures == 0, "textures are left after unload");
}

// ---- What the player sees at 1920 x 1080 ---------------------------------------------------

namespace {

constexpr std::uint32_t ShotWidth = 1920, ShotHeight = 1080;
constexpr std::uint32_t Stripe = 48;  // the world: light from x = 0, dark from 48, ...
constexpr std::uint32_t Light = 0xD0, Dark = 0x30;

std::uint32_t Channel(std::uint32_t argb, int shift) { return argb >> shift & 0xFF; }

// A layout point of the wheel (centre at 960, 492.48, one unit a pixel) as its pixel.
std::uint32_t LayoutPixel(Sim& sim, IDirect3DDevice9* device, double x, double y) {
    return sim.Device().readPixel(device, std::uint32_t(std::floor(x + ShotWidth * 0.5)),
                                  std::uint32_t(std::floor(y + ShotHeight * 0.456)));
}

// Between the disc and the top panel, in a light stripe (x 960..1007).
constexpr double ShadeProbeX = 8.0, ShadeProbeY = -206.0;

IDirect3DDevice9* ShotDevice(Sim& sim) {
    IDirect3DDevice9* device = sim.CreateDevice(ShotWidth, ShotHeight);
    if (device) sim.Rasterise(false);
    return device;
}

}  // namespace

namespace {

void SoftFocus(Sim& sim, BackBuffer kind) {
    IDirect3DDevice9* device = sim.CreateDevice(BackBufferDesc(ShotWidth, ShotHeight, kind));
    if (device) sim.Rasterise(false);
    if (!device || !LoadAndWarmUp(sim, device)) return;
    OpenWheel(sim, device, 10, "open");
    Shot(sim, device, "soft_focus", Stripe);
    const DeviceApi& api = sim.Device();
    // Top left, clear of the wheel, the shade and the glows: the edge from light to dark at
    // x = 48 is a step of 160 in the world; blurred it is spread over several pixels.
    for (const std::uint32_t y : {20u, 60u}) {
        const int left = int(Channel(api.readPixel(device, Stripe - 1, y), 16));
        const int right = int(Channel(api.readPixel(device, Stripe, y), 16));
        sim.Check(std::abs(left - right) < int(Light - Dark) / 2,
                  "soft focus: the edge at x = %u, y = %u steps from %d to %d", Stripe, y, left, right);
        const int before = int(Channel(api.readPixel(device, Stripe - 3, y), 16));
        const int after = int(Channel(api.readPixel(device, Stripe + 2, y), 16));
        sim.Check(before < int(Light) - 8 && after > int(Dark) + 8,
                  "soft focus: 3 pixels either side of the edge are still %d and %d", before, after);
    }
    // The middle of a stripe keeps its colour.
    const std::uint32_t middle = api.readPixel(device, 3 * Stripe + Stripe / 2, 40);
    sim.Check(Channel(middle, 16) < Dark + 12, "soft focus: the middle of a dark stripe is %06X", middle & 0xFFFFFF);
    CloseWheel(sim);
    sim.Unload();
}

}  // namespace

SIM_SCENARIO(background_screenshot_soft_focus_softens_the_world) { SoftFocus(sim, BackBuffer::Plain); }
SIM_SCENARIO(background_screenshot_soft_focus_multisampled) { SoftFocus(sim, BackBuffer::FourSamples); }
SIM_SCENARIO(background_screenshot_soft_focus_on_a8r8g8b8) { SoftFocus(sim, BackBuffer::WithAlpha); }

SIM_SCENARIO(background_screenshot_shade_darkens_and_the_wheel_leaves_out_its_backdrop) {
    IDirect3DDevice9* device = ShotDevice(sim);
    if (!device) return;
    struct Case {
        const char* label;
        const char* ini;
        int low, high;  // the probe's red channel, the world being 0xD0 there
    };
    // The shade alone darkens the probe by about 13 (alpha 17 of 255 towards 0x101916); the
    // wheel's backdrop (Vignette 22) would add about 20 more. With the effect off the
    // backdrop alone is there.
    const Case cases[] = {
        {"shade", "[Visual]\r\nWorldSoftFocus=0\r\n", 191, 200},
        {"no_shade", "[Visual]\r\nWorldSoftFocus=0\r\nBackgroundIntensity=0\r\n", int(Light) - 1, int(Light)},
        {"no_effect", "[Visual]\r\nBackgroundEffect=0\r\n", 175, 192},
    };
    for (const Case& c : cases) {
        if (!LoadAndWarmUp(sim, device, c.ini)) return;
        OpenWheel(sim, device, 10, c.label);
        Shot(sim, device, c.label, Stripe);
        const std::uint32_t probe = LayoutPixel(sim, device, ShadeProbeX, ShadeProbeY);
        for (const int shift : {16, 8, 0}) {
            const int value = int(Channel(probe, shift));
            sim.Check(value >= c.low && value <= c.high, "%s: the pixel between the disc and the top panel is %06X",
                      c.label, probe & 0xFFFFFF);
        }
        // Far from the wheel the world is untouched (no blur here).
        const std::uint32_t corner = sim.Device().readPixel(device, 10, 10);
        sim.Check((corner & 0xFFFFFF) == Light * 0x010101u, "%s: the top-left corner is %06X", c.label,
                  corner & 0xFFFFFF);
        CloseWheel(sim);
        sim.Unload();
    }
}

SIM_SCENARIO(background_screenshot_police_glows_pulse_red_left_and_blue_right) {
    IDirect3DDevice9* device = ShotDevice(sim);
    if (!device) return;
    At<std::uint32_t>(WantedRecord + WantedLevelOffset) = 2;
    if (!LoadAndWarmUp(sim, device)) return;
    OpenWheel(sim, device, 10, "open while wanted");
    const DeviceApi& api = sim.Device();
    struct Phase {
        const char* label;
        std::uint64_t phaseMs;  // of the default 1200 ms pulse: 300 its peak, 900 its trough
        int redness, blueness;  // R - G at the left edge, B - R at the right edge
    };
    Phase phases[] = {{"police_red_peak", 300, 0, 0}, {"police_blue_peak", 900, 0, 0}};
    for (Phase& p : phases) {
        // The shot's frame runs 16 ms after the clock is set.
        sim.platform.now = (sim.platform.now / 1200 + 2) * 1200 + p.phaseMs - 16;
        Shot(sim, device, p.label, Stripe);
        const std::uint32_t left = api.readPixel(device, 8, 540), right = api.readPixel(device, ShotWidth - 9, 540);
        p.redness = int(Channel(left, 16)) - int(Channel(left, 8));
        p.blueness = int(Channel(right, 0)) - int(Channel(right, 16));
        sim.Check(p.redness > 40 && Channel(left, 16) > Channel(left, 0) + 40,
                  "%s: the left edge is %06X, not red", p.label, left & 0xFFFFFF);
        sim.Check(p.blueness > 40 && Channel(right, 0) > Channel(right, 8) + 20,
                  "%s: the right edge is %06X, not blue", p.label, right & 0xFFFFFF);
    }
    // Red is strongest in the first phase, blue in the second.
    sim.Check(phases[0].redness > phases[1].redness + 10, "the red glow did not pulse: %d then %d",
              phases[0].redness, phases[1].redness);
    sim.Check(phases[1].blueness > phases[0].blueness + 10, "the blue glow did not pulse: %d then %d",
              phases[0].blueness, phases[1].blueness);
    CloseWheel(sim);
    sim.Unload();
}

// An A8R8G8B8 back buffer keeps whatever alpha the game wrote, and the blur's copy carries
// it. The blur over the same world, its light stripes nearly transparent and its dark ones
// opaque, must look exactly as on an X8R8G8B8 back buffer.
SIM_SCENARIO(background_blur_on_an_a8r8g8b8_back_buffer_ignores_the_games_alpha) {
    struct Run {
        std::uint32_t format;  // D3DFORMAT
        const char* label;
        std::vector<std::uint32_t> pixels;  // red, green and blue of the probed rows
        std::uint32_t lightAlpha = 0;       // a light stripe's alpha as the game left it
    };
    Run runs[] = {{22, "x8r8g8b8", {}}, {21, "a8r8g8b8", {}}};
    const DeviceApi& api = sim.Device();
    for (Run& run : runs) {
        SimDeviceDesc desc{};
        desc.backBufferWidth = ShotWidth;
        desc.backBufferHeight = ShotHeight;
        desc.backBufferFormat = run.format;
        IDirect3DDevice9* device = sim.CreateDevice(desc);
        if (!device) return;
        sim.game.script.worldLight = 0x10D0D0D0u;
        // The world as the game leaves it, before the plug-in is there.
        sim.game.script.worldStripe = Stripe;
        sim.Frames(1);
        sim.game.script.worldStripe = 0;
        sim.Rasterise(false);
        run.lightAlpha = api.readPixel(device, Stripe / 2, 20) >> 24;
        if (!LoadAndWarmUp(sim, device)) return;
        OpenWheel(sim, device, 10, run.label);
        Shot(sim, device, run.label, Stripe);
        // Top left, clear of the wheel: the blurred edges of the first stripes.
        for (const std::uint32_t y : {20u, 60u})
            for (std::uint32_t x = 0; x < 4 * Stripe; ++x)
                run.pixels.push_back(api.readPixel(device, x, y) & 0xFFFFFFu);
        CloseWheel(sim);
        sim.Unload();
        sim.game.script.worldLight = 0xFFD0D0D0u;
    }
    sim.Check(runs[1].lightAlpha < 0x80, "the A8R8G8B8 back buffer's light stripe has alpha %02X, not the game's",
              runs[1].lightAlpha);
    std::uint32_t differing = 0, first = 0;
    for (std::size_t i = 0; i < runs[0].pixels.size(); ++i) {
        if (runs[0].pixels[i] == runs[1].pixels[i]) continue;
        if (differing++ == 0) first = static_cast<std::uint32_t>(i);
    }
    sim.Check(differing == 0,
              "the blur differs on %u of %u pixels from the X8R8G8B8 one (first at x = %u: %06X, not %06X)",
              differing, unsigned(runs[0].pixels.size()), first % (4 * Stripe),
              differing ? runs[1].pixels[first] : 0, differing ? runs[0].pixels[first] : 0);
}
