#pragma once
// The HUD's three pictures, computed pixel by pixel whenever its resources are built, so
// they are sharp at any resolution and no image file is needed: the soft plate behind
// numbers, the glowing frame around the clock while the player is wanted, and the two looks
// of a wanted star side by side. Colours come out premultiplied by alpha (drawn with
// D3DBLEND_ONE), packed A8R8G8B8, rows top to bottom.

#include <cstdint>
#include <memory>

namespace keldor {

// A pixel array the generators resize and fill; one serves all three pictures of a build.
struct HudPixels {
    std::unique_ptr<std::uint32_t[]> data;
    std::uint32_t capacity = 0;  // pixels allocated
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Makes room for width x height pixels (keeping the allocation when it is large enough).
// False when the memory is not there.
bool ResizePixels(HudPixels& pixels, std::uint32_t width, std::uint32_t height);

// A point of a picture's outline, in its design units (x right, y down).
struct HudPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The clock badge's six-sided band, 178 x 52 units, and the star's ten points.
inline constexpr HudPoint kBadgeOutline[6] = {{12, 0},  {172, 0}, {178, 6},
                                              {166, 52}, {4, 52},  {0, 46}};
inline constexpr std::uint32_t kStarPointCount = 10;
// Computed once, on first use.
const HudPoint* StarOutline();

// Distance from (x, y) to the closed polygon's edges (100000000 without edges), and the
// even-odd inside test.
float PolygonDistance(const HudPoint* points, std::uint32_t count, float x, float y);
bool InsidePolygon(const HudPoint* points, std::uint32_t count, float x, float y);

// The generators; false only when the pixels cannot be allocated.
// Plate: the picture spans unitsX x unitsY units (128 x 48 for a 128 x 48 plate).
bool HudPlate(HudPixels& pixels, std::uint32_t width, std::uint32_t height, float unitsX,
              float unitsY);
// Badge: 194 x 68 units (the band with an 8-unit margin).
bool HudBadge(HudPixels& pixels, std::uint32_t width, std::uint32_t height,
              float pixelsPerUnitX, float pixelsPerUnitY);
// Star pair: two 54-unit cells, the active star left, the inactive one right.
bool HudStarPair(HudPixels& pixels, std::uint32_t width, std::uint32_t height,
                 float pixelsPerUnitX, float pixelsPerUnitY);

}  // namespace keldor
