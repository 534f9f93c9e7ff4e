/*
 * Drives ReadHudSettings and ReadHudElementSwitches against the profile that FakeGame fakes,
 * checking which keys are read, in what order, the defaults when the file is absent, and how each
 * written value is clamped or parsed. ReadHudSettings reads Enabled first and, when that is off,
 * returns false without reading the other look keys; the element switches are read only by a
 * separate call. Parameterised suites pair a profile text with the stored value, picking the
 * checked field through a member pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/settings.h"
#include "host/settings_file.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;
using KeyRead = std::pair<std::wstring, std::wstring>;

// game is declared before file, so the fake profile exists by the time the settings file is built
// on the fake's ini path.
class HudSettingsTest : public ::testing::Test {
protected:
    FakeGame game;
    SettingsFile file{FakeGame::kIniPath};
    // Both groups, as the HUD reads them when its routine check passes.
    HudSettings ReadAll() {
        HudSettings hud;
        if (ReadHudSettings(file, hud)) ReadHudElementSwitches(file, hud);
        return hud;
    }
};

TEST_F(HudSettingsTest, NoFileGivesEveryDefault) {
    // The profile now lives at another path, so the ini path being read finds no file and the
    // Enabled=0 written there is never seen.
    game.platform.profilePath = L"C:\\elsewhere\\KELDOR.Wheel.ini";
    game.platform.SetProfile(L"HUD", L"Enabled", L"0");
    HudSettings hud;
    EXPECT_TRUE(ReadHudSettings(file, hud));
    ReadHudElementSwitches(file, hud);
    EXPECT_TRUE(hud.Enabled);
    EXPECT_FLOAT_EQ(hud.TextSupportOpacity, 0.28f);
    EXPECT_EQ(hud.ClockTransitionMs, 140u);
    EXPECT_FALSE(hud.Pulse);
    EXPECT_EQ(hud.WantedBlinkCycleMs, 800u);
    EXPECT_TRUE(hud.ReactiveClock);
    EXPECT_TRUE(hud.Money);
    EXPECT_TRUE(hud.WantedStars);
}

TEST_F(HudSettingsTest, EnabledFirstThenTheLookAndTheElementsOnlyWhenAsked) {
    HudSettings hud;
    ASSERT_TRUE(ReadHudSettings(file, hud));
    // The exact read order: Enabled first, then the four look keys.
    const KeyRead look[] = {{L"HUD", L"Enabled"},
                            {L"HUD", L"TextSupportOpacity"},
                            {L"HUD", L"ClockTransitionMs"},
                            {L"HUD", L"Pulse"},
                            {L"HUD", L"WantedBlinkCycleMs"}};
    // Comparing the count as well proves that no extra key, such as an element switch, was read
    // here.
    ASSERT_EQ(game.platform.profileReads.size(), std::size(look));
    for (std::size_t i = 0; i < std::size(look); ++i)
        EXPECT_EQ(game.platform.profileReads[i], look[i]) << i;

    // Cleared so that only the reads made by ReadHudElementSwitches are counted.
    game.platform.profileReads.clear();
    ReadHudElementSwitches(file, hud);
    const KeyRead elements[] = {
        {L"HUD", L"ReactiveClock"}, {L"HUD", L"Money"}, {L"HUD", L"WantedStars"}};
    ASSERT_EQ(game.platform.profileReads.size(), std::size(elements));
    for (std::size_t i = 0; i < std::size(elements); ++i)
        EXPECT_EQ(game.platform.profileReads[i], elements[i]) << i;
}

TEST_F(HudSettingsTest, SwitchedOffReadsNothingElseAndKeepsNothing) {
    // "off" counts as false. The other two keys are set to values that would change the result if
    // they were read.
    game.platform.SetProfile(L"HUD", L"Enabled", L"off");
    game.platform.SetProfile(L"HUD", L"TextSupportOpacity", L"10");
    game.platform.SetProfile(L"HUD", L"Pulse", L"1");
    HudSettings hud;
    // Preset to a non-default value, which proves that a switched-off read leaves unread fields as
    // the caller had them rather than restoring defaults.
    hud.TextSupportOpacity = 0.33f;
    EXPECT_FALSE(ReadHudSettings(file, hud));
    EXPECT_FALSE(hud.Enabled);
    EXPECT_EQ(hud.TextSupportOpacity, 0.33f);
    // Pulse stays at its default false although "1" is written.
    EXPECT_FALSE(hud.Pulse);
    ASSERT_EQ(game.platform.profileReads.size(), 1u);
    EXPECT_EQ(game.platform.profileReads[0], (KeyRead{L"HUD", L"Enabled"}));
}

// ---- Values as written -> values stored ----------------------------------------------------

struct HudCountCase {
    const wchar_t* key;
    const wchar_t* text;
    // Member pointer naming which HudSettings count the case checks, so one test body serves both
    // keys.
    std::uint32_t HudSettings::*field;
    std::uint32_t expected;
};

// Inherits the fixture, so each case gets a fresh fake game and ReadAll.
class HudCount : public HudSettingsTest, public ::testing::WithParamInterface<HudCountCase> {};

TEST_P(HudCount, IsClampedAsTheKeyRequires) {
    const HudCountCase c = GetParam();
    game.platform.SetProfile(L"HUD", c.key, c.text);
    // ReadAll runs both groups, so a case fails if the value is misread or the read stops early.
    EXPECT_EQ(ReadAll().*c.field, c.expected);
}

// ClockTransitionMs above 250 becomes 250 and 0 is kept, while "-1" falls back to the default 140
// instead of wrapping. WantedBlinkCycleMs accepts hexadecimal, so "0x3E8" gives 1000, and
// unreadable text such as "fast" gives the default 800.
INSTANTIATE_TEST_SUITE_P(
    Clamps, HudCount,
    ::testing::Values(
        HudCountCase{L"ClockTransitionMs", L"1000", &HudSettings::ClockTransitionMs, 250},
        HudCountCase{L"ClockTransitionMs", L"250", &HudSettings::ClockTransitionMs, 250},
        HudCountCase{L"ClockTransitionMs", L"0", &HudSettings::ClockTransitionMs, 0},
        HudCountCase{L"ClockTransitionMs", L"-1", &HudSettings::ClockTransitionMs, 140},
        // 0 leaves the game's blink alone; anything else lies in 400..1600.
        HudCountCase{L"WantedBlinkCycleMs", L"0", &HudSettings::WantedBlinkCycleMs, 0},
        HudCountCase{L"WantedBlinkCycleMs", L"1", &HudSettings::WantedBlinkCycleMs, 400},
        HudCountCase{L"WantedBlinkCycleMs", L"100", &HudSettings::WantedBlinkCycleMs, 400},
        HudCountCase{L"WantedBlinkCycleMs", L"5000", &HudSettings::WantedBlinkCycleMs, 1600},
        HudCountCase{L"WantedBlinkCycleMs", L"1600", &HudSettings::WantedBlinkCycleMs, 1600},
        HudCountCase{L"WantedBlinkCycleMs", L"0x3E8", &HudSettings::WantedBlinkCycleMs, 1000},
        HudCountCase{L"WantedBlinkCycleMs", L"fast", &HudSettings::WantedBlinkCycleMs, 800}));

// The written percentage and the fraction expected after clamping and dividing by 100.
struct HudOpacityCase {
    const wchar_t* text;
    float expected;
};

class HudOpacity : public HudSettingsTest, public ::testing::WithParamInterface<HudOpacityCase> {};

// For example "46" clamps to 45 and becomes 0.45, while "12" becomes 0.12. "0.3" is not taken as a
// whole number, so it gives the default 0.28 just as "abc" does.
TEST_P(HudOpacity, IsClampedTo45ThenDividedBy100) {
    game.platform.SetProfile(L"HUD", L"TextSupportOpacity", GetParam().text);
    EXPECT_FLOAT_EQ(ReadAll().TextSupportOpacity, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Clamps, HudOpacity,
                         ::testing::Values(HudOpacityCase{L"100", 0.45f},
                                           HudOpacityCase{L"46", 0.45f},
                                           HudOpacityCase{L"45", 0.45f},
                                           HudOpacityCase{L"12", 0.12f},
                                           HudOpacityCase{L"0", 0.0f},
                                           HudOpacityCase{L"abc", 0.28f},
                                           HudOpacityCase{L"0.3", 0.28f}));

// One switch case: the key, its written text, the flag it sets and the expected result.
struct HudFlagCase {
    const wchar_t* key;
    const wchar_t* text;
    bool HudSettings::*field;
    bool expected;
};

class HudFlag : public HudSettingsTest, public ::testing::WithParamInterface<HudFlagCase> {};

TEST_P(HudFlag, ReadsTheSwitch) {
    const HudFlagCase c = GetParam();
    game.platform.SetProfile(L"HUD", c.key, c.text);
    EXPECT_EQ(ReadAll().*c.field, c.expected);
}

// "on" gives true, but "yes" is not taken as true. "off", "0" and "FALSE" all give false, and
// unreadable text such as "maybe" leaves WantedStars at its default true.
INSTANTIATE_TEST_SUITE_P(
    Switches, HudFlag,
    ::testing::Values(HudFlagCase{L"Pulse", L"on", &HudSettings::Pulse, true},
                      HudFlagCase{L"Pulse", L"yes", &HudSettings::Pulse, false},
                      HudFlagCase{L"ReactiveClock", L"off", &HudSettings::ReactiveClock, false},
                      HudFlagCase{L"Money", L"0", &HudSettings::Money, false},
                      HudFlagCase{L"WantedStars", L"FALSE", &HudSettings::WantedStars, false},
                      HudFlagCase{L"WantedStars", L"maybe", &HudSettings::WantedStars, true}));

}  // namespace
}  // namespace keldor
