/*
 * Turns the configured XInput controller into the gamepad fields of each frame's sample, keeping
 * connection, button and chord history in one program-wide GamepadState. The state and keystroke
 * readers are each loaded lazily and tried once. SampleGamepad polls through Poll, which backs off
 * after a failed poll, then derives press edges from the previous frame. DrainTriggerKeystrokes
 * empties the keystroke queue and looks for a right-trigger release. ReleaseGamepad drops the
 * readers and resets everything.
 */
#include "input/gamepad.h"

#include "host/ports.h"
#include "host/settings.h"

namespace keldor {

namespace {

// One poll of XInputGetState, or none while an unplugged controller waits for its retry.
bool Poll(GamepadState& pad, const Settings& settings, std::uint64_t now, PadState& state) {
    if (!settings.Gamepad) return false;
    PadReaders& readers = pad.readers;
    if (!readers.stateTried) {
        readers.stateTried = true;
        readers.stateAvailable = Os().LoadPadStateReader();
    }
    if (!readers.stateAvailable) return false;
    // Only a pad that was disconnected last frame waits. For example, a failure at now=1000 sets
    // retryAt=1300, so a poll at 1100 returns false without calling XInput.
    if (!pad.prevConnected && now < pad.retryAt) return false;
    state = PadState{};
    // A result of 0 means connected. Any other result counts as unplugged and schedules the next
    // try.
    if (Os().PadGetState(settings.GamepadIndex, &state) == 0) return true;
    pad.retryAt = now + kPadRetryMs;
    return false;
}

}  // namespace

GamepadState& CurrentGamepad() {
    static GamepadState pad;
    return pad;
}

void SampleGamepad(InputFrame& frame, std::uint64_t now) {
    const Settings& settings = CurrentSettings();
    GamepadState& pad = CurrentGamepad();
    PadState state;
    const bool connected = Poll(pad, settings, now, state);

    frame.prevPadConnected = pad.prevConnected;
    frame.padConnected = connected;
    frame.buttons = connected ? state.buttons : 0;
    frame.triggerValue = connected ? state.rightTrigger : 0;
    frame.thumbRX = connected ? state.thumbRX : 0;
    frame.thumbRY = connected ? state.thumbRY : 0;
    // Press edge: 0x2001 after 0x0001 gives newButtons 0x2000.
    frame.newButtons = std::uint16_t(frame.buttons & ~pad.prevButtons);
    const std::uint16_t chord = std::uint16_t(settings.GamepadChord);
    // A zero chord never counts as held. Otherwise every chord bit must be down, and extra buttons
    // are allowed.
    frame.chordHeld = chord != 0 && (frame.buttons & chord) == chord;
    frame.chordPressed = frame.chordHeld && !pad.prevChordHeld;

    pad.prevConnected = connected;
    pad.prevButtons = frame.buttons;
    pad.prevChordHeld = frame.chordHeld;
}

bool DrainTriggerKeystrokes() {
    PadReaders& readers = CurrentGamepad().readers;
    if (!readers.keystrokesTried) {
        readers.keystrokesTried = true;
        readers.keystrokesAvailable = Os().LoadKeystrokeReader();
    }
    if (!readers.keystrokesAvailable) return false;
    const std::uint32_t index = CurrentSettings().GamepadIndex;
    bool releaseSeen = false;
    // Reads at most kMaxKeystrokesPerFrame events and stops at the first non-zero result.
    for (std::uint32_t i = 0; i < kMaxKeystrokesPerFrame; ++i) {
        PadKeystroke keystroke;
        if (Os().PadGetKeystroke(index, &keystroke) != 0) break;
        // What was queued before our first drain belongs to a pull we never saw begin.
        if (readers.keystrokesPrimed && keystroke.virtualKey == kPadKeyRightTrigger &&
            (keystroke.flags & kPadKeystrokeKeyUp) != 0)
            releaseSeen = true;
    }
    // Because priming happens only here, the first drain always returns false.
    readers.keystrokesPrimed = true;
    return releaseSeen;
}

void ReleaseGamepad() {
    const PadReaders& readers = CurrentGamepad().readers;
    if (readers.stateAvailable || readers.keystrokesAvailable) Os().ReleasePadReaders();
    // Resetting clears the tried flags as well, so a later use loads the readers again.
    CurrentGamepad() = GamepadState{};
}

}  // namespace keldor
