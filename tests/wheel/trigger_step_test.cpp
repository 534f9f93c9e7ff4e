// The controller's trigger step: when the trigger may drive the wheel (GInput's control set,
// controller index 0, the player, pad and camera), the gesture it then runs, and when the
// trigger belongs to the wheel rather than the game.

#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "host/settings.h"
#include "host/settings_file.h"
#include "input/gamepad.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_ginput.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/trigger_step.h"

namespace keldor {
namespace {

using wheel_tests::PutWeapon;
using wheel_tests::SetCurrentSlot;

// Any nonzero address will do: the recording graphics-ready link refuses a zero device, and the
// GraphicsNotLoaded case shows that graphics readiness gates the hold.
constexpr HostAddr kDevice = 0x02380000;
// The area written to the game's current-area word; PullBelongsToThePlayerAndAreaWhereItBegan
// expects the pending pull to record it, then moves the game to kArea + 1.
constexpr std::uint32_t kArea = 3;
// The weapon id the Aiming table treats as the rifle (SniperInAimCamera uses 34); SniperMode puts
// it in slot 6.
constexpr std::int32_t kSniper = 34;

// Public: the tables below arrange their cases on it.
class TriggerStepTest : public ::testing::Test {
public:
    // Builds a player who may open the wheel with the trigger; each block case below undoes one of
    // these settings.
    TriggerStepTest() {
        // Must come first: it resets ControllerFlags to defaults, which would wipe the
        // tableInstalled flag set below, and it installs the recording links that the cases
        // adjust.
        wheel_tests::ResetWheelRecords();
        CurrentGamepad() = GamepadState{};
        game.MakeReady();
        player = game.routines.player;
        pad = game.routines.pad;
        game.memory.Put(HostDevicePointer, kDevice);
        game.memory.Put(HostGameCurrArea, kArea);
        // Camera mode 4 is the plain camera in the Aiming table; the AimingCamera block case
        // switches it to 7.
        game.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
        CurrentControllerFlags().tableInstalled = true;
        game.AddGinput(false);
        game.platform.padConnected[0] = true;
    }
    // Swaps the recording links for InertWheelLinks() and clears the gamepad, so suites that never
    // call ResetWheelRecords don't inherit them.
    ~TriggerStepTest() override {
        CurrentGamepad() = GamepadState{};
        CurrentWheelLinks() = InertWheelLinks();
    }

    // One controller frame of the gamepad with the trigger at `value`, `ms` after the last.
    TriggerOutcome Frame(std::uint8_t value, std::uint64_t ms = 16) {
        // The clock only moves forward; the 16 ms default spaces frames about 60 Hz apart, and
        // HoldFor counts on that step.
        now += ms;
        // Follows GamepadIndex, so a case that picks controller 1 pulls that controller's trigger
        // while pad 0 stays at rest.
        game.platform.pads[CurrentSettings().GamepadIndex].rightTrigger = value;
        InputFrame frame;
        // The HoldKeyDown block case sets this to show that a held key keeps the trigger from
        // opening the wheel.
        frame.keyHeld = keyHeld;
        SampleGamepad(frame, now);
        // Drained after sampling, so a key-up queued on the fake platform, as in
        // KeyUpEventEndsAPullTheFrameValueMissed, reaches this frame's update.
        frame.releaseEventSeen = DrainTriggerKeystrokes();
        return UpdateTrigger(frame, Player(), pad, now);
    }
    HostAddr Player() const { return game.routines.player; }
    GestureState State() const { return CurrentGamepad().gesture.gestureState; }
    // Frames with the trigger at `value` for `ms`; the first HoldOpen seen, if any.
    bool HoldFor(std::uint8_t value, std::uint64_t ms) {
        bool opened = false;
        // One frame per 16 ms step, rounded up: 400 ms gives 25 frames and 432 gives 27. Every
        // frame runs even after the wheel opened, and any HoldOpen makes the result true.
        for (std::uint64_t t = 0; t < ms; t += 16) opened |= Frame(value).action == GestureAction::HoldOpen;
        return opened;
    }
    // The player in the game's sniper mode with the rifle in slot 6, plain camera.
    void SniperMode() {
        PutWeapon(game.memory, player, 6, kSniper, 20);
        SetCurrentSlot(game.memory, player, 6);
        // State 12 with the rifle in hand aims under any camera (SniperModeWithRifleAnyCamera),
        // which gives a press its trigger context.
        game.memory.Put<std::uint32_t>(player + PlayerRecord::state, 12);
    }

    fakes::FakeGame game;
    fakes::FakeGinputPlugin ginput;
    HostAddr player = 0;
    HostAddr pad = 0;
    std::uint64_t now = 7'000'000;
    bool keyHeld = false;
};

TEST_F(TriggerStepTest, HoldOpensWithGinputsControlSetOne) {
    // Two frames at rest before any pull: a pull seen on the first connected frame stays Blocked,
    // as GestureWaitsForASecondConnectedFrame shows.
    Frame(0);
    Frame(0);
    // The pull starts at time t on HoldFor's first frame. Its 25 frames reach t + 384 ms without
    // opening, and the next frame, at t + 400 ms, opens.
    EXPECT_FALSE(HoldFor(70, 400));
    const TriggerOutcome open = Frame(70);
    EXPECT_EQ(open.action, GestureAction::HoldOpen);
    EXPECT_TRUE(open.context);
    EXPECT_TRUE(open.pressed);
    EXPECT_TRUE(open.openAllowed);
    // UpdateTrigger only reports the action, so the test opens the wheel in trigger-hold mode by
    // hand; the following frames are then judged against a held wheel.
    CurrentWheel().isOpen = true;
    CurrentWheel().triggerHoldMode = true;
    // 30 is above the default release point and stays pressed; 24, the release point itself, lets
    // go (compare AboveRelease and AtRelease below).
    EXPECT_TRUE(Frame(30).pressed);
    const TriggerOutcome release = Frame(24);
    EXPECT_EQ(release.action, GestureAction::Release);
    EXPECT_FALSE(release.pressed);
}

// What keeps the trigger from opening the wheel: each case changes one thing about a ready
// player with GInput's control set 1, then holds the trigger for a second.
struct BlockCase {
    // Becomes the generated test name through the lambda at the end of the instantiation, so it
    // must be a valid GoogleTest identifier.
    const char* name;
    // Runs on the ready fixture before any frame, so the changed condition already holds on the
    // first rest frame.
    void (*arrange)(TriggerStepTest& t);
};

class TriggerBlocked : public TriggerStepTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(TriggerBlocked, HoldingNeverOpens) {
    GetParam().arrange(*this);
    Frame(0);
    Frame(0);
    // 1000 ms is 63 frames, far past the 400 ms that opens the wheel in
    // HoldOpensWithGinputsControlSetOne.
    EXPECT_FALSE(HoldFor(90, 1000));
    // The gesture must not even reach Holding; failing to report HoldOpen is not enough.
    EXPECT_NE(State(), GestureState::Holding);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, TriggerBlocked,
    ::testing::Values(
        BlockCase{"GinputControlSetTwo", [](TriggerStepTest& t) { t.ginput.pad.controlsSet = 2; }},
        BlockCase{"GinputExportMissing", [](TriggerStepTest& t) { t.ginput.exportPresent = false; }},
        BlockCase{"TriggerHoldSwitchedOff", [](TriggerStepTest&) { CurrentSettings().GamepadR2Hold = false; }},
        BlockCase{"SecondController",
                  [](TriggerStepTest& t) {
                      // The gamepad index moves to controller 1 and that pad is connected, so only
                      // the index keeps the wheel shut.
                      CurrentSettings().GamepadIndex = 1;
                      t.game.platform.padConnected[1] = true;
                  }},
        BlockCase{"PadHooksNotInstalled", [](TriggerStepTest&) { CurrentControllerFlags().tableInstalled = false; }},
        BlockCase{"HoldKeyDown", [](TriggerStepTest& t) { t.keyHeld = true; }},
        BlockCase{"YButtonHeld", [](TriggerStepTest& t) { t.game.platform.pads[0].buttons = 0x8000; }},
        BlockCase{"PadBusy", [](TriggerStepTest& t) { t.game.routines.padBusy = 1; }},
        BlockCase{"PadWordSet", [](TriggerStepTest& t) { t.game.memory.Put<std::uint16_t>(t.pad + PadRecord::LeftShoulder2, 1); }},
        BlockCase{"PistolInHand",
                  [](TriggerStepTest& t) {
                      PutWeapon(t.game.memory, t.player, 2, 22, 30);
                      SetCurrentSlot(t.game.memory, t.player, 2);
                  }},
        BlockCase{"PlayerNotReady", [](TriggerStepTest& t) { t.game.memory.Put(t.player + PlayerRecord::health, 0.0f); }},
        BlockCase{"AimingCamera", [](TriggerStepTest& t) { t.game.memory.Put<std::uint16_t>(HostCameraCamsMode, 7); }},
        BlockCase{"GameBlocking", [](TriggerStepTest& t) { t.game.memory.Put<std::uint8_t>(HostBlockFlags[0], 1); }},
        BlockCase{"NoFocus", [](TriggerStepTest& t) { t.game.platform.foregroundProcessId = 1; }},
        BlockCase{"GraphicsNotLoaded", [](TriggerStepTest&) { wheel_tests::Recorder().graphicsReady = false; }},
        BlockCase{"EscapeLatch", [](TriggerStepTest&) { CurrentControllerFlags().escapeLatch = true; }},
        BlockCase{"WheelOpenFromTheKeyboard", [](TriggerStepTest&) { CurrentWheel().isOpen = true; }}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(TriggerStepTest, WithoutGinputLoadedNothingIsFetched) {
    // Built without AddGinput, unlike the fixture's game; the fixture's GInput fake must still see
    // no reference taken.
    fakes::FakeGame bare;  // a game without GInputSA.asi
    bare.MakeReady();
    bare.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
    bare.memory.Put(HostDevicePointer, kDevice);
    bare.platform.padConnected[0] = true;
    CurrentGamepad() = GamepadState{};
    InputFrame frame;
    // 40 frames of 16 ms make 640 ms of a pull at 90, past the 400 ms hold that opens when GInput
    // is present.
    for (int i = 0; i < 40; ++i) {
        now += 16;
        bare.platform.pads[0].rightTrigger = 90;
        // Each frame starts from an empty InputFrame, so nothing from the last sample carries
        // over; no keystrokes are drained here.
        frame = InputFrame{};
        SampleGamepad(frame, now);
        EXPECT_NE(UpdateTrigger(frame, bare.routines.player, bare.routines.pad, now).action,
                  GestureAction::HoldOpen);
    }
    EXPECT_EQ(ginput.referencesTaken, 0);
    EXPECT_EQ(CurrentGinput().ginputPad, nullptr);
}

TEST_F(TriggerStepTest, SecondControllerNeverAsksGinput) {
    // Neither a reference nor a pad event reaches GInput during a 600 ms pull on controller 1.
    CurrentSettings().GamepadIndex = 1;
    game.platform.padConnected[1] = true;
    HoldFor(90, 600);
    EXPECT_EQ(ginput.referencesTaken, 0);
    EXPECT_EQ(ginput.pad.events, 0);
}

TEST_F(TriggerStepTest, GinputLoadedLaterIsFetchedOnTheFirstDueFrame) {
    // GInput appears only after two frames, and the very next frame fetches its export exactly
    // once.
    fakes::FakeGame late;  // GInputSA.asi not mapped yet
    late.MakeReady();
    late.platform.padConnected[0] = true;
    CurrentGamepad() = GamepadState{};
    const auto frame = [&](std::uint64_t at) {
        InputFrame f;
        SampleGamepad(f, at);
        // These frames skip the keystroke drain and ignore the outcome; only the GInput lookups
        // are checked.
        UpdateTrigger(f, late.routines.player, late.routines.pad, at);
    };
    frame(now + 16);
    frame(now + 32);
    EXPECT_EQ(ginput.exportCalls, 0);
    late.AddGinput(false);
    frame(now + 48);
    EXPECT_EQ(ginput.exportCalls, 1);
    EXPECT_EQ(CurrentGinput().ginputPad, &ginput.pad);
}

TEST_F(TriggerStepTest, UnpluggedControllerDoesNotAskGinput) {
    game.platform.padConnected[0] = false;
    HoldFor(90, 200);
    EXPECT_EQ(ginput.referencesTaken, 0);
}

TEST_F(TriggerStepTest, GestureWaitsForASecondConnectedFrame) {
    // The first frame sees no pad; the pad then connects, and a pull on its first connected frame
    // is kept Blocked rather than taken as the wheel's.
    game.platform.padConnected[0] = false;
    Frame(0);
    game.platform.padConnected[0] = true;
    now += 300;  // the retry is due
    Frame(90);   // first connected frame: the pull is not the wheel's
    EXPECT_EQ(State(), GestureState::Blocked);
}

TEST_F(TriggerStepTest, TriggerHeldAtLoadIsBlockedUntilLetGo) {
    // A pull already down on the first frames stays Blocked for the whole second. One frame at
    // rest returns the gesture to Idle, and only then does a 432 ms hold (27 frames) open.
    EXPECT_FALSE(HoldFor(200, 1000));
    EXPECT_EQ(State(), GestureState::Blocked);
    Frame(0);
    EXPECT_EQ(State(), GestureState::Idle);
    EXPECT_TRUE(HoldFor(90, 432));
}

TEST_F(TriggerStepTest, PullBegunWhileNotReadyStaysBlockedWhenReadyDuringIt) {
    Frame(0);
    Frame(0);
    // Zero health makes the player not ready when the pull starts, so the gesture is Blocked.
    game.memory.Put(player + PlayerRecord::health, 0.0f);
    Frame(90);
    EXPECT_EQ(State(), GestureState::Blocked);
    // Readiness returning mid-pull doesn't lift the block; only letting go, at the Frame(0) below,
    // does.
    game.memory.Put(player + PlayerRecord::health, 100.0f);
    EXPECT_FALSE(HoldFor(90, 1000));
    Frame(0);
    EXPECT_TRUE(HoldFor(90, 432));
}

TEST_F(TriggerStepTest, PullBelongsToThePlayerAndAreaWhereItBegan) {
    Frame(0);
    Frame(0);
    Frame(90);
    // The pull records the player and area it began with on its first pressed frame.
    EXPECT_EQ(CurrentGamepad().pendingPlayer, player);
    EXPECT_EQ(CurrentGamepad().pendingArea, kArea);
    // Changing the area mid-pull drops the trigger context and blocks the gesture until the
    // trigger is released.
    game.memory.Put<std::uint32_t>(HostGameCurrArea, kArea + 1);
    const TriggerOutcome moved = Frame(90);
    EXPECT_FALSE(moved.context);
    EXPECT_EQ(State(), GestureState::Blocked);
    EXPECT_FALSE(HoldFor(90, 600));
    // Let go: the pull is forgotten and the new area is as good as any.
    Frame(0);
    EXPECT_EQ(CurrentGamepad().pendingPlayer, 0u);
    EXPECT_TRUE(HoldFor(90, 432));
}

TEST_F(TriggerStepTest, TapInSniperMode) {
    SniperMode();
    Frame(0);
    Frame(0);
    Frame(90);
    // One pressed frame followed by one at rest makes a Tap.
    const TriggerOutcome tap = Frame(0);
    EXPECT_EQ(tap.action, GestureAction::Tap);
    EXPECT_TRUE(tap.openAllowed);
    // The trigger step only reports the Tap; it changes no weapon slot itself.
    EXPECT_TRUE(game.routines.setWeaponSlotCalls.empty());
}

TEST_F(TriggerStepTest, TapNeedsTheTriggerContext) {
    // A pistol in the plain camera gives no trigger context, so the same press and release yields
    // None instead of Tap.
    PutWeapon(game.memory, player, 2, 22, 30);
    SetCurrentSlot(game.memory, player, 2);  // a pistol in the plain camera
    Frame(0);
    Frame(0);
    Frame(90);
    EXPECT_EQ(Frame(0).action, GestureAction::None);
}

TEST_F(TriggerStepTest, KeyUpEventEndsAPullTheFrameValueMissed) {
    Frame(0);
    Frame(0);  // primes the keystroke reader
    Frame(90);
    PadKeystroke up;
    up.virtualKey = kPadKeyRightTrigger;
    up.flags = kPadKeystrokeKeyUp;
    // The fake platform hands this key-up to DrainTriggerKeystrokes in the next Frame, which sets
    // releaseEventSeen.
    game.platform.keystrokes.push_back(up);
    EXPECT_EQ(Frame(30).action, GestureAction::Tap);  // 30 alone would still count as pressed
}

// The trigger belongs to the wheel while GInput's control set 1 is in use and the trigger
// is, or just was, pulled; the game's pad queries then say no.
struct ClaimCase {
    const char* name;
    std::uint8_t controlsSet;
    bool connected;
    // Copied into the GInput fake's slot2; a 1 there claims the trigger even at rest
    // (GinputReportsItInUse).
    std::uint8_t slot2;
    std::uint8_t value;
    // The expected triggerClaimed after the third frame.
    bool claimed;
};

class TriggerClaim : public TriggerStepTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(TriggerClaim, FollowsGinputAndTheTrigger) {
    const ClaimCase& c = GetParam();
    ginput.pad.controlsSet = c.controlsSet;
    ginput.pad.slot2 = c.slot2;
    Frame(0);
    Frame(0);
    // The connection changes only after the two rest frames, so in the Unplugged case a primed pad
    // drops out on the measured frame.
    game.platform.padConnected[0] = c.connected;
    Frame(c.value);
    EXPECT_EQ(CurrentGamepad().triggerClaimed, c.claimed);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, TriggerClaim,
    ::testing::Values(ClaimCase{"TriggerAtRest", 1, true, 0, 0, false},
                      ClaimCase{"AboveRelease", 1, true, 0, 25, true},
                      ClaimCase{"AtRelease", 1, true, 0, 24, false},
                      ClaimCase{"GinputReportsItInUse", 1, true, 1, 0, true},
                      ClaimCase{"OtherControlSet", 2, true, 1, 200, false},
                      ClaimCase{"Unplugged", 1, false, 1, 200, false}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

TEST_F(TriggerStepTest, ClaimFollowsTheGestureOfTheFrameBefore) {
    Frame(0);
    Frame(0);
    Frame(90);
    EXPECT_TRUE(CurrentGamepad().triggerClaimed);
    Frame(0);  // the gesture was still pressed before this frame's update
    EXPECT_TRUE(CurrentGamepad().triggerClaimed);
    // The second rest frame sees the gesture already released, so the claim drops.
    Frame(0);
    EXPECT_FALSE(CurrentGamepad().triggerClaimed);
}

// Thresholds as the settings file gives them: a release asked at or above the press point
// is clamped below it, so the trigger can still be let go.
TEST_F(TriggerStepTest, ReleaseAboveThePressPointIsClampedBelowIt) {
    // Writes the three Input keys to the fake platform's profile; ReadSettings below loads them
    // into CurrentSettings before any frame.
    game.platform.SetProfile(L"Input", L"GamepadTriggerPress", L"40");
    game.platform.SetProfile(L"Input", L"GamepadTriggerRelease", L"200");
    game.platform.SetProfile(L"Input", L"GamepadHoldMs", L"200");
    ReadSettings(SettingsFile{fakes::FakeGame::kIniPath}, CurrentSettings());
    Frame(0);
    Frame(0);
    // 14 frames reach 208 ms after the pull began, enough for the 200 ms hold, and a value of 40,
    // equal to the press point, counts as pressed.
    EXPECT_TRUE(HoldFor(40, 216));
    CurrentWheel().isOpen = true;
    CurrentWheel().triggerHoldMode = true;
    EXPECT_TRUE(Frame(40).pressed);
    // The requested release of 200 is clamped to 39, one under the press point, and 39 lets go,
    // just as 24 does at the default.
    const TriggerOutcome release = Frame(39);
    EXPECT_EQ(release.action, GestureAction::Release);
}

// IsAiming: the scoped weapons in aim, and the sniper and rocket modes in the plain camera.
struct AimCase {
    const char* name;
    AimContext context;
    bool aiming;
};

class Aiming : public ::testing::TestWithParam<AimCase> {};

TEST_P(Aiming, Decides) { EXPECT_EQ(IsAiming(GetParam().context), GetParam().aiming); }

// Arguments in order: player state, weapon type, camera mode, camera word, and pad busy (off
// unless given).
AimContext Aim(std::int32_t state, std::int32_t weapon, std::uint16_t mode, std::uint16_t word,
               bool busy = false) {
    AimContext c;
    c.state = state;
    c.weaponType = weapon;
    c.cameraMode = mode;
    c.cameraWord = word;
    c.padBusy = busy;
    return c;
}

// Weapon 34 in state 1 aims only with camera 7. State 12 aims with camera 4 and word 0 but not
// with word 7 unless weapon 34 is in hand. States 4 and -1 never aim.
INSTANTIATE_TEST_SUITE_P(
    Contexts, Aiming,
    ::testing::Values(AimCase{"SniperInAimCamera", Aim(1, 34, 7, 0), true},
                      AimCase{"RocketLauncherAimWord", Aim(0, 35, 4, 51), true},
                      AimCase{"HeatSeekerPadBusy", Aim(3, 36, 4, 0, true), true},
                      AimCase{"SniperInPlainCamera", Aim(1, 34, 4, 0), false},
                      AimCase{"PistolInAimCamera", Aim(1, 22, 7, 0), false},
                      AimCase{"SniperStateFour", Aim(4, 34, 7, 0), false},
                      AimCase{"NoPlayer", Aim(-1, 34, 7, 0), false},
                      AimCase{"SniperModePlainCamera", Aim(12, 0, 4, 0), true},
                      AimCase{"RocketModeCamera53", Aim(13, 22, 53, 53), true},
                      AimCase{"SniperModeOtherWord", Aim(12, 22, 4, 7), false},
                      AimCase{"SniperModeWithRifleAnyCamera", Aim(12, 34, 18, 3), true}),
    [](const ::testing::TestParamInfo<AimCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keldor
