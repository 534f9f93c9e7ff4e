#pragma once
// Slow motion while the wheel is open: the game's time scale (a float at 0xB7CB64) is eased
// from 1.0 down to Settings.SlowMotionScale over 120 ms of drawn frames and put back when the
// wheel closes or the situation no longer allows it. Another party may set the time scale
// too, so every write is a compare-and-swap against the value we wrote last: when it fails,
// someone else owns the time scale and we leave it alone until the next opening.

#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

struct TimeScaleControl {
    bool active = false;               // our value is in the game's time scale
    bool restoredThisOpening = false;  // ended during this opening; not started again
    float savedScale = 0.0f;           // put back at the end: 1.0 once started
    float appliedScale = 0.0f;         // what we wrote last
    std::uint64_t rampStart = 0;       // tick ms of the first step of this opening
};

// The program-wide record.
TimeScaleControl& CurrentTimeScaleControl();

inline constexpr std::uint64_t kSlowMotionRampMs = 120;
// Scales outside [0.15, 1.0) never reach the game.
inline constexpr float kSlowMotionMinScale = 0.15f;

// Why slow motion ends; EndSlowMotion does not act on it.
inline constexpr const char* kSlowMotionEndUnsafe = "unsafe/mission/disabled";
inline constexpr const char* kSlowMotionEndUnload = "unload";

// The time scale `elapsedMs` after the ramp began: a smoothstep from 1.0 to `target`.
float SlowMotionRamp(float target, std::uint64_t elapsedMs);

// A new opening: everything back to zero, so slow motion may start again.
void ResetSlowMotion();
// Puts 1.0 back if our value is still in force (someone else's is kept) and marks slow
// motion ended for this opening. Nothing happens when it is not active.
void EndSlowMotion(const char* reason);
// One drawn frame of the open wheel: starts or advances the ramp, or ends slow motion when
// the game does not allow it.
void SlowMotionStep(std::uint64_t now);
// The frame hook's check before the game's frame step: ends active slow motion when the
// window lost the focus, the game blocks, the player changed or is not ready, the game
// vetoes slow motion, or the device is missing or lost.
void EndSlowMotionIfUnsafe();

// The answer of our wrapper at the five sites of the game's query 0x561AD0: true while our
// slow motion holds (the sites then get 0 without the game's routine being called).
bool SlowMotionHolds();

struct ProgramRoutines;
// Entry stub of the wrapper, in slow_motion_win32.cpp: fills slowMotionWrapper.
void RegisterSlowMotionStubs(ProgramRoutines& routines);

}  // namespace keldor
