#pragma once
// What one frame of the wheel shows, in one record: the draw hook fills it from the wheel's
// record, its times and the settings, and the drawing reads nothing else of the wheel.

#include <cstdint>

#include "weapons/inventory.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {

// The open wheel keeps the draws of its last frame and sends them again while this record
// (with the device, the screen, the text atlas and the pictures) compares equal to the last
// one's, so whatever changes the picture has to be a field here. The comparison is the
// defaulted one: a field cannot be drawn without being compared. Floats compare by value;
// the two zeros draw alike, and a NaN never equals itself, so such a frame is made anew.
struct WheelFrame {
    InventorySnapshot snapshot;  // entries, currentSlot, unlimitedAmmo
    WeaponCategory selectedCategory = WeaponCategory::None;
    WeaponEntry selectedEntry;
    bool openedByGamepad = false;
    bool showControlHint = false;
    // The animation values of this frame (wheel/wheel_animation.h); an open wheel at rest
    // by default.
    float opacity = 1.0f;
    float scaleFactor = 1.0f;
    float selectionProgress = 1.0f;
    std::uint32_t dimPercent = 0;  // backdrop strength, 0 when the background darkened already

    friend bool operator==(const WheelFrame&, const WheelFrame&) = default;
};

}  // namespace keldor
