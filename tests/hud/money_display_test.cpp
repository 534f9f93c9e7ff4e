// The money display: the game's own string right-aligned at the game's x in green or light
// red, and every string the HUD leaves to the game's printer.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hud/hud_resources.h"
#include "hud/money_display.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;

// Fixture that calls the money hook as the game does and reads back what reached the recording GPU
// and the game's printer.
class MoneyTest : public HudTest {
public:
    MoneyTest() {
        Hud().textSupportOpacity = 0.28f;
        gpu.BindGameObjects(true);
    }
    // Each call clears the GPU log and the recorded prints first, so Draws and Printed see only
    // this hook call; the string is put in game memory and its address kept for Printed.
    void Money(const std::string& text, float x = 1860.0f, float y = 90.0f) {
        textAddress = GameString(text);
        gpu.ClearLog();
        game.routines.printCalls.clear();
        MoneyHook(x, y, textAddress);
    }
    std::vector<GpuCall> Draws() const { return gpu.CallsOf(GpuOp::DrawPrimitiveUP); }
    // True only for exactly one print at exactly the hook's x and y with the same string address,
    // so the game's own text is handed back untouched.
    bool Printed(float x, float y) const {
        const auto& prints = game.routines.printCalls;
        return prints.size() == 1 && prints[0].x == x && prints[0].y == y &&
               prints[0].text == textAddress;
    }
    const HudGlyph& Glyph(char c) const {
        return Hud().glyphs[MoneyGlyphs][std::string(kHudCharset).find(c)];
    }

    HostAddr textAddress = 0;
};

struct ColourCase {
    const char* text;
    std::uint32_t rgb;
};

class MoneyColour : public MoneyTest, public ::testing::WithParamInterface<ColourCase> {};

// Every case is drawn and never printed. The digits take the case's colour at full alpha, the
// shadow stays opaque white, and the digit draw holds two triangles per character, 18 for
// "$00001234".
TEST_P(MoneyColour, GreenUnlessThereIsAMinusSign) {
    Money(GetParam().text);
    EXPECT_TRUE(game.routines.printCalls.empty());
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);  // plate, shadow, digits
    EXPECT_EQ(gpu.Vertices(draws[2])[0].colour, 0xFF000000u | GetParam().rgb);
    EXPECT_EQ(gpu.Vertices(draws[1])[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(draws[2].count, 2 * std::string(GetParam().text).size());
}

// A minus sign anywhere turns the text light red, even a trailing one as in "12:00-"; strings
// without one, down to a lone "0", are green.
INSTANTIATE_TEST_SUITE_P(Strings, MoneyColour,
                         ::testing::Values(ColourCase{"$00001234", 0x65D88B},
                                           ColourCase{"$0", 0x65D88B},
                                           ColourCase{"0", 0x65D88B},
                                           ColourCase{"-$00000042", 0xFF8C86},
                                           ColourCase{"$-42", 0xFF8C86},
                                           ColourCase{"12:00-", 0xFF8C86}));

TEST_F(MoneyTest, TheTextEndsAtTheGamesXAndIsCentredBelowItsY) {
    SetViewport(2560, 1440);  // scale 4/3
    Money("$00001234", 1860.0f, 90.0f);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    float sum = 0.0f, minTop = 1e6f, maxBottom = -1e6f;
    for (char c : std::string("$00001234")) {
        sum += Glyph(c).advance;
        minTop = std::min(minTop, Glyph(c).offsetY);
        maxBottom = std::max(maxBottom, Glyph(c).offsetY + float(Glyph(c).cellHeight));
    }
    // At scale 4/3 the anchor is 90 + 18 x 4/3 = 114; the pen starts at round(1860 - advances), so
    // the text ends at x, and the ink box is centred on the anchor's y.
    const float anchorY = 90.0f + 18.0f * Hud().scale;  // y + 18 s
    const float penX = std::round(1860.0f - sum);
    const float baseY = std::round(anchorY - 0.5f * (minTop + maxBottom));
    const auto digits = gpu.Vertices(draws[2]);
    EXPECT_EQ(digits[0].x, std::round(penX + Glyph('$').offsetX) - 0.5f);
    EXPECT_EQ(digits[0].y, std::round(baseY + Glyph('$').offsetY) - 0.5f);
    // The last advance ends at x (to the rounding of the pen's start).
    EXPECT_NEAR(penX + sum, 1860.0f, 0.5f);
    // The plate is centred half the advances left of x.
    const auto plate = gpu.Vertices(draws[0]);
    // The plate is 42 s wider and 8 s taller than the advances and the ink height, 56 and about
    // 10.7 pixels at this scale.
    const float width = 42.0f * Hud().scale + sum;
    const float height = 8.0f * Hud().scale + (maxBottom - minTop);
    EXPECT_EQ(plate[0].x, std::round(1860.0f - 0.5f * sum - width / 2.0f) - 0.5f);
    EXPECT_EQ(plate[0].y, std::round(anchorY - height / 2.0f) - 0.5f);
}

// 23 characters ("$" and 22 nines) is the longest string drawn, as 46 triangles; at 24 or more the
// hook draws nothing and the game prints the string at its own place.
TEST_F(MoneyTest, TheLongestStringIsDrawnOneMoreIsPrinted) {
    const std::string longest = "$" + std::string(22, '9');
    Money(longest);
    EXPECT_TRUE(game.routines.printCalls.empty());
    EXPECT_EQ(Draws().at(2).count, 46u);
    Money(longest + "9");
    EXPECT_TRUE(Printed(1860.0f, 90.0f));
    EXPECT_TRUE(Draws().empty());
    Money(longest + "99999");
    EXPECT_TRUE(Printed(1860.0f, 90.0f));
}

// With the game's text alpha at 0 the plate's colour drops to 0 in every byte, while the digits
// keep their green and lose only their alpha.
TEST_F(MoneyTest, AHostAlphaOfZeroDrawsWithOpacityZero) {
    game.memory.Put(HostTextColour, 0x00E1E1E1u);
    Money("$5");
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(gpu.Vertices(draws[0])[0].colour, 0u);
    EXPECT_EQ(gpu.Vertices(draws[2])[0].colour, 0x0065D88Bu);
}

struct MoneyFallbackCase {
    const char* name;
    const char* text;
    bool noDevice;
};

class MoneyFallback : public MoneyTest, public ::testing::WithParamInterface<MoneyFallbackCase> {};

// A space, comma or letter, an empty string, or a null device pointer sends the string to the
// game's printer at the exact float position, with no draw and the recorded device state
// unchanged.
TEST_P(MoneyFallback, LeavesTheStringToTheGame) {
    if (GetParam().noDevice) game.memory.Put(HostDevicePointer, HostAddr{0});
    const fakes::RecordedDeviceState before = gpu.state;
    Money(GetParam().text, 1234.5f, 77.0f);
    EXPECT_TRUE(Printed(1234.5f, 77.0f));
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
}

INSTANTIATE_TEST_SUITE_P(
    Strings, MoneyFallback,
    ::testing::Values(MoneyFallbackCase{"space", "$1 000", false},
                      MoneyFallbackCase{"comma", "$1,000", false},
                      MoneyFallbackCase{"letter", "$100k", false},
                      MoneyFallbackCase{"empty", "", false},
                      MoneyFallbackCase{"no_device", "$00001234", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The first call prepares the resources; in the second, the third draw (the digits) fails. All
// three draws were issued, and the game then prints the string.
TEST_F(MoneyTest, AFailingDrawLeavesTheStringToTheGame) {
    Money("$1");  // ready
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 3);
    Money("$2");
    EXPECT_TRUE(Printed(1860.0f, 90.0f));
    EXPECT_EQ(Draws().size(), 3u);
}

// While the device reports not-reset the game prints the string; once it reports OK again the HUD
// draws, with no second preparation.
TEST_F(MoneyTest, ALostDeviceLeavesTheStringToTheGame) {
    Money("$1");
    gpu.cooperativeLevel = kD3dErrDeviceNotReset;
    Money("$2");
    EXPECT_TRUE(Printed(1860.0f, 90.0f));
    gpu.cooperativeLevel = kD3dOk;
    Money("$3");
    EXPECT_TRUE(game.routines.printCalls.empty());
    EXPECT_EQ(Hud().preparations, 1u);  // the managed textures survived
}

}  // namespace
}  // namespace keldor
