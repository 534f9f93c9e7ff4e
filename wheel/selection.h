#pragma once
// Turning mouse or right-stick movement and scroll or D-pad steps into the highlighted
// category and weapon. Categories 0..7 lie around the centre clockwise from the top.

#include <cstdint>

#include "input/input_frame.h"
#include "weapons/inventory.h"
#include "wheel/wheel_state.h"

namespace keldor {

inline constexpr float kSectorWidth = 0.7853982f;  // pi / 4
inline constexpr float kFullTurn = 6.2831855f;
inline constexpr float kMouseGain = 0.024f;
inline constexpr float kMouseDeadZoneSector = 0.2f;   // keeps a chosen sector
inline constexpr float kMouseDeadZoneCentre = 0.28f;  // needed to leave TOOLS / none
inline constexpr float kMouseHysteresis = 0.4726991f; // about pi/8 + 0.08
inline constexpr float kStickHysteresis = 0.5326991f; // about pi/8 + 0.14
inline constexpr float kStickReleaseFactor = 0.7f;
inline constexpr float kStickScale = 1.0f / 32768.0f;

// Direction angle of (x, y), y pointing down the screen: 0 straight up, clockwise positive.
float DirectionAngle(float x, float y);

// Sector 0..7 of a direction angle; halves round away from zero.
std::int32_t SectorOfAngle(float theta);

// The sector to highlight for a direction, keeping `category` while the direction has not
// passed its boundary by more than the hysteresis.
std::int32_t SectorWithHysteresis(float theta, WeaponCategory category, float hysteresis);

// Steer with a pointer inside the unit disc and a cycle step (-1, 0, +1).
void MouseSelect(WheelSelection& selection, const InventorySnapshot& snapshot,
                 std::int32_t currentSlot, float x, float y, std::int32_t step);

// Steer with the right stick (x right, y down, each -1..1), a cycle step and D-pad up.
void StickSelect(StickState& stick, WheelSelection& selection, const InventorySnapshot& snapshot,
                 std::int32_t currentSlot, float x, float y, std::int32_t step, bool upPressed,
                 float deadzone);

// Scroll memory: the direction of the last scroll taken from the game's wheel delta, so a
// delta that stays non-zero over several frames counts once. Cleared at each opening.
struct ScrollMemory {
    std::int32_t lastWheelDirection = 0;
};
ScrollMemory& CurrentScrollMemory();

// One frame of a keyboard-opened wheel: reads the game's mouse movement, scroll and invert
// settings, moves the pointer and steers.
void SteerWithMouse(WheelState& wheel);

// One frame of a gamepad-opened wheel: the right stick and the D-pad.
void SteerWithStick(WheelState& wheel, const InputFrame& input);

}  // namespace keldor
