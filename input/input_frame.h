#pragma once
// The per-frame input sample the controller takes before it decides anything about the
// wheel: keyboard and focus here, the gamepad fields filled by the gamepad sampler.

#include <cstdint>

namespace keldor {

inline constexpr std::int32_t kVirtualKeyEscape = 0x1B;

// XInput button bits the wheel reacts to.
inline constexpr std::uint16_t kPadDpadUp = 0x0001;
inline constexpr std::uint16_t kPadDpadLeft = 0x0004;
inline constexpr std::uint16_t kPadDpadRight = 0x0008;
inline constexpr std::uint16_t kPadStart = 0x0010;
inline constexpr std::uint16_t kPadB = 0x2000;

// Rebuilt by the controller every frame.
struct InputFrame {
    // Keyboard.
    bool keyHeld = false;     // the hold key is down (never with an invalid HoldKey)
    bool keyPressed = false;  // ... and was not down in the previous frame
    bool escDown = false;
    bool escPressed = false;
    // Gamepad; all zero while the pad is off or not connected.
    bool padConnected = false;
    bool prevPadConnected = false;
    std::uint16_t buttons = 0;
    std::uint16_t newButtons = 0;  // buttons that were up in the previous frame
    bool chordHeld = false;
    bool chordPressed = false;
    std::uint8_t triggerValue = 0;
    bool releaseEventSeen = false;
    // Right stick, XInput's signed 16-bit values (up positive).
    std::int16_t thumbRX = 0;
    std::int16_t thumbRY = 0;
};

// What the keyboard sampler remembers between frames; false when the library loads.
struct KeyboardHistory {
    bool prevKeyHeld = false;
    bool prevEscDown = false;
};

// The program-wide record.
KeyboardHistory& CurrentKeyboardHistory();

// The game window is in the foreground: the foreground window belongs to this process.
bool ForegroundCheck();

// Fills the four keyboard fields of `frame` and remembers this frame's keys. Runs on every
// controller frame, also while the wheel cannot open, so that a key already down when the
// wheel becomes possible again gives no press edge.
void SampleKeyboard(InputFrame& frame);

}  // namespace keldor
