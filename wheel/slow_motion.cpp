#include "wheel/slow_motion.h"

#include <bit>
#include <cmath>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "host/settings.h"
#include "input/input_frame.h"
#include "wheel/wheel_links.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

constexpr float kNormalScale = 1.0f;

bool UsableScale(float scale) {
    return std::isfinite(scale) && scale >= kSlowMotionMinScale && scale < kNormalScale;
}

// The only way the time scale is written: true when it held `expected` and now holds
// `value`. A false result means another party has set it.
bool ExchangeTimeScale(float expected, float value) {
    const std::uint32_t expectedBits = std::bit_cast<std::uint32_t>(expected);
    return Memory().CompareExchange32(HostTimerTimeScale, expectedBits,
                                      std::bit_cast<std::uint32_t>(value)) == expectedBits;
}

// What the draw hook's step needs before it may slow the game: the setting and the five
// sites in place, no veto from the game (missions, cut-scenes), a player in control.
bool StepAllowsSlowMotion() {
    if (!CurrentSettings().SlowMotion || !CurrentControllerFlags().slowMotionSitesInstalled)
        return false;
    if (Routines().SlowMotionVeto() != 0) return false;
    return PlayerReady(Routines().FindPlayer(0), Routines().FindPad(0));
}

// What the frame hook checks before the game's frame step, in this order.
bool FrameAllowsSlowMotion() {
    if (!ForegroundCheck() || AnyHostBlockFlag()) return false;
    const HostAddr player = Routines().FindPlayer(0);
    if (player != CurrentWheel().openPlayer) return false;
    if (!PlayerReady(player, Routines().FindPad(0))) return false;
    if (Routines().SlowMotionVeto() != 0) return false;
    const HostAddr device = ReadHost<std::uint32_t>(Memory(), HostDevicePointer);
    return device != 0 && CurrentWheelLinks().deviceOperational(device);
}

}  // namespace

TimeScaleControl& CurrentTimeScaleControl() {
    static TimeScaleControl control;
    return control;
}

float SlowMotionRamp(float target, std::uint64_t elapsedMs) {
    if (elapsedMs >= kSlowMotionRampMs) return target;
    const float t = float(elapsedMs) / float(kSlowMotionRampMs);
    const float eased = t * t * (3.0f - 2.0f * t);
    return kNormalScale + eased * (target - kNormalScale);
}

void ResetSlowMotion() {
    // Every close ends slow motion first; should one ever not have, our value goes back
    // rather than staying in the game for good.
    EndSlowMotion(kSlowMotionEndUnsafe);
    CurrentTimeScaleControl() = TimeScaleControl{};
}

void EndSlowMotion(const char* /*reason*/) {
    TimeScaleControl& control = CurrentTimeScaleControl();
    if (!control.active) return;
    // Fails when someone else has set the time scale meanwhile: theirs stays.
    ExchangeTimeScale(control.appliedScale, control.savedScale);
    control.active = false;
    control.restoredThisOpening = true;
}

void SlowMotionStep(std::uint64_t now) {
    TimeScaleControl& control = CurrentTimeScaleControl();
    if (!StepAllowsSlowMotion()) {
        EndSlowMotion(kSlowMotionEndUnsafe);
        return;
    }
    if (control.restoredThisOpening) return;
    const float target = CurrentSettings().SlowMotionScale;
    if (!UsableScale(target)) return;

    // The first exchange expects normal speed, so slow motion never starts over a time
    // scale someone else has set.
    float expected = control.appliedScale;
    if (!control.active) {
        expected = kNormalScale;
        control.savedScale = kNormalScale;
        control.appliedScale = kNormalScale;
        control.rampStart = now;
    }
    const std::uint64_t elapsed = now >= control.rampStart ? now - control.rampStart : 0;
    const float value = SlowMotionRamp(target, elapsed);
    if (ExchangeTimeScale(expected, value)) {
        control.appliedScale = value;
        control.active = true;
    } else {
        control.active = false;
        control.restoredThisOpening = true;
    }
}

void EndSlowMotionIfUnsafe() {
    if (!CurrentTimeScaleControl().active || FrameAllowsSlowMotion()) return;
    EndSlowMotion(kSlowMotionEndUnsafe);
}

bool SlowMotionHolds() {
    if (PassingThrough()) return false;
    const TimeScaleControl& control = CurrentTimeScaleControl();
    return control.active && ReadHost<std::uint32_t>(Memory(), HostTimerTimeScale) ==
                                 std::bit_cast<std::uint32_t>(control.appliedScale);
}

}  // namespace keldor
