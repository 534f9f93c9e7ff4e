#include "wheel/wheel_links.h"

#include "graphics/gpu.h"
#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "presentation/wheel_drawing.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

bool GraphicsReady(HostAddr device) {
    return WheelGraphicsReady(WheelRenderer(), GpuDevice(device));
}

void PreloadGraphics(HostAddr device) {
    // The background capture is prepared here too once the background effect is in.
    PreloadWheelGraphics(WheelRenderer(), GpuDevice(device), Lifecycle().moduleDir,
                         CurrentSettings(), nullptr);
}

bool DeviceOperational(HostAddr device) {
    return Gfx().TestCooperativeLevel(GpuDevice(device)) == kD3dOk;
}

bool Draw(HostAddr device, const WheelState& wheel, float opacity, float scaleFactor,
          float selectionProgress, std::uint32_t dimPercent) {
    return DrawWheel(GpuDevice(device), Lifecycle().moduleDir, wheel.snapshot.entries,
                     wheel.snapshot.currentSlot, wheel.selection, wheel.openedByGamepad, opacity,
                     scaleFactor, selectionProgress, dimPercent, CurrentSettings().ShowControlHint,
                     wheel.snapshot.unlimitedAmmo);
}

// Stand-ins for the parts of the system that are not built yet. Each leaves the game as it
// is: no gamepad, no trigger gesture, no input blanking, no slow motion.
void NoGamepad(InputFrame&, std::uint64_t) {}
TriggerOutcome NoTrigger(const InputFrame&, HostAddr, HostAddr, std::uint64_t) { return {}; }
void Nothing() {}
void NothingForPad(HostAddr) {}
void NothingAt(std::uint64_t) {}
// The five slow-motion sites only get our wrapper once there is one.
bool SlowMotionSitesWhenWrapperExists() {
    return OurRoutines().slowMotionWrapper != 0 && InstallSlowMotionSites();
}
std::int32_t NoBackgroundPass() { return -1; }

}  // namespace

WheelLinks ProgramWheelLinks() {
    WheelLinks links{};
    links.sampleGamepad = NoGamepad;
    links.updateTrigger = NoTrigger;
    links.settleGesture = Nothing;
    links.savePadData = NothingForPad;
    links.suppressCameraWords = Nothing;
    links.suppressBWords = NothingForPad;
    links.installSlowMotionSites = SlowMotionSitesWhenWrapperExists;
    links.resetSlowMotion = Nothing;
    links.endSlowMotion = Nothing;
    links.slowMotionStep = NothingAt;
    links.installCallSiteTable = InstallCallSiteTable;
    links.backgroundFrame = NoBackgroundPass;
    links.graphicsReady = GraphicsReady;
    links.preloadWheelGraphics = PreloadGraphics;
    links.deviceOperational = DeviceOperational;
    links.drawWheel = Draw;
    return links;
}

WheelLinks& CurrentWheelLinks() {
    static WheelLinks links = ProgramWheelLinks();
    return links;
}

}  // namespace keldor
