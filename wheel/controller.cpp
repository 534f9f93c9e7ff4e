// The controller at 0x53BEE6: runs near the start of the game's frame step, after the entry
// stub has let the game read its input devices.

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "input/input_frame.h"
#include "weapons/inventory.h"
#include "wheel/actions.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/frame_hooks.h"
#include "wheel/selection.h"
#include "wheel/wheel_links.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

// The game changes made on the first frame rather than at start-up; each is tried once.
void InstallOnFirstCall(ControllerFlags& flags) {
    flags.firstCallDone = true;
    CurrentWheelLinks().firstFrame();
}

void OpenWheel(WheelState& wheel, HostAddr player, std::uint32_t area, const InputFrame& input,
               const TriggerOutcome& trigger, std::uint64_t now) {
    const WheelLinks& links = CurrentWheelLinks();
    wheel = WheelState{};
    wheel.isOpen = true;
    wheel.openPlayer = player;
    wheel.openArea = area;
    links.resetSlowMotion();
    const bool holdOpen = trigger.action == GestureAction::HoldOpen;
    // The keyboard wins when both open in the same frame.
    wheel.openedByGamepad = (input.chordPressed || holdOpen) && !input.keyPressed;
    wheel.triggerHoldMode = holdOpen && !input.chordPressed && !input.keyPressed;
    if (holdOpen && !wheel.triggerHoldMode) links.settleGesture();
    wheel.openTime = now;
    wheel.selectionTime = now;
    CurrentScrollMemory() = ScrollMemory{};
}

}  // namespace

void ControllerStep() {
    if (PassingThrough()) return;  // the stub has called the game's routine already
    if (FrameHookCutOut()) {
        StandDown();
        return;
    }
    ControllerFlags& flags = CurrentControllerFlags();
    WheelState& wheel = CurrentWheel();
    const WheelLinks& links = CurrentWheelLinks();
    if (!flags.firstCallDone) InstallOnFirstCall(flags);

    const bool foreground = ForegroundCheck();
    const HostAddr player = Routines().FindPlayer(0);
    const HostAddr device = ReadHost<std::uint32_t>(Memory(), HostDevicePointer);

    // Warm the graphics up before the first opening needs them.
    if (foreground && player != 0 && device != 0 && !links.graphicsReady(device))
        links.preloadWheelGraphics(device);

    const std::uint64_t now = Os().TickCount();
    InputFrame input;
    SampleKeyboard(input);
    links.sampleGamepad(input, now);

    const HostAddr pad = Routines().FindPad(0);
    const std::uint32_t area = ReadHost<std::uint32_t>(Memory(), HostGameCurrArea);

    ValidateGuard(player, pad, area);

    const TriggerOutcome trigger = links.updateTrigger(input, player, pad, now);
    TapUnarm(player, input, trigger);

    if (!HostReadyCheck()) {
        if (wheel.isOpen || input.keyHeld || input.chordHeld) flags.reopenBlock = true;
        ForceCloseWheel();
        return;
    }

    // A cancelling Esc or B stays away from the game until it is let go.
    if (flags.escapeLatch) {
        links.suppressCameraWords();
        if (!input.escDown) flags.escapeLatch = false;
    }
    if (flags.cancelButtonLatch) {
        links.suppressBWords(pad);
        if ((input.buttons & kPadB) == 0) flags.cancelButtonLatch = false;
    }

    if (flags.reopenBlock) {
        if (!input.keyHeld && !input.chordHeld) flags.reopenBlock = false;
        if (trigger.action != GestureAction::HoldOpen) return;
    }

    if (!wheel.isOpen) {
        if (!input.keyPressed && !input.chordPressed && trigger.action != GestureAction::HoldOpen)
            return;
        if (flags.escapeLatch || flags.cancelButtonLatch) return;
    }

    if (!PlayerReady(player, pad) || device == 0 || !links.deviceOperational(device) ||
        !links.graphicsReady(device)) {
        flags.reopenBlock = wheel.isOpen;
        CloseWheel(false, kCloseGameState);
        return;
    }

    if (wheel.isOpen) {
        if (player != wheel.openPlayer || area != wheel.openArea ||
            (wheel.openedByGamepad && !input.padConnected) || (input.newButtons & kPadStart) != 0) {
            flags.reopenBlock = true;
            CloseWheel(false, kCloseTransition);
            return;
        }
        if (wheel.triggerHoldMode &&
            (!trigger.context || trigger.action == GestureAction::Abort)) {
            flags.reopenBlock = true;
            links.settleGesture();
            CloseWheel(false, kCloseTriggerContext);
            return;
        }
    } else {
        OpenWheel(wheel, player, area, input, trigger, now);
        // Only a trigger hold gets here past a reopen block; left set, the block would stop
        // every following frame before the wheel is steered, blanked or released.
        flags.reopenBlock = false;
    }

    TakeSnapshot(player, wheel.snapshot);

    if (input.escPressed || (wheel.openedByGamepad && (input.newButtons & kPadB) != 0)) {
        CancelAction(pad, input);
        return;
    }

    bool held;
    if (wheel.triggerHoldMode)
        held = trigger.pressed && trigger.action != GestureAction::Release;
    else
        held = wheel.openedByGamepad ? input.chordHeld : input.keyHeld;
    if (!held) {
        ReleaseAction(player, pad);
        return;
    }

    const WeaponCategory categoryBefore = wheel.selection.category;
    const std::int32_t weaponBefore = wheel.selection.entry.weaponId;
    if (wheel.openedByGamepad)
        SteerWithStick(wheel, input);
    else
        SteerWithMouse(wheel);
    if (wheel.selection.category != categoryBefore || wheel.selection.entry.weaponId != weaponBefore)
        wheel.selectionTime = now;

    links.savePadData(pad);
}

}  // namespace keldor
