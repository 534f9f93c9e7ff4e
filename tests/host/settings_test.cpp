/*
 * Checks how the settings reader turns profile text into a Settings record. It covers defaults
 * when the file is absent, the order and file of every key read, per-key clamps and cross-key
 * rules, and the parsers for booleans, unsigned integers, strings and the slow-motion scale. The
 * FakeGame platform serves the values each test sets and records every key asked for and the path
 * it was asked from. Each test gets a fresh fixture, so SetProfile values last for that test only,
 * and a later Read in the same test still sees keys set earlier.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/settings.h"
#include "host/settings_file.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

// Read starts from a default-constructed Settings each time, so every field that is not read keeps
// its default.
class SettingsTest : public ::testing::Test {
protected:
    FakeGame game;
    SettingsFile file{FakeGame::kIniPath};
    Settings Read() {
        Settings s;
        ReadSettings(file, s);
        return s;
    }
};

TEST_F(SettingsTest, NoFileGivesEveryDefault) {
    // The platform now serves a path other than kIniPath, so the HoldKey set next belongs to
    // another file. Every field, HoldKey included, keeps its default.
    game.platform.profilePath = L"C:\\elsewhere\\KELDOR.Wheel.ini";
    game.platform.SetProfile(L"Input", L"HoldKey", L"65");
    const Settings s = Read();
    EXPECT_FALSE(s.ShowControlHint);
    EXPECT_EQ(s.HoldKey, 117u);
    EXPECT_TRUE(s.HoldKeyValid);
    EXPECT_TRUE(s.Gamepad);
    EXPECT_EQ(s.GamepadIndex, 0u);
    EXPECT_TRUE(s.GamepadR2Hold);
    EXPECT_TRUE(s.GamepadR2TapUnarmed);
    EXPECT_EQ(s.GamepadHoldMs, 400u);
    EXPECT_EQ(s.GamepadTriggerPress, 64u);
    EXPECT_EQ(s.GamepadTriggerRelease, 24u);
    EXPECT_FLOAT_EQ(s.StickDeadzone, 0.30f);
    EXPECT_EQ(s.GamepadChord, 0x0180u);
    EXPECT_EQ(s.Vignette, 22u);
    EXPECT_TRUE(s.BackgroundEffect);
    EXPECT_TRUE(s.PoliceReactive);
    EXPECT_TRUE(s.WorldSoftFocus);
    EXPECT_FLOAT_EQ(s.WorldSoftFocusStrength, 1.0f);
    EXPECT_FLOAT_EQ(s.BackgroundIntensity, 0.12f);
    EXPECT_FLOAT_EQ(s.PoliceIntensity, 0.60f);
    EXPECT_EQ(s.PolicePulseMs, 1200u);
    EXPECT_TRUE(s.HideNativeWeaponHud);
    EXPECT_TRUE(s.SlowMotion);
    EXPECT_FLOAT_EQ(s.SlowMotionScale, 0.3f);
}

// Twenty-two keys are read, each once and in the order listed, and each request names kIniPath.
// The Enabled switches are not among them; ReadKey reads those.
TEST_F(SettingsTest, KeysAreReadInTheirOrderFromTheGivenFile) {
    Read();
    const std::pair<std::wstring, std::wstring> expected[] = {
        {L"WeaponWheel", L"ShowControlHint"}, {L"Input", L"HoldKey"},
        {L"Input", L"Gamepad"},               {L"Input", L"GamepadIndex"},
        {L"Input", L"GamepadR2Hold"},         {L"Input", L"GamepadR2TapUnarmed"},
        {L"Input", L"GamepadHoldMs"},         {L"Input", L"GamepadTriggerPress"},
        {L"Input", L"GamepadTriggerRelease"}, {L"Input", L"StickDeadzone"},
        {L"Input", L"GamepadChord"},          {L"Visual", L"Vignette"},
        {L"Visual", L"BackgroundEffect"},     {L"Visual", L"PoliceReactive"},
        {L"Visual", L"WorldSoftFocus"},       {L"Visual", L"WorldSoftFocusStrength"},
        {L"Visual", L"BackgroundIntensity"},  {L"Visual", L"PoliceIntensity"},
        {L"Visual", L"PolicePulseMs"},        {L"Visual", L"HideNativeWeaponHud"},
        {L"Gameplay", L"SlowMotion"},         {L"Gameplay", L"SlowMotionScale"}};
    ASSERT_EQ(game.platform.profileReads.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(game.platform.profileReads[i], expected[i]) << i;
        EXPECT_EQ(game.platform.profilePathsAsked[i], FakeGame::kIniPath);
    }
}

// Start-up reads its two switches one row at a time, at their own moments.
TEST_F(SettingsTest, ReadKeyReadsOneRowIntoItsField) {
    // Each switch gets an off value, so each row's read shows up in its own field.
    game.platform.SetProfile(L"General", L"Enabled", L"off");
    game.platform.SetProfile(L"WeaponWheel", L"Enabled", L"0");
    game.platform.SetProfile(L"HUD", L"Enabled", L"0");
    Settings s;
    // ReadKey reads only the row it is given, so WeaponWheelEnabled keeps its default true until
    // its own row is read.
    ReadKey(file, GeneralEnabledKey, s);
    EXPECT_FALSE(s.Enabled);
    EXPECT_TRUE(s.WeaponWheelEnabled);
    ReadKey(file, WheelEnabledKey, s);
    EXPECT_FALSE(s.WeaponWheelEnabled);
    // A [HUD] row has no field in this record: nothing is asked.
    ReadKey(file, HudEnabledKey, s);
    // The [HUD] call added no read, which leaves two.
    const std::pair<std::wstring, std::wstring> expected[] = {{L"General", L"Enabled"},
                                                              {L"WeaponWheel", L"Enabled"}};
    ASSERT_EQ(game.platform.profileReads.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(game.platform.profileReads[i], expected[i]) << i;
    // A record with only the two switches off must equal s, which shows ReadKey changed no other
    // field.
    Settings untouched;
    untouched.Enabled = false;
    untouched.WeaponWheelEnabled = false;
    EXPECT_TRUE(s == untouched);
}

// ---- Integer keys: value as written -> value stored --------------------------------------

struct IntCase {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* text;
    // A pointer to member lets one test body check any unsigned field of the record.
    std::uint32_t Settings::*field;
    std::uint32_t expected;
};

class IntSetting : public SettingsTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntSetting, IsClampedAsTheKeyRequires) {
    const IntCase c = GetParam();
    game.platform.SetProfile(c.section, c.key, c.text);
    EXPECT_EQ(Read().*c.field, c.expected);
}

// The rows give the bounds: GamepadIndex 0 to 3, GamepadHoldMs 200 to 1500, GamepadTriggerPress 32
// to 220, Vignette 0 to 40, PolicePulseMs 900 to 1800. GamepadTriggerRelease runs from 1 to one
// below the default press of 64, so 64 becomes 63. GamepadChord keeps only some bits: 0x0F00
// becomes 0x0300 and 0x1F0180 becomes 0x0180. HoldKey is stored as written.
INSTANTIATE_TEST_SUITE_P(
    Clamps, IntSetting,
    ::testing::Values(
        IntCase{L"Input", L"GamepadIndex", L"7", &Settings::GamepadIndex, 3},
        IntCase{L"Input", L"GamepadIndex", L"2", &Settings::GamepadIndex, 2},
        IntCase{L"Input", L"GamepadHoldMs", L"50", &Settings::GamepadHoldMs, 200},
        IntCase{L"Input", L"GamepadHoldMs", L"9000", &Settings::GamepadHoldMs, 1500},
        IntCase{L"Input", L"GamepadHoldMs", L"777", &Settings::GamepadHoldMs, 777},
        IntCase{L"Input", L"GamepadTriggerPress", L"250", &Settings::GamepadTriggerPress, 220},
        IntCase{L"Input", L"GamepadTriggerPress", L"5", &Settings::GamepadTriggerPress, 32},
        IntCase{L"Input", L"GamepadTriggerRelease", L"0", &Settings::GamepadTriggerRelease, 1},
        IntCase{L"Input", L"GamepadTriggerRelease", L"63", &Settings::GamepadTriggerRelease, 63},
        IntCase{L"Input", L"GamepadTriggerRelease", L"64", &Settings::GamepadTriggerRelease, 63},
        IntCase{L"Input", L"GamepadChord", L"0x0F00", &Settings::GamepadChord, 0x0300},
        IntCase{L"Input", L"GamepadChord", L"0x1F0180", &Settings::GamepadChord, 0x0180},
        IntCase{L"Visual", L"Vignette", L"41", &Settings::Vignette, 40},
        IntCase{L"Visual", L"Vignette", L"0", &Settings::Vignette, 0},
        IntCase{L"Visual", L"PolicePulseMs", L"100", &Settings::PolicePulseMs, 900},
        IntCase{L"Visual", L"PolicePulseMs", L"4000000000", &Settings::PolicePulseMs, 1800},
        // Unsigned comparison: a huge value is large, not negative.
        IntCase{L"Input", L"GamepadIndex", L"0xFFFFFFFF", &Settings::GamepadIndex, 3},
        IntCase{L"Input", L"HoldKey", L"300", &Settings::HoldKey, 300}));

// Release is capped at the press minus one, after the press is clamped. A release of 40 with a
// press of 32 gives 31; a press of 10 is first raised to 32, so the release is again 31.
TEST_F(SettingsTest, ReleaseThresholdFollowsTheClampedPress) {
    game.platform.SetProfile(L"Input", L"GamepadTriggerPress", L"32");
    game.platform.SetProfile(L"Input", L"GamepadTriggerRelease", L"40");
    EXPECT_EQ(Read().GamepadTriggerRelease, 31u);
    game.platform.SetProfile(L"Input", L"GamepadTriggerPress", L"10");  // clamped to 32
    EXPECT_EQ(Read().GamepadTriggerRelease, 31u);
}

struct PercentCase {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* text;
    float Settings::*field;
    float expected;
};

class PercentSetting : public SettingsTest, public ::testing::WithParamInterface<PercentCase> {};

// The integer is clamped in percent and then divided by 100, so a StickDeadzone of 10 is raised to
// 20 and stored as 0.20.
TEST_P(PercentSetting, IsClampedThenDividedBy100) {
    const PercentCase c = GetParam();
    game.platform.SetProfile(c.section, c.key, c.text);
    EXPECT_FLOAT_EQ(Read().*c.field, c.expected);
}

// The rows show StickDeadzone kept within 20 to 45 percent, with 0x2D read as 45.
// WorldSoftFocusStrength is capped at 100, BackgroundIntensity at 25 and PoliceIntensity at 70.
INSTANTIATE_TEST_SUITE_P(
    Clamps, PercentSetting,
    ::testing::Values(
        PercentCase{L"Input", L"StickDeadzone", L"10", &Settings::StickDeadzone, 0.20f},
        PercentCase{L"Input", L"StickDeadzone", L"0x2D", &Settings::StickDeadzone, 0.45f},
        PercentCase{L"Input", L"StickDeadzone", L"99", &Settings::StickDeadzone, 0.45f},
        PercentCase{L"Visual", L"WorldSoftFocusStrength", L"250",
                    &Settings::WorldSoftFocusStrength, 1.0f},
        PercentCase{L"Visual", L"WorldSoftFocusStrength", L"40",
                    &Settings::WorldSoftFocusStrength, 0.40f},
        PercentCase{L"Visual", L"BackgroundIntensity", L"26", &Settings::BackgroundIntensity,
                    0.25f},
        PercentCase{L"Visual", L"BackgroundIntensity", L"0", &Settings::BackgroundIntensity, 0.0f},
        PercentCase{L"Visual", L"PoliceIntensity", L"71", &Settings::PoliceIntensity, 0.70f}));

// ---- HoldKey validity and the gamepad switch ---------------------------------------------

struct HoldKeyCase {
    const wchar_t* text;
    bool valid;
};

class HoldKey : public SettingsTest, public ::testing::WithParamInterface<HoldKeyCase> {};

// HoldKey is valid only from 1 to 254 and not 27; 0x75 is 117, the default, written in
// hexadecimal. An invalid hold key leaves the gamepad switch on.
TEST_P(HoldKey, ValidOnlyFrom1To254WithoutEsc) {
    game.platform.SetProfile(L"Input", L"HoldKey", GetParam().text);
    const Settings s = Read();
    EXPECT_EQ(s.HoldKeyValid, GetParam().valid);
    EXPECT_TRUE(s.Gamepad);  // the gamepad still works
}

INSTANTIATE_TEST_SUITE_P(Values, HoldKey,
                         ::testing::Values(HoldKeyCase{L"27", false}, HoldKeyCase{L"0", false},
                                           HoldKeyCase{L"300", false}, HoldKeyCase{L"255", false},
                                           HoldKeyCase{L"1", true}, HoldKeyCase{L"254", true},
                                           HoldKeyCase{L"0x75", true}));

struct ChordCase {
    const wchar_t* gamepad;  // nullptr: key absent
    const wchar_t* chord;
    bool gamepadOn;
};

class Chord : public SettingsTest, public ::testing::WithParamInterface<ChordCase> {};

// The rows turn the gamepad off for chords 0x2000, 16, 0, 0x0C00 and 0x2180, and keep it on for
// 0x0180 and 0x0F00. An unreadable chord such as -1 or zzz falls back to the default 0x0180, so
// only the Gamepad switch decides in those rows.
TEST_P(Chord, SwitchesTheGamepadOffWhenItHoldsBOrStartOrNothing) {
    const ChordCase c = GetParam();
    if (c.gamepad) game.platform.SetProfile(L"Input", L"Gamepad", c.gamepad);
    game.platform.SetProfile(L"Input", L"GamepadChord", c.chord);
    EXPECT_EQ(Read().Gamepad, c.gamepadOn);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Chord,
    ::testing::Values(ChordCase{nullptr, L"0x2000", false}, ChordCase{nullptr, L"16", false},
                      ChordCase{nullptr, L"0", false}, ChordCase{nullptr, L"0x0C00", false},
                      ChordCase{nullptr, L"0x2180", false}, ChordCase{nullptr, L"0x0180", true},
                      ChordCase{nullptr, L"0x0F00", true}, ChordCase{L"off", L"0x0180", false},
                      ChordCase{L"0", L"zzz", false}, ChordCase{L"on", L"-1", true}));

// ---- Booleans ------------------------------------------------------------------------------

struct BoolCase {
    const wchar_t* text;
    bool fallback;
    bool expected;
};

class BoolValue : public SettingsTest, public ::testing::WithParamInterface<BoolCase> {};

// Only 1, on and true read as true, and only 0, off and false as false, in any letter case.
// Surrounding white space and a trailing ; comment are ignored. Any other text returns the
// fallback unchanged, including yes, 2, truee, an empty value and a comment-only value.
TEST_P(BoolValue, ReadsTheSixWordsInAnyCase) {
    const BoolCase c = GetParam();
    game.platform.SetProfile(L"Gameplay", L"SlowMotion", c.text);
    EXPECT_EQ(ReadBool(file, L"Gameplay", L"SlowMotion", c.fallback), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Words, BoolValue,
    ::testing::Values(BoolCase{L"1", false, true}, BoolCase{L"on", false, true},
                      BoolCase{L"TRUE", false, true}, BoolCase{L"True", false, true},
                      BoolCase{L"0", true, false}, BoolCase{L"OFF", true, false},
                      BoolCase{L"false", true, false}, BoolCase{L"off ; a comment", true, false},
                      BoolCase{L"  on\t", false, true}, BoolCase{L"yes", false, false},
                      BoolCase{L"yes", true, true}, BoolCase{L"", true, true},
                      BoolCase{L"2", false, false}, BoolCase{L"truee", true, true},
                      BoolCase{L"; on", true, true}));

// ---- Integers ------------------------------------------------------------------------------

struct ParseIntCase {
    const wchar_t* text;
    std::uint32_t expected;  // the fallback is 7
};

class IntValue : public SettingsTest, public ::testing::WithParamInterface<ParseIntCase> {};

// Decimal is accepted, where leading zeros do not make 008 octal, and so is hexadecimal after 0x
// or 0X, up to 0xFFFFFFFF. A sign, a value past 32 bits, hex digits without the prefix, a decimal
// point, an inner space or any leftover character gives the fallback 7.
TEST_P(IntValue, FollowsTheUnsignedConversionRules) {
    game.platform.SetProfile(L"Input", L"HoldKey", GetParam().text);
    EXPECT_EQ(ReadInt(file, L"Input", L"HoldKey", 7), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IntValue,
    ::testing::Values(ParseIntCase{L"65", 65}, ParseIntCase{L"0", 0},
                      ParseIntCase{L"008", 8}, ParseIntCase{L"0x1F", 31},
                      ParseIntCase{L"0X1f", 31}, ParseIntCase{L"4294967295", 0xFFFFFFFF},
                      ParseIntCase{L"0xFFFFFFFF", 0xFFFFFFFF},
                      // Overflow of 32 bits.
                      ParseIntCase{L"4294967296", 7}, ParseIntCase{L"0x100000000", 7},
                      ParseIntCase{L"99999999999999999999999", 7},
                      // Signs, letters, leftovers.
                      ParseIntCase{L"-5", 7}, ParseIntCase{L"+5", 7}, ParseIntCase{L"x5", 7},
                      ParseIntCase{L"12abc", 7}, ParseIntCase{L"0x", 7}, ParseIntCase{L"0xg", 7},
                      ParseIntCase{L"1F", 7}, ParseIntCase{L"5.0", 7}, ParseIntCase{L"", 7},
                      ParseIntCase{L"1 2", 7},
                      // Comments and white space around the number.
                      ParseIntCase{L"  42  ; answer", 42}, ParseIntCase{L"42;", 42},
                      ParseIntCase{L"\t\t99\r", 99}));

TEST_F(SettingsTest, OverlongValuesCountAsMissing) {
    // Sixty-four characters are more than the reader keeps, so the value counts as missing and the
    // fallback is returned.
    game.platform.SetProfile(L"Input", L"HoldKey", L"0000000000000000000000000000000000000000000000000000000000000065");
    EXPECT_EQ(ReadInt(file, L"Input", L"HoldKey", 7), 7u);
    // 63 characters fill the buffer exactly: the reader reports 63 and that counts as cut.
    game.platform.SetProfile(L"Input", L"HoldKey", std::wstring(61, L'0') + L"65");
    EXPECT_EQ(ReadInt(file, L"Input", L"HoldKey", 7), 7u);
    // 62 characters fit.
    game.platform.SetProfile(L"Input", L"HoldKey", std::wstring(60, L'0') + L"65");
    EXPECT_EQ(ReadInt(file, L"Input", L"HoldKey", 7), 65u);
    wchar_t buffer[SettingsValueCapacity];
    game.platform.SetProfile(L"General", L"Long", std::wstring(70, L'a'));
    // ReadString also returns an empty string for an overlong value.
    EXPECT_STREQ(ReadString(file, L"General", L"Long", buffer), L"");
}

TEST_F(SettingsTest, ReadStringTrimsUnicodeSpaceAndStopsAtTheComment) {
    wchar_t buffer[SettingsValueCapacity];
    // The ideographic space, the no-break space and the em space count as white space at either
    // end, while the space between a and b is kept.
    game.platform.SetProfile(L"General", L"Name", L"\u3000 a b\u00A0\u2003;c");
    EXPECT_STREQ(ReadString(file, L"General", L"Name", buffer), L"a b");
    game.platform.SetProfile(L"General", L"Name", L";only a comment");
    // A comment-only value and a missing key both give an empty string.
    EXPECT_STREQ(ReadString(file, L"General", L"Name", buffer), L"");
    EXPECT_STREQ(ReadString(file, L"General", L"Missing", buffer), L"");
}

// ---- SlowMotionScale ---------------------------------------------------------------------

struct ScaleCase {
    const wchar_t* text;
    float expected;
};

class Scale : public SettingsTest, public ::testing::WithParamInterface<ScaleCase> {};

// Only a finite number from 0.15 up to, but not including, 1 is kept; anything else gives the
// default 0.3. EXPECT_EQ compares floats exactly, so each accepted text must parse to exactly the
// float on its row.
TEST_P(Scale, AcceptsOnlyAFiniteNumberFrom015ToBelow1) {
    game.platform.SetProfile(L"Gameplay", L"SlowMotionScale", GetParam().text);
    EXPECT_EQ(Read().SlowMotionScale, GetParam().expected);
}

// Decimal, exponent and hexadecimal-float forms are accepted, with one optional leading plus.
// 0.99999994 is the largest float below 1 and passes. 0.99999999 rounds to 1.0f and is rejected
// like 1, and 0.14999 falls below the floor.
INSTANTIATE_TEST_SUITE_P(
    Texts, Scale,
    ::testing::Values(ScaleCase{L"0.15", 0.15f}, ScaleCase{L"0.99", 0.99f},
                      ScaleCase{L"0.5", 0.5f}, ScaleCase{L"+0.5", 0.5f},
                      ScaleCase{L".25", 0.25f}, ScaleCase{L"5e-1", 0.5f},
                      ScaleCase{L"0x1p-1", 0.5f}, ScaleCase{L"+0x1p-1", 0.5f},
                      ScaleCase{L" 0.4 ; slow", 0.4f},
                      ScaleCase{L"0.99999994", 0.99999994f},
                      // Rejected.
                      ScaleCase{L"1", 0.3f}, ScaleCase{L"1.0", 0.3f}, ScaleCase{L"0.1", 0.3f},
                      ScaleCase{L"0.5x", 0.3f}, ScaleCase{L"nan", 0.3f}, ScaleCase{L"inf", 0.3f}, ScaleCase{L"1e300", 0.3f},
                      ScaleCase{L"-0.5", 0.3f}, ScaleCase{L"", 0.3f}, ScaleCase{L"abc", 0.3f},
                      ScaleCase{L"0.99999999", 0.3f}, ScaleCase{L"1e999", 0.3f},
                      ScaleCase{L"0,5", 0.3f}, ScaleCase{L"0.5\u00E9", 0.3f},
                      ScaleCase{L"0x", 0.3f}, ScaleCase{L"0.14999", 0.3f},
                      // One sign at most, and none after "0x".
                      ScaleCase{L"--0.5", 0.3f}, ScaleCase{L"-0x-1p-1", 0.3f},
                      ScaleCase{L"+-0.5", 0.3f}, ScaleCase{L"-+0.5", 0.3f},
                      ScaleCase{L"0x-1p-1", 0.3f}, ScaleCase{L"++0.5", 0.3f}));

}  // namespace
}  // namespace keldor
