#pragma once
// Where everything on the wheel goes, in which colour and with which words. Pure: it answers
// for a given input and never touches the device, so the drawing code only sequences it.
// Positions are layout units around the wheel centre, x right and y down.

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/gpu.h"
#include "graphics/texture_upload.h"
#include "weapons/inventory.h"
#include "weapons/labels.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {

// ---- Transform ------------------------------------------------------------------------

// The wheel centre sits a little above the middle of the screen.
inline constexpr float kWheelCentreHeightFraction = 0.456f;

struct WheelTransform {
    float originX = 0.0f;   // screen pixel of layout (0, 0)
    float originY = 0.0f;
    float baseScale = 0.0f; // min(width / 1430, height / 1080)
    float scale = 0.0f;     // baseScale x the animation's scale factor
};

WheelTransform ComputeWheelTransform(const Viewport& viewport, float scaleFactor);

// ---- Colours --------------------------------------------------------------------------

inline constexpr std::uint32_t kTitleColour = 0xFFA4F2CE;         // also the TOOLS line
inline constexpr std::uint32_t kBrightTextColour = 0xFFF5FAF7;
inline constexpr std::uint32_t kCaptionColour = 0xFFD0DED6;
inline constexpr std::uint32_t kWarningColour = 0xFFF3C38E;       // out of ammo, unavailable
inline constexpr std::uint32_t kSelectedInkColour = 0xFF1B3429;   // text on a selected panel
inline constexpr std::uint32_t kDiscRimColour = 0xFF182A21;
inline constexpr std::uint32_t kDiscCentreColour = 0xFF344A3E;
inline constexpr std::uint32_t kRingToolsRgb = 0xA4F2CE;
inline constexpr std::uint32_t kRingRgb = 0x596F63;
inline constexpr std::uint32_t kBackdropRgb = 0x080F0B;
inline constexpr std::uint32_t kPanelShadowColour = 0x25050C08;
inline constexpr std::uint32_t kDashRgb = 0xD0DED6;
inline constexpr std::uint32_t kEmblemRingColour = 0xFF80958A;
inline constexpr std::uint32_t kSelectionBarColour = 0xFF537E69;
inline constexpr std::uint32_t kPillBorderColour = 0xFF577C6C;
inline constexpr std::uint32_t kPillToolsFillColour = 0xFF264C3D;
inline constexpr std::uint32_t kPillFillColour = 0xFF1D3229;
inline constexpr std::uint32_t kHintBorderColour = 0xFF6C8C7B;
inline constexpr std::uint32_t kHintFillColour = 0xFF182A21;
inline constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
inline constexpr std::uint32_t kUnavailablePictureTint = 0xAAE1D7C9;

// A colour whose alpha is the opacity itself (for vertices built here, which the drawing
// layer does not scale).
std::uint32_t WithOpacityAlpha(std::uint32_t rgb, float opacity);

// The thin ring around the disc turns light while TOOLS is chosen.
std::uint32_t RingColour(WeaponCategory selectedCategory, float opacity);

// ---- Backdrop -------------------------------------------------------------------------

inline constexpr float kBackdropRadiusY = 445.0f;

// Horizontal radius of the backdrop shade: a quarter of the screen, at most 520 units.
float BackdropRadiusX(std::uint32_t viewportWidth, float scale);
// The shade's centre colour: alpha dimPercent % of 255 over the backdrop colour.
std::uint32_t BackdropCentreColour(std::uint32_t dimPercent);

// ---- Ring and disc --------------------------------------------------------------------

inline constexpr std::int32_t kRingSegments = 64;
inline constexpr float kRingOuterRadius = 184.0f;
inline constexpr float kDiscRadius = 182.6f;

// ---- Panels ---------------------------------------------------------------------------

struct LayoutPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Centre of a ring sector's panel: sector 0 at the top, then clockwise.
LayoutPoint PanelCentre(std::int32_t sector);

struct LayoutRect {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

inline constexpr std::size_t kDashCount = 24;

// The dashed outline of an empty, unselected panel centred at (x, y).
std::array<LayoutRect, kDashCount> PanelDashes(float x, float y);

enum class PanelEmblem { Empty, Picture, Name };

// Everything about one panel that depends on its entry and selection.
struct PanelStyle {
    std::uint32_t baseColour = 0;    // body fill
    bool dashedOutline = false;      // empty and not selected: no border, dashes instead
    std::uint32_t borderColour = 0;  // when not dashed
    bool selectionMarks = false;     // the dot and the growing side bar
    float barHeight = 0.0f;
    PanelEmblem emblem = PanelEmblem::Empty;
    std::uint32_t pictureTint = 0;
    std::uint32_t emblemNameColour = 0;
    std::uint32_t labelColour = 0;
    const char* bottomText = nullptr;
    std::uint32_t bottomColour = 0;
};

PanelStyle ComputePanelStyle(const WeaponEntry& entry, bool selected, float selectionProgress,
                             bool hasPicture);

// ---- Centre read-out ------------------------------------------------------------------

// Names longer than this use the smaller centre font.
inline constexpr std::size_t kLongNameLength = 13;

struct CentreName {
    std::int32_t font = 3;
    float y = -23.0f;
};

CentreName CentreNamePlacement(const char* name);

// Room for two of the player's words and the separator between them.
struct CentreCategoryLine {
    std::array<char, 2 * kLabelBytes + 8> text{};
    std::uint32_t colour = 0;
};

// The line under the centre name: the weapon's category, or "<category> / EMPTY" when it
// has no ammunition left.
CentreCategoryLine ComposeCentreCategoryLine(const WeaponEntry& entry);

// The weapon the centre shows: the one in hand while no category is chosen, else the
// selected one as the snapshot holds it now.
WeaponEntry CentreEntry(const InventorySnapshot& snapshot, const WeaponEntry& selectedEntry,
                        WeaponCategory selectedCategory);

// ---- Text boxes -----------------------------------------------------------------------

// The widths lines are fitted into, in layout units. A line whose measured width is larger
// is drawn narrower about the same centre, in the same font and colour; a line that fits is
// drawn exactly as measured. Each box leaves room for glyphs that reach a little past their
// advance and for pixel snapping, and keeps a line's ends where its shape is still tall
// enough for the line's rows: a panel's bottom line sits down in its rounded corners, the
// pill's and hint bar's ends are half circles, and the big centre name reaches low in the
// disc.
inline constexpr float kPanelTextWidth = 168.0f;   // panel 188 wide
inline constexpr float kPillTextWidth = 198.0f;    // pill 222 x 30, ends of radius 15
inline constexpr float kHintTextWidth = 634.0f;    // hint bar 662 x 44, ends of radius 22
inline constexpr float kDiscTextWidth = 340.0f;    // disc of radius 182.6
// The title sits near the top of the disc, where it is narrower.
inline constexpr float kTitleTextWidth = 200.0f;

// ---- TOOLS pill and control hint ------------------------------------------------------

// Room for the player's word for TOOLS and the position read-out.
using ToolsLineText = std::array<char, kLabelBytes + 32>;

void ComposeToolsLine(WeaponCategory selectedCategory, const WeaponEntry& centreEntry,
                      const CategoryList& tools, bool openedByGamepad, ToolsLineText& out);

const char* ControlHintText(bool openedByGamepad);

}  // namespace keldor
