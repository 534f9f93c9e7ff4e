/*
 * Holds the program-wide wheel and controller records and the readers that judge the player, pad
 * and camera from game memory. ReadAimContext gathers the state, weapon and camera fields.
 * PlayerAndPadUsable checks the state-independent conditions, and PlayerReady adds the state rule
 * on top of it. CloseWheel and ForceCloseWheel both end slow motion through the links and stamp
 * closeTime; openPlayer is kept only by an animated close of an open wheel, for its fade-out.
 */
#include "wheel/wheel_state.h"

#include <algorithm>

#include "host/host_addresses.h"
#include "host/ports.h"
#include "input/input_frame.h"
#include "wheel/wheel_links.h"

namespace keldor {

WheelState& CurrentWheel() {
    static WheelState wheel;
    return wheel;
}

ControllerFlags& CurrentControllerFlags() {
    static ControllerFlags flags;
    return flags;
}

AimContext ReadAimContext(HostAddr player, HostAddr pad) {
    const HostMemory& memory = Memory();
    AimContext context;
    // Without a player, state stays -1 and weaponType stays 0.
    if (player != 0) {
        context.state = ReadHost<std::int32_t>(memory, player + PlayerRecord::state);
        // The slot byte is clamped to the last slot, so a larger value reads the last slot instead
        // of past the array.
        const std::uint32_t slot =
            std::min<std::uint32_t>(ReadHost<std::uint8_t>(memory, player + PlayerRecord::currentSlot),
                                    PlayerRecord::slotCount - 1);
        context.weaponType = ReadHost<std::int32_t>(memory, PlayerRecord::Slot(player, slot));
    }
    // The active camera index is clamped to 2 before it steps through the cams by stride.
    const std::uint32_t camera =
        std::min<std::uint32_t>(ReadHost<std::uint8_t>(memory, HostCameraActiveCam), 2);
    context.cameraMode =
        ReadHost<std::uint16_t>(memory, HostCameraCamsMode + HostCameraCamStride * camera);
    context.cameraWord = ReadHost<std::uint16_t>(memory, HostCameraPlayerWeaponMode);
    // Queried only when there is a pad; otherwise false.
    context.padBusy = pad != 0 && Routines().PadBusy(pad) != 0;
    context.cameraFlag = ReadHost<std::uint8_t>(memory, HostCameraTransitionState) != 0;
    return context;
}

bool PlayerAndPadUsable(HostAddr player, HostAddr pad) {
    if (player == 0 || pad == 0) return false;
    const HostMemory& memory = Memory();
    return ReadHost<std::uint32_t>(memory, player + PlayerRecord::wantedBlock) != 0 &&
           ReadHost<float>(memory, player + PlayerRecord::health) > 0.0f &&
           (ReadHost<std::uint8_t>(memory, player + PlayerRecord::flags46D) & 0x07) == 0 &&
           (ReadHost<std::uint8_t>(memory, player + PlayerRecord::flags41) & 0x01) == 0 &&
           ReadHost<std::uint16_t>(memory, pad + PadRecord::DisablePlayerControls) == 0 &&
           ReadHost<std::uint8_t>(memory, pad + PadRecord::bDisablePlayerCycleWeapon) == 0;
}

bool PlayerReady(HostAddr player, HostAddr pad) {
    if (!PlayerAndPadUsable(player, pad)) return false;
    // Read unsigned here, so a negative state becomes a large value and falls through to false.
    const std::uint32_t state = ReadHost<std::uint32_t>(Memory(), player + PlayerRecord::state);
    if (state <= 3) return true;
    if (state == 12 || state == 13) {
        // Special states count only in the plain third-person camera, nothing pending.
        const AimContext context = ReadAimContext(player, pad);
        return context.cameraMode == 4 && !context.padBusy && !context.cameraFlag &&
               context.cameraWord == 0;
    }
    return false;
}

bool AnyHostBlockFlag() {
    for (HostAddr flag : HostBlockFlags) {
        if (ReadHost<std::uint8_t>(Memory(), flag) != 0) return true;
    }
    return false;
}

bool HostReadyCheck() { return ForegroundCheck() && !AnyHostBlockFlag(); }

void CloseWheel(bool animate, const char* /*reason*/) {
    WheelState& wheel = CurrentWheel();
    CurrentWheelLinks().endSlowMotion();
    // Closing starts only when animate is set and the wheel was open; an animated close of a wheel
    // already shut just stamps the time.
    wheel.isClosing = animate && wheel.isOpen;
    wheel.closeTime = Os().TickCount();
    wheel.isOpen = false;
    // An animated close keeps openPlayer for the fade-out; any other close clears it now.
    if (!wheel.isClosing) wheel.openPlayer = 0;
}

void ForceCloseWheel() {
    WheelState& wheel = CurrentWheel();
    CurrentWheelLinks().endSlowMotion();
    wheel.isClosing = false;
    wheel.closeTime = Os().TickCount();
    wheel.isOpen = false;
    wheel.openPlayer = 0;
}

}  // namespace keldor
