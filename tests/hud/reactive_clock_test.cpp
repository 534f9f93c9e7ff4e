// The reactive clock: when its badge fades in again, how it is drawn around the game's clock
// position, and every case in which the game prints its own clock instead.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hud/hud_resources.h"
#include "hud/reactive_clock.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;

// Fixture with a 140 ms badge transition, plate opacity 0.28 and the recording log sink, so
// LoggedLines sees the diagnostics line.
class ClockTest : public HudTest {
public:
    ClockTest() {
        IntegratedHud& hud = Hud();
        hud.clockTransitionMs = 140;
        hud.textSupportOpacity = 0.28f;
        hud.logSink = RecordingSink;
        player = MakePlayer(0);
        gpu.BindGameObjects(true);
    }
    // Writes the level into the player's wanted record, which decides whether the clock hook draws
    // the badge.
    void SetWanted(std::uint32_t level) {
        game.memory.Put(WantedRecordOfPlayer(player) + WantedRecord::level, level);
    }
    // One call of the hook as the game makes it; the text's address is kept.
    void Clock(const std::string& text, float x = 1800.0f, float y = 40.0f) {
        textAddress = GameString(text);
        gpu.ClearLog();
        game.routines.printCalls.clear();
        ClockHook(x, y, textAddress);
    }
    std::vector<GpuCall> Draws() const { return gpu.CallsOf(GpuOp::DrawPrimitiveUP); }
    // The defaults match Clock's; true only for exactly one print of the same string address at
    // that place.
    bool Printed(float x = 1800.0f, float y = 40.0f) const {
        const auto& prints = game.routines.printCalls;
        return prints.size() == 1 && prints[0].x == x && prints[0].y == y &&
               prints[0].text == textAddress;
    }

    HostAddr player = 0;
    HostAddr textAddress = 0;
};

// ---- When the badge fades in again -------------------------------------------------------------

struct RestartCase {
    const char* name;
    // Changes to the call that follows a settled one (frame 100, tick +16, same player,
    // wanted level 2).
    std::function<void(std::uint32_t& frame, HostAddr& player, std::uint64_t& now,
                       std::uint32_t& wanted)>
        change;
    // Whether transitionStart must move to the second call's tick.
    bool restarts;
};

class ClockRestart : public ClockTest, public ::testing::WithParamInterface<RestartCase> {};

// The first call, frame 99 at tick 5000 with wanted level 2, sets transitionStart to 5000. The
// second call moves it only in the restarting cases, yet every last-seen field is taken from the
// second call either way.
TEST_P(ClockRestart, StartsTheFadeAgainOnlyWhenItShould) {
    IntegratedHud& hud = Hud();
    const std::uint64_t t0 = 5000;
    UpdateClockTransition(hud, 10, 20, 99, player, t0, 2);  // settled: wanted since t0
    std::uint32_t frame = 100;
    HostAddr who = player;
    std::uint64_t now = t0 + 16;
    std::uint32_t wanted = 2;
    GetParam().change(frame, who, now, wanted);
    UpdateClockTransition(hud, 11, 21, frame, who, now, wanted);
    EXPECT_EQ(hud.clock.transitionStart, GetParam().restarts ? now : t0);
    EXPECT_EQ(hud.clock.lastX, 11.0f);
    EXPECT_EQ(hud.clock.lastY, 21.0f);
    EXPECT_EQ(hud.clock.lastFrame, frame);
    EXPECT_EQ(hud.clock.lastPlayer, who);
    EXPECT_EQ(hud.clock.lastTick, now);
    EXPECT_EQ(hud.clock.lastWanted, wanted);
}

// A restart comes from a different or null player, a frame counter below the last one, or a tick
// that is before the last or more than 750 ms after it (751 restarts, 750 does not). Repeating the
// frame, moving to the next one and changing the level do not restart.
INSTANTIATE_TEST_SUITE_P(
    Transitions, ClockRestart,
    ::testing::Values(
        RestartCase{"next_frame", [](auto&, auto&, auto&, auto&) {}, false},
        RestartCase{"another_player", [](auto&, auto& p, auto&, auto&) { p += 0x800; }, true},
        RestartCase{"no_player", [](auto&, auto& p, auto&, auto&) { p = 0; }, true},
        RestartCase{"frame_counter_went_back", [](auto& f, auto&, auto&, auto&) { f = 98; }, true},
        RestartCase{"same_frame", [](auto& f, auto&, auto&, auto&) { f = 99; }, false},
        RestartCase{"away_751_ms", [](auto&, auto&, auto& n, auto&) { n = 5000 + 751; }, true},
        RestartCase{"away_750_ms", [](auto&, auto&, auto& n, auto&) { n = 5000 + 750; }, false},
        RestartCase{"clock_went_back", [](auto&, auto&, auto& n, auto&) { n = 4000; }, true},
        RestartCase{"level_2_to_3", [](auto&, auto&, auto&, auto& w) { w = 3; }, false},
        RestartCase{"level_2_to_0", [](auto&, auto&, auto&, auto& w) { w = 0; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClockTest, BecomingWantedRestartsTheFadeWithAnEaseOut) {
    IntegratedHud& hud = Hud();
    UpdateClockTransition(hud, 0, 0, 1, player, 1000, 0);
    // Level 0 at 1000 and then wanted at 1016: the fade restarts at 1016 and returns 0.
    EXPECT_EQ(UpdateClockTransition(hud, 0, 0, 2, player, 1016, 2), 0.0f);
    EXPECT_EQ(hud.clock.transitionStart, 1016u);
    // (2 - m) x m with m = elapsed / 140.
    EXPECT_FLOAT_EQ(UpdateClockTransition(hud, 0, 0, 3, player, 1016 + 70, 2), 0.75f);
    // The full 140 ms gives 1, and later ticks stay clamped at 1.
    EXPECT_FLOAT_EQ(UpdateClockTransition(hud, 0, 0, 4, player, 1016 + 140, 2), 1.0f);
    EXPECT_FLOAT_EQ(UpdateClockTransition(hud, 0, 0, 5, player, 1016 + 500, 2), 1.0f);
    // With a 0 ms transition the factor is 1 at once, even though the player change forces a
    // restart.
    hud.clockTransitionMs = 0;
    EXPECT_FLOAT_EQ(UpdateClockTransition(hud, 0, 0, 6, player + 8, 2000, 2), 1.0f);
}

// ---- Drawing ------------------------------------------------------------------------------------

TEST_F(ClockTest, NotWantedPlateDigitsShadowFirstAndNoBadge) {
    // Not wanted gives three draws of 2, 10 and 10 triangles: one quad for the plate, then two
    // triangles per character for the shadow and for the digits.
    Clock("12:34");
    EXPECT_TRUE(game.routines.printCalls.empty());
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);  // plate, shadow, digits
    EXPECT_EQ(draws[0].count, 2u);
    EXPECT_EQ(draws[1].count, 10u);
    EXPECT_EQ(draws[2].count, 10u);
    const auto digits = gpu.Vertices(draws[2]);
    EXPECT_EQ(digits[0].colour, 0xFFF5F8FFu);
    EXPECT_EQ(gpu.Vertices(draws[1])[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(gpu.Vertices(draws[0])[0].colour, 71u * 0x01010101u);  // 0.28 x 255
    // The badge is not drawn, so its texture is not bound either.
    bool badgeBound = false;
    for (const GpuCall& c : gpu.CallsOf(GpuOp::SetTexture))
        badgeBound |= c.object == static_cast<std::uintptr_t>(Hud().badge.Get());
    EXPECT_FALSE(badgeBound);
}

TEST_F(ClockTest, TheDigitsAreCentredOnTheClocksAnchor) {
    SetViewport(3840, 2160);  // scale 2
    Clock("09:05");
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    const auto plate = gpu.Vertices(draws[0]);
    const IntegratedHud& hud = Hud();
    float sum = 0.0f, minTop = 1e6f, maxBottom = -1e6f;
    for (char c : std::string("09:05")) {
        const HudGlyph& g = hud.glyphs[ClockGlyphs][std::string(kHudCharset).find(c)];
        sum += g.advance;
        minTop = std::min(minTop, g.offsetY);
        maxBottom = std::max(maxBottom, g.offsetY + float(g.cellHeight));
    }
    // Anchor (x - 72 s, y + 21 s) = (1656, 82); the plate is centred on it.
    const float width = 84.0f + sum;
    const float height = 16.0f + (maxBottom - minTop);
    EXPECT_EQ(plate[0].x, std::round(1656.0f - width / 2.0f) - 0.5f);
    EXPECT_EQ(plate[0].y, std::round(82.0f - height / 2.0f) - 0.5f);
    const auto digits = gpu.Vertices(draws[2]);
    // Glyph 0 of kHudCharset is taken as the '0' that starts "09:05"; the pen starts half the
    // advances left of the anchor, and the ink box is centred on the anchor's y.
    const HudGlyph& zero = hud.glyphs[ClockGlyphs][0];
    const float penX = std::round(1656.0f - 0.5f * sum);
    const float baseY = std::round(82.0f - 0.5f * (minTop + maxBottom));
    EXPECT_EQ(digits[0].x, std::round(penX + zero.offsetX) - 0.5f);
    EXPECT_EQ(digits[0].y, std::round(baseY + zero.offsetY) - 0.5f);
}

struct BadgeCase {
    const char* name;
    std::uint32_t width, height;
    // With the game's own weapon display shown, the badge is narrowed from the left.
    bool nativeShown;
    float left, top, quadWidth, quadHeight;  // the badge quad for a clock at (1800, 40)
};

class ClockBadge : public ClockTest, public ::testing::WithParamInterface<BadgeCase> {};

// Wanted level 1 with a 0 ms transition, so the badge is fully shown as the second of four draws;
// vertices 0 and 5 are opposite corners of its quad, which spans the whole texture in u.
TEST_P(ClockBadge, SurroundsTheClockAndMakesRoomForTheWeaponDisplay) {
    const BadgeCase& c = GetParam();
    SetViewport(c.width, c.height);
    Hud().nativeWeaponHudShown = c.nativeShown;
    Hud().clockTransitionMs = 0;
    SetWanted(1);
    Clock("23:59");
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 4u);  // plate, badge, shadow, digits
    const auto badge = gpu.Vertices(draws[1]);
    // At scale 1, left = 1800 - 178 - 8 = 1614 and top = 40 - 5 - 8 = 27, each minus 0.5; making
    // room adds 56 to left and takes 194 down to 138. Scale 2 doubles every term: 1428, 14, 388
    // and 276.
    EXPECT_EQ(badge[0].x, c.left);
    EXPECT_EQ(badge[0].y, c.top);
    EXPECT_FLOAT_EQ(badge[5].x - badge[0].x, c.quadWidth);
    EXPECT_FLOAT_EQ(badge[5].y - badge[0].y, c.quadHeight);
    EXPECT_EQ(badge[0].u, 0.0f);
    EXPECT_EQ(badge[5].u, 1.0f);
    EXPECT_EQ(badge[0].colour, 0xFFFFFFFFu);
}

// left = x - 178 s - 8 s (+ 56 s), top = y - 5 s - 8 s; the picture is 194 x 68 at scale 1.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, ClockBadge,
    ::testing::Values(BadgeCase{"scale_1", 1920, 1080, false, 1613.5f, 26.5f, 194.0f, 68.0f},
                      BadgeCase{"scale_1_room", 1920, 1080, true, 1669.5f, 26.5f, 138.0f, 68.0f},
                      BadgeCase{"scale_2", 3840, 2160, false, 1427.5f, 13.5f, 388.0f, 136.0f},
                      BadgeCase{"scale_2_room", 3840, 2160, true, 1539.5f, 13.5f, 276.0f, 136.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// The badge starts at colour 0 on becoming wanted and is full after 140 ms. A higher level leaves
// it alone, and level 0 removes it at once. After a call gap of more than 750 ms it fades in from
// 0 again.
TEST_F(ClockTest, TheBadgeFadesInOverTheTransition) {
    Clock("10:00");  // not wanted yet
    game.platform.now += 16;
    SetWanted(2);
    Clock("10:00");
    EXPECT_EQ(gpu.Vertices(Draws().at(1))[0].colour, 0u);  // alpha x 0 at once
    game.platform.now += 70;
    Clock("10:00");
    EXPECT_EQ(gpu.Vertices(Draws().at(1))[0].colour, 191u * 0x01010101u);  // lround(255 x 0.75)
    game.platform.now += 70;
    Clock("10:00");
    EXPECT_EQ(gpu.Vertices(Draws().at(1))[0].colour, 0xFFFFFFFFu);
    SetWanted(3);  // a higher level does not restart it
    game.platform.now += 16;
    Clock("10:00");
    EXPECT_EQ(gpu.Vertices(Draws().at(1))[0].colour, 0xFFFFFFFFu);
    SetWanted(0);  // and it goes at once
    game.platform.now += 16;
    Clock("10:00");
    EXPECT_EQ(Draws().size(), 3u);
    // Away for 800 ms while wanted: it fades in again.
    SetWanted(1);
    game.platform.now += 16;
    Clock("10:00");
    game.platform.now += 200;
    Clock("10:00");
    EXPECT_EQ(gpu.Vertices(Draws().at(1))[0].colour, 0xFFFFFFFFu);
    game.platform.now += 800;
    Clock("10:00");
    // 800 ms since the last call is beyond 750, so the fade restarts at this call and the badge is
    // back at 0.
    EXPECT_EQ(gpu.Vertices(Draws().at(1))[0].colour, 0u);
}

// The game's text alpha scales the plate and badge in every byte, while the shadow and digits keep
// their colour and take it as their alpha; at 0x80 the badge becomes 0x80 in each byte.
TEST_F(ClockTest, TheGamesTextAlphaFadesEverything) {
    Hud().clockTransitionMs = 0;
    SetWanted(4);
    game.memory.Put(HostTextColour, 0x00FFFFFFu);
    Clock("07:30");
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(gpu.Vertices(draws[0])[0].colour, 0u);
    EXPECT_EQ(gpu.Vertices(draws[1])[0].colour, 0u);
    EXPECT_EQ(gpu.Vertices(draws[2])[0].colour, 0x00FFFFFFu);
    EXPECT_EQ(gpu.Vertices(draws[3])[0].colour, 0x00F5F8FFu);
    game.memory.Put(HostTextColour, 0x80FFFFFFu);
    game.platform.now += 16;
    Clock("07:30");
    EXPECT_EQ(gpu.Vertices(Draws()[0])[0].colour, 36u * 0x01010101u);  // lround(0.28 x 128/255 x 255)
    EXPECT_EQ(gpu.Vertices(Draws()[1])[0].colour, 0x80808080u);
    EXPECT_EQ(gpu.Vertices(Draws()[3])[0].colour, 0x80F5F8FFu);
}

TEST_F(ClockTest, OnlyTheFirstFiveCharactersAreUsed) {
    // Only "12:34" is drawn, as 10 triangles, and nothing is printed.
    Clock("12:345");
    EXPECT_TRUE(game.routines.printCalls.empty());
    EXPECT_EQ(Draws().at(2).count, 10u);
}

TEST_F(ClockTest, EveryFrameGivesTheDeviceStateBack) {
    Hud().clockTransitionMs = 0;
    SetWanted(2);
    Clock("12:34");  // builds the cache, whose five textures stay held
    // References the HUD still holds after building; a steady frame must neither add to nor
    // release from this count.
    const int held = gpu.referencesHandedOut - gpu.referencesReleased;
    const fakes::RecordedDeviceState before = gpu.state;
    Clock("12:34");
    EXPECT_EQ(Draws().size(), 4u);
    // The second call leaves no recorded device state changed, so whatever it sets it restores.
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    EXPECT_EQ(gpu.referencesHandedOut - gpu.referencesReleased, held);
}

// ---- The game prints its own clock ---------------------------------------------------------------

struct FallbackCase {
    const char* name;
    const char* text;
    std::function<void(ClockTest&)> arrange;
    // Draw calls issued before the fallback, counting the one that failed.
    std::size_t drawsBeforeFallback;
};

class ClockFallback : public ClockTest, public ::testing::WithParamInterface<FallbackCase> {};

// A full frame here would be plate, badge, shadow and digits. Each case breaks one step, and the
// game must print at the uneven float position with the device state as recorded.
TEST_P(ClockFallback, PrintsTheGamesTextAtTheGamesPlace) {
    const FallbackCase& c = GetParam();
    Hud().clockTransitionMs = 0;
    SetWanted(2);
    c.arrange(*this);
    const fakes::RecordedDeviceState before = gpu.state;
    Clock(c.text, 1700.5f, 33.25f);
    EXPECT_TRUE(Printed(1700.5f, 33.25f));
    EXPECT_EQ(Draws().size(), c.drawsBeforeFallback);
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    // The hook still kept the call for the stars' anchor.
    EXPECT_EQ(Hud().clock.lastX, 1700.5f);
}

// Arrangement for the text cases, which need no device change.
void None(ClockTest&) {}

// The text must be exactly two digits, a colon and two digits. The device cases are a null
// pointer, a lost device, another installed family, a failed second texture, a failed sampler
// query, and a failing plate, badge or digit draw, which leaves 1, 2 or 4 draws issued.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockFallback,
    ::testing::Values(
        FallbackCase{"single_hour_digit", "1:23", None, 0},
        FallbackCase{"single_minute_digit", "12:3", None, 0},
        FallbackCase{"no_colon", "12.34", None, 0},
        FallbackCase{"letters", "ab:cd", None, 0},
        FallbackCase{"empty", "", None, 0},
        FallbackCase{"no_device",
                     "12:34", [](ClockTest& t) { t.game.memory.Put(HostDevicePointer, HostAddr{0}); }, 0},
        FallbackCase{"lost_device", "12:34",
                     [](ClockTest& t) { t.gpu.cooperativeLevel = kD3dErrDeviceLost; }, 0},
        FallbackCase{"no_font", "12:34",
                     [](ClockTest& t) { t.rasteriser.installedFamily = L"Arial"; }, 0},
        FallbackCase{"texture_not_made", "12:34",
                     [](ClockTest& t) { t.gpu.FailCall(GpuOp::CreateTexture, 2); }, 0},
        FallbackCase{"state_capture_fails", "12:34",
                     [](ClockTest& t) {
                         // Resources are prepared before the hook runs, so this case fails a
                         // sampler-state query with them already built.
                         ASSERT_TRUE(PrepareHud(Hud(), fakes::RecordingGpu::kDevice));
                         t.gpu.FailCall(GpuOp::GetSamplerState, 2);
                     },
                     0},
        FallbackCase{"plate_draw_fails", "12:34",
                     [](ClockTest& t) { t.gpu.FailCall(GpuOp::DrawPrimitiveUP, 1); }, 1},
        FallbackCase{"badge_draw_fails", "12:34",
                     [](ClockTest& t) { t.gpu.FailCall(GpuOp::DrawPrimitiveUP, 2); }, 2},
        FallbackCase{"digit_draw_fails", "12:34",
                     [](ClockTest& t) { t.gpu.FailCall(GpuOp::DrawPrimitiveUP, 4); }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The diagnostics step ------------------------------------------------------------------------

TEST_F(ClockTest, TheFirstSuccessfulPreparationIsReportedOnce) {
    // With no device the first call prepares and logs nothing. Once the pointer is back, the next
    // call prepares and logs one line, and a further call logs no more.
    Hud().diagnostics = true;
    game.memory.Put(HostDevicePointer, HostAddr{0});
    Clock("12:34");  // printed by the game; nothing prepared yet
    EXPECT_TRUE(LoggedLines().empty());
    game.memory.Put(HostDevicePointer, static_cast<HostAddr>(kDevice));
    Clock("12:34");
    Clock("12:35");
    const std::vector<std::string> expected = {
        "HUD ready in Wheel: scale=1.000 cachedBytes=1149248 preparations=1"};
    EXPECT_EQ(LoggedLines(), expected);
}

}  // namespace
}  // namespace keldor
