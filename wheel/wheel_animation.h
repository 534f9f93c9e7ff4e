#pragma once
// The open, close and selection animation values of the wheel, computed from its times by
// the draw hook and handed to the drawing each frame.

#include <cstdint>

namespace keldor {

// The wheel fades in over this long after opening and out over this long after closing.
inline constexpr float kOpenFadeMs = 135.0f;
inline constexpr float kCloseFadeMs = 105.0f;
// The selected panel's side bar grows over this long after each selection change.
inline constexpr float kSelectionAnimationMs = 80.0f;

struct WheelFade {
    float opacity = 0.0f;      // 0..1, multiplies every colour's alpha
    float scaleFactor = 1.0f;  // multiplies the base scale
};

// Ease-out fade and zoom from 96.5 % while the wheel is open.
WheelFade OpeningFade(std::uint64_t now, std::uint64_t openTime);

// Linear fade and shrink to 98 % after a close. False once the fade is complete: the
// wheel is then not drawn any more and the closing state ends.
bool ClosingFade(std::uint64_t now, std::uint64_t closeTime, WheelFade& fade);

// 0..1 over the 80 ms after the highlighted category or weapon last changed.
float SelectionProgress(std::uint64_t now, std::uint64_t selectionTime);

}  // namespace keldor
