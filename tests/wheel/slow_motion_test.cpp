/*
 * Tests the slow-motion controller: how it eases the game's time scale down while the wheel is
 * open, how it puts normal speed back, how it leaves another party's value alone, what stops it,
 * and the answer the wrapper gives at the five sites. TimeScaleWatch sits between the plug-in and
 * the fake memory and counts plain writes overlapping the time scale and exchanges on it, so tests
 * can show every change is an exchange. SlowMotionTest opens the wheel and drives SlowMotionStep
 * with times after kFirstDraw, while the shared TimeScaleControl records whether our scale is
 * active and whether it was restored in this opening. SlowMotionFrameTest runs whole frames
 * through the hooks and the controller in game order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "host/host_addresses.h"
#include "host/settings.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/frame_hooks.h"
#include "wheel/slow_motion.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using wheel_tests::Recorder;

// Written as the host device pointer so the device checks pass; the frame-hook table sets it to 0
// to spoil that condition.
constexpr HostAddr kDevice = 0x02380000;
constexpr std::uint32_t kNormalBits = 0x3F800000;  // 1.0f

// The game's memory as the plug-in reaches it, counting what touches the time scale: a
// plain store there would trample another party's value.
class TimeScaleWatch : public HostMemory {
public:
    explicit TimeScaleWatch(fakes::FakeHostMemory& inner) : inner_(inner) {}
    int plainWrites = 0;
    int exchanges = 0;

    void Read(HostAddr address, void* out, std::size_t size) const override {
        inner_.Read(address, out, size);
    }
    void Write(HostAddr address, const void* data, std::size_t size) override {
        // Any write whose byte range overlaps the four bytes of the time scale counts, not only
        // one starting there: an 8-byte write starting 4 bytes before it counts too.
        if (address < HostTimerTimeScale + 4 && address + size > HostTimerTimeScale) ++plainWrites;
        inner_.Write(address, data, size);
    }
    bool Protect(HostAddr address, std::size_t size, std::uint32_t protection,
                 std::uint32_t* previous) override {
        return inner_.Protect(address, size, protection, previous);
    }
    void FlushCode(HostAddr address, std::size_t size) override { inner_.FlushCode(address, size); }
    std::uint32_t CompareExchange32(HostAddr address, std::uint32_t expected,
                                    std::uint32_t replacement) override {
        // Only exchanges at exactly the time-scale address are counted.
        if (address == HostTimerTimeScale) ++exchanges;
        return inner_.CompareExchange32(address, expected, replacement);
    }
    bool Query(HostAddr address, RegionInfo* info) const override { return inner_.Query(address, info); }
    HostAddr ModuleBase(const wchar_t* name) const override { return inner_.ModuleBase(name); }
    std::uint32_t ModuleFileNameAt(HostAddr address, wchar_t* buffer,
                                   std::uint32_t capacity) const override {
        return inner_.ModuleFileNameAt(address, buffer, capacity);
    }

private:
    fakes::FakeHostMemory& inner_;
};

// An open wheel for a ready player on a working device, the five sites in place, the time
// scale at normal speed. Steps are given in ms after the first drawn frame.
class SlowMotionTest : public ::testing::Test {
protected:
    // The watch becomes the ports' memory before Open, so the opening's ResetSlowMotion already
    // goes through the counters.
    SlowMotionTest() : watch(game.memory) {
        wheel_tests::ResetWheelRecords();
        game.MakeReady();
        CurrentPorts().memory = &watch;
        game.memory.Put(HostDevicePointer, kDevice);
        CurrentControllerFlags().slowMotionSitesInstalled = true;
        Open();
    }
    // Puts the unwrapped memory back, since the watch ends with this fixture.
    ~SlowMotionTest() override { CurrentPorts().memory = &game.memory; }

    void Open() {
        WheelState& wheel = CurrentWheel();
        // The wheel is replaced whole, so nothing from an earlier opening, such as isClosing,
        // remains; ResetSlowMotion then starts a new opening.
        wheel = WheelState{};
        wheel.isOpen = true;
        wheel.openPlayer = game.routines.player;
        ResetSlowMotion();
    }
    void StepAt(std::uint64_t ms) { SlowMotionStep(kFirstDraw + ms); }
    void RampDown() {
        // The last step, at 128 ms, lies past the 120 ms ramp, so the scale ends at the setting.
        for (std::uint64_t ms : {0, 16, 32, 64, 96, 128}) StepAt(ms);
    }
    float TimeScale() const { return ReadHost<float>(game.memory, HostTimerTimeScale); }
    std::uint32_t TimeScaleBits() const { return ReadHost<std::uint32_t>(game.memory, HostTimerTimeScale); }
    // Another party's write, past our watch.
    void ForeignTimeScale(float value) { game.memory.Put(HostTimerTimeScale, value); }
    const TimeScaleControl& Control() const { return CurrentTimeScaleControl(); }

    static constexpr std::uint64_t kFirstDraw = 5'000'000;
    fakes::FakeGame game;
    TimeScaleWatch watch;
};

// ---- The ramp --------------------------------------------------------------------------

struct RampCase {
    float setting;
    std::uint64_t ms;
    float expected;
};

TEST_F(SlowMotionTest, EasesDownOverDrawnFramesAndHoldsTheSetting) {
    // These rows fit 1 - (1 - setting) x (3u^2 - 2u^3) with u = t / 120 ms: at 30 ms u = 0.25
    // gives 0.15625, so 1 - 0.7 x 0.15625 = 0.890625; at 60 ms the ease is halfway, 0.65 for 0.3
    // and 0.75 for 0.5.
    const RampCase cases[] = {
        {0.3f, 0, 1.0f},        {0.3f, 30, 0.890625f}, {0.3f, 60, 0.65f},
        {0.3f, 90, 0.409375f},  {0.3f, 119, 0.30015f}, {0.3f, 120, 0.3f},
        {0.3f, 500, 0.3f},      {0.5f, 60, 0.75f},     {0.15f, 120, 0.15f},
        {0.999f, 120, 0.999f},
    };
    for (const RampCase& c : cases) {
        CurrentSettings().SlowMotionScale = c.setting;
        // The game must be at normal speed at opening, or slow motion will not start (see
        // NoSlowMotionWhenTheGameIsNotAtNormalSpeedAtOpening).
        ForeignTimeScale(1.0f);
        Open();
        StepAt(0);
        if (c.ms != 0) StepAt(c.ms);
        EXPECT_NEAR(TimeScale(), c.expected, 1e-4f) << c.setting << " at " << c.ms << " ms";
        EXPECT_TRUE(Control().active) << c.setting << " at " << c.ms << " ms";
        // appliedScale must match the stored bits exactly; SlowMotionHolds compares the stored
        // scale with it.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(Control().appliedScale), TimeScaleBits());
    }
}

TEST_F(SlowMotionTest, TheRampEndsExactlyOnTheSetting) {
    // The ramp lands exactly on the setting at and after 120 ms and is exactly 1.0 at 0 ms, with
    // no rounding left over.
    EXPECT_EQ(SlowMotionRamp(0.3f, 120), 0.3f);
    EXPECT_EQ(SlowMotionRamp(0.15f, 4000), 0.15f);
    EXPECT_EQ(SlowMotionRamp(0.3f, 0), 1.0f);
}

TEST_F(SlowMotionTest, RampStartsAtTheFirstDrawnFrameNotAtOpening) {
    StepAt(40);  // the first drawn frame comes 40 ms after the opening
    EXPECT_EQ(TimeScale(), 1.0f);
    // rampStart is the time of the first step, so 100 ms here is 60 ms into the ramp and gives
    // 0.65.
    EXPECT_EQ(Control().rampStart, kFirstDraw + 40);
    StepAt(100);
    EXPECT_NEAR(TimeScale(), 0.65f, 1e-4f);
}

TEST_F(SlowMotionTest, EveryWriteIsAnExchange) {
    RampDown();
    EndSlowMotion(kSlowMotionEndUnsafe);
    EXPECT_EQ(TimeScaleBits(), kNormalBits);
    EXPECT_EQ(watch.plainWrites, 0);
    // Seven exchanges: one for each of the six RampDown steps and one for the end.
    EXPECT_EQ(watch.exchanges, 7);
}

// ---- The end ---------------------------------------------------------------------------

TEST_F(SlowMotionTest, EndPutsExactlyNormalSpeedBackWithoutARamp) {
    // Closing at 0, 50 and 200 ms covers the ramp's start, its middle and the held setting; each
    // goes straight back to the exact bits of 1.0.
    for (std::uint64_t closeAt : {0, 50, 200}) {
        ForeignTimeScale(1.0f);
        Open();
        StepAt(0);
        if (closeAt != 0) StepAt(closeAt);
        ASSERT_TRUE(Control().active);
        EndSlowMotion(kSlowMotionEndUnsafe);
        EXPECT_EQ(TimeScaleBits(), kNormalBits) << closeAt;
        EXPECT_FALSE(Control().active);
        EXPECT_TRUE(Control().restoredThisOpening);
        // Drawn frames later in the same opening do not start it again.
        StepAt(closeAt + 16);
        EXPECT_EQ(TimeScaleBits(), kNormalBits) << closeAt;
    }
}

TEST_F(SlowMotionTest, EndWithoutSlowMotionTouchesNothing) {
    // With no slow motion running, the end makes no exchange, so a foreign 0.5 stays and the
    // opening is not marked restored.
    ForeignTimeScale(0.5f);
    EndSlowMotion(kSlowMotionEndUnload);
    EXPECT_EQ(TimeScale(), 0.5f);
    EXPECT_EQ(watch.exchanges, 0);
    EXPECT_FALSE(Control().restoredThisOpening);
}

TEST_F(SlowMotionTest, ANewOpeningMayStartAgain) {
    RampDown();
    EndSlowMotion(kSlowMotionEndUnsafe);
    // Open clears restoredThisOpening, so this opening ramps again from its first step at 1000 ms.
    Open();
    EXPECT_FALSE(Control().restoredThisOpening);
    StepAt(1000);
    StepAt(1060);
    EXPECT_NEAR(TimeScale(), 0.65f, 1e-4f);
}

TEST_F(SlowMotionTest, AnOpeningNeverStrandsOurTimeScale) {
    RampDown();
    Open();  // as if the previous opening had not ended it
    // Open itself puts normal speed back and clears active when our scale was still in force.
    EXPECT_EQ(TimeScaleBits(), kNormalBits);
    EXPECT_FALSE(Control().active);
    EXPECT_FALSE(Control().restoredThisOpening);
}

// ---- Another party's time scale --------------------------------------------------------

TEST_F(SlowMotionTest, AForeignWriteWhileOpenIsLeftAlone) {
    StepAt(0);
    StepAt(60);
    // After a foreign 0.5 lands mid-ramp, SlowMotionHolds turns false at once and the next step
    // gives up without writing, marking the opening restored, so neither later steps nor the end
    // exchange again.
    ForeignTimeScale(0.5f);
    EXPECT_FALSE(SlowMotionHolds());
    StepAt(76);
    EXPECT_EQ(TimeScale(), 0.5f);
    EXPECT_FALSE(Control().active);
    EXPECT_TRUE(Control().restoredThisOpening);
    const int exchanges = watch.exchanges;
    StepAt(200);
    EndSlowMotion(kSlowMotionEndUnsafe);
    EXPECT_EQ(TimeScale(), 0.5f);
    EXPECT_EQ(watch.exchanges, exchanges);
    EXPECT_EQ(watch.plainWrites, 0);
}

TEST_F(SlowMotionTest, AForeignWriteJustBeforeTheCloseIsKept) {
    RampDown();
    ForeignTimeScale(0.5f);
    // The end compares before it writes, so a foreign value put just before the close survives.
    EndSlowMotion(kSlowMotionEndUnsafe);
    EXPECT_EQ(TimeScale(), 0.5f);
    EXPECT_FALSE(Control().active);
}

TEST_F(SlowMotionTest, NoSlowMotionWhenTheGameIsNotAtNormalSpeedAtOpening) {
    // 0.3 is included: even a value equal to the setting, if it is already there at opening, is
    // not taken over.
    for (float other : {0.5f, 2.0f, 0.3f}) {
        ForeignTimeScale(other);
        Open();
        StepAt(0);
        StepAt(60);
        StepAt(200);
        EXPECT_EQ(TimeScale(), other);
        EXPECT_FALSE(Control().active);
        EXPECT_FALSE(SlowMotionHolds());
        // Normal speed again in the same opening: still not ours.
        ForeignTimeScale(1.0f);
        StepAt(216);
        EXPECT_EQ(TimeScale(), 1.0f) << other;
        EndSlowMotion(kSlowMotionEndUnsafe);
        EXPECT_EQ(TimeScale(), 1.0f) << other;
    }
}

// ---- When it may run -------------------------------------------------------------------

struct Spoiler {
    // A label and a function that spoils one condition in the given game.
    const char* what;
    void (*spoil)(fakes::FakeGame& game);
};

// A game of its own for one row of a table: the wheel open for its ready player on a
// working device, the five sites in place.
struct OpenGame {
    // A separate game per table row, set up like SlowMotionTest but without Open's
    // ResetSlowMotion: ready player, device pointer, ports through its own watch, sites flag and
    // an open wheel.
    OpenGame() : watch(game.memory) {
        wheel_tests::ResetWheelRecords();
        game.MakeReady();
        game.memory.Put(HostDevicePointer, kDevice);
        CurrentPorts().memory = &watch;
        CurrentControllerFlags().slowMotionSitesInstalled = true;
        CurrentWheel().isOpen = true;
        CurrentWheel().openPlayer = game.routines.player;
    }
    std::uint32_t TimeScaleBits() const { return ReadHost<std::uint32_t>(game.memory, HostTimerTimeScale); }
    fakes::FakeGame game;
    TimeScaleWatch watch;
};

// The draw hook's step: each of these ends running slow motion and keeps it from starting.
TEST_F(SlowMotionTest, StepEndsAndWillNotStartWhenTheGameDoesNotAllowIt) {
    const Spoiler cases[] = {
        {"SlowMotion=0", [](fakes::FakeGame&) { CurrentSettings().SlowMotion = false; }},
        {"sites not installed",
         [](fakes::FakeGame&) { CurrentControllerFlags().slowMotionSitesInstalled = false; }},
        {"veto", [](fakes::FakeGame& g) { g.routines.slowMotionVeto = 1; }},
        {"no player", [](fakes::FakeGame& g) { g.routines.player = 0; }},
        {"no pad", [](fakes::FakeGame& g) { g.routines.pad = 0; }},
        {"player dead",
         [](fakes::FakeGame& g) { g.memory.Put(g.routines.player + PlayerRecord::health, 0.0f); }},
    };
    for (const Spoiler& c : cases) {
        {
            OpenGame open;
            SlowMotionStep(kFirstDraw);
            SlowMotionStep(kFirstDraw + 60);
            ASSERT_TRUE(Control().active) << c.what;
            c.spoil(open.game);
            SlowMotionStep(kFirstDraw + 76);
            EXPECT_EQ(open.TimeScaleBits(), kNormalBits) << c.what;
            EXPECT_FALSE(Control().active) << c.what;
            EXPECT_EQ(open.watch.plainWrites, 0) << c.what;
        }
        {
            OpenGame open;
            c.spoil(open.game);
            for (std::uint64_t ms : {0, 60, 200}) SlowMotionStep(kFirstDraw + ms);
            EXPECT_EQ(open.watch.exchanges, 0) << c.what;
            EXPECT_EQ(open.watch.plainWrites, 0) << c.what;
            EXPECT_FALSE(SlowMotionHolds()) << c.what;
        }
    }
}

TEST_F(SlowMotionTest, AnUnusableScaleNeverReachesTheGame) {
    // NaN, infinity, values below 0.15, 1.0 and above, and negatives are all refused, while 0.15
    // and 0.999 in the ramp table are accepted.
    const float scales[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 0.1f, 0.1499f, 1.0f, 1.5f,
                            -0.3f};
    for (float scale : scales) {
        CurrentSettings().SlowMotionScale = scale;
        Open();
        for (std::uint64_t ms : {0, 60, 200}) StepAt(ms);
        EXPECT_EQ(TimeScaleBits(), kNormalBits) << scale;
        EXPECT_FALSE(Control().active) << scale;
    }
    // No exchange in any row: a refused setting never touches the scale, not even to write 1.0.
    EXPECT_EQ(watch.exchanges, 0);
}

// ---- The frame hook --------------------------------------------------------------------

TEST_F(SlowMotionTest, FrameHookEndsSlowMotionOnEachOfItsConditions) {
    const Spoiler cases[] = {
        {"focus lost", [](fakes::FakeGame& g) { g.platform.foregroundProcessId = 1; }},
        {"block flag", [](fakes::FakeGame& g) { g.memory.Put<std::uint8_t>(HostBlockFlags[3], 1); }},
        {"player changed", [](fakes::FakeGame& g) { g.routines.player = g.NewPlayer(); }},
        {"player not ready",
         [](fakes::FakeGame& g) { g.memory.Put<std::uint8_t>(g.routines.pad + PadRecord::bDisablePlayerCycleWeapon, 1); }},
        {"veto", [](fakes::FakeGame& g) { g.routines.slowMotionVeto = 1; }},
        {"no device", [](fakes::FakeGame& g) { g.memory.Put<std::uint32_t>(HostDevicePointer, 0); }},
        {"device lost", [](fakes::FakeGame&) { Recorder().deviceOperational = false; }},
    };
    for (const Spoiler& c : cases) {
        OpenGame open;
        SlowMotionStep(kFirstDraw);
        // At 200 ms the ramp is over, so 0.3 is the held setting when FrameHookBefore first runs.
        SlowMotionStep(kFirstDraw + 200);
        FrameHookBefore();
        ASSERT_EQ(ReadHost<float>(open.game.memory, HostTimerTimeScale), 0.3f) << c.what;
        c.spoil(open.game);
        FrameHookBefore();
        EXPECT_EQ(open.TimeScaleBits(), kNormalBits) << c.what;
        EXPECT_FALSE(Control().active) << c.what;
        EXPECT_TRUE(Control().restoredThisOpening) << c.what;
        EXPECT_EQ(open.watch.plainWrites, 0) << c.what;
    }
}

TEST_F(SlowMotionTest, FrameHookWithoutSlowMotionAsksNothing) {
    // Veto and lost focus are both set, yet with slow motion not running the hook must not ask for
    // the veto or look for the player.
    game.routines.slowMotionVeto = 1;
    game.platform.foregroundProcessId = 1;
    FrameHookBefore();
    EXPECT_EQ(game.routines.slowMotionVetoCalls, 0);
    EXPECT_TRUE(game.routines.findPlayerCalls.empty());
    EXPECT_EQ(watch.exchanges, 0);
    EXPECT_FALSE(Control().restoredThisOpening);
}

TEST_F(SlowMotionTest, FrameHookLeavesAForeignTimeScale) {
    RampDown();
    ForeignTimeScale(0.5f);
    // The veto would end slow motion, but with a foreign value in force the hook only clears
    // active and leaves 0.5.
    game.routines.slowMotionVeto = 1;
    FrameHookBefore();
    EXPECT_EQ(TimeScale(), 0.5f);
    EXPECT_FALSE(Control().active);
}

// ---- The wrapper at the five sites -----------------------------------------------------

TEST_F(SlowMotionTest, WrapperAnswersForTheGameOnlyWhileOurTimeScaleHolds) {
    EXPECT_FALSE(SlowMotionHolds());  // open, not yet drawn
    StepAt(0);
    EXPECT_TRUE(SlowMotionHolds());   // ours, although still 1.0
    StepAt(60);
    EXPECT_TRUE(SlowMotionHolds());
    ForeignTimeScale(0.4f);
    EXPECT_FALSE(SlowMotionHolds());  // someone else's value in force
    // Writing the applied value back makes it hold again, so the check compares the stored scale
    // with appliedScale and does not remember the foreign write.
    ForeignTimeScale(Control().appliedScale);
    EXPECT_TRUE(SlowMotionHolds());
    EndSlowMotion(kSlowMotionEndUnsafe);
    EXPECT_FALSE(SlowMotionHolds());  // after the close the game's routine answers again
}

// ---- Through the controller and the draw hook --------------------------------------------

void EndForWheel() { EndSlowMotion(kSlowMotionEndUnsafe); }

class SlowMotionFrameTest : public SlowMotionTest {
protected:
    SlowMotionFrameTest() {
        // The base constructor opened the wheel and reset slow motion; both are cleared so the
        // wheel opens through the controller.
        CurrentWheel() = WheelState{};
        CurrentTimeScaleControl() = TimeScaleControl{};
        WheelLinks& links = CurrentWheelLinks();
        links.resetSlowMotion = ResetSlowMotion;
        links.endSlowMotion = EndForWheel;
        links.slowMotionStep = SlowMotionStep;
        // The clock starts at kFirstDraw, so the first frame's draw step falls exactly where the
        // ramp begins.
        game.platform.now = kFirstDraw;
    }
    // One game frame as the game runs it: the frame hook, the controller inside the frame
    // step, the five sites later in the step, the draw hook; then the clock moves on.
    bool Frame(std::uint64_t ms = 16) {
        FrameHookBefore();
        ControllerStep();
        // Sampled between the controller and the draw step and returned as what the sites would
        // get.
        const bool sitesGotZero = SlowMotionHolds();
        DrawStep();
        FrameHookAfter();
        game.platform.now += ms;
        return sitesGotZero;
    }
    void HoldF6(bool down) {
        // Cleared first, so HoldF6(false) leaves no key down.
        game.platform.keysDown.clear();
        if (down) game.platform.keysDown.insert(0x75);
    }
};

TEST_F(SlowMotionFrameTest, OpenWheelSlowsTheGameAndTheCloseFrameRestoresIt) {
    HoldF6(true);
    EXPECT_FALSE(Frame(60));  // opening: the sites ask before the first drawn frame
    ASSERT_TRUE(CurrentWheel().isOpen);
    EXPECT_EQ(TimeScale(), 1.0f);
    EXPECT_TRUE(Frame(60));
    // The ramp starts at the first frame's draw, so the second frame's draw is 60 ms in (about
    // 0.65) and the third is 120 ms in (exactly 0.3).
    EXPECT_NEAR(TimeScale(), 0.65f, 0.01f);
    EXPECT_TRUE(Frame(60));
    EXPECT_EQ(TimeScale(), 0.3f);
    EXPECT_TRUE(Frame());
    EXPECT_EQ(TimeScale(), 0.3f);
    HoldF6(false);
    EXPECT_FALSE(Frame());  // the release frame
    EXPECT_TRUE(CurrentWheel().isClosing);
    EXPECT_EQ(TimeScaleBits(), kNormalBits);
    // Through the closing fade the sites never get the slow-motion answer, and the scale stays at
    // the exact bits of 1.0.
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(Frame());
    EXPECT_EQ(TimeScaleBits(), kNormalBits);
    EXPECT_EQ(watch.plainWrites, 0);
}

TEST_F(SlowMotionFrameTest, FocusLossEndsSlowMotionBeforeTheFrameStep) {
    HoldF6(true);
    Frame();
    Frame();
    Frame();
    ASSERT_LT(TimeScale(), 1.0f);
    game.platform.foregroundProcessId = 1;
    // Only FrameHookBefore runs here, showing that normal speed is back before ControllerStep,
    // which then closes the wheel.
    FrameHookBefore();
    EXPECT_EQ(TimeScaleBits(), kNormalBits);
    EXPECT_FALSE(SlowMotionHolds());
    ControllerStep();
    EXPECT_FALSE(CurrentWheel().isOpen);
}

TEST_F(SlowMotionFrameTest, SlowMotionOffLeavesTheTimeScaleAlone) {
    CurrentSettings().SlowMotion = false;
    CurrentControllerFlags().slowMotionSitesInstalled = false;
    HoldF6(true);
    // With both off, twelve open frames never let the sites hold and never touch the scale.
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(Frame());
    ASSERT_TRUE(CurrentWheel().isOpen);
    HoldF6(false);
    Frame();
    EXPECT_EQ(TimeScaleBits(), kNormalBits);
    EXPECT_EQ(watch.exchanges, 0);
    EXPECT_EQ(watch.plainWrites, 0);
}

}  // namespace
}  // namespace keldor
