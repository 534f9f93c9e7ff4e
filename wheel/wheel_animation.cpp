#include <cstdint>

#include "wheel/wheel_animation.h"

namespace keldor {

namespace {

// Elapsed time as a fraction of a duration, clamped to 1. The difference is taken unsigned,
// so a time stamp from the future reads as long past and the animation is simply complete.
float Fraction(std::uint64_t now, std::uint64_t since, float durationMs) {
    const float t = static_cast<float>(now - since) / durationMs;
    return t < 1.0f ? t : 1.0f;
}

}  // namespace

WheelFade OpeningFade(std::uint64_t now, std::uint64_t openTime) {
    const float t = Fraction(now, openTime, kOpenFadeMs);
    const float remaining = 1.0f - t;
    const float eased = 1.0f - remaining * remaining;
    return WheelFade{eased, 0.965f + 0.035f * eased};
}

bool ClosingFade(std::uint64_t now, std::uint64_t closeTime, WheelFade& fade) {
    const float t = Fraction(now, closeTime, kCloseFadeMs);
    if (t >= 1.0f) return false;
    fade.opacity = 1.0f - t;
    fade.scaleFactor = 1.0f - 0.02f * t;
    return true;
}

float SelectionProgress(std::uint64_t now, std::uint64_t selectionTime) {
    return Fraction(now, selectionTime, kSelectionAnimationMs);
}

}  // namespace keldor
