// The HUD's start and unload: what it installs in the game's HUD code, element by element,
// the lines it reports, the [HUD] keys it takes, and that unload gives every byte back
// except where another plug-in took a site meanwhile.

#include <functional>
#include <string>
#include <vector>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "hud/hud_sites.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

// An address that is neither one of our routines nor a host routine; a site whose call points here
// counts as taken by another plug-in.
constexpr HostAddr kForeign = 0x7F0000;  // a routine of another plug-in

// The report line Start logs when the HUD is enabled; each count is 0 or 1 in these cases, and
// predicates is the number of blink tests re-pointed, 2 or 0.
std::string HooksLine(int clock, int money, int wanted, unsigned predicates) {
    // 128 bytes hold the line with the counts used here; a longer line would be truncated by
    // snprintf and then fail the comparison.
    char line[128];
    std::snprintf(line, sizeof line,
                  "Integrated HUD hooks: clock=%d money=%d wanted=%d native blink predicates=%u",
                  clock, money, wanted, predicates);
    return line;
}

class HudIntegrationTest : public HudTest {
public:
    // Writes a key of the [HUD] section into the fake profile; it is called before Start so the
    // value is present when Start reads that section.
    void Set(const wchar_t* key, const wchar_t* value) {
        game.platform.SetProfile(L"HUD", key, value);
    }

protected:
    // Routes the report to RecordingSink so LoggedLines sees it; the two flags are stored in the
    // HUD record as given, as StartKeepsTheSinkAndFlags checks.
    void Start(bool diagnostics = false, bool nativeShown = false) {
        StartIntegratedHud(fakes::FakeGame::kIniPath, RecordingSink, diagnostics, nativeShown);
    }
    // A blink site is ours when its two leading bytes and the byte at offset 6 are unchanged and
    // only the 4-byte operand at offset 2 now holds the address of our blink byte; the whole
    // instruction is the seven bytes the tests peek.
    bool BlinkReadsOurByte(HostAddr site) const {
        return ReadWord(site + 2) == OurRoutines().nativeBlinkByte &&
               game.memory.Peek(site, 2) == std::vector<std::uint8_t>{0xF6, 0x05} &&
               game.memory.Peek(site + 6, 1)[0] == 0x04;
    }
};

// ---- Each element stands alone ----------------------------------------------------------

// The six places the HUD may change, in installation order.
struct Places {
    // Which sites carry our code after Start; a false field means the site must still hold exactly
    // its bytes from before Start.
    bool clock, money, starPrint, starRoutine, blink0, blink1;
};

// arrange alters the profile or the fake memory before the snapshot is taken; the counts and
// predicates are the expected report values; ours is the expected ownership of each site.
struct ElementCase {
    const char* name;
    std::function<void(HudIntegrationTest&, fakes::FakeGame&)> arrange;
    int clock, money, wanted;
    unsigned predicates;
    Places ours;
};

class HudElements : public HudIntegrationTest, public ::testing::WithParamInterface<ElementCase> {};

// Five bytes cover each call site's whole instruction and seven cover a blink test, so every
// comparison sees any byte Start might have written.
TEST_P(HudElements, InstallWhatPassesAndLeaveTheRestAsItWas) {
    const ElementCase& c = GetParam();
    c.arrange(*this, game);
    // Taken after arrange, so a foreign call or altered byte planted there is part of the state
    // unload must return to.
    const auto before = game.memory.Snapshot();
    std::vector<std::uint8_t> clockBefore = game.memory.Peek(SiteClock, 5);
    std::vector<std::uint8_t> moneyBefore = game.memory.Peek(SiteMoney, 5);
    std::vector<std::uint8_t> printBefore = game.memory.Peek(SiteStarPrint, 5);
    std::vector<std::uint8_t> routineBefore = game.memory.Peek(SiteStarRoutine, 5);
    std::vector<std::uint8_t> blink0Before = game.memory.Peek(SiteBlink[0], 7);
    std::vector<std::uint8_t> blink1Before = game.memory.Peek(SiteBlink[1], 7);

    Start();

    // An enabled HUD reports exactly one line, whatever it managed to install.
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_EQ(LoggedLines()[0], HooksLine(c.clock, c.money, c.wanted, c.predicates));
    // blinkPatchCount follows the number of blink tests actually re-pointed, so it is 0 whenever
    // either test was refused.
    EXPECT_EQ(Hud().blinkPatchCount, c.predicates);
    const ProgramRoutines& ours = OurRoutines();
    EXPECT_EQ(game.CalleeAt(SiteClock) == ours.clockHook, c.ours.clock);
    EXPECT_EQ(game.CalleeAt(SiteMoney) == ours.moneyHook, c.ours.money);
    EXPECT_EQ(game.CalleeAt(SiteStarPrint) == ours.starCaptureHook, c.ours.starPrint);
    EXPECT_EQ(game.CalleeAt(SiteStarRoutine) == ours.wantedStarsHook, c.ours.starRoutine);
    EXPECT_EQ(BlinkReadsOurByte(SiteBlink[0]), c.ours.blink0);
    EXPECT_EQ(BlinkReadsOurByte(SiteBlink[1]), c.ours.blink1);
    // What is not ours is exactly what was there.
    if (!c.ours.clock) EXPECT_EQ(game.memory.Peek(SiteClock, 5), clockBefore);
    if (!c.ours.money) EXPECT_EQ(game.memory.Peek(SiteMoney, 5), moneyBefore);
    if (!c.ours.starPrint) EXPECT_EQ(game.memory.Peek(SiteStarPrint, 5), printBefore);
    if (!c.ours.starRoutine) EXPECT_EQ(game.memory.Peek(SiteStarRoutine, 5), routineBefore);
    if (!c.ours.blink0) EXPECT_EQ(game.memory.Peek(SiteBlink[0], 7), blink0Before);
    if (!c.ours.blink1) EXPECT_EQ(game.memory.Peek(SiteBlink[1], 7), blink1Before);
    // Every code write must happen while the page's protection is lifted; the fake counts writes
    // made without that.
    EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0);

    // Unload gives back everything it took and nothing else.
    ShutdownIntegratedHud();
    // The whole memory matches the snapshot, so unload undoes every byte Start wrote and leaves
    // the planted foreign changes in place.
    EXPECT_EQ(game.memory.Snapshot(), before);
    // Unload also clears the count, so a later start begins from zero.
    EXPECT_EQ(Hud().blinkPatchCount, 0u);
}

// The arrange step of the baseline case, where every element installs.
void Nothing(HudIntegrationTest&, fakes::FakeGame&) {}

const Places kAll{true, true, true, true, true, true};
// The stars are installed but both blink tests keep their bytes.
const Places kStarsWithoutBlink{true, true, true, true, false, false};

// The cases show which elements depend on which: losing the star print, the star routine's call or
// the routine's expected bytes drops the stars and both blink tests, while a differing blink test,
// a locked blink page or a zero blink cycle drops only the two blink patches; clock and money fail
// alone. Locked cases fail protection at a byte inside an instruction (offset 4 of a call, offset
// 6 of a blink test), and any part of the element already written is undone. The last lambda names
// each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Hud, HudElements,
    ::testing::Values(
        ElementCase{"everything", Nothing, 1, 1, 1, 2, kAll},
        ElementCase{"clock_site_taken",
                    [](auto&, auto& g) { g.memory.PokeCall(SiteClock, kForeign); }, 0, 1, 1, 2,
                    {false, true, true, true, true, true}},
        ElementCase{"money_site_taken",
                    [](auto&, auto& g) { g.memory.PokeCall(SiteMoney, kForeign); }, 1, 0, 1, 2,
                    {true, false, true, true, true, true}},
        ElementCase{"star_print_taken",
                    [](auto&, auto& g) { g.memory.PokeCall(SiteStarPrint, kForeign); }, 1, 1, 0, 0,
                    {true, true, false, false, false, false}},
        ElementCase{"star_routine_call_taken",
                    [](auto&, auto& g) { g.memory.PokeCall(SiteStarRoutine, kForeign); }, 1, 1, 0,
                    0, {true, true, false, false, false, false}},
        ElementCase{"star_routine_differs",
                    [](auto&, auto& g) { g.memory.Poke(HostHudDrawWanted, {0x55, 0x8B, 0xEC, 0x53}); },
                    1, 1, 0, 0, {true, true, false, false, false, false}},
        ElementCase{"site_not_a_call",
                    [](auto&, auto& g) { g.memory.Poke(SiteMoney, {0xE9}); }, 1, 0, 1, 2,
                    {true, false, true, true, true, true}},
        ElementCase{"first_blink_test_differs",
                    [](auto&, auto& g) { g.memory.Poke(SiteBlink[0] + 6, {0x08}); }, 1, 1, 1, 0,
                    kStarsWithoutBlink},
        ElementCase{"second_blink_test_differs",
                    [](auto&, auto& g) { g.memory.Poke(SiteBlink[1] + 2, {0x50}); }, 1, 1, 1, 0,
                    kStarsWithoutBlink},
        ElementCase{"reactive_clock_off",
                    [](auto& t, auto&) { t.Set(L"ReactiveClock", L"0"); }, 0, 1, 1, 2,
                    {false, true, true, true, true, true}},
        ElementCase{"money_off", [](auto& t, auto&) { t.Set(L"Money", L"off"); }, 1, 0, 1, 2,
                    {true, false, true, true, true, true}},
        ElementCase{"stars_off", [](auto& t, auto&) { t.Set(L"WantedStars", L"false"); }, 1, 1,
                    0, 0, {true, true, false, false, false, false}},
        ElementCase{"blink_cycle_0",
                    [](auto& t, auto&) { t.Set(L"WantedBlinkCycleMs", L"0"); }, 1, 1, 1, 0,
                    kStarsWithoutBlink},
        // Page protection that cannot be changed at one place: that element only.
        ElementCase{"clock_page_locked",
                    [](auto&, auto& g) { g.memory.FailProtectAt(SiteClock + 4); }, 0, 1, 1, 2,
                    {false, true, true, true, true, true}},
        ElementCase{"money_page_locked",
                    [](auto&, auto& g) { g.memory.FailProtectAt(SiteMoney + 4); }, 1, 0, 1, 2,
                    {true, false, true, true, true, true}},
        // The star print was already redirected when the routine's call fails: it goes back.
        ElementCase{"star_routine_page_locked",
                    [](auto&, auto& g) { g.memory.FailProtectAt(SiteStarRoutine + 4); }, 1, 1, 0,
                    0, {true, true, false, false, false, false}},
        ElementCase{"star_print_page_locked",
                    [](auto&, auto& g) { g.memory.FailProtectAt(SiteStarPrint + 4); }, 1, 1, 0, 0,
                    {true, true, false, false, false, false}},
        // The first blink test was written when the second fails: it goes back.
        ElementCase{"second_blink_page_locked",
                    [](auto&, auto& g) { g.memory.FailProtectAt(SiteBlink[1] + 6); }, 1, 1, 1, 0,
                    kStarsWithoutBlink}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The routine check and the switch ------------------------------------------------------

TEST_F(HudIntegrationTest, AnUnknownHudRoutineSaysSoAndChangesNothing) {
    // Leading bytes the routine check does not recognise are put at the start of the player info
    // routine, so Start must refuse before touching anything.
    game.memory.Poke(HostHudDrawPlayerInfo, {0x83, 0xEC, 0x10, 0x90});
    // Taken after the change, so the altered routine itself is part of the state that must stay.
    const auto before = game.memory.Snapshot();
    Start();
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_EQ(LoggedLines()[0], "Integrated HUD disabled: unrecognized native HUD routine");
    EXPECT_EQ(game.memory.Snapshot(), before);
    // No protection call at all: the routine check comes before any page is made writable.
    EXPECT_TRUE(game.memory.ProtectCalls().empty());
    // The element switches are not even read.
    for (const auto& read : game.platform.profileReads) {
        EXPECT_NE(read.second, L"ReactiveClock");
        EXPECT_NE(read.second, L"Money");
        EXPECT_NE(read.second, L"WantedStars");
    }
    // Shutdown after a refused start must also leave every byte alone.
    ShutdownIntegratedHud();
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(HudIntegrationTest, SwitchedOffSaysNothingKeepsNothingAndTouchesNothing) {
    Set(L"Enabled", L"0");
    // A valid opacity of 10 would give 0.10; the default below shows no other key is taken once
    // Enabled is false.
    Set(L"TextSupportOpacity", L"10");
    const auto before = game.memory.Snapshot();
    // Both flags are passed as true to show that a switched-off start stores neither of them, nor
    // the sink.
    Start(true, true);
    EXPECT_TRUE(LoggedLines().empty());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(Hud().logSink, nullptr);
    EXPECT_FALSE(Hud().diagnostics);
    EXPECT_FALSE(Hud().nativeWeaponHudShown);
    EXPECT_FLOAT_EQ(Hud().textSupportOpacity, 0.28f);
    ShutdownIntegratedHud();
    EXPECT_EQ(game.memory.Snapshot(), before);
}

// An enabled start stores the sink pointer and both flags in the HUD record.
TEST_F(HudIntegrationTest, StartKeepsTheSinkAndFlags) {
    Start(true, true);
    EXPECT_EQ(Hud().logSink, &RecordingSink);
    EXPECT_TRUE(Hud().diagnostics);
    EXPECT_TRUE(Hud().nativeWeaponHudShown);
    ShutdownIntegratedHud();
}

// ---- Unload ---------------------------------------------------------------------------------

TEST_F(HudIntegrationTest, UnloadLeavesASiteAnotherPluginTookMeanwhile) {
    // Snapshot before Start, so after the foreign sites are put back by hand the whole memory can
    // be compared.
    const auto before = game.memory.Snapshot();
    Start();
    // After Start another plug-in re-points the money call to its own routine.
    game.memory.PokeCall(SiteMoney, kForeign);
    std::vector<std::uint8_t> blinkByOthers = game.memory.Peek(SiteBlink[1], 7);
    // Offset 2 is the first byte of the blink test's operand, so the test no longer reads our
    // blink byte and unload must not restore it.
    blinkByOthers[2] = 0x11;  // another plug-in re-pointed the second blink test
    game.memory.Poke(SiteBlink[1], blinkByOthers);

    ShutdownIntegratedHud();
    // Unload restores a site only while it still holds our bytes; the two taken sites keep the
    // foreign values.
    EXPECT_EQ(game.CalleeAt(SiteMoney), kForeign);
    EXPECT_EQ(game.memory.Peek(SiteBlink[1], 7), blinkByOthers);
    // The untouched sites get back their original callees: the host print routine for the clock
    // and star print, the host wanted routine for the star routine's call.
    EXPECT_EQ(game.CalleeAt(SiteClock), HostPrintString);
    EXPECT_EQ(game.CalleeAt(SiteStarPrint), HostPrintString);
    EXPECT_EQ(game.CalleeAt(SiteStarRoutine), HostHudDrawWanted);
    const std::vector<std::uint8_t> original(std::begin(SiteBlinkBytes), std::end(SiteBlinkBytes));
    EXPECT_EQ(game.memory.Peek(SiteBlink[0], 7), original);
    // Everything else is as before the start.
    game.memory.PokeCall(SiteMoney, HostPrintString);
    game.memory.Poke(SiteBlink[1], original);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(HudIntegrationTest, UnloadRestoresInReverseOrderOfInstallation) {
    Start();
    // Only protection calls made by shutdown are counted.
    const std::size_t from = game.memory.ProtectCalls().size();
    ShutdownIntegratedHud();
    std::vector<HostAddr> order;
    for (std::size_t i = from; i < game.memory.ProtectCalls().size(); ++i) {
        const auto& call = game.memory.ProtectCalls()[i];
        // Each restored site lifts its page protection once and puts it back afterwards; keeping
        // only the calls that make the page writable leaves one address per site, in the order
        // they were restored.
        if (call.protection == kPageExecuteReadWrite) order.push_back(call.address);
    }
    // The installation order of Places, reversed.
    const std::vector<HostAddr> expected = {SiteBlink[1], SiteBlink[0], SiteStarRoutine,
                                            SiteStarPrint, SiteMoney, SiteClock};
    EXPECT_EQ(order, expected);
}

// ---- [HUD] keys into the record -------------------------------------------------------------

struct KeyCase {
    // key and text set one [HUD] entry; the four values after them are what the record must hold,
    // with every other key at its default.
    const wchar_t* key;
    const wchar_t* text;
    float opacity;
    std::uint32_t transitionMs;
    bool pulse;
    std::uint32_t blinkMs;
};

class HudKeys : public HudIntegrationTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HudKeys, GiveTheirValueClampOrDefault) {
    const KeyCase& c = GetParam();
    Set(c.key, c.text);
    Start();
    const IntegratedHud& hud = Hud();
    // Opacity is read as a whole percent capped at 45 (100 gives 0.45); 0 is kept, 0x1E is
    // accepted as 30, and text that is not a number, is empty or exceeds 32 bits gives the default
    // 0.28.
    EXPECT_FLOAT_EQ(hud.textSupportOpacity, c.opacity);
    // Capped at 250 (1000 gives 250); 0 is kept, while a negative or empty value gives the default
    // 140.
    EXPECT_EQ(hud.clockTransitionMs, c.transitionMs);
    // on and TRUE turn pulse on; 2 and empty text leave it off.
    EXPECT_EQ(hud.pulse, c.pulse);
    // Kept within 400 to 1600 (100 gives 400, 5000 gives 1600); 0 is kept and turns blinking off;
    // 8OO, with letters, and empty text give the default 800.
    EXPECT_EQ(hud.wantedBlinkCycleMs, c.blinkMs);
    ShutdownIntegratedHud();
}

// Defaults: 0.28, 140 ms, no pulse, 800 ms.
INSTANTIATE_TEST_SUITE_P(
    Keys, HudKeys,
    ::testing::Values(
        KeyCase{L"TextSupportOpacity", L"12", 0.12f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"45", 0.45f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"100", 0.45f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"0", 0.0f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"0x1E", 0.30f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"thick", 0.28f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"", 0.28f, 140, false, 800},
        KeyCase{L"TextSupportOpacity", L"4294967296", 0.28f, 140, false, 800},
        KeyCase{L"ClockTransitionMs", L"200", 0.28f, 200, false, 800},
        KeyCase{L"ClockTransitionMs", L"250", 0.28f, 250, false, 800},
        KeyCase{L"ClockTransitionMs", L"1000", 0.28f, 250, false, 800},
        KeyCase{L"ClockTransitionMs", L"0", 0.28f, 0, false, 800},
        KeyCase{L"ClockTransitionMs", L"-5", 0.28f, 140, false, 800},
        KeyCase{L"ClockTransitionMs", L"", 0.28f, 140, false, 800},
        KeyCase{L"Pulse", L"on", 0.28f, 140, true, 800},
        KeyCase{L"Pulse", L"TRUE", 0.28f, 140, true, 800},
        KeyCase{L"Pulse", L"2", 0.28f, 140, false, 800},
        KeyCase{L"Pulse", L"", 0.28f, 140, false, 800},
        KeyCase{L"WantedBlinkCycleMs", L"1000", 0.28f, 140, false, 1000},
        KeyCase{L"WantedBlinkCycleMs", L"400", 0.28f, 140, false, 400},
        KeyCase{L"WantedBlinkCycleMs", L"1600", 0.28f, 140, false, 1600},
        KeyCase{L"WantedBlinkCycleMs", L"100", 0.28f, 140, false, 400},
        KeyCase{L"WantedBlinkCycleMs", L"5000", 0.28f, 140, false, 1600},
        KeyCase{L"WantedBlinkCycleMs", L"0", 0.28f, 140, false, 0},
        KeyCase{L"WantedBlinkCycleMs", L"8OO", 0.28f, 140, false, 800},
        KeyCase{L"WantedBlinkCycleMs", L"", 0.28f, 140, false, 800}));

// One switch key and the three element counts expected in the report when only that key is set.
struct SwitchCase {
    const wchar_t* key;
    const wchar_t* text;
    int clock, money, wanted;
};

class HudSwitches : public HudIntegrationTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(HudSwitches, DecideWhichElementsAreInstalled) {
    const SwitchCase& c = GetParam();
    Set(c.key, c.text);
    Start();
    ASSERT_EQ(LoggedLines().size(), 1u);
    // The blink patches follow the stars, so the expected predicate count is 2 when stars are on
    // and 0 otherwise.
    EXPECT_EQ(LoggedLines()[0], HooksLine(c.clock, c.money, c.wanted, c.wanted ? 2u : 0u));
    ShutdownIntegratedHud();
}

// Off, FALSE and 0 switch an element off; 1, yes, unrecognised text and empty text leave it on.
INSTANTIATE_TEST_SUITE_P(Keys, HudSwitches,
                         ::testing::Values(SwitchCase{L"ReactiveClock", L"Off", 0, 1, 1},
                                           SwitchCase{L"ReactiveClock", L"1", 1, 1, 1},
                                           SwitchCase{L"ReactiveClock", L"nope", 1, 1, 1},
                                           SwitchCase{L"ReactiveClock", L"", 1, 1, 1},
                                           SwitchCase{L"Money", L"FALSE", 1, 0, 1},
                                           SwitchCase{L"Money", L"yes", 1, 1, 1},
                                           SwitchCase{L"WantedStars", L"0", 1, 1, 0},
                                           SwitchCase{L"WantedStars", L"", 1, 1, 1}));

struct EnabledCase {
    const wchar_t* text;
    bool starts;
};

class HudEnabled : public HudIntegrationTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(HudEnabled, OnlyAFalseValueKeepsTheHudOff) {
    Set(L"Enabled", GetParam().text);
    Start();
    EXPECT_EQ(LoggedLines().size(), GetParam().starts ? 1u : 0u);
    // The clock site carries our hook exactly when the HUD started.
    EXPECT_EQ(game.CalleeAt(SiteClock) == OurRoutines().clockHook, GetParam().starts);
    ShutdownIntegratedHud();
}

// 0, OFF and false keep the HUD off; 1, On, no and empty text all let it start.
INSTANTIATE_TEST_SUITE_P(Keys, HudEnabled,
                         ::testing::Values(EnabledCase{L"0", false}, EnabledCase{L"OFF", false},
                                           EnabledCase{L"false", false}, EnabledCase{L"1", true},
                                           EnabledCase{L"On", true}, EnabledCase{L"no", true},
                                           EnabledCase{L"", true}));

// ---- The "HUD ready" line -------------------------------------------------------------------

TEST_F(HudIntegrationTest, ReadyLineOncePerNewPreparationAndOnlyWithDiagnostics) {
    // The record's fields are set directly, without Start, so only LogHudReady's own rules decide
    // what is logged.
    IntegratedHud& hud = Hud();
    hud.logSink = RecordingSink;
    hud.scale = 1.3333334f;
    hud.cachedBytes = 1149248;
    hud.preparations = 1;
    // Diagnostics off: nothing is logged even though a preparation has not been reported.
    LogHudReady(hud);  // diagnostics off
    EXPECT_TRUE(LoggedLines().empty());
    hud.diagnostics = true;
    LogHudReady(hud);
    // preparations still equals the count already logged, so this call adds no line.
    LogHudReady(hud);  // nothing new
    hud.preparations = 2;
    hud.scale = 2.0f;
    // A new preparation count logs again, with the scale printed to three decimals: 1.3333334
    // appears as 1.333.
    LogHudReady(hud);
    const std::vector<std::string> expected = {
        "HUD ready in Wheel: scale=1.333 cachedBytes=1149248 preparations=1",
        "HUD ready in Wheel: scale=2.000 cachedBytes=1149248 preparations=2"};
    EXPECT_EQ(LoggedLines(), expected);
    // The record remembers the last count it logged, which is how the repeated call was
    // suppressed.
    EXPECT_EQ(hud.lastLoggedPreparations, 2u);
}

}  // namespace
}  // namespace keldor
