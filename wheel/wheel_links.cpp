#include "wheel/wheel_links.h"

#include "host/patching.h"
#include "host/program_routines.h"

namespace keldor {

namespace {

// Stand-ins for the parts of the system that are not built yet. Each leaves the game as it
// is: no gamepad, no trigger gesture, no input blanking, no slow motion, no graphics (so
// the wheel does not open in the game until the graphics are in).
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
bool NotReady(HostAddr) { return false; }
bool NotDrawn(HostAddr, const WheelState&, float, float, float, std::uint32_t) { return false; }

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
    links.graphicsReady = NotReady;
    links.preloadWheelGraphics = NothingForPad;
    links.deviceOperational = NotReady;
    links.drawWheel = NotDrawn;
    return links;
}

WheelLinks& CurrentWheelLinks() {
    static WheelLinks links = ProgramWheelLinks();
    return links;
}

}  // namespace keldor
