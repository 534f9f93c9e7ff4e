/*
 * Turns pointer or stick directions into one of eight ring sectors, and scroll or D-pad presses
 * into steps within the highlighted category. SteerWithMouse and SteerWithStick read the frame's
 * input and pass a direction and a step to MouseSelect or StickSelect. Those choose the sector
 * through DirectionAngle, SectorOfAngle and SectorWithHysteresis, then step with StepInCategory.
 * Scroll memory and stick state persist between frames inside the wheel's selection.
 */
#include "wheel/selection.h"

#include <cmath>

#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/settings.h"

namespace keldor {

namespace {

bool IsRingSector(WeaponCategory category) {
    const auto value = std::int32_t(category);
    return value >= 0 && value < kRingSectorCount;
}

// Picks a weapon only when the sector changes, so a weapon already stepped to within the same
// category stays highlighted.
void MoveToSector(WheelSelection& selection, const InventorySnapshot& snapshot,
                  std::int32_t currentSlot, std::int32_t sector) {
    const auto category = WeaponCategory(sector);
    if (category == selection.category) return;
    selection.category = category;
    selection.entry = PickCategoryWeapon(snapshot, category, currentSlot);
}

}  // namespace

// Swapping the arguments and negating y makes straight up 0 and right positive: (1, 0) gives pi/2.
float DirectionAngle(float x, float y) { return std::atan2(x, -y); }

std::int32_t SectorOfAngle(float theta) {
    const long rounded = std::lround(theta / kSectorWidth);
    // The double modulo wraps negative results as well: theta -pi/2 rounds to -2, and ((-2 + 8) %
    // 8 + 8) % 8 is 6.
    return std::int32_t(((rounded + 8) % 8 + 8) % 8);
}

// TOOLS and none are not ring sectors, so they always take the raw sector.
std::int32_t SectorWithHysteresis(float theta, WeaponCategory category, float hysteresis) {
    const std::int32_t sector = SectorOfAngle(theta);
    if (!IsRingSector(category) || sector == std::int32_t(category)) return sector;
    // Signed angle from the middle of the current sector, in -pi..pi.
    const float distance =
        std::remainder(theta - float(std::int32_t(category)) * kSectorWidth, kFullTurn);
    // Half a sector is about 0.393, so the mouse hysteresis widens the kept sector by 0.08: with
    // category 0, theta 0.45 stays 0, but 0.5 moves to sector 1.
    return std::fabs(distance) < hysteresis ? std::int32_t(category) : sector;
}

void MouseSelect(WheelSelection& selection, const InventorySnapshot& snapshot,
                 std::int32_t currentSlot, float x, float y, std::int32_t step) {
    const float length = std::hypot(x, y);
    const bool centreOrNone = selection.category == WeaponCategory::Tools ||
                              selection.category == WeaponCategory::None;
    // A larger dead zone is needed to leave TOOLS or none than to keep a ring sector.
    const float deadZone = centreOrNone ? kMouseDeadZoneCentre : kMouseDeadZoneSector;
    if (length < deadZone) {
        // Pulling back to the centre lets go of a sector; TOOLS and none stay as they are.
        if (IsRingSector(selection.category)) {
            selection.category = WeaponCategory::None;
            selection.entry = WeaponEntry{};
        }
    } else {
        const std::int32_t sector =
            SectorWithHysteresis(DirectionAngle(x, y), selection.category, kMouseHysteresis);
        MoveToSector(selection, snapshot, currentSlot, sector);
    }
    // The step runs after the sector choice, so it cycles within the category just picked.
    if (step != 0) StepInCategory(selection.category, selection.entry, snapshot, step);
}

void StickSelect(StickState& stick, WheelSelection& selection, const InventorySnapshot& snapshot,
                 std::int32_t currentSlot, float x, float y, std::int32_t step, bool upPressed,
                 float deadzone) {
    const float length = std::hypot(x, y);
    const float releaseRadius = kStickReleaseFactor * deadzone;
    if (upPressed) {
        selection.category = WeaponCategory::Tools;
        selection.entry = PickCategoryWeapon(snapshot, WeaponCategory::Tools, currentSlot);
        // The lock is set only while the stick is still pushed past the release radius.
        stick.toolsLock = length > releaseRadius;
    } else if (stick.toolsLock && length > releaseRadius) {
        // The stick still points where it was when TOOLS was chosen: ignore it until it
        // has come back towards the centre.
    } else {
        stick.toolsLock = false;
        // Engaging needs the full deadzone but releasing only needs to fall below 0.7 of it: with
        // deadzone 0.3, the stick engages at 0.3 and lets go below 0.21.
        const float threshold = stick.stickEngaged ? releaseRadius : deadzone;
        if (length < threshold) {
            // The centre does not clear the selection; it only disengages the stick.
            if (length <= releaseRadius) stick.stickEngaged = false;
        } else {
            stick.stickEngaged = true;
            const std::int32_t sector = SectorWithHysteresis(DirectionAngle(x, y),
                                                             selection.category, kStickHysteresis);
            MoveToSector(selection, snapshot, currentSlot, sector);
        }
    }
    if (step != 0) StepInCategory(selection.category, selection.entry, snapshot, step);
}

ScrollMemory& CurrentScrollMemory() {
    static ScrollMemory memory;
    return memory;
}

void SteerWithMouse(WheelState& wheel) {
    const HostMemory& memory = Memory();
    const auto mouse = ReadHost<HostMouseState>(memory, HostPadNewMouseControllerState);
    const bool invertX = ReadHost<std::uint8_t>(memory, HostMenuInvertMouseX) != 0;
    const bool invertY = ReadHost<std::uint8_t>(memory, HostMenuInvertMouseY) != 0;
    const float gainX = invertX ? -kMouseGain : kMouseGain;
    const float gainY = invertY ? -kMouseGain : kMouseGain;

    WheelSelection& selection = wheel.selection;
    selection.pointerX += mouse.moveX * gainX;
    selection.pointerY += mouse.moveY * gainY;
    const float length = std::hypot(selection.pointerX, selection.pointerY);
    // Keeps the pointer inside the unit disc: (0.8, 0.9) has length about 1.204 and becomes about
    // (0.664, 0.747).
    if (length > 1.0f) {
        selection.pointerX /= length;
        selection.pointerY /= length;
    }

    ScrollMemory& scroll = CurrentScrollMemory();
    // The down and up flags take precedence; the delta is used only when neither gives a step.
    std::int32_t step = (mouse.wheelDown ? 1 : 0) - (mouse.wheelUp ? 1 : 0);
    if (step == 0 && mouse.wheelDelta != 0.0f) {
        // A negative delta steps forward, and only the first frame of a run in one direction
        // counts.
        const std::int32_t direction = mouse.wheelDelta < 0.0f ? 1 : -1;
        if (direction != scroll.lastWheelDirection) step = direction;
        scroll.lastWheelDirection = direction;
    } else {
        // A flag step or a zero delta clears the memory, so the next delta counts again.
        scroll.lastWheelDirection = 0;
    }

    MouseSelect(selection, wheel.snapshot, wheel.snapshot.currentSlot, selection.pointerX,
                selection.pointerY, step);
}

void SteerWithStick(WheelState& wheel, const InputFrame& input) {
    const float x = float(input.thumbRX) * kStickScale;
    // Negated so the stick's y follows the y-down direction convention that DirectionAngle
    // expects.
    const float y = -float(input.thumbRY) * kStickScale;
    const bool right = (input.newButtons & kPadDpadRight) != 0;
    const bool left = (input.newButtons & kPadDpadLeft) != 0;
    // Right and left pressed together cancel to no step.
    const std::int32_t step = (right ? 1 : 0) - (left ? 1 : 0);
    const bool upPressed = (input.newButtons & kPadDpadUp) != 0;
    StickSelect(wheel.selection.stick, wheel.selection, wheel.snapshot, wheel.snapshot.currentSlot,
                x, y, step, upPressed, CurrentSettings().StickDeadzone);
}

}  // namespace keldor
