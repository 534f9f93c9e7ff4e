#pragma once
// The gamepad part of the frame sample: XInput's state for the configured controller, the
// button chord that holds the wheel like the hold key, and the right trigger's key-up
// events. Also the gamepad's memory between frames, the trigger gesture's included.

#include <cstdint>

#include "host/host_memory.h"
#include "input/input_frame.h"
#include "input/trigger_gesture.h"

namespace keldor {

// An unplugged controller is asked again this long after a failed poll.
inline constexpr std::uint64_t kPadRetryMs = 300;
// XInput's key code for the right trigger in keystroke events, and the key-up flag.
inline constexpr std::uint16_t kPadKeyRightTrigger = 0x5807;
inline constexpr std::uint16_t kPadKeystrokeKeyUp = 0x0002;
// At most this many keystrokes are read in one frame.
inline constexpr std::uint32_t kMaxKeystrokesPerFrame = 128;

// The two XInput entry points, each looked up once, on first use.
struct PadReaders {
    bool stateTried = false;
    bool stateAvailable = false;
    bool keystrokesTried = false;
    bool keystrokesAvailable = false;
    bool keystrokesPrimed = false;  // the first drain has dropped what was queued before
};

// What the gamepad remembers between frames; all zero when the library loads.
struct GamepadState {
    std::uint64_t retryAt = 0;  // no poll before this time while unplugged
    bool prevConnected = false;
    std::uint16_t prevButtons = 0;
    bool prevChordHeld = false;
    PadReaders readers;
    // The player and area at which the current trigger pull began (player 0: none).
    HostAddr pendingPlayer = 0;
    std::uint32_t pendingArea = 0;
    // The right trigger belongs to the wheel this frame: the game's pad queries say no.
    bool triggerClaimed = false;
    TriggerGesture gesture;
};

// The program-wide record.
GamepadState& CurrentGamepad();

// Fills the gamepad fields of `frame` from Settings.GamepadIndex's controller. A controller
// that does not answer is asked again only after kPadRetryMs.
void SampleGamepad(InputFrame& frame, std::uint64_t now);

// Reads the queued XInput keystrokes; true when one of them is the right trigger let go.
// XInput1_4.dll is looked for on the first call only; without it this stays false.
bool DrainTriggerKeystrokes();

// Dynamic unload: stops every use of XInput and forgets everything. The libraries stay
// loaded (the platform pins them: Wine's XInput crashes when it is unloaded).
void ReleaseGamepad();

}  // namespace keldor
