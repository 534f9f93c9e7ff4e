// Pad hooks A and B: the game hears 0 while the wheel is open or the trigger is the wheel's
// and the query is about the live player's pad, and the callee's own answer otherwise. The
// callee is called every time, GInput's routine when GInput had the site first.

#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "input/call_site_table.h"
#include "input/gamepad.h"
#include "input/pad_hooks.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

// A function-local static, so the flag can be read through TestWheelOpen, a plain function with no
// captures, which is what PadHookLinks is built from here. The fixture sets it false on entry and
// on exit, so no test starts with an open wheel.
bool& WheelOpenForTest() {
    static bool open = false;
    return open;
}
bool TestWheelOpen() { return WheelOpenForTest(); }

// These are distinct, non-zero answers. A hook that silences shows 0, and a hook that asked the
// wrong routine shows the other byte or 0xEE.
constexpr std::uint8_t kAnswerA = 0x41;
constexpr std::uint8_t kAnswerB = 0x42;

class PadHooksTest : public ::testing::Test {
protected:
    // The game is made ready before its player and pad addresses are copied. Each case later
    // restores them from these copies after its arrange step has changed them.
    PadHooksTest() {
        game.MakeReady();
        player = game.routines.player;
        pad = game.routines.pad;
        WheelOpenForTest() = false;
        CurrentGamepad().triggerClaimed = false;
        CurrentPadHookLinks() = PadHookLinks{TestWheelOpen};
        // Each routine answers with its own byte.
        game.routines.thiscallByte = [this](HostAddr routine, HostAddr) {
            // The lambda reads ginputA and ginputB through this at call time, so setting them
            // later in a test changes which routine answers 0x5A and 0x5B.
            if (routine == ginputA) return std::uint8_t(0x5A);
            if (routine == ginputB) return std::uint8_t(0x5B);
            return routine == HostPadCycleWeaponRightJustDown ? kAnswerA : routine == HostPadCycleWeaponLeftJustDown ? kAnswerB
                                                                                  : std::uint8_t(0xEE);
        };
    }
    // Inert links go back in, so any hook called after this fixture sees the wheel as closed, as
    // WithoutTheProgramTheWheelCountsAsClosed shows.
    ~PadHooksTest() override {
        CurrentPadHookLinks() = InertPadHookLinks();
        CurrentGamepad().triggerClaimed = false;
        WheelOpenForTest() = false;
    }

    // Calls of `routine` on `self` so far.
    int CallsOf(HostAddr routine, HostAddr self) const {
        // Each match adds 1 through the bool-to-int conversion. The log is never cleared, so
        // callers compare counts taken before and after a call.
        int n = 0;
        for (const auto& call : game.routines.thiscallCalls)
            n += call.routine == routine && call.self == self;
        return n;
    }

    fakes::FakeGame game;
    HostAddr player = 0;
    HostAddr pad = 0;
    HostAddr ginputA = 0, ginputB = 0;
};

struct AnswerCase {
    const char* what;
    bool open;
    bool claimed;
    void (*arrange)(fakes::FakeGame& game, HostAddr player);
    bool silenced;  // the game hears 0
};

void Nothing(fakes::FakeGame&, HostAddr) {}

TEST_F(PadHooksTest, TheGameHearsNoWhileTheInputIsTheWheels) {
    const AnswerCase cases[] = {
        {"closed, trigger free", false, false, Nothing, false},
        {"open", true, false, Nothing, true},
        {"trigger claimed", false, true, Nothing, true},
        {"open and claimed", true, true, Nothing, true},
        {"open, another pad asked",
         true, false, [](fakes::FakeGame& g, HostAddr) { g.routines.pad = g.NewPad(); }, false},
        {"open, no player",
         true, false, [](fakes::FakeGame& g, HostAddr) { g.routines.player = 0; }, false},
        {"open, player dead",
         true, false, [](fakes::FakeGame& g, HostAddr p) { g.memory.Put(p + PlayerRecord::health, 0.0f); },
         false},
        {"claimed, player not in control",
         false, true,
         [](fakes::FakeGame& g, HostAddr p) { g.memory.Put<std::uint8_t>(p + PlayerRecord::flags46D, 0x01); },
         false},
        {"open, other bits of the control byte",
         true, false,
         [](fakes::FakeGame& g, HostAddr p) { g.memory.Put<std::uint8_t>(p + PlayerRecord::flags46D, 0x06); },
         true},
    };
    // Every case starts from a live player (health 100, control byte 0) and the fixture's pad, and
    // arrange then changes one thing. The last two cases show that a control byte of 0x01 lifts a
    // claimed trigger's silence, while 0x06 keeps an open wheel's.
    for (const AnswerCase& c : cases) {
        game.routines.player = player;
        game.routines.pad = pad;
        game.memory.Put(player + PlayerRecord::health, 100.0f);
        game.memory.Put<std::uint8_t>(player + PlayerRecord::flags46D, 0);
        WheelOpenForTest() = c.open;
        CurrentGamepad().triggerClaimed = c.claimed;
        c.arrange(game, player);
        // The counts are taken before the hooks run, because the fake's call log keeps growing
        // across cases.
        const int callsA = CallsOf(HostPadCycleWeaponRightJustDown, pad), callsB = CallsOf(HostPadCycleWeaponLeftJustDown, pad);

        EXPECT_EQ(PadHookA(pad), c.silenced ? 0 : kAnswerA) << c.what;
        EXPECT_EQ(PadHookB(pad), c.silenced ? 0 : kAnswerB) << c.what;
        // The game's routine ran once for each question, whatever the answer.
        EXPECT_EQ(CallsOf(HostPadCycleWeaponRightJustDown, pad), callsA + 1) << c.what;
        EXPECT_EQ(CallsOf(HostPadCycleWeaponLeftJustDown, pad), callsB + 1) << c.what;
    }
}

// The callee answers 0 here, so the hooks return 0 whether they pass the answer on (wheel closed)
// or silence it (wheel open).
TEST_F(PadHooksTest, AZeroFromTheGameStaysZero) {
    game.routines.thiscallByte = [](HostAddr, HostAddr) { return std::uint8_t(0); };
    EXPECT_EQ(PadHookA(pad), 0);
    WheelOpenForTest() = true;
    EXPECT_EQ(PadHookB(pad), 0);
}

// Once the call-site table is installed over GInput's sites, each hook calls GInput's routine at
// its offset and never the game's own. Each is called twice, once per wheel state.
TEST_F(PadHooksTest, GinputsRoutinesAreChainedWhenGinputHadTheSitesFirst) {
    const HostAddr base = game.AddGinput();
    ginputA = base + GinputPadAOffset;
    ginputB = base + GinputPadBOffset;
    ASSERT_TRUE(InstallCallSiteTable());

    EXPECT_EQ(PadHookA(pad), 0x5A);
    EXPECT_EQ(PadHookB(pad), 0x5B);
    WheelOpenForTest() = true;
    EXPECT_EQ(PadHookA(pad), 0);
    EXPECT_EQ(PadHookB(pad), 0);
    EXPECT_EQ(CallsOf(ginputA, pad), 2);
    EXPECT_EQ(CallsOf(ginputB, pad), 2);
    EXPECT_EQ(CallsOf(HostPadCycleWeaponRightJustDown, pad) + CallsOf(HostPadCycleWeaponLeftJustDown, pad), 0);
}

TEST_F(PadHooksTest, WithoutTheProgramTheWheelCountsAsClosed) {
    CurrentPadHookLinks() = InertPadHookLinks();
    EXPECT_EQ(PadHookA(pad), kAnswerA);
    EXPECT_EQ(PadHookB(pad), kAnswerB);
}

// The first PadHookA runs before counting starts, so only repeated answers with the wheel open are
// measured.
TEST_F(PadHooksTest, AnsweringAllocatesNothing) {
    WheelOpenForTest() = true;
    // The fakes record calls in vectors: room for them first.
    game.routines.thiscallCalls.reserve(16);
    game.routines.findPlayerCalls.reserve(16);
    PadHookA(pad);
    fakes::AllocationCounter counter;
    PadHookA(pad);
    PadHookB(pad);
    EXPECT_EQ(counter.Stop(), 0);
}

}  // namespace
}  // namespace keldor
