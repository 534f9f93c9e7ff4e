#pragma once
// The weapon wheel on screen: one frame of drawing on the game's device. The draw hook
// computes the animation values (wheel/wheel_animation.h) from the wheel's times and hands
// them to DrawWheel each frame.

#include <array>
#include <cstdint>

#include "graphics/gpu.h"
#include "weapons/inventory.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {

struct Renderer2D;
struct WheelSelection;

// ---- What the picture is made of ------------------------------------------------------

// Every input of one frame's picture. The wheel keeps the draws of its last frame and sends
// them again while this record stays the same, so anything that changes what the wheel shows
// has to be a field here (floats by their bits: a frame is kept only when it would come out
// the same to the last bit).
struct WheelFrameKey {
    GpuDevice device = GpuDevice::None;
    std::uint32_t viewportX = 0;
    std::uint32_t viewportY = 0;
    std::uint32_t viewportWidth = 0;
    std::uint32_t viewportHeight = 0;
    std::array<WeaponEntry, kHostSlotCount> entries{};
    std::int32_t currentSlot = 0;
    WeaponCategory selectedCategory = WeaponCategory::None;
    WeaponEntry selectedEntry;
    bool openedByGamepad = false;
    bool showControlHint = false;
    bool unlimitedAmmo = false;
    std::uint32_t opacityBits = 0;
    std::uint32_t scaleFactorBits = 0;
    std::uint32_t selectionProgressBits = 0;
    std::uint32_t dimPercent = 0;
    // The glyphs and pictures drawn: a rebuilt text atlas or a new load of the pictures.
    std::uint32_t textAtlasBuilds = 0;
    std::uint32_t artLoads = 0;

    friend bool operator==(const WheelFrameKey&, const WheelFrameKey&) = default;
};

// ---- Drawing --------------------------------------------------------------------------

// Draws one frame of the wheel over the game's HUD with the program-wide wheel graphics
// (WheelRenderer), filling its drawing context for the pass. True when the frame was drawn
// and the device still reports itself usable; false when the graphics are not ready, the
// device is missing, not the bound one or lost, the viewport or device state cannot be
// read, or the text atlas cannot be prepared. The device state is given back on every path.
bool DrawWheel(GpuDevice device, const wchar_t* moduleDir,
               const std::array<WeaponEntry, kHostSlotCount>& entries, std::int32_t currentSlot,
               const WheelSelection& selection, bool openedByGamepad, float opacity,
               float scaleFactor, float selectionProgress, std::uint32_t dimPercent,
               bool showControlHint, bool unlimitedAmmo);

// One of the eight category panels, centred at (x, y) in layout units. Requires the
// wheel's 2D pipeline state and transform (set by DrawWheel).
void DrawCategoryPanel(const Renderer2D& renderer, float x, float y, WeaponCategory sector,
                       const WeaponEntry& entry, bool selected, float selectionProgress);

// The ammunition read-out under the centre weapon's name, in the same layout coordinates.
void DrawAmmoText(const Renderer2D& renderer, const WeaponEntry& entry, bool unlimitedAmmo);

}  // namespace keldor
