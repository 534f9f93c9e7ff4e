/*
 * Checks the weapon catalogue against the game's weapon numbering: chosen rows by id, the blank
 * rows for unused ids, the set of game slots each category draws from, the handling of ids outside
 * the table, and the wheel's text for each category. Info, HasName, CategoryOf and IsValidWeaponId
 * are read per id, while one test walks kWeaponCatalogue directly. The results are pinned both for
 * ids inside the table and for ids outside it, down to INT_MIN and INT_MAX.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>

#include "weapons/weapon_catalogue.h"

namespace keldor {
namespace {

// Holds the WeaponInfo fields that are compared, together with the id they are looked up by.
struct Row {
    std::int32_t id;
    const char* name;
    std::int32_t hostSlot;
    WeaponCategory category;
    AmmoKind ammoKind;
};

// Rows that other parts of the wheel lean on: slot 10 gifts in MELEE, the Tec-9 after the
// assault rifles, the plain shotgun counting shells, the Detonator's own slot, the tools.
const Row kTellingRows[] = {
    {0, "Fists", 0, WeaponCategory::Melee, AmmoKind::None},
    {9, "Chainsaw", 1, WeaponCategory::Melee, AmmoKind::None},
    {14, "Flowers", 10, WeaponCategory::Melee, AmmoKind::None},
    {18, "Molotovs", 8, WeaponCategory::Explosives, AmmoKind::Left},
    {22, "9mm", 2, WeaponCategory::Pistols, AmmoKind::ClipAndReserve},
    {25, "Shotgun", 3, WeaponCategory::Shotguns, AmmoKind::Shells},
    {26, "Sawed-Off", 3, WeaponCategory::Shotguns, AmmoKind::ClipAndReserve},
    {31, "M4", 5, WeaponCategory::AssaultRifles, AmmoKind::ClipAndReserve},
    {32, "Tec-9", 4, WeaponCategory::Smgs, AmmoKind::ClipAndReserve},
    {34, "Sniper Rifle", 6, WeaponCategory::Rifles, AmmoKind::Rounds},
    {36, "Heat-Seeking Launcher", 7, WeaponCategory::HeavyWeapons, AmmoKind::Rockets},
    {37, "Flamethrower", 7, WeaponCategory::HeavyWeapons, AmmoKind::Supply},
    {38, "Minigun", 7, WeaponCategory::HeavyWeapons, AmmoKind::Rounds},
    {40, "Detonator", 12, WeaponCategory::Explosives, AmmoKind::None},
    {43, "Camera", 9, WeaponCategory::Tools, AmmoKind::Shots},
    {46, "Parachute", 11, WeaponCategory::Tools, AmmoKind::None},
};

TEST(WeaponCatalogue, TellingRowsMatchTheGameNumbering) {
    for (const Row& row : kTellingRows) {
        SCOPED_TRACE(row.id);
        const WeaponInfo& info = Info(row.id);
        // Asserted first, because EXPECT_STREQ on a null name would be comparing against nothing.
        ASSERT_NE(info.name, nullptr);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_EQ(info.hostSlot, row.hostSlot);
        EXPECT_EQ(info.category, row.category);
        EXPECT_EQ(info.ammoKind, row.ammoKind);
    }
}

TEST(WeaponCatalogue, UnusedIdsAreBlankRows) {
    for (std::int32_t id = 0; id < kWeaponCount; ++id) {
        SCOPED_TRACE(id);
        // Ids 19 to 21 are the only blank rows: no name, slot -1 and no category or ammunition
        // kind.
        const bool blank = id >= 19 && id <= 21;
        const WeaponInfo& info = Info(id);
        EXPECT_EQ(HasName(id), !blank);
        if (blank) {
            EXPECT_EQ(info.name, nullptr);
            EXPECT_EQ(info.hostSlot, -1);
            EXPECT_EQ(info.category, WeaponCategory::None);
            EXPECT_EQ(info.ammoKind, AmmoKind::None);
        } else {
            // Every named row maps to a game slot in [0, kHostSlotCount) and to a category that
            // has a label.
            EXPECT_GE(info.hostSlot, 0);
            EXPECT_LT(info.hostSlot, kHostSlotCount);
            EXPECT_NE(CategoryLabel(info.category), nullptr);
        }
    }
}

// Every category takes its weapons from at most three game slots; the snapshot's category
// lists hold three entries and rely on it.
TEST(WeaponCatalogue, EachCategoryDrawsFromItsOwnGameSlots) {
    const struct {
        WeaponCategory category;
        std::set<std::int32_t> slots;
    } expected[] = {
        {WeaponCategory::Melee, {0, 1, 10}},    {WeaponCategory::Pistols, {2}},
        {WeaponCategory::Smgs, {4}},            {WeaponCategory::Shotguns, {3}},
        {WeaponCategory::AssaultRifles, {5}},   {WeaponCategory::Rifles, {6}},
        {WeaponCategory::HeavyWeapons, {7}},    {WeaponCategory::Explosives, {8, 12}},
        {WeaponCategory::Tools, {9, 11}},
    };
    for (const auto& want : expected) {
        SCOPED_TRACE(CategoryLabel(want.category));
        std::set<std::int32_t> slots;
        // Walks the whole table; blank rows have category None, so they join no category's set.
        for (const WeaponInfo& info : kWeaponCatalogue) {
            if (info.category == want.category) slots.insert(info.hostSlot);
        }
        EXPECT_EQ(slots, want.slots);
        // Three is the most any category may reach; MELEE reaches it with slots 0, 1 and 10.
        EXPECT_LE(slots.size(), 3u);
    }
}

TEST(WeaponCatalogue, IdsOutsideTheTableAreInvalidAndBlank) {
    const struct {
        std::int32_t id;
        bool valid;
    } cases[] = {{0, true}, {46, true}, {47, false}, {48, false}, {-1, false},
                 {INT_MIN, false}, {INT_MAX, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IsValidWeaponId(c.id), c.valid);
        if (!c.valid) {
            EXPECT_EQ(CategoryOf(c.id), WeaponCategory::None);
            EXPECT_FALSE(HasName(c.id));
            // An invalid id still gets a row from Info, a blank one with slot -1, so callers need
            // no range check before reading it.
            EXPECT_EQ(Info(c.id).hostSlot, -1);
            EXPECT_EQ(CategoryLabel(CategoryOf(c.id)), nullptr);
        }
    }
}

TEST(WeaponCatalogue, CategoryLabelsAreTheWheelTexts) {
    const struct {
        WeaponCategory category;
        const char* label;
    } cases[] = {
        {WeaponCategory::Melee, "MELEE"},
        {WeaponCategory::Pistols, "PISTOLS"},
        {WeaponCategory::Smgs, "SMGs"},
        {WeaponCategory::Shotguns, "SHOTGUNS"},
        {WeaponCategory::AssaultRifles, "ASSAULT RIFLES"},
        {WeaponCategory::Rifles, "RIFLES"},
        {WeaponCategory::HeavyWeapons, "HEAVY WEAPONS"},
        {WeaponCategory::Explosives, "EXPLOSIVES"},
        {WeaponCategory::Tools, "TOOLS"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(CategoryLabel(c.category), nullptr);
        EXPECT_STREQ(CategoryLabel(c.category), c.label);
    }
    EXPECT_EQ(CategoryLabel(WeaponCategory::None), nullptr);
    // Values outside the enumerators, 10 and -1, give no label, just as None does.
    EXPECT_EQ(CategoryLabel(static_cast<WeaponCategory>(10)), nullptr);
    EXPECT_EQ(CategoryLabel(static_cast<WeaponCategory>(-1)), nullptr);
}

}  // namespace
}  // namespace keldor
