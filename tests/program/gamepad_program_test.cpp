// The gamepad wired into the controller: the chord, the stick and the right trigger drive
// the wheel through the program's links, nothing is allocated per frame with the pad in,
// and unload gives GInput's reference and the XInput libraries back.

#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/settings.h"
#include "input/gamepad.h"
#include "input/ginput.h"
#include "program/program.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_ginput.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/frame_hooks.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using wheel_tests::PutWeapon;
using wheel_tests::SetCurrentSlot;
using wheel_tests::SwitchingRoutines;

constexpr HostAddr kDevice = 0x02380000;
constexpr std::uint32_t kArea = 3;
constexpr std::uint16_t kChord = 0x0180;
constexpr std::int16_t kFar = 30000;

class GamepadProgramTest : public ::testing::Test {
protected:
    GamepadProgramTest() : routines(game.memory) {
        wheel_tests::ResetWheelRecords();
        CurrentGamepad() = GamepadState{};
        const WheelLinks program = ProgramWheelLinks();
        WheelLinks& links = CurrentWheelLinks();
        links.sampleGamepad = program.sampleGamepad;
        links.updateTrigger = program.updateTrigger;
        links.settleGesture = program.settleGesture;
        player = game.NewPlayer();
        pad = game.NewPad();
        routines.player = player;
        routines.pad = pad;
        CurrentPorts().routines = &routines;
        game.memory.Put(HostDevicePointer, kDevice);
        game.memory.Put(HostGameCurrArea, kArea);
        game.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
        game.AddGinput(false);
        // Fists in hand, a pistol in slot 2, a sniper rifle in slot 6.
        PutWeapon(game.memory, player, 0, 0, 0);
        PutWeapon(game.memory, player, 2, 22, 34, 17);
        PutWeapon(game.memory, player, 6, 34, 10, 1);
        Plug(true);
    }
    ~GamepadProgramTest() override {
        CurrentGamepad() = GamepadState{};
        CurrentWheelLinks() = InertWheelLinks();
    }

    void Frame(std::uint64_t ms = 16) {
        ControllerStep();
        DrawStep();
        game.platform.now += ms;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }
    PadState& Pad() { return game.platform.pads[CurrentSettings().GamepadIndex]; }
    void Plug(bool in) { game.platform.padConnected[CurrentSettings().GamepadIndex] = in; }
    // The right stick towards sector 1, PISTOLS (up and to the right).
    void StickAtPistols() {
        Pad().thumbRX = kFar;
        Pad().thumbRY = kFar;
    }
    const WheelState& Wheel() { return CurrentWheel(); }

    fakes::FakeGame game;
    SwitchingRoutines routines;
    fakes::FakeGinputPlugin ginput;
    HostAddr player = 0;
    HostAddr pad = 0;
};

TEST_F(GamepadProgramTest, ChordOpensStickSelectsAndLettingGoEquips) {
    Frames(2);
    Pad().buttons = kChord;
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().openedByGamepad);
    EXPECT_FALSE(Wheel().triggerHoldMode);
    StickAtPistols();
    Frames(3);
    EXPECT_EQ(Wheel().selection.category, WeaponCategory::Pistols);
    Pad().thumbRX = Pad().thumbRY = 0;  // letting the stick go keeps the choice
    Frame();
    Pad().buttons = 0;
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    ASSERT_EQ(routines.setWeaponSlotCalls.size(), 1u);
    EXPECT_EQ(routines.setWeaponSlotCalls[0].second, 2);
}

TEST_F(GamepadProgramTest, TriggerHeldOpensAndLettingGoEquips) {
    Frames(2);
    Pad().rightTrigger = 70;
    Frames(25);
    EXPECT_FALSE(Wheel().isOpen);
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().triggerHoldMode);
    EXPECT_TRUE(Wheel().openedByGamepad);
    StickAtPistols();
    Frames(2);
    Pad().rightTrigger = 30;
    Frames(2);
    EXPECT_TRUE(Wheel().isOpen);
    Pad().rightTrigger = 24;
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    ASSERT_EQ(routines.setWeaponSlotCalls.size(), 1u);
    EXPECT_EQ(routines.setWeaponSlotCalls[0].second, 2);
}

// The hold is timed only while the wheel may open: a pull kept through a camera move starts
// its hold when the camera is back, instead of opening the wheel the moment it is.
TEST_F(GamepadProgramTest, APullHeldThroughACameraMoveIsTimedFromItsEnd) {
    Frames(2);
    game.memory.Put<std::uint8_t>(HostCameraTransitionState, 1);
    Pad().rightTrigger = 90;
    Frames(40);  // 640 ms, longer than the hold
    ASSERT_FALSE(Wheel().isOpen);
    game.memory.Put<std::uint8_t>(HostCameraTransitionState, 0);
    Frame();
    EXPECT_FALSE(Wheel().isOpen) << "opened the instant the camera flag cleared";
    Frames(24);  // 384 ms since
    EXPECT_FALSE(Wheel().isOpen);
    Frame();  // 400 ms: a whole hold
    EXPECT_TRUE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().triggerHoldMode);
}

// A trigger held through a wheel opened with F6: letting F6 go equips and closes that wheel,
// and the held trigger does not open a second one in trigger mode.
TEST_F(GamepadProgramTest, ATriggerHeldThroughAKeyboardWheelOpensNoSecondWheel) {
    Frames(2);
    game.platform.keysDown = {117};
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    ASSERT_FALSE(Wheel().openedByGamepad);
    Pad().rightTrigger = 90;
    Frames(40);
    ASSERT_TRUE(Wheel().isOpen);
    ASSERT_FALSE(Wheel().triggerHoldMode);
    game.platform.keysDown = {};
    Frame();
    ASSERT_FALSE(Wheel().isOpen);
    ASSERT_TRUE(Wheel().isClosing);
    for (int i = 0; i < 24; ++i) {
        Frame();
        ASSERT_FALSE(Wheel().isOpen) << "a second wheel " << 16 * (i + 1) << " ms after F6";
    }
}

TEST_F(GamepadProgramTest, TapInSniperModePutsTheRifleAway) {
    SetCurrentSlot(game.memory, player, 6);
    game.memory.Put<std::uint32_t>(player + PlayerRecord::state, 12);
    Frames(2);
    Pad().rightTrigger = 90;
    Frames(5);
    Pad().rightTrigger = 0;
    Frame();
    ASSERT_EQ(routines.setWeaponSlotCalls.size(), 1u);
    EXPECT_EQ(routines.setWeaponSlotCalls[0].second, 0);
    EXPECT_FALSE(Wheel().isOpen);
}

TEST_F(GamepadProgramTest, TapWithFistsDoesNothing) {
    Frames(2);
    Pad().rightTrigger = 90;
    Frames(5);
    Pad().rightTrigger = 0;
    Frame();
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
}

TEST_F(GamepadProgramTest, SecondControllerOpensWithTheChordButNeverWithTheTrigger) {
    CurrentSettings().GamepadIndex = 1;
    Plug(true);
    Frames(2);
    Pad().rightTrigger = 200;
    Frames(80);
    EXPECT_FALSE(Wheel().isOpen);
    Pad().rightTrigger = 0;
    Frames(2);
    Pad().buttons = kChord;
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
    EXPECT_EQ(game.platform.lastStateIndex, 1u);
    EXPECT_EQ(ginput.referencesTaken, 0);
}

TEST_F(GamepadProgramTest, KeyboardStillWorksWithoutXInputGetState) {
    game.platform.stateReaderAvailable = false;
    Frames(2);
    game.platform.keysDown = {117};
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().openedByGamepad);
    EXPECT_EQ(game.platform.statePolls, 0);
}

// ---- No allocation per frame --------------------------------------------------------------

bool Yes(HostAddr) { return true; }
bool Drawn(HostAddr, const WheelFrame&) { return true; }

TEST_F(GamepadProgramTest, NoHeapAllocationPerFrameWithThePadIn) {
    // Links that record nothing, so that only the frame's own work is counted.
    const WheelLinks program = ProgramWheelLinks();
    WheelLinks quiet = InertWheelLinks();
    quiet.sampleGamepad = program.sampleGamepad;
    quiet.updateTrigger = program.updateTrigger;
    quiet.settleGesture = program.settleGesture;
    quiet.graphicsReady = Yes;
    quiet.deviceOperational = Yes;
    quiet.drawWheel = Drawn;
    CurrentWheelLinks() = quiet;
    CurrentControllerFlags().tableInstalled = true;  // the pad hooks are in: the trigger may act
    // The chord opens, the stick steers, letting go equips; then the trigger does the same.
    const auto session = [this] {
        Pad().buttons = kChord;
        StickAtPistols();
        Frames(10);
        Pad().buttons = 0;
        Frames(12);
        SetCurrentSlot(game.memory, player, 0);  // bare hands: the trigger may open
        Pad().rightTrigger = 90;
        Frames(30);
        Pad().rightTrigger = 0;
        Frames(12);
        SetCurrentSlot(game.memory, player, 0);
    };
    // The first run does the one-time work (first-frame installations, the XInput lookups,
    // GInput's pad) and lets the fake game map every page the frames touch.
    session();
    // The fake game's own call records must not grow inside the count.
    routines.setWeaponSlotCalls.reserve(16);
    routines.findPlayerCalls.reserve(4096);
    routines.thiscallCalls.reserve(4096);
    const std::size_t switches = routines.setWeaponSlotCalls.size();

    fakes::AllocationCounter counter;
    session();
    const long allocations = counter.Stop();
    EXPECT_EQ(allocations, 0);
    // Both openings equipped: the frames counted did the whole work.
    EXPECT_EQ(routines.setWeaponSlotCalls.size(), switches + 2);
}

// ---- Unload ---------------------------------------------------------------------------------

constexpr std::uintptr_t kModule = 0x6E000000;

class GamepadUnloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentGamepad() = GamepadState{};
        wheel_tests::ResetWheelRecords();
        WireProgram();
        game.MakeReady();
        game.AddGinput(false);
        game.platform.padConnected[0] = true;
    }
    void TearDown() override {
        CurrentFeatures() = ProgramFeatures{};
        CurrentWheelLinks() = InertWheelLinks();
        CurrentGamepad() = GamepadState{};
    }
    fakes::FakeGame game;
    fakes::FakeGinputPlugin ginput;
};

TEST_F(GamepadUnloadTest, DynamicUnloadGivesGinputAndXInputBack) {
    ASSERT_TRUE(LibraryEntry(kModule, ReasonProcessAttach, false));
    for (int i = 0; i < 3; ++i) ControllerStep();
    ASSERT_EQ(ginput.references, 1);
    ASSERT_EQ(game.platform.readerReleases, 0);
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(ginput.references, 0);
    EXPECT_EQ(game.platform.readerReleases, 1);
    EXPECT_EQ(CurrentGinput().ginputPad, nullptr);
}

TEST_F(GamepadUnloadTest, ProcessExitReleasesNothing) {
    ASSERT_TRUE(LibraryEntry(kModule, ReasonProcessAttach, false));
    for (int i = 0; i < 3; ++i) ControllerStep();
    LibraryEntry(kModule, ReasonProcessDetach, true);
    EXPECT_EQ(ginput.releases, 0);
    EXPECT_EQ(game.platform.readerReleases, 0);
    ReleaseGinput();  // what a dynamic unload would have done
    ReleaseGamepad();
}

}  // namespace
}  // namespace keldor
