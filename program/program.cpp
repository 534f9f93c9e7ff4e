#include "program/program.h"

#include "graphics/device_resources.h"
#include "graphics/gpu.h"
#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/soft_focus_capture.h"
#include "graphics/weapon_art.h"
#include "host/patching.h"
#include "host/settings.h"
#include "hud/hud_resources.h"
#include "hud/integrated_hud.h"
#include "input/call_site_table.h"
#include "input/gamepad.h"
#include "input/ginput.h"
#include "input/pad_hooks.h"
#include "input/pad_suppression.h"
#include "presentation/background_effect.h"
#include "presentation/background_site.h"
#include "presentation/wheel_drawing.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/slow_motion.h"
#include "wheel/slow_motion_sites.h"
#include "wheel/trigger_step.h"
#include "weapons/labels.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

// ---- Features ------------------------------------------------------------------------

// GInput's reference goes back last, once no site of ours chains to its routines any more;
// XInput is no longer called from then on (its libraries stay loaded).
void UnloadGamepad() {
    ReleaseGinput();
    ReleaseGamepad();
}

// The pad hooks and weapon-display gates: their result decides the right-trigger features.
// Without the gates the game's weapon display stays, and the HUD's clock leaves it room.
void InstallCallSiteTableFirstFrame() {
    CurrentControllerFlags().tableInstalled = InstallCallSiteTable();
    if (!CurrentControllerFlags().tableInstalled) KeepRoomForWeaponDisplay();
}

// Without the guard an empty weapon cannot be equipped.
void InstallGuardFirstFrame() { CurrentControllerFlags().guardInstalled = InstallGuard(); }

void InstallSlowMotionFirstFrame() {
    if (!CurrentSettings().SlowMotion) return;
    CurrentControllerFlags().slowMotionSitesInstalled = InstallSlowMotionSites();
}

// The game's time scale goes back before the sites that read it.
void UnloadSlowMotion() {
    EndSlowMotion(kSlowMotionEndUnload);
    RemoveSlowMotionSites();
}

void HookBackgroundFirstFrame() {
    if (!CurrentSettings().BackgroundEffect) return;
    CurrentControllerFlags().backgroundHooked = HookBackgroundSite();
}

// The capture's targets and its hook on the device's Reset go before the site that runs it.
void UnloadBackgroundEffect() {
    UnhookBackgroundCapture();
    UnhookBackgroundSite();
}

// The player's words are read once, before anything is drawn.
void StartLabels(const FeatureStart&) { LoadLabelsFile(Lifecycle().moduleDir); }

// The HUD's diagnostic lines go nowhere.
void SilentLog(const char*, ...) {}

void StartHud(const FeatureStart& context) {
    StartIntegratedHud(context.iniPath, SilentLog, false, context.nativeWeaponHudShown);
}

constexpr ProgramFeature kFeatures[] = {
    {"wheel words", StartLabels, nullptr, ForgetLabels, false},
    {"gamepad", nullptr, nullptr, UnloadGamepad, false},
    {"call-site table", nullptr, InstallCallSiteTableFirstFrame, RemoveCallSiteTable, false},
    {"empty-weapon guard", nullptr, InstallGuardFirstFrame, RemoveGuard, false},
    {"slow motion", nullptr, InstallSlowMotionFirstFrame, UnloadSlowMotion, false},
    {"background effect", nullptr, HookBackgroundFirstFrame, UnloadBackgroundEffect, false},
    // What lives on the game's device between frames, given back before the game's code is.
    {"device resources", nullptr, nullptr, ReleaseAllDeviceResources, true},
    {"integrated HUD", StartHud, nullptr, ShutdownIntegratedHud, true},
};

// ---- The controller's links ------------------------------------------------------------

// Every link that reaches the device first tells the owners of device resources which
// device the game draws with now.
bool GraphicsReady(HostAddr device) {
    TrackGameDevice(GpuDevice(device));
    return WheelGraphicsReady(WheelRenderer(), GpuDevice(device));
}

// The background capture is prepared here too, ahead of the first opening.
void PreloadGraphics(HostAddr device) {
    TrackGameDevice(GpuDevice(device));
    PreloadWheelGraphics(WheelRenderer(), GpuDevice(device), Lifecycle().moduleDir,
                         CurrentSettings(), PrepareBackgroundCapture);
}

void KeepOnlyWhatResetReleasesOn(HostAddr device) {
    KeepOnlyWhatResetReleases(GpuDevice(device));
}

bool DeviceOperational(HostAddr device) {
    return Gfx().TestCooperativeLevel(GpuDevice(device)) == kD3dOk;
}

bool Draw(HostAddr device, const WheelFrame& frame) {
    TrackGameDevice(GpuDevice(device));
    return DrawWheel(GpuDevice(device), Lifecycle().moduleDir, frame);
}

void FirstFrame() { RunFirstFrameSteps(); }

void SampleGamepadFrame(InputFrame& frame, std::uint64_t now) {
    SampleGamepad(frame, now);
    frame.releaseEventSeen = DrainTriggerKeystrokes();
}
bool WheelOpen() { return CurrentWheel().isOpen; }
// Closes and the draw hook's fade-out end slow motion for the same reason as its own step.
void EndSlowMotionForWheel() { EndSlowMotion(kSlowMotionEndUnsafe); }
std::int32_t BackgroundPassFrame() { return BackgroundFrame(); }

}  // namespace

ProgramFeatures ProgramFeatureList() {
    return ProgramFeatures{kFeatures, std::uint32_t(sizeof kFeatures / sizeof kFeatures[0])};
}

WheelLinks ProgramWheelLinks() {
    WheelLinks links = InertWheelLinks();
    links.sampleGamepad = SampleGamepadFrame;
    links.updateTrigger = UpdateTrigger;
    links.settleGesture = SettleTriggerGesture;
    links.savePadData = SavePadData;
    links.suppressCameraWords = SuppressCameraWords;
    links.suppressBWords = SuppressBWords;
    links.restoreInput = RestoreHostInput;
    links.firstFrame = FirstFrame;
    links.resetSlowMotion = ResetSlowMotion;
    links.endSlowMotion = EndSlowMotionForWheel;
    links.slowMotionStep = SlowMotionStep;
    links.backgroundFrame = BackgroundPassFrame;
    links.graphicsReady = GraphicsReady;
    links.preloadWheelGraphics = PreloadGraphics;
    links.deviceOperational = DeviceOperational;
    links.keepOnlyWhatResetReleases = KeepOnlyWhatResetReleasesOn;
    links.drawWheel = Draw;
    return links;
}

PadHookLinks ProgramPadHookLinks() { return PadHookLinks{WheelOpen}; }

void WireProgram() {
    RegisterWheelGraphicsOwners();
    SetPassStateResetCovered(ResetHookCovers);
    RegisterHudResourceOwner();
    RegisterBackgroundCaptureOwner();
    CurrentFeatures() = ProgramFeatureList();
    CurrentWheelLinks() = ProgramWheelLinks();
    CurrentPadHookLinks() = ProgramPadHookLinks();
}

}  // namespace keldor
