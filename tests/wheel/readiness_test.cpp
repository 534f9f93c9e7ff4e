/*
 * Tests the wheel's readiness rules against a fake game: PlayerReady over player and pad record
 * fields and camera state, ReadAimContext's reads of the camera and the weapon in hand,
 * HostReadyCheck's focus and block flags, and CloseWheel's two-stage close. The fixture clears the
 * shared wheel records and then makes one player and one pad in its own FakeGame, so each test
 * starts from a ready player. Tests that spoil one condition at a time build a fresh FakeGame per
 * case, so a spoiled field cannot carry into the next case.
 */
#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

class ReadinessTest : public ::testing::Test {
protected:
    // Records are cleared before this test's player and pad are created, so nothing from an
    // earlier test is still in them.
    ReadinessTest() {
        wheel_tests::ResetWheelRecords();
        player = game.NewPlayer();
        pad = game.NewPad();
    }
    fakes::FakeGame game;
    HostAddr player = 0;
    HostAddr pad = 0;
};

// One row of the spoil table: a label for failure output, and a function that breaks one readiness
// condition through the given memory, player or pad.
struct ConditionCase {
    const char* what;
    void (*spoil)(fakes::FakeHostMemory&, HostAddr player, HostAddr pad);
};

TEST_F(ReadinessTest, EachPlayerAndPadConditionIsNeeded) {
    // The untouched game must be ready, or each EXPECT_FALSE below would pass for the wrong
    // reason.
    ASSERT_TRUE(PlayerReady(player, pad));
    const ConditionCase cases[] = {
        {"no wanted block", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             m.Put<std::uint32_t>(p + PlayerRecord::wantedBlock, 0);
         }},
        {"health 0", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             m.Put(p + PlayerRecord::health, 0.0f);
         }},
        {"health negative", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             m.Put(p + PlayerRecord::health, -5.0f);
         }},
        {"0x46D bit 2", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             // Only bit 2 (0x04) is set here; HarmlessBitsDoNotMatter writes 0xF8, which leaves
             // bits 0 to 2 clear, and stays ready.
             m.Put<std::uint8_t>(p + PlayerRecord::flags46D, 0x04);
         }},
        {"0x41 bit 0", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             m.Put<std::uint8_t>(p + PlayerRecord::flags41, 0x01);
         }},
        {"pad word 0x10E", [](fakes::FakeHostMemory& m, HostAddr, HostAddr d) {
             // 0x0100 is nonzero only in its upper byte and still blocks readiness, so the whole
             // 16-bit word counts.
             m.Put<std::uint16_t>(d + PadRecord::DisablePlayerControls, 0x0100);
         }},
        {"pad byte 0x11D", [](fakes::FakeHostMemory& m, HostAddr, HostAddr d) {
             m.Put<std::uint8_t>(d + PadRecord::bDisablePlayerCycleWeapon, 1);
         }},
        {"state 4", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             // States 4 and -1 are rejected, while state 3 (HarmlessBitsDoNotMatter) and states 12
             // and 13 (the special-state test) can be ready.
             m.Put<std::uint32_t>(p + PlayerRecord::state, 4);
         }},
        {"state -1", [](fakes::FakeHostMemory& m, HostAddr p, HostAddr) {
             m.Put<std::int32_t>(p + PlayerRecord::state, -1);
         }},
    };
    for (const ConditionCase& c : cases) {
        // A fresh game per case keeps each spoiled value out of the later rows.
        fakes::FakeGame fresh;
        const HostAddr p = fresh.NewPlayer(), d = fresh.NewPad();
        ASSERT_TRUE(PlayerReady(p, d)) << c.what;
        c.spoil(fresh.memory, p, d);
        EXPECT_FALSE(PlayerReady(p, d)) << c.what;
    }
    // A zero address for either record is never ready.
    EXPECT_FALSE(PlayerReady(0, pad));
    EXPECT_FALSE(PlayerReady(player, 0));
}

// Every bit the spoil table does not test is set, plus state 3, and the player must still be
// ready.
TEST_F(ReadinessTest, HarmlessBitsDoNotMatter) {
    game.memory.Put<std::uint8_t>(player + PlayerRecord::flags46D, 0xF8);
    game.memory.Put<std::uint8_t>(player + PlayerRecord::flags41, 0xFE);
    game.memory.Put<std::uint32_t>(player + PlayerRecord::state, 3);
    EXPECT_TRUE(PlayerReady(player, pad));
}

// One camera and pad combination tried in states 12 and 13, with whether the player should then be
// ready.
struct SpecialStateCase {
    std::uint16_t cameraMode;
    std::uint8_t busy;
    std::uint8_t cameraFlag;
    std::uint16_t cameraWord;
    bool ready;
};

TEST_F(ReadinessTest, SpecialStatesNeedThePlainCameraAndNothingPending) {
    // Only mode 4 with nothing busy, no camera flag and a zero camera word is ready; each later
    // row changes exactly one of those from the first row.
    const SpecialStateCase cases[] = {
        {4, 0, 0, 0, true}, {7, 0, 0, 0, false}, {4, 1, 0, 0, false},
        {4, 0, 1, 0, false}, {4, 0, 0, 53, false},
    };
    for (std::uint32_t state : {12u, 13u}) {
        for (const SpecialStateCase& c : cases) {
            // The fixture's game is reused across rows, so every field is rewritten on each pass.
            game.memory.Put(player + PlayerRecord::state, state);
            game.memory.Put(HostCameraCamsMode, c.cameraMode);
            game.routines.padBusy = c.busy;
            game.memory.Put(HostCameraTransitionState, c.cameraFlag);
            game.memory.Put(HostCameraPlayerWeaponMode, c.cameraWord);
            EXPECT_EQ(PlayerReady(player, pad), c.ready)
                << state << " mode " << c.cameraMode << " busy " << int(c.busy);
        }
    }
}

// The active camera byte is 1, so the mode goes one stride past the base; slot 6 holds weapon type
// 34 and is made current, and the context must report both.
TEST_F(ReadinessTest, AimContextReadsTheActiveCameraAndTheWeaponInHand) {
    wheel_tests::PutWeapon(game.memory, player, 6, 34, 10);
    wheel_tests::SetCurrentSlot(game.memory, player, 6);
    game.memory.Put<std::uint32_t>(player + PlayerRecord::state, 12);
    game.memory.Put<std::uint8_t>(HostCameraActiveCam, 1);
    game.memory.Put<std::uint16_t>(HostCameraCamsMode + HostCameraCamStride, 7);
    game.memory.Put<std::uint16_t>(HostCameraPlayerWeaponMode, 51);
    game.memory.Put<std::uint8_t>(HostCameraTransitionState, 2);
    game.routines.padBusy = 1;
    const AimContext context = ReadAimContext(player, pad);
    EXPECT_EQ(context.state, 12);
    EXPECT_EQ(context.weaponType, 34);
    EXPECT_EQ(context.cameraMode, 7);
    EXPECT_EQ(context.cameraWord, 51);
    EXPECT_TRUE(context.padBusy);
    EXPECT_TRUE(context.cameraFlag);
}

// Camera 9 and slot 200 are out of range; the expectations show the index clamped to camera 2 and
// the slot to 12, whose weapon type is 40.
TEST_F(ReadinessTest, AimContextClampsTheCameraIndexAndTheSlot) {
    game.memory.Put<std::uint8_t>(HostCameraActiveCam, 9);
    game.memory.Put<std::uint16_t>(HostCameraCamsMode + 2 * HostCameraCamStride, 53);
    wheel_tests::PutWeapon(game.memory, player, 12, 40, 1);
    wheel_tests::SetCurrentSlot(game.memory, player, 200);
    const AimContext context = ReadAimContext(player, pad);
    EXPECT_EQ(context.cameraMode, 53);
    EXPECT_EQ(context.weaponType, 40);
}

// padBusy is set so the test can show the pad routine is never asked (padBusyCalls stays 0) when
// there is no player or pad; state falls back to -1.
TEST_F(ReadinessTest, AimContextWithoutPlayerOrPad) {
    game.routines.padBusy = 1;
    const AimContext context = ReadAimContext(0, 0);
    EXPECT_EQ(context.state, -1);
    EXPECT_EQ(context.weaponType, 0);
    EXPECT_FALSE(context.padBusy);
    EXPECT_EQ(game.routines.padBusyCalls, 0);
}

TEST_F(ReadinessTest, HostReadyNeedsFocusAndNoBlockFlag) {
    EXPECT_TRUE(HostReadyCheck());
    // Each block flag is set alone and cleared again, so every pass tests only its own flag.
    for (HostAddr flag : HostBlockFlags) {
        game.memory.Put<std::uint8_t>(flag, 1);
        EXPECT_FALSE(HostReadyCheck()) << std::hex << flag;
        game.memory.Put<std::uint8_t>(flag, 0);
    }
    // Changing the foreground process id to 77 makes the check fail.
    game.platform.foregroundProcessId = 77;
    EXPECT_FALSE(HostReadyCheck());
}

TEST_F(ReadinessTest, CloseWheelAnimatesOnlyAnOpenWheel) {
    WheelState& wheel = CurrentWheel();
    wheel.isOpen = true;
    wheel.openPlayer = player;
    // The first animated close starts the fade: isClosing set, isOpen cleared, openPlayer kept and
    // closeTime stamped with the fake clock.
    CloseWheel(true, kCloseRelease);
    EXPECT_TRUE(wheel.isClosing);
    EXPECT_FALSE(wheel.isOpen);
    EXPECT_EQ(wheel.openPlayer, player);
    EXPECT_EQ(wheel.closeTime, game.platform.now);
    // Closing again (animated) while already closed ends the fade.
    game.platform.now += 10;
    CloseWheel(true, kCloseCancel);
    EXPECT_FALSE(wheel.isClosing);
    EXPECT_EQ(wheel.openPlayer, 0u);
    EXPECT_EQ(wheel.closeTime, game.platform.now);
    // endSlowMotion is recorded on both closes, the one that starts the fade and the one that ends
    // it.
    EXPECT_EQ(wheel_tests::Recorder().Count("endSlowMotion"), 2);
}

}  // namespace
}  // namespace keldor
