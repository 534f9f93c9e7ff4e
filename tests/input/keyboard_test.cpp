/*
 * Checks how a frame samples the keyboard: the configured hold key and escape each give a held
 * state and a one-frame press edge. The edges come from the shared keyboard history, which the
 * fixture resets before and after each test. Foreground detection compares the foreground window's
 * process id with the current process's id.
 */
#include <gtest/gtest.h>

#include "host/settings.h"
#include "input/input_frame.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

// The hold key the settings start with, as the first test relies on without setting HoldKey.
constexpr std::int32_t kF6 = 117;

class KeyboardTest : public ::testing::Test {
protected:
    KeyboardTest() { CurrentKeyboardHistory() = KeyboardHistory{}; }
    ~KeyboardTest() override { CurrentKeyboardHistory() = KeyboardHistory{}; }

    InputFrame Sample() {
        InputFrame frame;
        SampleKeyboard(frame);
        return frame;
    }

    fakes::FakeGame game;
};

TEST_F(KeyboardTest, HoldKeyGivesOnePressEdgeThenHeld) {
    game.platform.keysDown = {kF6};
    const InputFrame first = Sample();
    EXPECT_TRUE(first.keyHeld);
    EXPECT_TRUE(first.keyPressed);
    const InputFrame second = Sample();
    EXPECT_TRUE(second.keyHeld);
    EXPECT_FALSE(second.keyPressed);
    game.platform.keysDown.clear();
    const InputFrame released = Sample();
    EXPECT_FALSE(released.keyHeld);
    EXPECT_FALSE(released.keyPressed);
    game.platform.keysDown = {kF6};
    EXPECT_TRUE(Sample().keyPressed);
}

TEST_F(KeyboardTest, EscapeHasItsOwnEdge) {
    game.platform.keysDown = {kVirtualKeyEscape};
    const InputFrame first = Sample();
    EXPECT_TRUE(first.escDown);
    EXPECT_TRUE(first.escPressed);
    EXPECT_FALSE(first.keyHeld);
    const InputFrame second = Sample();
    EXPECT_TRUE(second.escDown);
    EXPECT_FALSE(second.escPressed);
}

TEST_F(KeyboardTest, ConfiguredKeyIsTheOneAsked) {
    CurrentSettings().HoldKey = 0x51;  // Q
    game.platform.keysDown = {kF6};
    EXPECT_FALSE(Sample().keyHeld);
    game.platform.keysDown = {0x51};
    EXPECT_TRUE(Sample().keyPressed);
}

TEST_F(KeyboardTest, InvalidHoldKeyNeverHoldsButEscapeStillWorks) {
    // With HoldKeyValid false, the hold key is never reported, even though this key is also what
    // the frame reports as escape.
    CurrentSettings().HoldKey = 27;
    CurrentSettings().HoldKeyValid = false;
    game.platform.keysDown = {27};
    const InputFrame frame = Sample();
    EXPECT_FALSE(frame.keyHeld);
    EXPECT_FALSE(frame.keyPressed);
    EXPECT_TRUE(frame.escDown);
    EXPECT_TRUE(frame.escPressed);
}

TEST_F(KeyboardTest, KeyAlreadyDownAfterAnUnsampledStretchGivesNoEdge) {
    // The controller samples every frame, also while the wheel cannot open (Alt-Tab): a
    // key held across that stretch is not a new press when the game comes back.
    game.platform.keysDown = {kF6};
    Sample();
    // A different process is in the foreground, yet the frame is still sampled and the history
    // still records the held key.
    game.platform.foregroundProcessId = 1;
    Sample();
    game.platform.foregroundProcessId = game.platform.currentProcessId;
    EXPECT_FALSE(Sample().keyPressed);
}

TEST_F(KeyboardTest, ForegroundCheckComparesProcessIds) {
    EXPECT_TRUE(ForegroundCheck());
    game.platform.foregroundProcessId = game.platform.currentProcessId + 1;
    EXPECT_FALSE(ForegroundCheck());
    // Zero is what the fake reports when no window is in the foreground, and it never matches the
    // current process.
    game.platform.foregroundProcessId = 0;  // no foreground window
    EXPECT_FALSE(ForegroundCheck());
}


}  // namespace
}  // namespace keldor
