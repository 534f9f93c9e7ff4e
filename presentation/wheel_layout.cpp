/*
 * Turns the wheel's inputs into plain values: the screen transform, colours carrying an opacity
 * alpha, the backdrop shade, each panel's centre, dashes and style, and the centre and TOOLS text.
 * Each function reads only its arguments, the constants here and the word and inventory lookups it
 * calls, so the drawing code can call them in any order within a frame. Text goes into
 * caller-sized arrays through snprintf, which cuts long words to fit and terminates every buffer.
 */
#include "presentation/wheel_layout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/draw_context.h"
#include "graphics/texture_upload.h"
#include "host/utf8.h"
#include "weapons/ammo_text.h"
#include "weapons/labels.h"

namespace keldor {

namespace {

// Eight sectors of 45 degrees go round the ring, and the two radii place the panels on an ellipse
// 288 units across and 285 units up and down.
constexpr float kSectorStep = 0.7853982f;  // pi / 4 as the float the panels are placed with
constexpr float kPanelRadiusX = 288.0f;
constexpr float kPanelRadiusY = 285.0f;

// Colours are ARGB with alpha in the top byte; the border colour is the only one here that is not
// fully opaque.
constexpr std::uint32_t kSelectedPanelColour = 0xFFD9EDE1;
constexpr std::uint32_t kPanelColour = 0xFF40554A;
constexpr std::uint32_t kEmptyPanelColour = 0xFF273A30;
constexpr std::uint32_t kSelectedBorderColour = 0xFFE7FFF3;
constexpr std::uint32_t kBorderColour = 0xB78AA596;


// Truncated like the drawing layer's alpha scaling; the clamp keeps the conversion defined
// for any float the caller might pass.
std::uint32_t OpacityByte(float opacity) {
    // The negated test also sends NaN and negative values to 0; 0.5 gives 127.5, which is
    // truncated to 127.
    if (!(opacity > 0.0f)) return 0;
    if (opacity >= 1.0f) return 255;
    return static_cast<std::uint32_t>(opacity * 255.0f);
}

// The text is passed as the argument to %s, never as the format, so a % sign in a word prints as
// it is; text longer than capacity - 1 bytes is cut.
void CopyText(const char* text, char* out, std::size_t capacity) {
    std::snprintf(out, capacity, "%s", text);
}

}  // namespace

// For a viewport at (0, 0) of 1920 x 1080, layout (0, 0) lands on pixel (960, 492.48).
WheelTransform ComputeWheelTransform(const Viewport& viewport, float scaleFactor) {
    WheelTransform transform;
    transform.originX = static_cast<float>(viewport.x) + static_cast<float>(viewport.width) * 0.5f;
    transform.originY = static_cast<float>(viewport.y) +
                        static_cast<float>(viewport.height) * kWheelCentreHeightFraction;
    transform.baseScale = WheelBaseScale(viewport);
    transform.scale = transform.baseScale * scaleFactor;
    return transform;
}

// Any alpha already in rgb is dropped for the opacity byte: 0xA4F2CE at 0.5 gives 0x7FA4F2CE.
std::uint32_t WithOpacityAlpha(std::uint32_t rgb, float opacity) {
    return OpacityByte(opacity) << 24 | (rgb & 0xFFFFFFu);
}

std::uint32_t RingColour(WeaponCategory selectedCategory, float opacity) {
    return WithOpacityAlpha(selectedCategory == WeaponCategory::Tools ? kRingToolsRgb : kRingRgb,
                            opacity);
}

// Dividing by scale turns pixels into layout units: a width of 1920 at scale 1 gives 470.4, while
// 2560 would give 627.2 and is held to 520.
float BackdropRadiusX(std::uint32_t viewportWidth, float scale) {
    const float radius = 0.245f * static_cast<float>(viewportWidth) / scale;
    return radius < 520.0f ? radius : 520.0f;
}

std::uint32_t BackdropCentreColour(std::uint32_t dimPercent) {
    // The setting is limited to 40 %; anything larger is held to full strength rather than
    // spilling into the colour bits.
    const std::uint32_t percent = dimPercent < 100 ? dimPercent : 100;
    // The integer division rounds down: 40 % gives 102, an alpha of 0x66.
    return (percent * 255 / 100) << 24 | kBackdropRgb;
}

LayoutPoint PanelCentre(std::int32_t sector) {
    // Because y grows downward, sector 0 lands at (0, -285) and sector 2 at about (288, 0) on the
    // right; sectors below 0 or above 7 repeat round the ring through sin and cos.
    const float angle = static_cast<float>(sector) * kSectorStep;
    return LayoutPoint{std::sin(angle) * kPanelRadiusX, -std::cos(angle) * kPanelRadiusY};
}

std::array<LayoutRect, kDashCount> PanelDashes(float x, float y) {
    // Eight dashes run along the top at y - 56 and eight along the bottom at y + 55, from x - 67
    // to x + 67 in steps of 18, and four run down each side at x - 94 and x + 93 from y - 30 to y
    // + 31: 24 in all, so n stops at kDashCount.
    std::array<LayoutRect, kDashCount> dashes{};
    std::size_t n = 0;
    for (int i = 0; i < 8; ++i) {
        dashes[n++] = LayoutRect{x - 67.0f + 18.0f * static_cast<float>(i), y - 56.0f, 8.0f, 1.0f};
    }
    for (int i = 0; i < 8; ++i) {
        dashes[n++] = LayoutRect{x - 67.0f + 18.0f * static_cast<float>(i), y + 55.0f, 8.0f, 1.0f};
    }
    for (int j = 0; j < 4; ++j) {
        dashes[n++] = LayoutRect{x - 94.0f, y - 30.0f + 18.0f * static_cast<float>(j), 1.0f, 7.0f};
    }
    for (int j = 0; j < 4; ++j) {
        dashes[n++] = LayoutRect{x + 93.0f, y - 30.0f + 18.0f * static_cast<float>(j), 1.0f, 7.0f};
    }
    return dashes;
}

PanelStyle ComputePanelStyle(const WeaponEntry& entry, bool selected, float selectionProgress,
                             bool hasPicture) {
    const bool empty = IsEmpty(entry);
    const bool selectable = !empty && IsSelectable(entry);

    PanelStyle style;
    style.baseColour = selected ? kSelectedPanelColour : (empty ? kEmptyPanelColour : kPanelColour);
    style.dashedOutline = empty && !selected;
    style.borderColour = selected ? kSelectedBorderColour : kBorderColour;
    // The dashed outline requires an unselected panel, so the marks come down to selected alone;
    // barHeight grows from 16 at progress 0 to 30 at progress 1.
    style.selectionMarks = selected && !style.dashedOutline;
    style.barHeight = 16.0f + 14.0f * selectionProgress;

    if (empty) {
        style.emblem = PanelEmblem::Empty;
    } else {
        style.emblem = hasPicture ? PanelEmblem::Picture : PanelEmblem::Name;
    }
    style.pictureTint = selectable ? kOpaqueWhite : kUnavailablePictureTint;
    style.emblemNameColour = selected ? kSelectedInkColour : kCaptionColour;
    style.labelColour = selected ? kSelectedInkColour : kBrightTextColour;

    // The first match wins: empty, then not selectable, then the weapon's own word. The
    // out-of-ammo warning colour appears only on unselected panels.
    if (empty) {
        style.bottomText = WheelWord(Label::Empty);
        style.bottomColour = kCaptionColour;
    } else if (!selectable) {
        style.bottomText = WheelWord(Label::DetonatorUnavailable);
        style.bottomColour = selected ? kSelectedInkColour : kWarningColour;
    } else if (selected) {
        style.bottomText = WeaponWord(entry.weaponId);
        style.bottomColour = kSelectedInkColour;
    } else {
        style.bottomText = WeaponWord(entry.weaponId);
        style.bottomColour = IsOutOfAmmo(entry) ? kWarningColour : kCaptionColour;
    }
    return style;
}

CentreName CentreNamePlacement(const char* name) {
    // Characters, not bytes: a name in Cyrillic takes two bytes a letter.
    if (name != nullptr && CountCodePoints(name) > kLongNameLength) return CentreName{2, -11.0f};
    return CentreName{3, -23.0f};
}

CentreCategoryLine ComposeCentreCategoryLine(const WeaponEntry& entry) {
    CentreCategoryLine line;
    const WeaponCategory category = CategoryOf(entry.weaponId);
    if (IsOutOfAmmo(entry)) {
        FormatOutOfAmmoCategoryLine(category, line.text.data(), line.text.size());
        line.colour = kWarningColour;
    } else {
        const char* label = CategoryWord(category);
        // A category with no word gives an empty line, so CopyText is never handed null here.
        CopyText(label != nullptr ? label : "", line.text.data(), line.text.size());
        line.colour = kCaptionColour;
    }
    return line;
}

WeaponEntry CentreEntry(const InventorySnapshot& snapshot, const WeaponEntry& selectedEntry,
                        WeaponCategory selectedCategory) {
    if (selectedCategory == WeaponCategory::None) {
        // The snapshot clamps the slot; the check keeps a stray value from reading past it.
        const auto slot = static_cast<std::uint32_t>(snapshot.currentSlot);
        // A negative slot turns into a large unsigned value and fails the check, so it also yields
        // an empty entry.
        return slot < snapshot.entries.size() ? snapshot.entries[slot] : WeaponEntry{};
    }
    return CurrentEntryOf(selectedEntry, snapshot);
}

void ComposeToolsLine(WeaponCategory selectedCategory, const WeaponEntry& centreEntry,
                      const CategoryList& tools, bool openedByGamepad, ToolsLineText& out) {
    const bool anyTool = tools.count > 0;
    if (selectedCategory == WeaponCategory::Tools) {
        std::int32_t position = 0;
        // The loop keeps the last match and makes it 1-based: a centre weapon third among five
        // tools prints "3 / 5". With no match, position stays 0 and the empty-tools word is used.
        for (std::int32_t i = 0; i < tools.count; ++i) {
            if (tools.entries[static_cast<std::size_t>(i)].weaponId == centreEntry.weaponId) {
                position = i + 1;
            }
        }
        if (position >= 1) {
            std::snprintf(out.data(), out.size(), "%s  <   %d / %d   >",
                          CategoryWord(WeaponCategory::Tools), position, tools.count);
        } else {
            CopyText(WheelWord(Label::ToolsEmpty), out.data(), out.size());
        }
    } else if (openedByGamepad) {
        CopyText(WheelWord(anyTool ? Label::ToolsDpadUp : Label::ToolsUpEmpty), out.data(),
                 out.size());
    } else {
        CopyText(WheelWord(anyTool ? Label::ToolsCycleInCenter : Label::ToolsEmpty), out.data(),
                 out.size());
    }
}

const char* ControlHintText(bool openedByGamepad) {
    return WheelWord(openedByGamepad ? Label::HintGamepad : Label::HintKeyboard);
}

}  // namespace keldor
