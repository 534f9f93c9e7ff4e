// The player's words on the wheel: used once the atlas holds their characters and they fit
// their boxes; a word too long even narrowed, one with a character the font lacks, one past
// the limit of distinct characters and one that finds the atlas full fall back to the
// built-in word, each named with its reason; a frame with words loaded allocates nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/utf8.h"
#include "presentation/wheel_labels.h"
#include "presentation/wheel_layout.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/presentation/wheel_frame_fixture.h"
#include "weapons/labels.h"

namespace keldor {
namespace {

class WheelLabelsTest : public WheelFrameTest {
protected:
    ~WheelLabelsTest() override { ForgetLabels(); }

    // Reads the words as start-up does; what the reading itself could not use, described.
    static std::string LoadWords(const std::string& text) {
        std::vector<std::uint8_t> bytes{0xEF, 0xBB, 0xBF};
        bytes.insert(bytes.end(), text.begin(), text.end());
        LabelProblems problems;
        ParseLabels(bytes.data(), bytes.size(), CurrentLabels(), &problems);
        return Describe(problems);
    }
    static std::string Repeat(const char* piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    }
    // What the atlas and the boxes could not take, described.
    static std::string Problems() {
        LabelProblems problems;
        JudgeLabelsForAtlas(WheelRenderer().text, CurrentLabels(), &problems);
        return Describe(problems);
    }
    static std::string Describe(const LabelProblems& problems) {
        std::string all;
        for (std::size_t i = 0; i < problems.count; ++i) {
            char line[160];
            DescribeLabelProblem(problems.items[i], line, sizeof line);
            all += std::string(line) + "\n";
        }
        return all;
    }
    WheelFrame OpenFrame() {
        WheelFrame f;
        const WeaponEntry pistol = HeldWeapon(22, 17, 102);
        Carry(f, pistol);
        Carry(f, HeldWeapon(25, 0, 8));
        Carry(f, HeldWeapon(41, 300, 300));
        Select(f, WeaponCategory::Pistols, pistol);
        f.showControlHint = true;
        return f;
    }
};

TEST_F(WheelLabelsTest, WordsAreUsedWhenHeldAndFittingAndElseFallBackWithTheirReason) {
    rasteriser.lackingCodePoints = {0x0416};  // Ж
    LoadWords("[Categories]\n"
              "Pistols=ПИСТОЛЕТЫ\n"
              "Shotguns=" + Repeat("Ш", 60) + "\n"
              "Melee=ЖЕЗЛЫ\n"
              "[Weapons]\n22=Пистолет 9 мм\n"
              "[Status]\nEmpty=ПУСТО\n"
              "[Wheel]\nHintKeyboard=" + Repeat("Мышь / ", 12) + "\n");
    LoadGraphics();
    ASSERT_TRUE(Draw(OpenFrame()));

    EXPECT_STREQ(CategoryWord(WeaponCategory::Pistols), "ПИСТОЛЕТЫ");
    EXPECT_STREQ(WeaponWord(22), "Пистолет 9 мм");
    EXPECT_STREQ(WheelWord(Label::Empty), "ПУСТО");
    // Narrowed to fit: 84 characters are wider than the hint bar but not too wide for it.
    EXPECT_STREQ(WheelWord(Label::HintKeyboard), CurrentLabels().text[std::size_t(Label::HintKeyboard)]);
    EXPECT_EQ(CategoryWord(WeaponCategory::Shotguns), BuiltInWord(CategoryLabelOf(WeaponCategory::Shotguns)));
    EXPECT_EQ(CategoryWord(WeaponCategory::Melee), BuiltInWord(CategoryLabelOf(WeaponCategory::Melee)));
    EXPECT_EQ(Problems(),
              "[Categories] Melee (line 4): a glyph the font lacks\n"
              "[Categories] Shotguns (line 3): too long to fit even narrowed\n");

    // The words reach the lines the layout composes; a word not given stays English.
    const CentreCategoryLine line = ComposeCentreCategoryLine(HeldWeapon(25, 0, 0));
    EXPECT_STREQ(line.text.data(), "SHOTGUNS / ПУСТО");
    ToolsLineText tools{};
    ComposeToolsLine(WeaponCategory::Pistols, HeldWeapon(22, 1, 1), CategoryList{}, false, tools);
    EXPECT_STREQ(tools.data(), "TOOLS  /  EMPTY");
}

TEST_F(WheelLabelsTest, WordsPastTheGlyphLimitFallBackAndTheOthersStay) {
    // Each category brings 20 new CJK characters: the 160 run out at the ninth.
    std::string text = "[Categories]\n";
    const char* keys[] = {"Melee", "Pistols", "SMGs", "Shotguns", "AssaultRifles",
                          "Rifles", "HeavyWeapons", "Explosives", "Tools"};
    std::uint32_t code = 0x4E00;
    for (const char* key : keys) {
        text += std::string(key) + "=";
        for (int i = 0; i < 8; ++i) {
            char bytes[4];
            text.append(bytes, std::size_t(EncodeUtf8(code++, bytes)));
        }
        text += "\n";
    }
    // 72 characters so far; the weapons add 12 each, so the eighth weapon passes 160.
    text += "[Weapons]\n";
    const int ids[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int id : ids) {
        text += std::to_string(id) + "=";
        for (int i = 0; i < 12; ++i) {
            char bytes[4];
            text.append(bytes, std::size_t(EncodeUtf8(code++, bytes)));
        }
        text += "\n";
    }
    const std::string read = LoadWords(text);
    LoadGraphics();
    ASSERT_TRUE(Draw(OpenFrame()));
    for (int c = 0; c < 9; ++c) {
        EXPECT_NE(CategoryWord(WeaponCategory(c)), BuiltInWord(CategoryLabelOf(WeaponCategory(c)))) << c;
    }
    for (int id : ids) {
        const bool used = WeaponWord(id) != BuiltInWord(WeaponLabelOf(id));
        EXPECT_EQ(used, id <= 7) << id;  // 72 + 7 x 12 = 156; the eighth would make 168
    }
    EXPECT_EQ(read, "[Weapons] 8 (line 19): more different letters than the wheel's text atlas holds\n");
    EXPECT_EQ(Problems(), "");
}

TEST_F(WheelLabelsTest, AtTheLargestScaleWordsWhoseCharactersFindNoRoomFallBack) {
    gpu.viewport = Viewport{0, 0, 2860, 2160, 0.0f, 1.0f};  // base scale 2
    std::string text = "[Weapons]\n";
    std::uint32_t code = 0x4E00;
    int id = 0;
    std::vector<int> ids;
    for (; ids.size() < 13; ++id) {
        if (!HasName(id)) continue;
        ids.push_back(id);
        text += std::to_string(id) + "=";
        for (int i = 0; i < 12; ++i) {
            char bytes[4];
            text.append(bytes, std::size_t(EncodeUtf8(code++, bytes)));
        }
        text += "\n";
    }
    LoadWords(text);
    LoadGraphics();
    ASSERT_TRUE(Draw(OpenFrame()));
    int used = 0;
    bool fellBack = false;
    for (int weapon : ids) {
        const bool isUsed = WeaponWord(weapon) != BuiltInWord(WeaponLabelOf(weapon));
        used += isUsed;
        if (!isUsed) fellBack = true;
        if (fellBack) EXPECT_FALSE(isUsed) << weapon;  // the atlas filled up in word order
    }
    EXPECT_GT(used, 0);
    EXPECT_LT(used, 13);
    // The English words are all still there.
    EXPECT_STREQ(CategoryWord(WeaponCategory::Pistols), "PISTOLS");
}

TEST_F(WheelLabelsTest, AFrameWithWordsLoadedAllocatesNothing) {
    LoadWords("[Categories]\nPistols=PISTOLETY\nShotguns=STRZELBY\nTools=WYPOSAŻENIE\n"
              "[Weapons]\n22=Pistolet 9 mm\n41=Farba w sprayu\n"
              "[Status]\nLoaded=W MAGAZYNKU\nReserve=ZAPAS\n"
              "[Wheel]\nHintKeyboard=Mysz  /  Kółko: przewijanie  /  Puść, aby wybrać  /  Esc: anuluj\n");
    LoadGraphics();
    const WheelFrame f = OpenFrame();
    ASSERT_TRUE(Draw(f));
    ASSERT_STREQ(CategoryWord(WeaponCategory::Tools), "WYPOSAŻENIE");
    gpu.ClearLog();

    fakes::AllocationCounter counter;
    const bool drawn = Draw(f);
    const long allocations = counter.Stop();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace keldor
