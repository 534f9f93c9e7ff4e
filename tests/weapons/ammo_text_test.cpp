/*
 * Checks the text lines that ComposeAmmoText lays out for a weapon entry: the number, its colour
 * and font, where it sits and how wide it may grow, for clip weapons, single-total weapons,
 * weapons without ammunition and unusable ones, each with and without unlimited ammunition.
 * ExpectLines compares a whole composed result against an expected list, in order. Further tests
 * pin the unit word for each ammunition kind and the out-of-ammo category line that is written
 * into a caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "weapons/ammo_text.h"

namespace keldor {
namespace {

// Holds the same fields as AmmoTextLine, with a std::string so that expected rows can be written
// as brace literals.
struct Line {
    std::string text;
    float x, y;
    std::int32_t font;
    std::uint32_t colour;
    float maxWidth;
};

// Numbers use kValue, and zero counts and UNAVAILABLE use kEmptyColour; every caption and the
// slash use kCaption.
constexpr std::uint32_t kValue = 0xFFF5FAF7;
constexpr std::uint32_t kEmptyColour = 0xFFF3C38E;
constexpr std::uint32_t kCaption = 0xFFD0DED6;

void ExpectLines(const AmmoText& got, const std::vector<Line>& want) {
    // Asserted rather than expected, so that a short result stops the test before lines[i] is read
    // past count.
    ASSERT_EQ(got.count, static_cast<std::int32_t>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].text);
        const AmmoTextLine& line = got.lines[i];
        EXPECT_EQ(std::string(line.text.data()), want[i].text);
        EXPECT_EQ(line.x, want[i].x);
        EXPECT_EQ(line.y, want[i].y);
        EXPECT_EQ(line.font, want[i].font);
        EXPECT_EQ(line.colour, want[i].colour);
        EXPECT_EQ(line.maxWidth, want[i].maxWidth);
    }
}

WeaponEntry Entry(std::int32_t slot, std::int32_t id, std::uint32_t loaded, std::uint32_t total,
                  bool available) {
    return WeaponEntry{slot, id, loaded, total, available};
}

// 17 loaded of 102 in total, so the reserve shown is 102 - 17 = 85.
const WeaponEntry kPistol = Entry(2, 22, 17, 102, true);

TEST(AmmoText, ClipWeaponShowsLoadedAndReserve) {
    // A clip weapon gives five lines: loaded at x -61, the slash at 0 and the reserve at 61, each
    // number in font 2 with width 100, then the two captions at y 95.
    ExpectLines(ComposeAmmoText(kPistol, false), {
                                                     {"17", -61, 58, 2, kValue, 100},
                                                     {"/", 0, 65, 1, kCaption, 0},
                                                     {"85", 61, 58, 2, kValue, 100},
                                                     {"LOADED", -61, 95, 1, kCaption, 0},
                                                     {"RESERVE", 61, 95, 1, kCaption, 0},
                                                 });
}

TEST(AmmoText, ClipWeaponWithUnlimitedAmmunitionReplacesTheReserve) {
    // Only the reserve number changes: UNLIMITED in font 0 at y 69, while the RESERVE caption
    // stays.
    ExpectLines(ComposeAmmoText(kPistol, true), {
                                                    {"17", -61, 58, 2, kValue, 100},
                                                    {"/", 0, 65, 1, kCaption, 0},
                                                    {"UNLIMITED", 61, 69, 0, kValue, 0},
                                                    {"LOADED", -61, 95, 1, kCaption, 0},
                                                    {"RESERVE", 61, 95, 1, kCaption, 0},
                                                });
}

TEST(AmmoText, UnlimitedNeedsSomethingToBeUnlimited) {
    const WeaponEntry dry = Entry(4, 29, 0, 0, false);
    // With nothing loaded and nothing in reserve, unlimited has no effect: both zeros are shown in
    // the empty colour.
    ExpectLines(ComposeAmmoText(dry, true), {
                                                {"0", -61, 58, 2, kEmptyColour, 100},
                                                {"/", 0, 65, 1, kCaption, 0},
                                                {"0", 61, 58, 2, kEmptyColour, 100},
                                                {"LOADED", -61, 95, 1, kCaption, 0},
                                                {"RESERVE", 61, 95, 1, kCaption, 0},
                                            });
    // A single-total weapon with no ammunition shows one centred 0 with width 200 instead.
    const WeaponEntry noRockets = Entry(7, 35, 0, 0, false);
    ExpectLines(ComposeAmmoText(noRockets, true), {
                                                      {"0", 0, 58, 2, kEmptyColour, 200},
                                                      {"ROCKETS", 0, 95, 1, kCaption, 0},
                                                  });
}

TEST(AmmoText, SingleTotalWeaponsShowTheirUnitWord) {
    const struct {
        const char* what;
        WeaponEntry entry;
        const char* number;
        const char* word;
    } cases[] = {
        {"camera", Entry(9, 43, 36, 36, true), "36", "SHOTS"},
        {"flamethrower", Entry(7, 37, 100, 500, true), "500", "SUPPLY"},
        {"plain shotgun", Entry(3, 25, 1, 8, true), "8", "SHELLS"},
        {"minigun", Entry(7, 38, 50, 500, true), "500", "ROUNDS"},
        {"satchels", Entry(8, 39, 1, 2, true), "2", "LEFT"},
        {"largest count", Entry(6, 34, 0, 4294967295u, true), "4294967295", "ROUNDS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A single-total weapon shows its total and not its loaded count, so the camera's 36 of 36
        // and the flamethrower's 100 of 500 show 36 and 500; the largest uint32 is written out in
        // full.
        ExpectLines(ComposeAmmoText(c.entry, false), {
                                                         {c.number, 0, 58, 2, kValue, 200},
                                                         {c.word, 0, 95, 1, kCaption, 0},
                                                     });
        // Unlimited puts the word in place of the number, at y 63 in font 1, and keeps the unit
        // word.
        ExpectLines(ComposeAmmoText(c.entry, true), {
                                                        {"UNLIMITED", 0, 63, 1, kValue, 0},
                                                        {c.word, 0, 95, 1, kCaption, 0},
                                                    });
    }
}

TEST(AmmoText, UnitWordPerKindWithLargerKindsWordedAsSupply) {
    const struct {
        std::uint32_t kind;
        const char* word;
    } cases[] = {{0, nullptr},  {1, nullptr},  {2, "ROUNDS"}, {3, "SHELLS"},
                 {4, "ROCKETS"}, {5, "LEFT"},  {6, "SHOTS"},  {7, "SUPPLY"},
                 {8, "SUPPLY"}, {42, "SUPPLY"}, {0xFFFFFFFFu, "SUPPLY"}};
    const WeaponEntry camera = Entry(9, 43, 3, 3, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Any value at 7 or above, up to 0xFFFFFFFF, is read as SUPPLY, while kinds 0 and 1 have
        // no word.
        const auto kind = static_cast<AmmoKind>(c.kind);
        const char* word = AmmoUnitWord(kind);
        // Composes for the given kind in place of the entry's own, so the camera's 3 of 3 is shown
        // with each word in turn.
        const AmmoText text = ComposeAmmoTextForKind(kind, camera, false);
        if (c.word == nullptr) {
            EXPECT_EQ(word, nullptr);
            continue;
        }
        ASSERT_NE(word, nullptr);
        EXPECT_STREQ(word, c.word);
        ExpectLines(text, {{"3", 0, 58, 2, kValue, 200}, {c.word, 0, 95, 1, kCaption, 0}});
    }
}

TEST(AmmoText, WeaponsWithoutAmmunitionShowNothing) {
    const struct {
        const char* what;
        WeaponEntry entry;
    } cases[] = {
        {"fists", Entry(0, 0, 0, 0, true)},
        {"bat", Entry(1, 5, 0, 0, true)},
        {"parachute", Entry(11, 46, 0, 0, true)},
        {"detonator with a charge", Entry(12, 40, 1, 1, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No lines at all, even for an available detonator that holds a charge.
        EXPECT_EQ(ComposeAmmoText(c.entry, false).count, 0);
        EXPECT_EQ(ComposeAmmoText(c.entry, true).count, 0);
    }
}

TEST(AmmoText, UnusableWeaponSaysUnavailable) {
    const WeaponEntry detonator = Entry(12, 40, 0, 0, false);
    for (bool unlimited : {false, true}) {
        ExpectLines(ComposeAmmoText(detonator, unlimited),
                    {{"UNAVAILABLE", 0, 65, 1, kEmptyColour, 0}});
    }
    // A default-built entry composes to no lines rather than to UNAVAILABLE.
    EXPECT_EQ(ComposeAmmoText(WeaponEntry{}, false).count, 0);
}

TEST(AmmoText, ReserveNeverWrapsForAnEntryBuiltOutsideTheSnapshot) {
    // 30 loaded out of a total of 12; in unsigned arithmetic 12 - 30 would wrap around to a number
    // near 4 billion.
    const WeaponEntry odd = Entry(2, 22, 30, 12, true);
    const AmmoText text = ComposeAmmoText(odd, false);
    ASSERT_EQ(text.count, 5);
    EXPECT_STREQ(text.lines[2].text.data(), "0");
}

TEST(AmmoText, OutOfAmmoCategoryLine) {
    const struct {
        WeaponCategory category;
        const char* line;
    } cases[] = {
        {WeaponCategory::Pistols, "PISTOLS / EMPTY"},
        {WeaponCategory::AssaultRifles, "ASSAULT RIFLES / EMPTY"},
        {WeaponCategory::Tools, "TOOLS / EMPTY"},
        {WeaponCategory::None, "EMPTY"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // Filled with x so that a missing terminator or a wrong length would show up in the
        // comparisons.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(FormatOutOfAmmoCategoryLine(c.category, buffer, sizeof buffer), std::strlen(c.line));
        EXPECT_STREQ(buffer, c.line);
    }
    char tiny[8];
    // An 8-byte buffer holds 7 characters and the terminator: "SHOTGUNS / EMPTY" is cut to
    // SHOTGUN, and the return is the 7 characters written.
    EXPECT_EQ(FormatOutOfAmmoCategoryLine(WeaponCategory::Shotguns, tiny, sizeof tiny), 7u);
    EXPECT_STREQ(tiny, "SHOTGUN");
}

}  // namespace
}  // namespace keldor
