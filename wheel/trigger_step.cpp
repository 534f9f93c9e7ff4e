/*
 * Decides each frame whether the right trigger may drive the wheel, then runs one step of the
 * trigger gesture. UpdateTrigger reads the player's aim context, the pad words, the buttons, the
 * camera, the device and GInput's control set. It folds them into gestureAllowed and openAllowed
 * and hands them to UpdateTriggerGesture with the press, release and hold settings. Around that
 * step it records whether the wheel claims the trigger, and it binds a pending pull to the player
 * and area where the pull began.
 */
#include "wheel/trigger_step.h"

#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/settings.h"
#include "input/gamepad.h"
#include "input/ginput.h"

namespace keldor {

namespace {

// XInput buttons that keep the trigger from opening the wheel: Y, X, B, the shoulders and
// START; aiming still allows the right shoulder.
constexpr std::uint16_t kBusyButtons = 0xE310;
// Used only for armedQuiet, so an aiming player is judged against this smaller button set.
constexpr std::uint16_t kBusyButtonsAiming = 0xE110;

// Weapon types compared with AimContext::weaponType; any of these three counts as a scoped weapon
// in IsAiming.
constexpr std::int32_t kSniperRifle = 34;
constexpr std::int32_t kRocketLauncher = 35;
constexpr std::int32_t kHeatSeekingLauncher = 36;
constexpr std::int32_t kSniperModeState = 12;
constexpr std::int32_t kRocketModeState = 13;

// Checked against both the active camera's mode and the camera word.
bool AimingCamera(std::uint16_t mode) {
    return mode == 7 || mode == 8 || mode == 39 || mode == 40 || mode == 51 || mode == 52;
}

bool SpecialState(std::int32_t state) {
    return state == kSniperModeState || state == kRocketModeState;
}

// The pad's own fields that say the game is using it this frame.
bool PadWordsQuiet(HostAddr pad) {
    // All three words must read zero; any nonzero one means the game is using the pad.
    const HostMemory& memory = Memory();
    return ReadHost<std::uint16_t>(memory, pad + PadRecord::LeftShoulder2) == 0 &&
           ReadHost<std::uint16_t>(memory, pad + PadRecord::LeftShoulder1) == 0 &&
           ReadHost<std::uint16_t>(memory, pad + PadRecord::ButtonCircle) == 0;
}

// GInput is asked only when its answer can matter: a controller on index 0, the trigger
// hold on, and a pad record to check.
bool ControlsSetIsOne(const InputFrame& frame, HostAddr pad) {
    const Settings& settings = CurrentSettings();
    // Each failing condition returns before GInput is touched, so ObtainGinputPad runs only when
    // the query follows it.
    if (!frame.padConnected || !settings.GamepadR2Hold || pad == 0 || settings.GamepadIndex != 0)
        return false;
    ObtainGinputPad();
    return QueryPadSettings(pad);
}

bool DeviceReady(HostAddr device) {
    const WheelLinks& links = CurrentWheelLinks();
    // A zero device returns false before either link is called.
    return device != 0 && links.deviceOperational(device) && links.graphicsReady(device);
}

}  // namespace

bool IsAiming(const AimContext& c) {
    // Player states 0 to 3 and the two special states count as armed. With a scoped weapon, a
    // special state alone satisfies the next test: state 12 with a sniper rifle is aiming whatever
    // the camera shows.
    const bool armedState = (c.state >= 0 && c.state <= 3) || SpecialState(c.state);
    const bool scopedWeapon = c.weaponType == kSniperRifle || c.weaponType == kRocketLauncher ||
                              c.weaponType == kHeatSeekingLauncher;
    if (armedState && scopedWeapon &&
        (c.padBusy || AimingCamera(c.cameraMode) || AimingCamera(c.cameraWord) ||
         SpecialState(c.state)))
        return true;
    // Second route: a special state with camera mode 4 or 53 and camera word 0 or 53 counts as
    // aiming even without a scoped weapon.
    return SpecialState(c.state) && (c.cameraMode == 4 || c.cameraMode == 53) &&
           (c.cameraWord == 0 || c.cameraWord == 53);
}

bool TriggerContextOk(HostAddr player, HostAddr pad, bool controlsSetIsOne) {
    // The control set is checked first; without it nothing is read from the game.
    if (!controlsSetIsOne || !PlayerAndPadUsable(player, pad)) return false;
    const AimContext context = ReadAimContext(player, pad);
    const bool aiming = IsAiming(context);
    // An aiming player passes here even when PlayerReady fails.
    if (!PlayerReady(player, pad) && !aiming) return false;
    // A player who is not aiming passes only with weapon type 0 in camera mode 4.
    return (context.cameraMode == 4 && context.weaponType == 0) || aiming;
}

TriggerOutcome UpdateTrigger(const InputFrame& frame, HostAddr player, HostAddr pad,
                             std::uint64_t now) {
    const Settings& settings = CurrentSettings();
    const WheelState& wheel = CurrentWheel();
    const ControllerFlags& flags = CurrentControllerFlags();
    GamepadState& gamepad = CurrentGamepad();
    TriggerGesture& gesture = gamepad.gesture;
    const HostMemory& memory = Memory();

    const bool controlsSetIsOne = ControlsSetIsOne(frame, pad);
    const AimContext aim = ReadAimContext(player, pad);
    const std::uint32_t area = ReadHost<std::uint32_t>(memory, HostGameCurrArea);
    const HostAddr device = ReadHost<std::uint32_t>(memory, HostDevicePointer);

    // Strictly above the release threshold; it feeds only triggerClaimed.
    const bool aboveRelease = frame.padConnected && frame.triggerValue > settings.GamepadTriggerRelease;
    // A pull belongs to the player and place where it began.
    const bool samePull = gamepad.pendingPlayer == 0 ||
                          (player == gamepad.pendingPlayer && area == gamepad.pendingArea);
    const bool context =
        HostReadyCheck() && TriggerContextOk(player, pad, controlsSetIsOne) && samePull;
    const bool wordsQuiet = pad != 0 && PadWordsQuiet(pad);
    // The full busy-button set applies here, while armedQuiet uses the aiming set.
    const bool padQuiet = wordsQuiet && !aim.padBusy && (frame.buttons & kBusyButtons) == 0;
    const bool armedQuiet =
        context && IsAiming(aim) && wordsQuiet && (frame.buttons & kBusyButtonsAiming) == 0;
    const bool cameraNormal =
        aim.cameraMode == 4 && !aim.cameraFlag && !aim.padBusy && aim.cameraWord == 0;
    // While a trigger-held wheel is open, the gesture stays allowed even when the pad is not
    // quiet.
    const bool continuing = wheel.isOpen && wheel.triggerHoldMode;

    GestureInput input;
    input.now = now;
    input.value = frame.triggerValue;
    // Both this sample and the previous one need a connected pad, so the first frame after a
    // reconnect allows no gesture.
    input.gestureAllowed = context && (padQuiet || armedQuiet || continuing) &&
                           frame.padConnected && frame.prevPadConnected && flags.tableInstalled;
    // openAllowed implies gestureAllowed and adds the latches, readiness, the plain camera and the
    // device checks. armedQuiet alone can keep a gesture going but cannot open the wheel.
    input.openAllowed = input.gestureAllowed && !flags.escapeLatch && !flags.cancelButtonLatch &&
                        PlayerReady(player, pad) && cameraNormal && (padQuiet || continuing) &&
                        (!wheel.isOpen || wheel.triggerHoldMode) && !frame.keyHeld &&
                        DeviceReady(device);
    input.holdMs = settings.GamepadHoldMs;
    input.press = settings.GamepadTriggerPress;
    input.release = settings.GamepadTriggerRelease;
    input.releaseEventSeen = frame.releaseEventSeen;

    // Judged on the gesture as the previous frame left it.
    gamepad.triggerClaimed =
        controlsSetIsOne && frame.padConnected &&
        (GinputSlot2() || aboveRelease || gesture.pressed ||
         gesture.gestureState == GestureState::Holding ||
         gesture.gestureState == GestureState::Blocked);

    const GestureAction action = UpdateTriggerGesture(gesture, input);

    // The first Pending frame stamps its player and area; samePull then fails the context if
    // either changes while the pull lasts.
    if (gesture.gestureState == GestureState::Pending && gamepad.pendingPlayer == 0) {
        gamepad.pendingPlayer = player;
        gamepad.pendingArea = area;
    }
    // A released trigger clears the stamp, so the next pull starts unbound.
    if (!gesture.pressed) gamepad.pendingPlayer = 0;

    TriggerOutcome outcome;
    outcome.action = action;
    outcome.context = context;
    outcome.pressed = gesture.pressed;
    outcome.openAllowed = input.openAllowed;
    return outcome;
}

// Acts on the same gesture record that UpdateTrigger drives.
void SettleTriggerGesture() { SettleGesture(CurrentGamepad().gesture); }

}  // namespace keldor
