/*
 * Supplies a do-nothing routine for every link of WheelLinks, and a program-wide record that
 * starts out holding them. Every link can therefore be called before the wiring replaces it.
 */
#include "wheel/wheel_links.h"

namespace keldor {

namespace {

void NoGamepad(InputFrame&, std::uint64_t) {}
TriggerOutcome NoTrigger(const InputFrame&, HostAddr, HostAddr, std::uint64_t) { return {}; }
void Nothing() {}
void NothingForPad(HostAddr) {}
void NothingAt(std::uint64_t) {}
// Minus one is the record's value for no background pass in this frame.
std::int32_t NoBackgroundPass() { return -1; }
// Shared by graphicsReady and deviceOperational, so DeviceReady in the trigger step fails and no
// opening is allowed.
bool NotReady(HostAddr) { return false; }
void NoPreload(HostAddr) {}
void NothingOnDevice(HostAddr) {}
bool NoDraw(HostAddr, const WheelFrame&) { return false; }

}  // namespace

WheelLinks InertWheelLinks() {
    WheelLinks links{};
    links.sampleGamepad = NoGamepad;
    links.updateTrigger = NoTrigger;
    links.settleGesture = Nothing;
    links.savePadData = NothingForPad;
    links.suppressCameraWords = Nothing;
    links.suppressBWords = NothingForPad;
    links.restoreInput = Nothing;
    links.firstFrame = Nothing;
    links.resetSlowMotion = Nothing;
    links.endSlowMotion = Nothing;
    links.slowMotionStep = NothingAt;
    links.backgroundFrame = NoBackgroundPass;
    links.graphicsReady = NotReady;
    links.preloadWheelGraphics = NoPreload;
    links.deviceOperational = NotReady;
    links.keepOnlyWhatResetReleases = NothingOnDevice;
    links.drawWheel = NoDraw;
    return links;
}

WheelLinks& CurrentWheelLinks() {
    // Initialised once on first use; the wiring overwrites its fields through the returned
    // reference.
    static WheelLinks links = InertWheelLinks();
    return links;
}

}  // namespace keldor
