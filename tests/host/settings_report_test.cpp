// The report of a player's settings file: one line for each value that is not used as
// written, naming the value that applies instead; nothing for good or missing values.

#include <gtest/gtest.h>

#include <string>

#include "host/settings_report.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

// One row of the table: the key to set, its text, and the exact report line expected for it.
struct ReportCase {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring value;
    const char* line;  // nullptr: no problem
};

class SettingsReportTest : public ::testing::Test {
protected:
    FakeGame game;
    SettingsFile file{FakeGame::kIniPath};

    // Runs the problem search over the file and formats each problem into a 160-byte buffer, so
    // longer lines would come back cut.
    std::vector<std::string> Lines() {
        SettingProblems problems;
        FindSettingProblems(file, problems);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < problems.count; ++i) {
            char line[160];
            DescribeSettingProblem(problems.items[i], line, sizeof line);
            lines.emplace_back(line);
        }
        return lines;
    }
};

// These cases show several rules. White space and a trailing comment are ignored. A value that is
// kept but has a special meaning is still reported. An overlong value is shown empty. A wide
// character is written out as UTF-8 bytes.
TEST_F(SettingsReportTest, EachValueIsJudgedByItsKeysReaderAndRule) {
    const ReportCase cases[] = {
        {L"Input", L"GamepadIndex", L"2", nullptr},
        {L"Input", L"GamepadIndex", L"7", "[Input] GamepadIndex=7: out of range, 3 is used instead"},
        {L"Input", L"GamepadIndex", L"two", "[Input] GamepadIndex=two: not readable, 0 is used instead"},
        {L"Input", L"GamepadIndex", L"  1 ; the second pad", nullptr},
        {L"Input", L"GamepadHoldMs", L"50", "[Input] GamepadHoldMs=50: out of range, 200 is used instead"},
        {L"Input", L"Gamepad", L"off", nullptr},
        {L"Input", L"Gamepad", L"maybe", "[Input] Gamepad=maybe: not readable, 1 is used instead"},
        {L"Input", L"StickDeadzone", L"90", "[Input] StickDeadzone=90: out of range, 45 is used instead"},
        {L"Input", L"HoldKey", L"27", "[Input] HoldKey=27: kept, and it means no keyboard hold"},
        {L"Input", L"GamepadChord", L"0x2180", "[Input] GamepadChord=0x2180: kept, and it means no gamepad"},
        {L"Input", L"GamepadChord", L"0x0580", "[Input] GamepadChord=0x0580: out of range, 384 is used instead"},
        {L"Gameplay", L"SlowMotionScale", L"0.5", nullptr},
        {L"Gameplay", L"SlowMotionScale", L"0.1", "[Gameplay] SlowMotionScale=0.1: out of range, 0.3 is used instead"},
        {L"Gameplay", L"SlowMotionScale", L"nan", "[Gameplay] SlowMotionScale=nan: not readable, 0.3 is used instead"},
        {L"Gameplay", L"SlowMotionScale", L"half", "[Gameplay] SlowMotionScale=half: not readable, 0.3 is used instead"},
        {L"HUD", L"WantedBlinkCycleMs", L"0", nullptr},
        {L"HUD", L"WantedBlinkCycleMs", L"5000", "[HUD] WantedBlinkCycleMs=5000: out of range, 1600 is used instead"},
        {L"HUD", L"TextSupportOpacity", L"-5", "[HUD] TextSupportOpacity=-5: not readable, 28 is used instead"},
        {L"Visual", L"PolicePulseMs", std::wstring(70, L'9'),
         "[Visual] PolicePulseMs=: too long to read, 1200 is used instead"},
        {L"Visual", L"BackgroundIntensity", L"\u00e9", "[Visual] BackgroundIntensity=\xc3\xa9: not readable, 12 is used instead"},
    };
    for (const ReportCase& c : cases) {
        // The profile is cleared before each case so that only that one key is set; a key left
        // over from the previous row would add a second line.
        game.platform.ClearProfile();
        game.platform.SetProfile(c.section, c.key, c.value);
        const std::vector<std::string> lines = Lines();
        if (c.line == nullptr) {
            // The message after << is built only when the expectation fails, which is when lines
            // holds at least one entry.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            // ASSERT ends the whole test, so the remaining rows are not tried after a wrong count.
            ASSERT_EQ(lines.size(), 1u) << c.line;
            EXPECT_EQ(lines[0], c.line);
        }
    }
}

// The press of 40 is read first, so the release of 50 is brought down to 40 minus 1, giving 39.
TEST_F(SettingsReportTest, ARuleThatLooksAtAnEarlierKeySeesItRead) {
    // The release must stay below the press the file gives, not below the default press.
    game.platform.SetProfile(L"Input", L"GamepadTriggerPress", L"40");
    game.platform.SetProfile(L"Input", L"GamepadTriggerRelease", L"50");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Input] GamepadTriggerRelease=50: out of range, 39 is used instead");
}

// Vignette=22 is the default and gives no line. The other two appear with General before HUD,
// regardless of the order in which they were set.
TEST_F(SettingsReportTest, AFileWithSeveralProblemsListsThemInTheTablesOrder) {
    game.platform.SetProfile(L"HUD", L"ClockTransitionMs", L"999");
    game.platform.SetProfile(L"General", L"Enabled", L"yes");
    game.platform.SetProfile(L"Visual", L"Vignette", L"22");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[General] Enabled=yes: not readable, 1 is used instead");
    EXPECT_EQ(lines[1], "[HUD] ClockTransitionMs=999: out of range, 250 is used instead");
}

TEST_F(SettingsReportTest, ALineIsCutToItsBufferAndStaysTerminated) {
    game.platform.SetProfile(L"Input", L"GamepadIndex", L"7");
    SettingProblems problems;
    FindSettingProblems(file, problems);
    ASSERT_EQ(problems.count, 1u);
    char line[12];
    // With a 12-byte buffer, 11 characters and the terminator are written. The returned length is
    // 11: the length written, not the length of the full line.
    const std::size_t length = DescribeSettingProblem(problems.items[0], line, sizeof line);
    EXPECT_EQ(length, sizeof line - 1);
    EXPECT_EQ(std::string(line), "[Input] Gam");
}

}  // namespace
}  // namespace keldor
