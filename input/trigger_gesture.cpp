#include "input/trigger_gesture.h"

namespace keldor {

namespace {

bool WithinTap(const TriggerGesture& gesture, const GestureInput& input) {
    return input.now - gesture.pressTime < input.holdMs;
}

}  // namespace

GestureAction UpdateTriggerGesture(TriggerGesture& gesture, const GestureInput& input) {
    bool pressedNow = input.value >= input.press || (gesture.pressed && input.value > input.release);

    if (!gesture.initialised) {
        gesture.pressed = pressedNow;
        gesture.initialised = true;
        gesture.gestureState = pressedNow ? GestureState::Blocked : GestureState::Idle;
        return GestureAction::None;
    }

    GestureAction result = GestureAction::None;
    // XInput saw the trigger let go even if this frame's value says otherwise: the pull is
    // over, and a value still past the press point is a new pull.
    if (input.releaseEventSeen) {
        if (gesture.gestureState == GestureState::Holding)
            result = GestureAction::Release;
        else if (gesture.gestureState == GestureState::Pending && gesture.tapAllowed &&
                 input.gestureAllowed && input.openAllowed && WithinTap(gesture, input))
            result = GestureAction::Tap;
        gesture.gestureState = GestureState::Idle;
        pressedNow = input.value >= input.press;
    }

    const bool justPressed = pressedNow && (!gesture.pressed || input.releaseEventSeen);
    gesture.pressed = pressedNow;

    if (!input.gestureAllowed) {
        if (gesture.gestureState == GestureState::Holding) result = GestureAction::Abort;
        gesture.gestureState = pressedNow ? GestureState::Blocked : GestureState::Idle;
        return result;
    }

    if (!pressedNow) {
        if (gesture.gestureState == GestureState::Holding) {
            gesture.gestureState = GestureState::Idle;
            return GestureAction::Release;
        }
        if (gesture.gestureState == GestureState::Pending && gesture.tapAllowed &&
            input.openAllowed && WithinTap(gesture, input))
            result = GestureAction::Tap;
        gesture.gestureState = GestureState::Idle;
        return result;
    }

    if (gesture.gestureState == GestureState::Idle && justPressed) {
        gesture.tapAllowed = input.openAllowed;
        gesture.gestureState = GestureState::Pending;
        gesture.pressTime = input.now;
        gesture.holdWaiting = false;
    }

    if (gesture.gestureState == GestureState::Pending) {
        // The hold does not advance while the wheel may not open, and such a pull is no tap.
        // It is timed afresh from the frame opening is allowed again: a pull kept through a
        // camera move or a wheel opened by other means opens nothing the moment that ends.
        if (!input.openAllowed) {
            gesture.tapAllowed = false;
            gesture.holdWaiting = true;
            return result;
        }
        if (gesture.holdWaiting) {
            gesture.holdWaiting = false;
            gesture.pressTime = input.now;
        }
        if (input.now - gesture.pressTime >= input.holdMs) {
            gesture.gestureState = GestureState::Holding;
            return GestureAction::HoldOpen;
        }
    }
    return result;
}

void SettleGesture(TriggerGesture& gesture) {
    gesture.gestureState = gesture.pressed ? GestureState::Blocked : GestureState::Idle;
}

}  // namespace keldor
