#pragma once
// What the HUD draws with, built once per device and scale: the star pair, the badge, the
// plate, and the digits "0123456789:$-" of two styles of "Bahnschrift" as white coverage in
// one atlas and as outline, glow and drop shadow in a second atlas with the same cells. All
// five are managed textures, so they live through the game's Reset; a new device or a
// resolution change rebuilds them, and a failed build is not tried again until one of the
// two changes (a missing font costs one attempt, not one per frame).

#include <cstdint>

#include "graphics/gpu.h"
#include "hud/hud_images.h"
#include "hud/integrated_hud.h"

namespace keldor {

// The HUD's reference screen is 1440 x 1080; its scale is clamped to 0.5..2.
inline constexpr float kHudReferenceWidth = 1440.0f;
inline constexpr float kHudReferenceHeight = 1080.0f;
inline constexpr float kHudMinScale = 0.5f;
inline constexpr float kHudMaxScale = 2.0f;
// Scales closer than this are the same build.
inline constexpr float kHudScaleTolerance = 0.0001f;
inline constexpr std::uint32_t kHudAtlasWidth = 512;

// Places the glyph's cell at (atlasX, atlasY) of atlases atlasHeight high, its texture
// coordinates with it.
inline void SetHudGlyphCell(HudGlyph& glyph, std::uint32_t atlasX, std::uint32_t atlasY,
                            std::uint32_t cellWidth, std::uint32_t cellHeight,
                            std::uint32_t atlasHeight) {
    const float x = static_cast<float>(atlasX);
    const float y = static_cast<float>(atlasY);
    const float width = static_cast<float>(kHudAtlasWidth);
    const float height = static_cast<float>(atlasHeight);
    glyph.atlasX = atlasX;
    glyph.atlasY = atlasY;
    glyph.cellWidth = cellWidth;
    glyph.cellHeight = cellHeight;
    glyph.uMin = x / width;
    glyph.vMin = y / height;
    glyph.uMax = (x + static_cast<float>(cellWidth)) / width;
    glyph.vMax = (y + static_cast<float>(cellHeight)) / height;
}
inline constexpr std::uint32_t kHudPlateWidth = 128;
inline constexpr std::uint32_t kHudPlateHeight = 48;
inline constexpr wchar_t kHudFontFamily[] = L"Bahnschrift";

float HudScale(const Viewport& viewport);

// Texture memory of one build: star pair, badge, both atlases and the plate, 4 bytes a pixel.
std::uint32_t HudCachedBytes(std::uint32_t starCell, std::uint32_t badgeWidth,
                             std::uint32_t badgeHeight, std::uint32_t atlasHeight);

// Are the resources ready for this device at its current viewport's scale? Builds them
// when the device or the scale changed. Costs a TestCooperativeLevel and a GetViewport when
// they are ready; false for a null or lost device, or while the last build for this device
// and scale has failed.
bool PrepareHud(IntegratedHud& hud, GpuDevice device);
// The same, handing out the viewport it read (left as it was when it could not be read).
bool PrepareHud(IntegratedHud& hud, GpuDevice device, Viewport* viewport);

// Gives the five textures back; the scale becomes 0 and the HUD not ready. The device and
// the memory of a failed build stay.
void ReleaseHudResources(IntegratedHud& hud);

// The two glyph atlases at hud.scale into hud.glyphAtlas, hud.shadowAtlas and hud.glyphs.
// False on any failure (no font, a rasteriser call, an atlas too small, a texture).
bool BuildHudGlyphAtlas(IntegratedHud& hud, GpuDevice device);

// Lists the HUD's resources among the owners of device resources (graphics/device_resources.h):
// released at unload and when the game's device changes; nothing to do before a Reset.
void RegisterHudResourceOwner();

}  // namespace keldor
