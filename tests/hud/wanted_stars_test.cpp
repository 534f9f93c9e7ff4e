// The wanted stars: the game's star routine run in capture mode, the captured row drawn
// next to the clock, the blink byte the re-pointed blink tests read, the pulse, and the
// game's own stars whenever the HUD cannot draw.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hud/hud_resources.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;

constexpr std::uint32_t kLitColour = 0xFFC8A03Cu;
constexpr std::uint32_t kUnlitColour = 0xFF000000u;

class StarTest : public HudTest {
public:
    StarTest() {
        IntegratedHud& hud = Hud();
        hud.blinkPatchCount = 2;
        hud.wantedBlinkCycleMs = 800;
        hud.logSink = RecordingSink;
        player = MakePlayer(3);
        starText = GameString("]");
        game.routines.starRowY = 120.0f;
        // The game's star routine: per star the blink test on NativeBlinkByte's bit 2, the
        // star's colour, then the print through our capture with EDI = the star's index.
        game.routines.starRow = [this] {
            blinkSeen.push_back((Hud().NativeBlinkByte & 4) != 0);
            for (std::uint32_t i = 0; i < stars; ++i) {
                const std::uint32_t colour = i < lit ? kLitColour : kUnlitColour;
                game.memory.Put(HostTextColour, (colour & 0xFFFFFFu) | alpha << 24);
                StarCaptureHook(1850.0f, 130.0f, starText, firstIndex + i);
            }
        };
        gpu.BindGameObjects(true);
        SetFrame(100);
    }
    void SetFrame(std::uint32_t frame) { game.memory.Put(HostTimerFrameCounter, frame); }
    void SetWanted(std::uint32_t level, std::uint32_t extra = 0) {
        const HostAddr record = WantedRecordOfPlayer(player);
        game.memory.Put(record + WantedRecord::level, level);
        game.memory.Put(record + WantedRecord::extra, extra);
    }
    void Frame() {
        gpu.ClearLog();
        game.routines.printCalls.clear();
        WantedStarsHook();
    }
    std::vector<GpuCall> Draws() const { return gpu.CallsOf(GpuOp::DrawPrimitiveUP); }
    // Centre of each star quad of the last draw.
    std::vector<float> StarCentres() const {
        std::vector<float> out;
        const auto draws = Draws();
        if (draws.empty()) return out;
        const auto v = gpu.Vertices(draws.back());
        for (std::size_t q = 0; q + 5 < v.size(); q += 6) out.push_back((v[q].x + v[q + 5].x) / 2.0f + 0.5f);
        return out;
    }

    HostAddr player = 0;
    HostAddr starText = 0;
    std::uint32_t stars = 6;
    std::uint32_t lit = 3;
    std::uint32_t alpha = 0xFF;
    std::uint32_t firstIndex = 0;
    std::vector<bool> blinkSeen;
};

// ---- The blink byte -----------------------------------------------------------------------------

TEST_F(StarTest, TheBlinkByteIsShownTheFirstHalfOfEveryCycle) {
    IntegratedHud& hud = Hud();
    const std::uint64_t t0 = 10000;
    for (std::uint64_t t = t0, frame = 1; t < t0 + 2400; t += 16, ++frame) {
        UpdateBlinkByte(hud, true, t, static_cast<std::uint32_t>(frame));
        const bool shown = (t - t0) % 800 < 400;
        ASSERT_EQ(hud.NativeBlinkByte, shown ? 4 : 0) << "at " << t - t0 << " ms";
    }
}

struct PhaseCase {
    const char* name;
    std::function<void(StarTest&, std::uint64_t& now, std::uint32_t& frame)> change;
    bool restarts;
};

class BlinkPhase : public StarTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(BlinkPhase, RestartsInTheShownHalfOnlyWhenItShould) {
    IntegratedHud& hud = Hud();
    UpdateBlinkByte(hud, true, 10000, 50);  // the cycle starts at 10000
    std::uint64_t now = 10000 + 480;  // in the hidden half
    std::uint32_t frame = 80;
    UpdateBlinkByte(hud, true, now, frame);
    ASSERT_EQ(hud.NativeBlinkByte, 0);
    now += 16;
    ++frame;
    GetParam().change(*this, now, frame);
    UpdateBlinkByte(hud, true, now, frame);
    EXPECT_EQ(hud.blink.phaseStart, GetParam().restarts ? now : 10000u);
    const bool shownInOldCycle = (now - 10000) % 800 < 400;
    EXPECT_EQ(hud.NativeBlinkByte, GetParam().restarts || shownInOldCycle ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BlinkPhase,
    ::testing::Values(
        PhaseCase{"nothing", [](StarTest&, auto&, auto&) {}, false},
        PhaseCase{"level", [](StarTest& t, auto&, auto&) { t.SetWanted(4); }, true},
        PhaseCase{"second_value", [](StarTest& t, auto&, auto&) { t.SetWanted(3, 9); }, true},
        PhaseCase{"player", [](StarTest& t, auto&, auto&) { t.MakePlayer(3); }, true},
        PhaseCase{"frame_back", [](StarTest&, auto&, auto& f) { f = 10; }, true},
        PhaseCase{"gap_501", [](StarTest&, auto& n, auto&) { n += 501 - 16; }, true},
        PhaseCase{"gap_500", [](StarTest&, auto& n, auto&) { n += 500 - 16; }, false},
        PhaseCase{"clock_back", [](StarTest&, auto& n, auto&) { n -= 100; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StarTest, WithoutPatchedTestsTheByteIsNeverWritten) {
    IntegratedHud& hud = Hud();
    hud.blinkPatchCount = 0;
    hud.NativeBlinkByte = 0x55;
    UpdateBlinkByte(hud, true, 1000, 7);
    UpdateBlinkByte(hud, false, 1000, 7);
    Frame();
    EXPECT_EQ(hud.NativeBlinkByte, 0x55);
    EXPECT_FALSE(hud.blink.valid);
}

TEST_F(StarTest, WithoutTheHudTheByteMirrorsTheFrameCounter) {
    IntegratedHud& hud = Hud();
    game.memory.Put(HostDevicePointer, HostAddr{0});
    for (std::uint32_t frame = 0x1F8; frame < 0x208; ++frame) {
        SetFrame(frame);
        Frame();
        ASSERT_EQ(hud.NativeBlinkByte, static_cast<std::uint8_t>(frame));
        ASSERT_EQ(blinkSeen.back(), (frame & 4) != 0);
    }
    EXPECT_FALSE(hud.blink.valid);
}

TEST_F(StarTest, ACycleOfZeroLeavesTheStarsShown) {
    Hud().wantedBlinkCycleMs = 0;
    UpdateBlinkByte(Hud(), true, 1000, 1);
    EXPECT_EQ(Hud().NativeBlinkByte, 4);
    UpdateBlinkByte(Hud(), true, 1500, 2);
    EXPECT_EQ(Hud().NativeBlinkByte, 4);
}

TEST_F(StarTest, TheGamesBlinkTestsSeeTheByteSetForThisFrame) {
    for (int i = 0; i < 60; ++i) {
        game.platform.now += 16;
        SetFrame(200 + i);
        Frame();
    }
    // 60 frames of 16 ms from the first: shown while (t - first) mod 800 < 400.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(blinkSeen[i], (16 * i) % 800 < 400) << i;
}

// ---- Capture and drawing ----------------------------------------------------------------------

TEST_F(StarTest, CapturedStarsLandRightToLeftAndNothingIsPrinted) {
    Frame();
    EXPECT_TRUE(game.routines.printCalls.empty());
    const IntegratedHud& hud = Hud();
    EXPECT_FALSE(hud.captureEnabled);
    for (std::uint32_t slot = 0; slot < 6; ++slot) {
        EXPECT_TRUE(hud.slots[slot].present);
        // Index 0 (lit) is the rightmost slot.
        EXPECT_EQ(hud.slots[slot].lit, 5 - slot < lit) << slot;
        EXPECT_EQ(hud.slots[slot].alpha, 1.0f);
    }
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 12u);
    const auto v = gpu.Vertices(draws[0]);
    // Unlit stars take the right cell of the pair, lit ones the left.
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[5].u, 1.0f);
    EXPECT_EQ(v[30].u, 0.0f);
    EXPECT_EQ(v[35].u, 0.5f);
    EXPECT_EQ(v[35].v, 1.0f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
}

TEST_F(StarTest, NextToTheClockWhenItWasDrawnThisFrame) {
    IntegratedHud& hud = Hud();
    hud.clock.lastFrame = 100;
    hud.clock.lastX = 1800.0f;
    hud.clock.lastY = 40.0f;
    Frame();
    // k = (1920 - 1800) / 32 = 3.75, limited to 3: spacing 54, the rightmost star at
    // 1800 + 9 - 18 = 1791.
    const std::vector<float> expected = {1521, 1575, 1629, 1683, 1737, 1791};
    EXPECT_EQ(StarCentres(), expected);
    ASSERT_EQ(game.routines.rowYCalls.size(), 1u);
    EXPECT_EQ(game.routines.rowYCalls[0].y, 40.0f * 114.0f / 22.0f);
    EXPECT_EQ(game.routines.rowYCalls[0].rows, 12);
    const auto v = gpu.Vertices(Draws()[0]);
    EXPECT_EQ(v[0].y, std::round(120.0f + 15.0f - 27.0f) - 0.5f);
    EXPECT_FLOAT_EQ(v[5].y - v[0].y, 54.0f);
}

TEST_F(StarTest, InTheCornerWhenTheClockWasNotDrawnThisFrame) {
    Hud().clock.lastFrame = 99;
    Hud().clock.lastX = 1200.0f;
    game.memory.Put(HostWorldPlayerInFocus, std::uint8_t{2});
    Frame();
    // Anchor (1920 - 64, 1080 x 22 / 448): k = 2, spacing 36, the rightmost star at
    // 1856 + 6 - 18; the game's row asked for at its own height, 1080 x 114 / 448.
    const std::vector<float> expected = {1664, 1700, 1736, 1772, 1808, 1844};
    EXPECT_EQ(StarCentres(), expected);
    EXPECT_EQ(game.routines.rowYCalls.at(0).mode, 2);
    EXPECT_FLOAT_EQ(game.routines.rowYCalls.at(0).y, 1080.0f * 114.0f / 448.0f);
}

TEST_F(StarTest, AtScaleTwoEverythingDoubles) {
    SetViewport(3840, 2160);
    Frame();
    // Anchor (3840 - 128, 2160 x 22 / 448): k = 4 (limited to 2..6), spacing 72, the
    // rightmost star at 3712 + 12 - 36; cells of 108.
    const std::vector<float> expected = {3328, 3400, 3472, 3544, 3616, 3688};
    EXPECT_EQ(StarCentres(), expected);
    const auto v = gpu.Vertices(Draws()[0]);
    EXPECT_FLOAT_EQ(v[5].x - v[0].x, 108.0f);
    EXPECT_EQ(v[0].y, std::round(120.0f + 30.0f - 54.0f) - 0.5f);
}

// ---- The star row under the money line, as the game lays its HUD out ---------------------------
//
// The game prints its clock at y = 22 H / 448 and its money at GetYPos(89 H / 448, 12), and
// asks GetYPos (0x588B60) for the stars at 114 H / 448; GetYPos takes offset x H / 448 off
// while the player's maximum health is below 101. Clock and money are drawn through the HUD's
// own hooks at those places, then the stars, with the clock drawn in the same frame or not.

struct ScreenCase {
    const char* name;
    std::uint32_t width, height;
    bool clockDrawn;
    std::uint32_t maxHealth;
};

class StarRowOnScreen : public StarTest, public ::testing::WithParamInterface<ScreenCase> {
public:
    float Rows(float rows) const { return rows * float(GetParam().height) / 448.0f; }
    // The game's 0x588B60.
    float GameYPos(float pos, std::int32_t offset) const {
        return GetParam().maxHealth < 101 ? pos - float(offset) * float(GetParam().height) / 448.0f
                                          : pos;
    }
    // Bottom edge of the last draw's quads, and their top edge.
    float Bottom() const {
        float most = -1e9f;
        for (const auto& v : gpu.Vertices(Draws().back())) most = std::max(most, v.y);
        return most;
    }
    float Top() const {
        float least = 1e9f;
        for (const auto& v : gpu.Vertices(Draws().back())) least = std::min(least, v.y);
        return least;
    }
};

TEST_P(StarRowOnScreen, TheRowSitsItsGameDistanceBelowTheMoney) {
    const ScreenCase& c = GetParam();
    SetViewport(c.width, c.height);
    game.routines.starRowYOf = [this](std::uint8_t, float y, std::int32_t rows) {
        return GameYPos(y, rows);
    };
    const float w = float(c.width);
    const float moneyY = GameYPos(Rows(89.0f), 12);

    gpu.ClearLog();
    if (c.clockDrawn) ClockHook(w * 1800.0f / 1920.0f, Rows(22.0f), GameString("21:47"));
    MoneyHook(w * 1860.0f / 1920.0f, moneyY, GameString("$00012345"));
    ASSERT_TRUE(game.routines.printCalls.empty());
    const float moneyBottom = Bottom();  // the digits, the money's last draw
    ASSERT_EQ(Hud().clock.lastFrame == 100, c.clockDrawn);

    WantedStarsHook();
    ASSERT_EQ(game.routines.rowYCalls.size(), 1u);
    EXPECT_NEAR(game.routines.rowYCalls[0].y, Rows(114.0f), 1e-3f);
    EXPECT_EQ(game.routines.rowYCalls[0].rows, 12);

    const float s = Hud().scale;
    const float cell = float(Hud().starCell);
    const float centre = Top() + 0.5f + cell / 2.0f;  // quads start on a whole pixel - 0.5
    // 25 of the game's rows and 15 HUD units below the money line, whatever the health.
    EXPECT_NEAR(centre, moneyY + Rows(25.0f) + 15.0f * s, 0.5f);
    EXPECT_GT(Top(), moneyBottom) << "the stars overlap the money";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, StarRowOnScreen,
    ::testing::Values(ScreenCase{"p720_clock", 1280, 720, true, 100},
                      ScreenCase{"p720_no_clock", 1280, 720, false, 100},
                      ScreenCase{"p1080_clock", 1920, 1080, true, 100},
                      ScreenCase{"p1080_no_clock", 1920, 1080, false, 100},
                      ScreenCase{"p1440_clock", 2560, 1440, true, 100},
                      ScreenCase{"p1440_no_clock", 2560, 1440, false, 100},
                      ScreenCase{"p2160_clock", 3840, 2160, true, 100},
                      ScreenCase{"p2160_no_clock", 3840, 2160, false, 100},
                      ScreenCase{"p1080_no_clock_long_health_bar", 1920, 1080, false, 176},
                      ScreenCase{"p2160_clock_long_health_bar", 3840, 2160, true, 176}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StarTest, MissingStarsLeaveGaps) {
    stars = 2;
    lit = 2;
    Frame();
    const std::vector<float> expected = {1808, 1844};
    EXPECT_EQ(StarCentres(), expected);
    EXPECT_EQ(Draws()[0].count, 4u);
}

TEST_F(StarTest, NoStarsNoDraw) {
    stars = 0;
    Hud().diagnostics = true;
    Frame();
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(game.routines.printCalls.empty());
    EXPECT_TRUE(LoggedLines().empty());  // the line waits for drawn stars
    stars = 1;
    Frame();
    EXPECT_EQ(LoggedLines().size(), 1u);
}

TEST_F(StarTest, TheGamesAlphaIsTheStarsOpacityWithoutPulse) {
    alpha = 0x66;
    Frame();
    const auto v = gpu.Vertices(Draws()[0]);
    EXPECT_EQ(v[0].colour, 0x66666666u);
}

struct PulseCase {
    std::uint64_t now;
    std::uint32_t a;  // lround(factor x 255)
};

class StarPulse : public StarTest, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(StarPulse, BreathesBetween92And100PercentOverASecondAndAHalf) {
    Hud().pulse = true;
    game.platform.now = GetParam().now;
    Frame();
    const auto v = gpu.Vertices(Draws()[0]);
    EXPECT_EQ(v[0].colour, GetParam().a * 0x01010101u);
}

// factor = sin(2 pi (now mod 1200) / 1200) x 0.04 + 0.96
INSTANTIATE_TEST_SUITE_P(Times, StarPulse,
                         ::testing::Values(PulseCase{1200000, 245}, PulseCase{1200300, 255},
                                           PulseCase{1200600, 245}, PulseCase{1200900, 235},
                                           PulseCase{1201500, 255}));

TEST_F(StarTest, AStarIndexOfSixOrMoreIsPrintedByTheGame) {
    firstIndex = 4;
    stars = 4;  // indices 4, 5, 6, 7
    Frame();
    ASSERT_EQ(game.routines.printCalls.size(), 2u);
    EXPECT_EQ(game.routines.printCalls[0].x, 1850.0f);
    EXPECT_EQ(game.routines.printCalls[0].y, 130.0f);
    EXPECT_EQ(game.routines.printCalls[0].text, starText);
    EXPECT_EQ(Draws().at(0).count, 4u);
}

TEST_F(StarTest, WithoutTheHudTheGamePrintsItsOwnStars) {
    gpu.cooperativeLevel = kD3dErrDeviceLost;
    Frame();
    EXPECT_EQ(game.routines.printCalls.size(), 6u);
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(Hud().captureEnabled);
    // Outside the hook (the capture is off) the print goes to the game too.
    game.routines.printCalls.clear();
    StarCaptureHook(1.0f, 2.0f, starText, 0);
    EXPECT_EQ(game.routines.printCalls.size(), 1u);
}

TEST_F(StarTest, NoViewportNoCapture) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    gpu.FailCall(GpuOp::GetViewport, 1);  // the hook's viewport query, PrepareHud's
    Frame();
    EXPECT_EQ(game.routines.printCalls.size(), 6u);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(StarTest, AFailingDrawLeavesTheRowOutForThatFrameOnly) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 1, kD3dErrInvalidCall);
    const fakes::RecordedDeviceState before = gpu.state;
    Frame();
    EXPECT_TRUE(game.routines.printCalls.empty());  // neither drawn nor printed
    EXPECT_EQ(Hud().lastDrawResult, kD3dErrInvalidCall);
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    Frame();
    EXPECT_EQ(Hud().lastDrawResult, kD3dOk);
    EXPECT_EQ(Draws().size(), 1u);
}

}  // namespace
}  // namespace keldor
