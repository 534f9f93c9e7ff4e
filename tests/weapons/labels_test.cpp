// The labels file: both encodings read the same words, every unusable line is named with its
// reason, malformed files of any kind leave the built-in words, the limit on distinct
// characters drops whole words, and the words are looked up with fall-backs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/ports.h"
#include "host/utf8.h"
#include "tests/fakes/fake_platform.h"
#include "weapons/labels.h"

namespace keldor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Prefixes the UTF-8 byte-order mark and copies the string's bytes unchanged, so both UTF-8
// literals and deliberately invalid bytes reach the parser as written.
Bytes Utf8File(const std::string& text) {
    Bytes bytes{0xEF, 0xBB, 0xBF};
    for (const char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// Prefixes the UTF-16 little-endian mark, then decodes the UTF-8 text one code point at a time and
// writes each as one or two little-endian 16-bit units.
Bytes Utf16File(const std::string& text) {
    Bytes bytes{0xFF, 0xFE};
    for (const char* p = text.c_str(); *p != '\0';) {
        std::uint32_t code = NextCodePoint(p);
        auto unit = [&](std::uint32_t u) {
            bytes.push_back(std::uint8_t(u));
            bytes.push_back(std::uint8_t(u >> 8));
        };
        // A code point above the 16-bit range becomes a surrogate pair; for 0x10437, subtracting
        // 0x10000 leaves 0x437, giving 0xD801 and 0xDC37.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return bytes;
}

const std::string kRussian =
    "; комментарий\r\n"
    "[Categories]\r\n"
    "Pistols = ПИСТОЛЕТЫ\r\n"
    "shotguns=ДРОБОВИКИ\r\n"
    "\r\n"
    "[Weapons]\r\n"
    "22=Пистолет 9 мм\r\n"
    "[Status]\r\n"
    "Empty=ПУСТО\r\n"
    "[Wheel]\r\n"
    "Title=К Е Л Д О Р\r\n";

struct Parsed {
    LabelSet labels;
    LabelProblems problems;
};

Parsed Parse(const Bytes& bytes) {
    Parsed parsed;
    // Problems are collected into the result so each test can print them when an expectation
    // fails.
    ParseLabels(bytes.data(), bytes.size(), parsed.labels, &parsed.problems);
    return parsed;
}

// Renders every problem into a 160-byte line and joins them with newlines, so a whole list of
// problems compares as one string.
std::string Describe(const LabelProblems& problems) {
    std::string all;
    for (std::size_t i = 0; i < problems.count; ++i) {
        char line[160];
        DescribeLabelProblem(problems.items[i], line, sizeof line);
        all += std::string(line) + "\n";
    }
    return all;
}

// Returns null for a label the file did not give, so a test can tell "not given" apart from any
// text.
const char* Given(const LabelSet& labels, Label label) {
    const auto at = static_cast<std::size_t>(label);
    return labels.given[at] ? labels.text[at] : nullptr;
}

TEST(LabelsParse, BothEncodingsGiveTheSameWords) {
    // The same words go through both encodings, and every expectation below must hold for each.
    for (const Bytes& file : {Utf8File(kRussian), Utf16File(kRussian)}) {
        const Parsed p = Parse(file);
        EXPECT_EQ(p.problems.total, 0u) << Describe(p.problems);
        EXPECT_STREQ(Given(p.labels, CategoryLabelOf(WeaponCategory::Pistols)), "ПИСТОЛЕТЫ");
        EXPECT_STREQ(Given(p.labels, CategoryLabelOf(WeaponCategory::Shotguns)), "ДРОБОВИКИ");
        EXPECT_STREQ(Given(p.labels, WeaponLabelOf(22)), "Пистолет 9 мм");
        EXPECT_STREQ(Given(p.labels, Label::Empty), "ПУСТО");
        EXPECT_STREQ(Given(p.labels, Label::Title), "К Е Л Д О Р");
        EXPECT_EQ(Given(p.labels, CategoryLabelOf(WeaponCategory::Melee)), nullptr);
        // lineOf records the file line a word came from, counted from 1.
        EXPECT_EQ(p.labels.lineOf[static_cast<std::size_t>(WeaponLabelOf(22))], 7u);
        EXPECT_TRUE(p.labels.any);
        // The distinct Cyrillic letters, each once, in the order the words first use them:
        // П И С Т О Л Е Ы (ПИСТОЛЕТЫ), then Д Р Б В К (ДРОБОВИКИ), ...
        const std::uint32_t first[] = {0x41F, 0x418, 0x421, 0x422, 0x41E, 0x41B, 0x415, 0x42B,
                                       0x414, 0x420, 0x411, 0x412, 0x41A};
        // The opening letters checked below must all appear among the distinct extra characters,
        // in the order the words first use them.
        ASSERT_GT(p.labels.extraCount, 13u);
        for (std::uint32_t i = 0; i < 13; ++i) EXPECT_EQ(p.labels.extraCodes[i], first[i]) << i;
        std::vector<std::uint32_t> codes(p.labels.extraCodes, p.labels.extraCodes + p.labels.extraCount);
        std::sort(codes.begin(), codes.end());
        // After sorting, no two neighbours are equal, so no character was recorded twice.
        EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
    }
}

struct ProblemCase {
    const char* what;
    Bytes file;
    const char* expected;  // the described problems, in order
    Label keptWord;        // still read despite the problems
};

std::vector<ProblemCase> ProblemCases() {
    // 200 characters, more than a word can hold even narrowed.
    std::string longValue(200, 'A');
    // The Melee value is raw bytes that do not form valid UTF-8, while the Pistols line after it
    // is plain ASCII and must still be read.
    Bytes mixed = Utf8File("[Categories]\nMelee=\xC1\xCB\xC8\xC6\xCD\xC8\xC9\nPistols=PISTOLETY\n");
    Bytes cut16 = Utf16File("[Categories]\nPistols=Pistolety\nMelee=Bia\xC5\x82\x61");
    // The file was built as whole 16-bit units, so dropping one byte leaves the last unit half
    // there.
    cut16.pop_back();  // half a UTF-16 unit
    Bytes lonely16 = Utf16File("[Categories]\nPistols=Pistolety\nMelee=x");
    // Inserted before the final unit, so the surrogate is followed by an ordinary character
    // instead of its low partner.
    lonely16.insert(lonely16.end() - 2, {0x00, 0xD8});  // a high surrogate with no partner
    return {
        {"unknown section, key and line", Utf8File("[Bronie]\nPistols=X\n[Categories]\nPistolz=Y\nnonsense\nTools=NARZĘDZIA\n"),
         "[Bronie] Pistols (line 2): an unknown key\n[Categories] Pistolz (line 4): an unknown key\n"
         "[Categories] nonsense (line 5): an unknown key\n",
         CategoryLabelOf(WeaponCategory::Tools)},
        {"weapon ids without a name, padded or out of range",
         Utf8File("[Weapons]\n19=a\n022=b\n47=c\n-1=d\n22=Pistolet\n"),
         "[Weapons] 19 (line 2): an unknown key\n[Weapons] 022 (line 3): an unknown key\n"
         "[Weapons] 47 (line 4): an unknown key\n[Weapons] -1 (line 5): an unknown key\n",
         WeaponLabelOf(22)},
        {"a value too long for a word", Utf8File("[Wheel]\nTitle=" + longValue + "\n[Status]\nEmpty=PUSTE\n"),
         "[Wheel] Title (line 2): too long to fit even narrowed\n", Label::Empty},
        {"a line in another code page", mixed,
         "[Categories] Melee (line 2): not readable as UTF-16 or UTF-8\n",
         CategoryLabelOf(WeaponCategory::Pistols)},
        {"UTF-16 cut in the middle of a unit", cut16,
         "[Categories] Melee (line 3): not readable as UTF-16 or UTF-8\n",
         CategoryLabelOf(WeaponCategory::Pistols)},
        {"an unpaired surrogate", lonely16,
         "[Categories] Melee (line 3): not readable as UTF-16 or UTF-8\n",
         CategoryLabelOf(WeaponCategory::Pistols)},
    };
}

// Each case checks the exact problem text and that one good line in the same file still supplies
// its word.
TEST(LabelsParse, EveryUnusableLineIsNamedWithItsReason) {
    for (const ProblemCase& c : ProblemCases()) {
        const Parsed p = Parse(c.file);
        EXPECT_EQ(Describe(p.problems), c.expected) << c.what;
        EXPECT_NE(Given(p.labels, c.keptWord), nullptr) << c.what;
    }
}

struct WholeFileCase {
    const char* what;
    Bytes file;
};

TEST(LabelsParse, FilesWithoutAMarkOrEmptyGiveNoWords) {
    const std::string text = "[Categories]\nPistols=PISTOLETY\n";
    Bytes utf16be{0xFE, 0xFF};
    // Each ASCII character becomes a big-endian unit, its zero high byte first.
    for (char c : text) utf16be.insert(utf16be.end(), {0x00, std::uint8_t(c)});
    const WholeFileCase cases[] = {
        {"no mark", Bytes(text.begin(), text.end())},
        {"UTF-16 big-endian", utf16be},
        {"only half a mark", {0xEF, 0xBB}},
    };
    for (const WholeFileCase& c : cases) {
        const Parsed p = Parse(c.file);
        EXPECT_FALSE(p.labels.any) << c.what;
        EXPECT_EQ(Describe(p.problems),
                  "the file: not readable as UTF-16 or UTF-8 (it must start with the byte-order "
                  "mark of UTF-16 LE or UTF-8)\n")
            << c.what;
    }
    // An empty file, or a mark and nothing else, has no words and nothing wrong.
    for (const Bytes& bare : {Bytes{}, Utf8File(""), Utf16File("")}) {
        const Parsed p = Parse(bare);
        EXPECT_FALSE(p.labels.any);
        EXPECT_EQ(p.problems.total, 0u);
    }
}

TEST(LabelsParse, AnEmptyValueKeepsTheBuiltInWordAndALaterLineWins) {
    // The empty Melee value leaves that word not given, and of the two Pistols lines the second
    // replaces the first without a problem being recorded.
    const Parsed p = Parse(Utf8File("[Categories]\nMelee=\nPistols=A\nPistols=B\n"));
    EXPECT_EQ(Given(p.labels, CategoryLabelOf(WeaponCategory::Melee)), nullptr);
    EXPECT_STREQ(Given(p.labels, CategoryLabelOf(WeaponCategory::Pistols)), "B");
    EXPECT_EQ(p.problems.total, 0u);
}

TEST(LabelsParse, WordsPastTheLimitOfDistinctCharactersFallBackWhole) {
    // Each weapon name brings ten new CJK characters: 16 names fill the 160, the rest fall.
    std::string text = "[Weapons]\n";
    std::uint32_t code = 0x4E00;
    std::vector<std::int32_t> ids;
    // Takes only ids that have a name, at most 20 of them, so ids without a name never reach the
    // file.
    for (std::int32_t id = 0; id < kWeaponCount && ids.size() < 20; ++id) {
        if (!HasName(id)) continue;
        ids.push_back(id);
        text += std::to_string(id) + "=";
        for (int i = 0; i < 10; ++i) {
            char bytes[4];
            // code is never reused, so every name brings ten characters no other name shares;
            // EncodeUtf8 returns how many bytes it wrote into the buffer.
            text.append(bytes, std::size_t(EncodeUtf8(code++, bytes)));
        }
        text += "\n";
    }
    const Parsed p = Parse(Utf8File(text));
    EXPECT_EQ(p.labels.extraCount, kMaxExtraGlyphs);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The first 16 names keep their words and the last four fall back whole, none cut short.
        EXPECT_EQ(Given(p.labels, WeaponLabelOf(ids[i])) != nullptr, i < 16) << ids[i];
    }
    // One problem for each of the four dropped words.
    EXPECT_EQ(p.problems.total, 4u);
    EXPECT_NE(Describe(p.problems).find("more different letters than the wheel's text atlas holds"),
              std::string::npos);
}

TEST(LabelsParse, NoiseOfAnySortIsSafe) {
    // A fixed seed makes the megabyte of noise the same on every run.
    std::mt19937 random(23);
    Bytes noise(1 << 20);
    for (std::uint8_t& b : noise) b = std::uint8_t(random());
    // Noise after the UTF-8 mark, after the UTF-16 mark and with no mark at all.
    for (const Bytes& mark : {Bytes{0xEF, 0xBB, 0xBF}, Bytes{0xFF, 0xFE}, Bytes{}}) {
        Bytes file = mark;
        file.insert(file.end(), noise.begin(), noise.end());
        const Parsed p = Parse(file);
        EXPECT_LE(p.problems.count, LabelProblems::kCapacity);
        EXPECT_LE(p.labels.extraCount, kMaxExtraGlyphs);
        for (std::size_t at = 0; at < kLabelCount; ++at) {
            // Whatever the input, each label's text must end within its kLabelBytes buffer.
            EXPECT_LT(std::strlen(p.labels.text[at]), kLabelBytes);
        }
    }
    // Every cut of a real file.
    const Bytes file = Utf16File(kRussian);
    // Every prefix of a real UTF-16 file, from zero bytes to the whole, with no problem list to
    // fill.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        LabelSet labels;
        ParseLabels(file.data(), cut, labels, nullptr);
        for (std::size_t at = 0; at < kLabelCount; ++at) {
            // A label marked as given never carries an empty text.
            if (labels.given[at]) EXPECT_GT(std::strlen(labels.text[at]), 0u);
        }
    }
}

class WheelWords : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentPorts();
        CurrentPorts().platform = &platform;
    }
    void TearDown() override {
        // Labels loaded by one test would otherwise stay current for the next.
        ForgetLabels();
        CurrentPorts() = saved_;
    }
    fakes::FakePlatform platform;

private:
    Ports saved_;
};

TEST_F(WheelWords, WithoutAFileEveryWordIsTheBuiltInOne) {
    EXPECT_FALSE(LoadLabelsFile(L"C:\\Games\\GTA\\"));
    // Exactly one read, at the folder followed by the labels file name.
    ASSERT_EQ(platform.filesRead.size(), 1u);
    EXPECT_EQ(platform.filesRead[0], L"C:\\Games\\GTA\\KELDOR.Wheel.Labels.ini");
    for (std::size_t at = 0; at < kLabelCount; ++at) {
        // EXPECT_EQ on two const char* compares pointers, so with no file WheelWord must return
        // the very built-in string, not a copy.
        EXPECT_EQ(WheelWord(static_cast<Label>(at)), BuiltInWord(static_cast<Label>(at)));
    }
    EXPECT_STREQ(CategoryWord(WeaponCategory::AssaultRifles), "ASSAULT RIFLES");
    EXPECT_EQ(CategoryWord(WeaponCategory::None), nullptr);
    EXPECT_STREQ(WeaponWord(22), "9mm");
    // An id without a name has no word at all.
    EXPECT_EQ(WeaponWord(19), nullptr);
    EXPECT_STREQ(WheelWord(Label::HintKeyboard),
                 "Mouse  /  Scroll cycle  /  Release to equip  /  Esc cancel");
}

TEST_F(WheelWords, AGivenWordIsDrawnOnlyWhenItsGlyphsAreHeldAndItFits) {
    platform.fileBytes[L"D:\\Игры\\GTA\\KELDOR.Wheel.Labels.ini"] = Utf16File(kRussian);
    ASSERT_TRUE(LoadLabelsFile(L"D:\\Игры\\GTA\\"));
    LabelSet& labels = CurrentLabels();
    const auto at = static_cast<std::size_t>(Label::Empty);
    // Both glyphsHeld and fits must be true before WheelWord returns the file's word; with either
    // one false, the built-in pointer comes back.
    EXPECT_EQ(WheelWord(Label::Empty), BuiltInWord(Label::Empty));  // not judged yet
    labels.glyphsHeld[at] = true;
    EXPECT_EQ(WheelWord(Label::Empty), BuiltInWord(Label::Empty));
    labels.fits[at] = true;
    EXPECT_STREQ(WheelWord(Label::Empty), "ПУСТО");
    labels.glyphsHeld[at] = false;
    EXPECT_EQ(WheelWord(Label::Empty), BuiltInWord(Label::Empty));
}

TEST_F(WheelWords, AFolderPathPastTheGamesLimitIsNotRead) {
    std::wstring folder = L"C:\\";
    while (folder.size() < 250) folder += L"длинная папка\\";
    // The file exists at that path, so the refusal can come only from the path's length.
    platform.fileBytes[folder + kLabelsFileName] = Utf8File(kRussian);
    EXPECT_FALSE(LoadLabelsFile(folder.c_str()));
    // Nothing is read at all when the folder path is too long.
    EXPECT_TRUE(platform.filesRead.empty());
    EXPECT_FALSE(CurrentLabels().any);
}

TEST_F(WheelWords, AFileTooLargeOrUnreadableLeavesTheBuiltInWords) {
    Bytes huge = Utf8File(kRussian);
    // One byte past kMaxLabelsFileBytes, padded with spaces after valid text, is enough to reject
    // the whole file.
    huge.resize(kMaxLabelsFileBytes + 1, ' ');
    platform.fileBytes[L"C:\\GTA\\KELDOR.Wheel.Labels.ini"] = huge;
    EXPECT_FALSE(LoadLabelsFile(L"C:\\GTA\\"));
    EXPECT_FALSE(CurrentLabels().any);
}

}  // namespace
}  // namespace keldor
