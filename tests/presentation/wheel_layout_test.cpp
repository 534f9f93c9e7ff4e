/*
 * Checks the wheel's layout functions against fixed numbers: the viewport transform, ring and
 * backdrop colours, panel positions, dashes and styles, the centre read-out, which entry the
 * centre shows, and the TOOLS line and control hint wording. Entry fills a WeaponEntry whose slot
 * is the catalogue's host slot for the id. SnapshotWith stores each entry at that slot index, so
 * the functions that take an InventorySnapshot find weapons where they would be held. No device or
 * renderer takes part; each expectation is a literal colour, string or coordinate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "graphics/texture_upload.h"
#include "presentation/wheel_layout.h"
#include "weapons/inventory.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {
namespace {

// The slot comes from Info, so an entry built here always lands in the snapshot slot that the
// catalogue gives its weapon.
WeaponEntry Entry(std::int32_t weaponId, std::uint32_t loaded, std::uint32_t total,
                  bool available) {
    WeaponEntry entry;
    entry.slot = Info(weaponId).hostSlot;
    entry.weaponId = weaponId;
    entry.loaded = loaded;
    entry.total = total;
    entry.available = available;
    return entry;
}

// Catalogue ids used below. The night-vision goggles count no ammunition, and the detonator is the
// weapon tested while unavailable.
constexpr std::int32_t kPistol = 22;
constexpr std::int32_t kM4 = 31;
constexpr std::int32_t kDetonator = 40;
constexpr std::int32_t kSprayCan = 41;
constexpr std::int32_t kNightVision = 44;

// ---- Transform -------------------------------------------------------------------------

TEST(WheelTransform, FullHdCentreSitsAboveTheMiddleAtScaleOne) {
    // originX is x + width / 2 and originY is y + height x 0.456, so 1080 x 0.456 = 492.48 puts
    // the centre above mid-screen; scale is baseScale times the factor passed in.
    const WheelTransform t = ComputeWheelTransform(Viewport{0, 0, 1920, 1080}, 1.0f);
    EXPECT_FLOAT_EQ(t.baseScale, 1.0f);
    EXPECT_FLOAT_EQ(t.scale, 1.0f);
    EXPECT_FLOAT_EQ(t.originX, 960.0f);
    EXPECT_FLOAT_EQ(t.originY, 492.48f);
}

// baseScale = min(width / 1430, height / 1080): 3840x2160 gives min(2.69, 2) = 2, 1024x768 gives
// min(0.716, 0.711) = 0.711, and 1280x1024 gives min(0.895, 0.948) = 0.895.
TEST(WheelTransform, BaseScaleIsTheSmallerOfWidthAndHeightRatios) {
    struct Case { std::uint32_t w, h; float scale; };
    const Case cases[] = {
        {1920, 1080, 1.0f},
        {1280, 720, 720.0f / 1080.0f},
        {1440, 1080, 1.0f},              // height-bound: 1440 / 1430 is above 1
        {1430, 2000, 1.0f},              // width-bound
        {1024, 768, 768.0f / 1080.0f},   // 4:3 is still height-bound, narrowly
        {1280, 1024, 1280.0f / 1430.0f}, // 5:4 is width-bound
        {3840, 2160, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_FLOAT_EQ(ComputeWheelTransform(Viewport{0, 0, c.w, c.h}, 1.0f).baseScale, c.scale);
    }
}

TEST(WheelTransform, ViewportOffsetMovesTheOriginAndScaleFactorZooms) {
    // The offsets add to the origin before the 0.5 and 0.456 fractions: 40 + 720 x 0.456 = 368.32,
    // and the 0.965 factor scales only scale, not baseScale.
    const WheelTransform t = ComputeWheelTransform(Viewport{100, 40, 1280, 720}, 0.965f);
    EXPECT_FLOAT_EQ(t.originX, 100.0f + 640.0f);
    EXPECT_FLOAT_EQ(t.originY, 40.0f + 720.0f * 0.456f);
    EXPECT_FLOAT_EQ(t.baseScale, 720.0f / 1080.0f);
    EXPECT_FLOAT_EQ(t.scale, 720.0f / 1080.0f * 0.965f);
}

// ---- Colours of the ring and backdrop ---------------------------------------------------

TEST(RingColour, LightWhileToolsChosenWithTruncatedOpacityAlpha) {
    // Colours are 0xAARRGGBB with alpha = opacity x 255 truncated, so 0.5 gives 127.5 and then
    // 0x7F. Only Tools switches the ring to the light colour; None shares the dark one with every
    // other category.
    EXPECT_EQ(RingColour(WeaponCategory::Tools, 1.0f), 0xFFA4F2CEu);
    EXPECT_EQ(RingColour(WeaponCategory::Melee, 1.0f), 0xFF596F63u);
    EXPECT_EQ(RingColour(WeaponCategory::None, 1.0f), 0xFF596F63u);
    EXPECT_EQ(RingColour(WeaponCategory::Tools, 0.5f), 0x7FA4F2CEu);  // 127.5 truncated
    EXPECT_EQ(RingColour(WeaponCategory::Rifles, 0.0f), 0x00596F63u);
}

TEST(Backdrop, RadiusIsAQuarterOfTheScreenCappedAt520) {
    // The radius is 0.245 x screen width / scale, in wheel units: 1920 at scale 1 gives 470.4, and
    // 3000 would give 735 but is capped at 520. At 1280 with the 5:4 scale the width cancels,
    // leaving 0.245 x 1430 / 0.965.
    EXPECT_NEAR(BackdropRadiusX(1920, 1.0f), 470.4f, 1e-3f);
    EXPECT_NEAR(BackdropRadiusX(1280, 1280.0f / 1430.0f * 0.965f), 0.245f * 1430.0f / 0.965f, 1e-2f);
    EXPECT_FLOAT_EQ(BackdropRadiusX(3000, 1.0f), 520.0f);
}

TEST(Backdrop, CentreAlphaIsDimPercentOf255) {
    // Alpha is dim x 255 / 100 in integer division, clamped at 255, so 1000 gives 2550 and stays
    // 0xFF.
    EXPECT_EQ(BackdropCentreColour(0), 0x00080F0Bu);
    EXPECT_EQ(BackdropCentreColour(40), 0x66080F0Bu);  // 10200 / 100 = 102
    EXPECT_EQ(BackdropCentreColour(7), 0x11080F0Bu);   // 1785 / 100 = 17
    EXPECT_EQ(BackdropCentreColour(1000), 0xFF080F0Bu);
}

// ---- Panels ----------------------------------------------------------------------------

TEST(PanelCentre, MeleeAtTheTopThenClockwise) {
    struct Case { std::int32_t sector; float x, y; };
    // Panel centres lie on an ellipse 288 across and 285 down, one every 45 degrees from the top,
    // clockwise with y growing downward. The diagonals take sqrt(0.5) of each radius.
    const float d = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 0.0f, -285.0f}, {1, 288.0f * d, -285.0f * d}, {2, 288.0f, 0.0f},
        {3, 288.0f * d, 285.0f * d}, {4, 0.0f, 285.0f}, {5, -288.0f * d, 285.0f * d},
        {6, -288.0f, 0.0f}, {7, -288.0f * d, -285.0f * d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        const LayoutPoint p = PanelCentre(c.sector);
        EXPECT_NEAR(p.x, c.x, 1e-3f);
        EXPECT_NEAR(p.y, c.y, 1e-3f);
    }
}

TEST(PanelDashes, EightAlongTopAndBottomFourAlongEachSide) {
    // The arguments are the panel centre. The 188 x 112 panel spans 6..194 across and -6..106
    // down, so the top row is at y -6, the bottom row at 106 - 1 = 105 and the right column at 194
    // - 1 = 193. Dashes are 18 apart: 33 + 7 x 18 = 159 and 20 + 3 x 18 = 74. Indices 0-7 are the
    // top row, 8-15 the bottom, 16-19 the left column and 20-23 the right.
    const auto dashes = PanelDashes(100.0f, 50.0f);
    // Top row.
    EXPECT_FLOAT_EQ(dashes[0].left, 33.0f);
    EXPECT_FLOAT_EQ(dashes[0].top, -6.0f);
    EXPECT_FLOAT_EQ(dashes[0].width, 8.0f);
    EXPECT_FLOAT_EQ(dashes[0].height, 1.0f);
    EXPECT_FLOAT_EQ(dashes[7].left, 33.0f + 126.0f);
    // Bottom row.
    EXPECT_FLOAT_EQ(dashes[8].top, 105.0f);
    EXPECT_FLOAT_EQ(dashes[15].left, 159.0f);
    // Left and right columns.
    EXPECT_FLOAT_EQ(dashes[16].left, 6.0f);
    EXPECT_FLOAT_EQ(dashes[16].top, 20.0f);
    EXPECT_FLOAT_EQ(dashes[16].width, 1.0f);
    EXPECT_FLOAT_EQ(dashes[16].height, 7.0f);
    EXPECT_FLOAT_EQ(dashes[19].top, 74.0f);
    EXPECT_FLOAT_EQ(dashes[20].left, 193.0f);
    EXPECT_FLOAT_EQ(dashes[23].top, 74.0f);
    // Every dash lies inside the 188 x 112 panel.
    for (const LayoutRect& r : dashes) {
        EXPECT_GE(r.left, 100.0f - 94.0f);
        EXPECT_LE(r.left + r.width, 100.0f + 94.0f);
        EXPECT_GE(r.top, 50.0f - 56.0f);
        EXPECT_LE(r.top + r.height, 50.0f + 56.0f);
    }
}

// One expected style per row. The loop checks border only when the outline is solid and tint only
// when the emblem is a picture, so those fields are ignored in other rows.
struct PanelCase {
    const char* what;
    WeaponEntry entry;
    bool selected;
    bool hasPicture;
    std::uint32_t base;
    bool dashed;
    std::uint32_t border;
    PanelEmblem emblem;
    std::uint32_t tint;
    std::uint32_t label;
    const char* bottom;
    std::uint32_t bottomColour;
};

TEST(PanelStyle, ColoursAndWordsPerEntryAndSelection) {
    const WeaponEntry pistol = Entry(kPistol, 17, 102, true);
    const WeaponEntry dryPistol = Entry(kPistol, 0, 0, true);
    const WeaponEntry deadDetonator = Entry(kDetonator, 0, 0, false);
    // Selection sets the light base, the bright border and the dark label. Running out of ammo or
    // becoming unavailable turns the bottom text orange, except when selected, where it takes the
    // dark ink. A selected empty slot still keeps the pale bottom colour, and only an unselected
    // empty one gets a dashed outline.
    const PanelCase cases[] = {
        {"selected weapon", pistol, true, true, 0xFFD9EDE1, false, 0xFFE7FFF3,
         PanelEmblem::Picture, 0xFFFFFFFF, 0xFF1B3429, "9mm", 0xFF1B3429},
        {"unselected weapon", pistol, false, false, 0xFF40554A, false, 0xB78AA596,
         PanelEmblem::Name, 0xFFFFFFFF, 0xFFF5FAF7, "9mm", 0xFFD0DED6},
        {"unselected empty", WeaponEntry{}, false, false, 0xFF273A30, true, 0xB78AA596,
         PanelEmblem::Empty, 0xFFFFFFFF, 0xFFF5FAF7, "EMPTY", 0xFFD0DED6},
        {"selected empty", WeaponEntry{}, true, false, 0xFFD9EDE1, false, 0xFFE7FFF3,
         PanelEmblem::Empty, 0xFFFFFFFF, 0xFF1B3429, "EMPTY", 0xFFD0DED6},
        {"out of ammo", dryPistol, false, true, 0xFF40554A, false, 0xB78AA596,
         PanelEmblem::Picture, 0xFFFFFFFF, 0xFFF5FAF7, "9mm", 0xFFF3C38E},
        {"out of ammo selected", dryPistol, true, true, 0xFFD9EDE1, false, 0xFFE7FFF3,
         PanelEmblem::Picture, 0xFFFFFFFF, 0xFF1B3429, "9mm", 0xFF1B3429},
        {"detonator unavailable", deadDetonator, false, true, 0xFF40554A, false, 0xB78AA596,
         PanelEmblem::Picture, 0xAAE1D7C9, 0xFFF5FAF7, "Detonator / UNAVAILABLE", 0xFFF3C38E},
        {"detonator unavailable selected", deadDetonator, true, true, 0xFFD9EDE1, false,
         0xFFE7FFF3, PanelEmblem::Picture, 0xAAE1D7C9, 0xFF1B3429, "Detonator / UNAVAILABLE",
         0xFF1B3429},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The third argument drives the selection bar only, which is why every row can pass 1.0.
        const PanelStyle s = ComputePanelStyle(c.entry, c.selected, 1.0f, c.hasPicture);
        EXPECT_EQ(s.baseColour, c.base);
        EXPECT_EQ(s.dashedOutline, c.dashed);
        if (!c.dashed) EXPECT_EQ(s.borderColour, c.border);
        EXPECT_EQ(s.selectionMarks, c.selected);
        EXPECT_EQ(s.emblem, c.emblem);
        if (c.emblem == PanelEmblem::Picture) EXPECT_EQ(s.pictureTint, c.tint);
        EXPECT_EQ(s.labelColour, c.label);
        ASSERT_NE(s.bottomText, nullptr);
        EXPECT_STREQ(s.bottomText, c.bottom);
        EXPECT_EQ(s.bottomColour, c.bottomColour);
    }
}

TEST(PanelStyle, NameEmblemInkFollowsSelection) {
    const WeaponEntry m4 = Entry(kM4, 30, 60, true);
    EXPECT_EQ(ComputePanelStyle(m4, true, 0.0f, false).emblemNameColour, 0xFF1B3429u);
    EXPECT_EQ(ComputePanelStyle(m4, false, 0.0f, false).emblemNameColour, 0xFFD0DED6u);
}

TEST(PanelStyle, SelectionBarGrowsFrom16To30) {
    const WeaponEntry m4 = Entry(kM4, 30, 60, true);
    // barHeight is 16 + 14 x the third argument, so 0.5 gives 23.
    EXPECT_FLOAT_EQ(ComputePanelStyle(m4, true, 0.0f, false).barHeight, 16.0f);
    EXPECT_FLOAT_EQ(ComputePanelStyle(m4, true, 0.5f, false).barHeight, 23.0f);
    EXPECT_FLOAT_EQ(ComputePanelStyle(m4, true, 1.0f, false).barHeight, 30.0f);
}

// ---- Centre read-out --------------------------------------------------------------------

TEST(CentreName, NamesLongerThanThirteenCharactersUseTheSmallerFont) {
    struct Case { std::int32_t id; std::int32_t font; float y; };
    // Length over 13 characters picks font 2 at y -11; otherwise font 3 at y -23, so a
    // 13-character name stays on the larger font.
    const Case cases[] = {
        {36, 2, -11.0f},  // Heat-Seeking Launcher
        {44, 2, -11.0f},  // Night Vision Goggles
        {42, 2, -11.0f},  // Fire Extinguisher
        {23, 2, -11.0f},  // Silenced Pistol
        {39, 2, -11.0f},  // Satchel Charges
        {27, 2, -11.0f},  // Combat Shotgun (14)
        {1, 2, -11.0f},   // Brass Knuckles (14)
        {34, 3, -23.0f},  // Sniper Rifle (12)
        {33, 3, -23.0f},  // Country Rifle (13): not longer than 13
        {22, 3, -23.0f},  // 9mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Info(c.id).name);
        const CentreName placement = CentreNamePlacement(Info(c.id).name);
        EXPECT_EQ(placement.font, c.font);
        EXPECT_FLOAT_EQ(placement.y, c.y);
    }
}

TEST(CentreCategoryLine, WeaponCategoryOrOutOfAmmoWarning) {
    // A weapon with ammunition but nothing loaded or in reserve appends the EMPTY warning and
    // takes the orange colour.
    const CentreCategoryLine dry = ComposeCentreCategoryLine(Entry(kPistol, 0, 0, true));
    EXPECT_STREQ(dry.text.data(), "PISTOLS / EMPTY");
    EXPECT_EQ(dry.colour, 0xFFF3C38Eu);

    const CentreCategoryLine loaded = ComposeCentreCategoryLine(Entry(kM4, 30, 90, true));
    EXPECT_STREQ(loaded.text.data(), "ASSAULT RIFLES");
    EXPECT_EQ(loaded.colour, 0xFFD0DED6u);

    // No ammunition to count: never "EMPTY", even with a zero total.
    const CentreCategoryLine goggles = ComposeCentreCategoryLine(Entry(kNightVision, 0, 0, true));
    // The goggles keep the plain pale category colour.
    EXPECT_STREQ(goggles.text.data(), "TOOLS");
    EXPECT_EQ(goggles.colour, 0xFFD0DED6u);
}

// A later entry with the same slot overwrites an earlier one. currentSlot is stored as given, even
// outside the array, which the out-of-range test relies on.
InventorySnapshot SnapshotWith(std::initializer_list<WeaponEntry> entries, std::int32_t current) {
    InventorySnapshot snapshot;
    for (const WeaponEntry& e : entries) snapshot.entries[static_cast<std::size_t>(e.slot)] = e;
    snapshot.currentSlot = current;
    return snapshot;
}

TEST(CentreEntry, NoCategoryShowsTheWeaponInHand) {
    const WeaponEntry pistol = Entry(kPistol, 5, 50, true);
    const WeaponEntry m4 = Entry(kM4, 30, 90, true);
    const InventorySnapshot snapshot = SnapshotWith({pistol, m4}, pistol.slot);
    // With no category chosen, the selection argument is ignored and the entry in currentSlot is
    // shown.
    const WeaponEntry shown = CentreEntry(snapshot, m4, WeaponCategory::None);
    EXPECT_EQ(shown.weaponId, kPistol);

    const InventorySnapshot bareHands = SnapshotWith({m4}, 0);
    EXPECT_TRUE(IsEmpty(CentreEntry(bareHands, m4, WeaponCategory::None)));
}

TEST(CentreEntry, ChosenCategoryShowsTheSelectionWithFreshCounts) {
    const WeaponEntry m4Then = Entry(kM4, 30, 90, true);
    const WeaponEntry m4Now = Entry(kM4, 12, 72, true);
    const InventorySnapshot snapshot = SnapshotWith({m4Now}, 0);
    // The selection names the weapon, but the counts come from the snapshot's current entry: 12
    // and 72, not 30 and 90.
    const WeaponEntry shown = CentreEntry(snapshot, m4Then, WeaponCategory::AssaultRifles);
    EXPECT_EQ(shown.weaponId, kM4);
    EXPECT_EQ(shown.loaded, 12u);
    EXPECT_EQ(shown.total, 72u);

    const InventorySnapshot gone = SnapshotWith({}, 0);
    EXPECT_TRUE(IsEmpty(CentreEntry(gone, m4Then, WeaponCategory::AssaultRifles)));
}

TEST(CentreEntry, CurrentSlotOutsideTheSnapshotShowsNothing) {
    // Both 13 and -1 fall outside the snapshot's slots, and each yields an empty entry rather than
    // an indexed read.
    InventorySnapshot snapshot = SnapshotWith({Entry(kPistol, 1, 1, true)}, 13);
    EXPECT_TRUE(IsEmpty(CentreEntry(snapshot, WeaponEntry{}, WeaponCategory::None)));
    snapshot.currentSlot = -1;
    EXPECT_TRUE(IsEmpty(CentreEntry(snapshot, WeaponEntry{}, WeaponCategory::None)));
}

// ---- TOOLS line and hint ----------------------------------------------------------------

struct ToolsCase {
    const char* what;
    WeaponCategory category;
    WeaponEntry centre;
    bool withTools;
    bool gamepad;
    const char* text;
};

TEST(ToolsLine, WordingPerCategoryInputAndTools) {
    const WeaponEntry spray = Entry(kSprayCan, 200, 200, true);
    const WeaponEntry goggles = Entry(kNightVision, 0, 0, true);
    const InventorySnapshot carried = SnapshotWith({spray, goggles}, 0);
    const InventorySnapshot none = SnapshotWith({}, 0);
    // With Tools chosen and a tool in the centre, the line shows its place among the carried
    // tools, with the spray first and the goggles second. Otherwise the wording depends on input
    // and on whether any tool is carried. Keys with no tools read plain EMPTY, and the pad reads
    // UP (EMPTY).
    const ToolsCase cases[] = {
        {"goggles chosen", WeaponCategory::Tools, goggles, true, false, "TOOLS  <   2 / 2   >"},
        {"spray chosen", WeaponCategory::Tools, spray, true, true, "TOOLS  <   1 / 2   >"},
        {"tools without weapon", WeaponCategory::Tools, WeaponEntry{}, true, false,
         "TOOLS  /  EMPTY"},
        {"tools, none carried", WeaponCategory::Tools, WeaponEntry{}, false, true,
         "TOOLS  /  EMPTY"},
        {"pad, tools carried", WeaponCategory::Melee, spray, true, true, "TOOLS  /  D-PAD UP"},
        {"pad, no tools", WeaponCategory::None, WeaponEntry{}, false, true,
         "TOOLS  /  UP (EMPTY)"},
        {"keys, tools carried", WeaponCategory::Rifles, spray, true, false,
         "TOOLS  /  CYCLE IN CENTER"},
        {"keys, no tools", WeaponCategory::None, WeaponEntry{}, false, false, "TOOLS  /  EMPTY"},
    };
    for (const ToolsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // ListCategory collects the Tools entries of the chosen snapshot; an empty snapshot gives
        // an empty list.
        const CategoryList tools = ListCategory(c.withTools ? carried : none, WeaponCategory::Tools);
        ToolsLineText text{};
        ComposeToolsLine(c.category, c.centre, tools, c.gamepad, text);
        EXPECT_STREQ(text.data(), c.text);
    }
}

TEST(ControlHint, KeyboardAndGamepadWording) {
    // true selects the gamepad wording and false the keyboard one.
    EXPECT_STREQ(ControlHintText(true),
                 "Stick select / D-pad cycle / Up: TOOLS / Release equip / B cancel");
    EXPECT_STREQ(ControlHintText(false),
                 "Mouse  /  Scroll cycle  /  Release to equip  /  Esc cancel");
}

}  // namespace
}  // namespace keldor
