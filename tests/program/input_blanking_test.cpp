// The controller and the frame hook with the program's own input blanking: what the rest of
// the game's frame step sees, and what the game's memory holds once the step has ended.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patch_table.h"
#include "host/program_routines.h"
#include "input/pad_hooks.h"
#include "input/pad_suppression.h"
#include "program/program.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/frame_hooks.h"
#include "wheel/slow_motion.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using wheel_tests::Recorder;
using fakes::FakeGame;

constexpr std::int32_t kF6 = 117;
constexpr HostAddr kDevice = 0x02380000;
constexpr std::uint8_t kHostAnswer = 1;
constexpr std::uint16_t kEscDown = 0x00FF;
constexpr std::uint16_t kBDown = 0x00FF;

// What the rest of the frame step saw once the controller had run.
struct StepView {
    Bytes padStates;
    Bytes mouse;  // both records
    std::uint16_t escWords[2] = {};
    std::uint8_t answerA = 0xEE, answerB = 0xEE;
};

class InputBlankingTest : public ::testing::Test {
protected:
    InputBlankingTest() {
        wheel_tests::ResetWheelRecords();
        CurrentPadSnapshot() = PadSnapshot{};
        CurrentCameraWordSnapshot() = CameraWordSnapshot{};
        CurrentBWordSnapshot() = BWordSnapshot{};
        const WheelLinks program = ProgramWheelLinks();
        WheelLinks& links = CurrentWheelLinks();
        links.savePadData = program.savePadData;
        links.suppressCameraWords = program.suppressCameraWords;
        links.suppressBWords = program.suppressBWords;
        links.restoreInput = program.restoreInput;
        CurrentPadHookLinks() = ProgramPadHookLinks();
        game.MakeReady();
        pad = game.routines.pad;
        game.memory.Put(HostDevicePointer, kDevice);
        game.routines.thiscallByte = [](HostAddr, HostAddr) { return kHostAnswer; };
    }
    ~InputBlankingTest() override {
        CurrentWheelLinks() = InertWheelLinks();
        CurrentPadHookLinks() = InertPadHookLinks();
    }

    // The game's input read: this frame's pad state from the stick, keys and mouse of the
    // frame, last frame's moved back; the Esc words the same way.
    void ReadInput() {
        const Bytes now = game.memory.Peek(pad, PadRecord::stateSize);
        game.memory.Poke(pad + PadRecord::stateSize, now);
        Bytes state(PadRecord::stateSize);
        for (std::size_t i = 0; i < state.size(); ++i) state[i] = std::uint8_t(0x30 + frame + i);
        state[PadRecord::ButtonCircle] = bHeld ? std::uint8_t(kBDown) : 0;
        state[PadRecord::ButtonCircle + 1] = 0;
        game.memory.Poke(pad, state);
        game.memory.Poke(HostPadOldMouseControllerState, game.memory.Peek(HostPadNewMouseControllerState, sizeof(HostMouseState)));
        HostMouseState mouse{};
        mouse.buttons[0] = std::uint8_t(frame | 1);
        mouse.moveX = 2.0f + float(frame);
        mouse.moveY = -1.5f;
        game.memory.Put(HostPadNewMouseControllerState, mouse);
        game.memory.Put(HostPadNewKeyStateEsc, ReadHost<std::uint16_t>(game.memory, HostPadTempKeyStateEsc));
        game.memory.Put<std::uint16_t>(HostPadTempKeyStateEsc, escHeld ? kEscDown : 0);
    }

    StepView Look() const {
        StepView view;
        view.padStates = game.memory.Peek(pad, PadRecord::statesSize);
        view.mouse = game.memory.Peek(HostPadNewMouseControllerState, 2 * sizeof(HostMouseState));
        view.escWords[0] = ReadHost<std::uint16_t>(game.memory, HostPadTempKeyStateEsc);
        view.escWords[1] = ReadHost<std::uint16_t>(game.memory, HostPadNewKeyStateEsc);
        return view;
    }

    // One game frame as the frame hook wraps it: the input read and the controller at the
    // start of the step, the step's pad queries, then the frame hook's part after the step.
    // Returns what the step saw; `after` gets what memory holds once the step has ended, and
    // `real` what the input read had put there.
    StepView Frame(StepView* after = nullptr, StepView* real = nullptr) {
        FrameHookBefore();
        ReadInput();
        const StepView read = Look();
        ControllerStep();
        StepView inside = Look();
        inside.answerA = PadHookA(pad);
        inside.answerB = PadHookB(pad);
        FrameHookAfter();
        if (after) *after = Look();
        if (real) *real = read;
        DrawStep();
        game.platform.now += 16;
        ++frame;
        return inside;
    }

    void Keys(std::initializer_list<std::int32_t> keys) { game.platform.keysDown = keys; }

    // Nothing of the game's input is held back once a step has ended.
    void ExpectNothingPending(const char* when) {
        EXPECT_EQ(CurrentPadSnapshot().pad, 0u) << when;
        EXPECT_FALSE(CurrentCameraWordSnapshot().saved) << when;
        EXPECT_EQ(CurrentBWordSnapshot().pad, 0u) << when;
    }

    fakes::FakeGame game;
    HostAddr pad = 0;
    int frame = 0;
    bool escHeld = false;
    bool bHeld = false;
};

struct FrameRow {
    const char* what;
    bool f6;
    bool blanked;   // the step sees zeros in both pad states and both mouse records
    bool silenced;  // the pad queries answer 0
};

TEST_F(InputBlankingTest, OpenWheelStepsSeeNoInputAndTheGameGetsItBackAfter) {
    const FrameRow rows[] = {
        {"closed", false, false, false},
        {"opening frame", true, true, true},
        {"held", true, true, true},
        {"held again", true, true, true},
        {"release frame", false, true, false},
        {"fading out", false, false, false},
    };
    for (const FrameRow& row : rows) {
        if (row.f6) Keys({kF6}); else Keys({});
        StepView after, real;
        const StepView inside = Frame(&after, &real);
        if (row.blanked) {
            EXPECT_EQ(inside.padStates, Bytes(PadRecord::statesSize, 0)) << row.what;
            EXPECT_EQ(inside.mouse, Bytes(2 * sizeof(HostMouseState), 0)) << row.what;
        } else {
            EXPECT_EQ(inside.padStates, real.padStates) << row.what;
            EXPECT_EQ(inside.mouse, real.mouse) << row.what;
        }
        EXPECT_EQ(inside.answerA, row.silenced ? 0 : kHostAnswer) << row.what;
        EXPECT_EQ(inside.answerB, row.silenced ? 0 : kHostAnswer) << row.what;
        EXPECT_EQ(after.padStates, real.padStates) << row.what;
        EXPECT_EQ(after.mouse, real.mouse) << row.what;
        ExpectNothingPending(row.what);
    }
    EXPECT_TRUE(CurrentWheel().isClosing);
}

TEST_F(InputBlankingTest, EscHeldForASecondAfterACancelStaysFromTheGameUntilLetGo) {
    Keys({kF6});
    Frame();
    Frame();
    escHeld = true;
    Keys({kF6, kVirtualKeyEscape});
    StepView after, real;
    StepView inside = Frame(&after, &real);
    ASSERT_TRUE(CurrentWheel().isClosing);
    EXPECT_EQ(inside.escWords[0], 0);
    EXPECT_EQ(inside.escWords[1], 0);
    EXPECT_EQ(inside.padStates, Bytes(PadRecord::statesSize, 0));  // the cancel frame too
    EXPECT_EQ(after.escWords[0], kEscDown);
    EXPECT_EQ(after.escWords[1], 0);

    // A second of frames with Esc held (F6 let go): only the Esc words are withheld.
    Keys({kVirtualKeyEscape});
    for (int i = 0; i < 63; ++i) {
        inside = Frame(&after, &real);
        EXPECT_EQ(inside.escWords[0], 0) << "frame " << i;
        EXPECT_EQ(inside.escWords[1], 0) << "frame " << i;
        EXPECT_EQ(after.escWords[0], kEscDown) << "frame " << i;
        EXPECT_EQ(after.escWords[1], kEscDown) << "frame " << i;
        EXPECT_EQ(inside.padStates, real.padStates) << "frame " << i;
        EXPECT_EQ(inside.mouse, real.mouse) << "frame " << i;
        ExpectNothingPending("Esc held");
    }

    // Let go: the frame that sees it go up still withholds the words (the game would see the
    // release of the cancelling press), then the game has Esc again.
    escHeld = false;
    Keys({});
    inside = Frame(&after, &real);
    EXPECT_EQ(inside.escWords[1], 0);
    EXPECT_EQ(after.escWords[0], 0);
    EXPECT_EQ(after.escWords[1], kEscDown);
    EXPECT_FALSE(CurrentControllerFlags().escapeLatch);
    escHeld = true;
    Keys({kVirtualKeyEscape});
    inside = Frame(&after, &real);
    EXPECT_EQ(inside.escWords[0], kEscDown);
    EXPECT_EQ(inside.escWords[1], 0);
}

TEST_F(InputBlankingTest, BHeldAfterAGamepadCancelStaysFromTheGameUntilLetGo) {
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    Frame();
    ASSERT_TRUE(CurrentWheel().openedByGamepad);
    Recorder().pad.chordPressed = false;
    Recorder().pad.buttons = kPadB;
    Recorder().pad.newButtons = kPadB;
    bHeld = true;
    StepView after, real;
    StepView inside = Frame(&after, &real);
    ASSERT_TRUE(CurrentWheel().isClosing);
    EXPECT_EQ(inside.padStates, Bytes(PadRecord::statesSize, 0));
    EXPECT_EQ(after.padStates, real.padStates);  // B words included

    Recorder().pad.chordHeld = false;
    Recorder().pad.newButtons = 0;
    for (int i = 0; i < 30; ++i) {
        inside = Frame(&after, &real);
        Bytes expected = real.padStates;
        for (std::uint32_t at : {PadRecord::ButtonCircle, PadRecord::OldButtonCircle})
            expected[at] = expected[at + 1] = 0;
        EXPECT_EQ(inside.padStates, expected) << "frame " << i;
        EXPECT_EQ(after.padStates, real.padStates) << "frame " << i;
        ExpectNothingPending("B held");
    }

    Recorder().pad.buttons = 0;
    bHeld = false;
    Frame();
    EXPECT_FALSE(CurrentControllerFlags().cancelButtonLatch);
    inside = Frame(&after, &real);
    EXPECT_EQ(inside.padStates, real.padStates);
}

TEST_F(InputBlankingTest, UnloadWithTheWheelOpenLeavesTheRealInput) {
    CurrentFeatures() = ProgramFeatureList();
    Keys({kF6});
    Frame();
    StepView real;
    Frame(nullptr, &real);
    ASSERT_TRUE(CurrentWheel().isOpen);
    Shutdown();
    CurrentFeatures() = ProgramFeatures{};
    const StepView now = Look();
    EXPECT_EQ(now.padStates, real.padStates);
    EXPECT_EQ(now.mouse, real.mouse);
    ExpectNothingPending("unload");
}

TEST_F(InputBlankingTest, AHeldFrameWithItsInputBlankedAllocatesNothing) {
    Keys({kF6});
    Frame();
    Frame();
    // Room for what the fakes and the recorder log.
    Recorder().calls.reserve(256);
    game.routines.findPlayerCalls.reserve(256);
    game.routines.thiscallCalls.reserve(256);
    fakes::AllocationCounter counter;
    FrameHookBefore();
    ControllerStep();
    PadHookA(pad);
    PadHookB(pad);
    FrameHookAfter();
    const long allocations = counter.Stop();
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(CurrentWheel().isOpen);
}


// ---- Our frame hook cut out of the frame ----------------------------------------------------
// A CLEO 4 that loads after us writes its own call over ours at 0x53E981 and never calls us;
// the game's frame step still reaches our controller. Nothing would give the input back after
// the step, so the controller must stand down before it keeps anything.

class FrameHookCutOutTest : public InputBlankingTest {
protected:
    FrameHookCutOutTest() {
        BuildFrameSites(FrameSites());
        EXPECT_TRUE(Apply(FrameSites()));
        const WheelLinks program = ProgramWheelLinks();
        CurrentWheelLinks().endSlowMotion = program.endSlowMotion;
    }
    // A frame whose step is called by the module on top, not by our frame hook.
    StepView FrameWithoutOurHook(StepView* real) {
        ReadInput();
        *real = Look();
        ControllerStep();
        StepView inside = Look();
        inside.answerA = PadHookA(pad);
        inside.answerB = PadHookB(pad);
        DrawStep();
        game.platform.now += 16;
        ++frame;
        return inside;
    }
};

TEST_F(FrameHookCutOutTest, TheWheelClosesTheInputStaysWithTheGameAndTimeRunsNormally) {
    Keys({kF6});
    Frame();
    const StepView open = Frame();
    ASSERT_TRUE(CurrentWheel().isOpen);
    ASSERT_EQ(open.mouse, Bytes(2 * sizeof(HostMouseState), 0));
    // Our slow motion is in force when the frame site is taken.
    TimeScaleControl& slow = CurrentTimeScaleControl();
    slow.active = true;
    slow.savedScale = 1.0f;
    slow.appliedScale = 0.3f;
    game.memory.Put(HostTimerTimeScale, 0.3f);
    game.AddCleo(true);

    for (int i = 0; i < 3; ++i) {
        StepView real;
        const StepView inside = FrameWithoutOurHook(&real);
        EXPECT_EQ(inside.padStates, real.padStates) << "frame " << i;
        EXPECT_EQ(inside.mouse, real.mouse) << "frame " << i;
        EXPECT_EQ(inside.answerA, kHostAnswer) << "frame " << i;
        EXPECT_EQ(inside.answerB, kHostAnswer) << "frame " << i;
        ExpectNothingPending("cut out");
        EXPECT_FALSE(CurrentWheel().isOpen);
        EXPECT_FALSE(CurrentWheel().isClosing);  // no fade drawn over the game
    }
    EXPECT_EQ(ReadHost<float>(game.memory, HostTimerTimeScale), 1.0f);
    EXPECT_TRUE(Lifecycle().stoodDown);
    EXPECT_TRUE(PassingThrough());
}

// A time scale another party set meanwhile is left to it, as every end of slow motion does.
TEST_F(FrameHookCutOutTest, StandingDownKeepsAForeignTimeScale) {
    Keys({kF6});
    Frame();
    TimeScaleControl& slow = CurrentTimeScaleControl();
    slow.active = true;
    slow.savedScale = 1.0f;
    slow.appliedScale = 0.3f;
    game.memory.Put(HostTimerTimeScale, 0.5f);
    game.AddCleo(true);
    StepView real;
    FrameWithoutOurHook(&real);
    EXPECT_EQ(ReadHost<float>(game.memory, HostTimerTimeScale), 0.5f);
    EXPECT_FALSE(slow.active);
}

struct ReachRow {
    const char* what;
    bool siteTaken;       // 0x53E981 no longer calls our frame hook
    bool throughOurHook;  // the frame step was called from inside our frame hook
    bool standsDown;
};

TEST_F(FrameHookCutOutTest, OnlyACutOutFrameHookMakesThePluginStandDown) {
    const ReachRow rows[] = {
        {"site ours, step from our hook", false, true, false},
        // The frame step called from somewhere else while 0x53E981 still leads to us.
        {"site ours, step from elsewhere", false, false, false},
        // CLEO 5 or a framework plug-in on top that calls what it found: us.
        {"site taken, chained through us", true, true, false},
        {"site taken, we are not called", true, false, true},
    };
    for (const ReachRow& row : rows) {
        Lifecycle().stoodDown = false;
        Lifecycle().passingThrough = false;
        game.memory.PokeCall(SiteFrameHook, row.siteTaken ? FakeGame::kCleoBase + 0x40
                                                          : OurRoutines().frameHook);
        Keys({kF6});
        if (row.throughOurHook) {
            Frame();
        } else {
            StepView real;
            FrameWithoutOurHook(&real);
        }
        EXPECT_EQ(Lifecycle().stoodDown, row.standsDown) << row.what;
        EXPECT_EQ(CurrentWheel().isOpen, !row.standsDown) << row.what;
        Keys({});
        Frame();
        Frame();
        CurrentWheel() = WheelState{};
    }
}

// Before start-up made its redirects there is nothing to be cut out of.
TEST_F(InputBlankingTest, AControllerWithoutOurFrameSitesNeverStandsDown) {
    Keys({kF6});
    ReadInput();
    ControllerStep();
    EXPECT_TRUE(CurrentWheel().isOpen);
    EXPECT_FALSE(Lifecycle().stoodDown);
    FrameHookAfter();
}

}  // namespace
}  // namespace keldor
