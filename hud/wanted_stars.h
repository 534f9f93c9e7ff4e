#pragma once
// The wanted stars drawn by the HUD. The game's star routine keeps deciding which stars
// there are, which are lit, their opacity and their blink; it is run in a capture mode in
// which each star it would print is recorded instead, and the recorded row is drawn with the
// HUD's star pictures, anchored to the HUD's clock. The game's two blink tests, re-pointed at
// NativeBlinkByte, blink at wantedBlinkCycleMs whatever the frame rate.

#include <cstdint>

#include "graphics/gpu.h"
#include "host/host_memory.h"
#include "hud/integrated_hud.h"

namespace keldor {

// Calls further apart than this (milliseconds) start a new blink cycle.
inline constexpr std::uint64_t kBlinkGapMs = 500;
inline constexpr std::uint64_t kPulsePeriodMs = 1200;

// The game lays its HUD out on 448 rows scaled to the screen's height: its clock at row 22,
// its star row at row 114, which it hands to 0x588B60 with an offset of 12 rows (taken off
// there while the player's maximum health is below 101).
inline constexpr float kGameRows = 448.0f;
inline constexpr float kClockRow = 22.0f;
inline constexpr float kStarRow = 114.0f;
inline constexpr std::int32_t kStarRowOffset = 12;

// Sets NativeBlinkByte for this frame (only while the blink tests are re-pointed): from the
// millisecond clock while the HUD captures, else the frame counter's low byte, so the game
// sees the bit it would have seen unpatched.
void UpdateBlinkByte(IntegratedHud& hud, bool capturing, std::uint64_t now,
                     std::uint32_t frame);

// The opacity factor of the breathing stars at `now`: 0.92..1.0 over 1.2 s.
float PulseFactor(std::uint64_t now);

// The present slots as quads of the star pair, slot 5 centred on rightX, the others
// `spacing` apart to its left; one draw. False when nothing could be drawn.
bool DrawWantedStars(IntegratedHud& hud, GpuDevice device, float rightX, float centreY,
                     float spacing, const CapturedStar (&slots)[kStarSlotCount]);

// In place of the game's call of its star routine.
void WantedStarsHook();
// In place of the star routine's print of one star: its arguments, and the star's index
// (EDI at that call).
void StarCaptureHook(float x, float y, HostAddr text, std::uint32_t index);

}  // namespace keldor
