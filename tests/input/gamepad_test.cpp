// Gamepad sampling: when XInput is asked, what the frame gets from it, the chord, and the
// right trigger's key-up events.

#include <gtest/gtest.h>

#include <vector>

#include "host/settings.h"
#include "input/gamepad.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

constexpr std::uint16_t kLeftShoulder = 0x0100;
constexpr std::uint16_t kRightThumb = 0x0080;
constexpr std::uint16_t kA = 0x1000;

// The gamepad state is shared through CurrentGamepad(), so it is reset both before and after each
// test to keep tests independent.
class GamepadTest : public ::testing::Test {
protected:
    GamepadTest() { CurrentGamepad() = GamepadState{}; }
    ~GamepadTest() override { CurrentGamepad() = GamepadState{}; }

    // One frame `ms` after the previous one.
    InputFrame Sample(std::uint64_t ms = 16) {
        now += ms;
        InputFrame frame;
        SampleGamepad(frame, now);
        return frame;
    }
    // Marks the controller at this index connected and sets what the fake reports for it.
    void Plug(std::uint32_t index, std::uint16_t buttons = 0, std::uint8_t trigger = 0) {
        game.platform.padConnected[index] = true;
        game.platform.pads[index].buttons = buttons;
        game.platform.pads[index].rightTrigger = trigger;
    }
    void Queue(std::uint16_t key, std::uint16_t flags) {
        PadKeystroke k;
        k.virtualKey = key;
        k.flags = flags;
        game.platform.keystrokes.push_back(k);
    }

    fakes::FakeGame game;
    // Milliseconds; only differences between frames matter to the pacing checks.
    std::uint64_t now = 5'000'000;
};

// A disconnected controller is polled on the first frame, then again once at least 300 ms have
// passed since the last poll. With 16 ms frames that takes 19 frames (304 ms, since 18 frames is
// only 288 ms), giving polls at 16, 320, 624 and 928; the 63 frames end at 1008, before the next
// one at 1232.
TEST_F(GamepadTest, UnpluggedControllerIsAskedOncePer300ms) {
    std::vector<std::uint64_t> pollTimes;
    const std::uint64_t start = now;
    for (int i = 0; i < 63; ++i) {
        const int before = game.platform.statePolls;
        const InputFrame frame = Sample();
        EXPECT_FALSE(frame.padConnected);
        if (game.platform.statePolls != before) pollTimes.push_back(now - start);
    }
    EXPECT_EQ(pollTimes, (std::vector<std::uint64_t>{16, 320, 624, 928}));
    // The state reader is looked up only once, however many times it is polled.
    EXPECT_EQ(game.platform.stateLoads, 1);
}

TEST_F(GamepadTest, ConnectedControllerIsAskedEveryFrameAndAnUnplugWaitsAgain) {
    Sample();
    Plug(0);
    // The retry finds it; from then on every frame asks.
    while (!Sample().padConnected) ASSERT_LT(game.platform.statePolls, 3);
    const int polls = game.platform.statePolls;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Sample().padConnected);
    EXPECT_EQ(game.platform.statePolls, polls + 5);
    // Unplugged: the next frame notices, then 300 ms of quiet.
    game.platform.padConnected[0] = false;
    const InputFrame lost = Sample();
    EXPECT_FALSE(lost.padConnected);
    EXPECT_TRUE(lost.prevPadConnected);
    // prevPadConnected copies the previous frame's connection, so it is true only on the frame
    // that sees the loss.
    EXPECT_FALSE(Sample().prevPadConnected);
    EXPECT_EQ(game.platform.statePolls, polls + 6);
    // The lost frame polled and the next did not, so this frame is 16 + 283 = 299 ms after that
    // poll, one short of the 300 ms wait.
    Sample(283);
    EXPECT_EQ(game.platform.statePolls, polls + 6);
    Sample(1);
    EXPECT_EQ(game.platform.statePolls, polls + 7);
}

// With the setting off, nothing is loaded or polled and every frame reads as disconnected and
// idle, even while the chord and trigger are held.
TEST_F(GamepadTest, SwitchedOffGamepadNeverTouchesXInput) {
    CurrentSettings().Gamepad = false;
    Plug(0, kLeftShoulder | kRightThumb, 200);
    for (int i = 0; i < 30; ++i) {
        const InputFrame frame = Sample();
        EXPECT_FALSE(frame.padConnected);
        EXPECT_EQ(frame.buttons, 0);
        EXPECT_FALSE(frame.chordHeld);
        EXPECT_EQ(frame.triggerValue, 0);
    }
    EXPECT_EQ(game.platform.stateLoads, 0);
    EXPECT_EQ(game.platform.statePolls, 0);
}

// When the state reader cannot be found, it is looked up once and never again, and the pad stays
// disconnected for the rest of the run.
TEST_F(GamepadTest, MissingXInputGetStateLeavesTheGamepadOffForGood) {
    game.platform.stateReaderAvailable = false;
    Plug(0, kLeftShoulder | kRightThumb);
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(Sample().padConnected);
    EXPECT_EQ(game.platform.stateLoads, 1);
    EXPECT_EQ(game.platform.statePolls, 0);
}

TEST_F(GamepadTest, ConnectedFrameCarriesButtonsTriggerAndRightStick) {
    Plug(0, kA, 180);
    game.platform.pads[0].thumbRX = -20000;
    game.platform.pads[0].thumbRY = 12345;
    // The left trigger is set only to show it does not reach triggerValue, which carries the right
    // trigger.
    game.platform.pads[0].leftTrigger = 99;
    const InputFrame frame = Sample();
    ASSERT_TRUE(frame.padConnected);
    EXPECT_FALSE(frame.prevPadConnected);
    EXPECT_EQ(frame.buttons, kA);
    EXPECT_EQ(frame.triggerValue, 180);
    EXPECT_EQ(frame.thumbRX, -20000);
    EXPECT_EQ(frame.thumbRY, 12345);
    game.platform.padConnected[0] = false;
    // A disconnected frame carries zero buttons, trigger and stick, not the last values read.
    const InputFrame lost = Sample();
    EXPECT_EQ(lost.buttons, 0);
    EXPECT_EQ(lost.triggerValue, 0);
    EXPECT_EQ(lost.thumbRX, 0);
    EXPECT_EQ(lost.thumbRY, 0);
}

// Frames of buttons under one chord: held, the press edge, and the newly pressed buttons.
struct ChordFrame {
    std::uint16_t buttons;
    bool held;
    bool pressed;
    std::uint16_t newButtons;
};
struct ChordCase {
    const char* name;
    std::uint32_t chord;
    std::vector<ChordFrame> frames;
};

class ChordTable : public GamepadTest, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(ChordTable, HoldsWhileEveryChordButtonIsDown) {
    const ChordCase& c = GetParam();
    CurrentSettings().GamepadChord = c.chord;
    Plug(0);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        game.platform.pads[0].buttons = c.frames[i].buttons;
        const InputFrame frame = Sample();
        EXPECT_EQ(frame.chordHeld, c.frames[i].held) << "frame " << i;
        EXPECT_EQ(frame.chordPressed, c.frames[i].pressed) << "frame " << i;
        EXPECT_EQ(frame.newButtons, c.frames[i].newButtons) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ChordTable,
    ::testing::Values(
        ChordCase{"DefaultChordNeedsBothButtons",
                  0x0180,
                  {{0x0100, false, false, 0x0100},
                   {0x0180, true, true, 0x0080},
                   {0x0180, true, false, 0},
                   {0x1180, true, false, 0x1000},
                   {0x0080, false, false, 0},
                   {0x0180, true, true, 0x0100}}},
        ChordCase{"BothAtOnceIsOneEdge",
                  0x0180,
                  {{0x0000, false, false, 0}, {0x0180, true, true, 0x0180}, {0x0000, false, false, 0}}},
        ChordCase{"SingleButtonChord",
                  0x0200,
                  {{0x0200, true, true, 0x0200}, {0x0300, true, false, 0x0100}, {0x0100, false, false, 0}}},
        ChordCase{"NoChordNeverHolds",
                  0x0000,
                  {{0x0000, false, false, 0}, {0xF3FF, false, false, 0xF3FF}}}),
    [](const ::testing::TestParamInfo<ChordCase>& info) { return std::string(info.param.name); });

TEST_F(GamepadTest, SecondControllerIsTheOneAskedWithIndexOne) {
    CurrentSettings().GamepadIndex = 1;
    Plug(0, 0);
    Plug(1, kLeftShoulder | kRightThumb, 77);
    const InputFrame frame = Sample();
    EXPECT_TRUE(frame.padConnected);
    EXPECT_TRUE(frame.chordPressed);
    EXPECT_EQ(frame.triggerValue, 77);
    EXPECT_EQ(game.platform.lastStateIndex, 1u);
    game.platform.padConnected[1] = false;
    // Controller 1 is the only one asked, so controller 0 does not stand in for it when it is
    // unplugged.
    EXPECT_FALSE(Sample().padConnected);  // the first controller does not stand in
}

TEST_F(GamepadTest, HighestIndexIsAskedAsIs) {
    CurrentSettings().GamepadIndex = 3;
    Plug(3, kA);
    EXPECT_EQ(Sample().buttons, kA);
    EXPECT_EQ(game.platform.lastStateIndex, 3u);
}

// ---- Keystrokes -----------------------------------------------------------------------

TEST_F(GamepadTest, KeystrokesQueuedBeforeTheFirstDrainAreDropped) {
    Plug(0);
    Queue(kPadKeyRightTrigger, 0x0001);
    Queue(kPadKeyRightTrigger, kPadKeystrokeKeyUp);
    EXPECT_FALSE(DrainTriggerKeystrokes());
    EXPECT_TRUE(game.platform.keystrokes.empty());
    Queue(kPadKeyRightTrigger, 0x0001);
    EXPECT_FALSE(DrainTriggerKeystrokes());
    Queue(kPadKeyRightTrigger, kPadKeystrokeKeyUp);
    EXPECT_TRUE(DrainTriggerKeystrokes());
    EXPECT_FALSE(DrainTriggerKeystrokes());
    EXPECT_EQ(game.platform.keystrokeLoads, 1);
}

// Only a key-up of the right trigger counts. The left trigger's key-up, the right trigger's
// key-down and its repeat do not, and other keys are drained along with it.
TEST_F(GamepadTest, OnlyTheRightTriggerLetGoCounts) {
    Plug(0);
    DrainTriggerKeystrokes();
    Queue(0x5806, kPadKeystrokeKeyUp);        // left trigger
    Queue(kPadKeyRightTrigger, 0x0001);       // key down
    Queue(kPadKeyRightTrigger, 0x0004 | 0x0001);  // repeat
    EXPECT_FALSE(DrainTriggerKeystrokes());
    Queue(0x5800, 0x0001);                    // A
    Queue(kPadKeyRightTrigger, kPadKeystrokeKeyUp);
    Queue(0x5800, kPadKeystrokeKeyUp);
    EXPECT_TRUE(DrainTriggerKeystrokes());
    EXPECT_TRUE(game.platform.keystrokes.empty());
}

// One drain reads at most 128 keystrokes, so a key-up queued 131st is only seen in the next drain.
TEST_F(GamepadTest, AtMost128KeystrokesAFrame) {
    Plug(0);
    DrainTriggerKeystrokes();
    for (int i = 0; i < 130; ++i) Queue(0x5800, 0x0001);
    Queue(kPadKeyRightTrigger, kPadKeystrokeKeyUp);
    const int polls = game.platform.keystrokePolls;
    EXPECT_FALSE(DrainTriggerKeystrokes());
    EXPECT_EQ(game.platform.keystrokePolls, polls + 128);
    EXPECT_TRUE(DrainTriggerKeystrokes());
}

TEST_F(GamepadTest, KeystrokesAreAskedOfTheConfiguredController) {
    CurrentSettings().GamepadIndex = 2;
    Plug(2);
    DrainTriggerKeystrokes();
    EXPECT_EQ(game.platform.lastKeystrokeIndex, 2u);
}

// Without the keystroke reader, only the trigger key-ups are lost. State sampling still finds the
// pad and reads its trigger.
TEST_F(GamepadTest, MissingXInput14LeavesOnlyTheKeystrokesOff) {
    game.platform.keystrokeReaderAvailable = false;
    Plug(0, 0, 120);
    Queue(kPadKeyRightTrigger, kPadKeystrokeKeyUp);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(DrainTriggerKeystrokes());
        const InputFrame frame = Sample();
        EXPECT_TRUE(frame.padConnected);
        EXPECT_EQ(frame.triggerValue, 120);
    }
    EXPECT_EQ(game.platform.keystrokeLoads, 1);
    EXPECT_EQ(game.platform.keystrokePolls, 0);
}

TEST_F(GamepadTest, ReleaseHandsTheLibrariesBackAndForgets) {
    Plug(0, kLeftShoulder | kRightThumb);
    Sample();
    DrainTriggerKeystrokes();
    ReleaseGamepad();
    EXPECT_EQ(game.platform.readerReleases, 1);
    // A fresh start: the readers are looked up again and the chord is a new press.
    EXPECT_TRUE(Sample().chordPressed);
    EXPECT_EQ(game.platform.stateLoads, 2);
}

// With the gamepad off and no keystroke reader, nothing was acquired, so release gives nothing
// back.
TEST_F(GamepadTest, ReleaseWithoutReadersReleasesNothing) {
    CurrentSettings().Gamepad = false;
    game.platform.keystrokeReaderAvailable = false;
    Sample();
    DrainTriggerKeystrokes();
    ReleaseGamepad();
    EXPECT_EQ(game.platform.readerReleases, 0);
}

}  // namespace
}  // namespace keldor
