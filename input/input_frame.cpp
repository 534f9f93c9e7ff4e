/*
 * Samples the hold key and Escape each frame, taking press edges from the program-wide
 * KeyboardHistory, and checks whether the foreground window belongs to this process.
 */
#include "input/input_frame.h"

#include "host/ports.h"
#include "host/settings.h"

namespace keldor {

KeyboardHistory& CurrentKeyboardHistory() {
    static KeyboardHistory history;
    return history;
}

bool ForegroundCheck() {
    return Os().ForegroundProcessId() == Os().CurrentProcessId();
}

void SampleKeyboard(InputFrame& frame) {
    const Settings& settings = CurrentSettings();
    KeyboardHistory& history = CurrentKeyboardHistory();
    // An invalid hold key is never queried, so keyHeld stays false.
    frame.keyHeld = settings.HoldKeyValid && Os().KeyDown(std::int32_t(settings.HoldKey));
    frame.escDown = Os().KeyDown(kVirtualKeyEscape);
    frame.keyPressed = frame.keyHeld && !history.prevKeyHeld;
    frame.escPressed = frame.escDown && !history.prevEscDown;
    history.prevKeyHeld = frame.keyHeld;
    history.prevEscDown = frame.escDown;
}

}  // namespace keldor
