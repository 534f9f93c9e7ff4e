#pragma once
// The controller's calls into the other subsystems (gamepad and trigger, pad suppression,
// the first-frame installations, slow motion, graphics, drawing, background), gathered in
// one record of routines. The program's wiring fills it with the real routines; tests put
// recorders in their place, so the controller's order of work can be checked without a
// device, a pad or a font.

#include <cstdint>

#include "host/host_memory.h"
#include "input/input_frame.h"
#include "input/trigger_gesture.h"

namespace keldor {

struct WheelFrame;

// The trigger gesture's outcome of one controller frame.
struct TriggerOutcome {
    GestureAction action = GestureAction::None;
    bool context = false;      // the trigger context holds (trigger-hold mode needs it)
    bool pressed = false;      // the gesture counts the trigger as pressed
    bool openAllowed = false;  // the gesture's open condition held this frame
};

struct WheelLinks {
    // Gamepad fields of the frame sample, and the trigger gesture after it.
    void (*sampleGamepad)(InputFrame& frame, std::uint64_t now);
    TriggerOutcome (*updateTrigger)(const InputFrame& frame, HostAddr player, HostAddr pad,
                                    std::uint64_t now);
    // After a cancel or a conflicting opening: Blocked while the trigger is pressed, else Idle.
    void (*settleGesture)();

    // Keeping the player's input from the game for this frame step, and giving it back
    // once the step has ended (the frame hook's part after the game's frame routine).
    void (*savePadData)(HostAddr pad);
    void (*suppressCameraWords)();
    void (*suppressBWords)(HostAddr pad);
    void (*restoreInput)();

    // The game changes made on the controller's first call rather than at start-up: every
    // feature's first-frame step, each recording its result in the controller's flags.
    void (*firstFrame)();

    // Slow motion.
    void (*resetSlowMotion)();
    void (*endSlowMotion)();
    void (*slowMotionStep)(std::uint64_t now);

    // Frame counter of the background effect's pass in this frame, or -1.
    std::int32_t (*backgroundFrame)();

    // Graphics: bound to this device with the art loaded; loading; device not lost.
    bool (*graphicsReady)(HostAddr device);
    void (*preloadWheelGraphics)(HostAddr device);
    bool (*deviceOperational)(HostAddr device);
    // Once per frame, before anything is kept past it: what the device's Reset would find
    // alive is released unless that Reset still reaches our hook.
    void (*keepOnlyWhatResetReleases)(HostAddr device);

    // One frame of the wheel over the HUD; false when it could not be drawn.
    bool (*drawWheel)(HostAddr device, const WheelFrame& frame);
};

// The program-wide record. Until the wiring fills it every link does nothing and answers
// "not ready", so a controller without a program opens nothing and changes nothing.
WheelLinks& CurrentWheelLinks();
// Those do-nothing links.
WheelLinks InertWheelLinks();

}  // namespace keldor
