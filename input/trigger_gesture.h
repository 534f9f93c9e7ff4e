#pragma once
// The right-trigger gesture: a pull held long enough opens the wheel and letting go equips;
// a short pull and release puts the weapon away. It only decides from the trigger value,
// the time and two permissions the controller works out each frame.

#include <cstdint>

namespace keldor {

enum class GestureAction : std::int32_t {
    None = 0,
    HoldOpen = 1,  // held long enough: open the wheel in trigger-hold mode
    Release = 2,   // let go after a hold: equip
    Abort = 3,     // the gesture stopped being allowed while holding
    Tap = 4,       // a short pull and release: put the weapon away
};

enum class GestureState : std::int32_t {
    Idle = 0,
    Pending = 1,  // pressed, timing the hold
    Holding = 2,  // the hold has opened the wheel
    Blocked = 3,  // pressed while not allowed: waits for the release
};

struct TriggerGesture {
    GestureState gestureState = GestureState::Idle;
    std::uint64_t pressTime = 0;  // when Pending began, or when opening became allowed again
    bool pressed = false;         // counted as pressed, with hysteresis
    bool initialised = false;     // the first update has been made
    bool tapAllowed = false;      // opening was allowed when Pending began and ever since
    bool holdWaiting = false;     // Pending while opening was not allowed: the hold starts over
};

// What the gesture is given for one frame.
struct GestureInput {
    std::uint64_t now = 0;
    std::uint32_t value = 0;        // right trigger, 0..255
    bool gestureAllowed = false;    // the trigger may be used by the wheel at all
    bool openAllowed = false;       // ... and the wheel may open (or a tap act) now
    std::uint32_t holdMs = 0;
    std::uint32_t press = 0;        // pressed at or above this value
    std::uint32_t release = 0;      // stays pressed while above this value
    bool releaseEventSeen = false;  // XInput reported the trigger let go since last frame
};

// One frame of the gesture. The very first call only notes whether the trigger is already
// down (then Blocked until it is let go), so a pull held at load never opens the wheel.
GestureAction UpdateTriggerGesture(TriggerGesture& gesture, const GestureInput& input);

// After a cancel or a conflicting opening: a held trigger must be let go before it counts
// again.
void SettleGesture(TriggerGesture& gesture);

}  // namespace keldor
