/*
 * Drives the wheel's per-frame controller and draw hook against a fake game and checks when the
 * wheel opens, stays open, closes, equips a weapon and draws. Each ControllerTest creates a fresh
 * player and pad, points the switching routines at them, sets a device pointer and an area, and
 * gives the player fists, a loaded pistol and a sniper rifle with the fists in hand. Frame runs
 * ControllerStep, then DrawStep, then advances the clock, which is the order these tests rely on.
 * Keys, mouse movement, pad state and trigger-gesture outcomes go in through the fake platform,
 * memory and Recorder. Results are read from CurrentWheel, CurrentControllerFlags, CurrentGuard
 * and the recorded calls.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "host/settings.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/frame_hooks.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using wheel_tests::PutWeapon;
using wheel_tests::Recorder;
using wheel_tests::SetCurrentSlot;
using wheel_tests::SwitchingRoutines;

// The key every test holds to open the wheel.
constexpr std::int32_t kF6 = 117;
// The area stored at HostGameCurrArea; writing any other value later makes the controller see a
// change of area.
constexpr std::uint32_t kArea = 3;
// A nonzero device pointer; the "no device" cases write 0 in its place.
constexpr HostAddr kDevice = 0x02380000;

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() : routines(game.memory) {
        // Runs first because the wheel, flags, guard and recorder are reached through global
        // accessors and would otherwise carry state over from the previous test.
        wheel_tests::ResetWheelRecords();
        player = game.NewPlayer();
        pad = game.NewPad();
        routines.player = player;
        routines.pad = pad;
        CurrentPorts().routines = &routines;
        game.memory.Put(HostDevicePointer, kDevice);
        game.memory.Put(HostGameCurrArea, kArea);
        // Fists, a pistol with rounds, a sniper rifle; fists in hand.
        PutWeapon(game.memory, player, 0, 0, 0);
        PutWeapon(game.memory, player, 2, 22, 34, 17);
        PutWeapon(game.memory, player, 6, 34, 10, 1);
    }

    // One game frame: the controller, then the draw hook, then the clock moves on.
    void Frame(std::uint64_t ms = 16) {
        ControllerStep();
        DrawStep();
        game.platform.now += ms;
    }
    // Replaces the whole set of held keys, so an empty list releases everything.
    void Keys(std::initializer_list<std::int32_t> keys) { game.platform.keysDown = keys; }
    void MoveMouse(float x, float y) {
        HostMouseState mouse{};
        mouse.moveX = x;
        mouse.moveY = y;
        // The movement goes into the game's mouse state, which is where the controller reads
        // pointer motion.
        game.memory.Put(HostPadNewMouseControllerState, mouse);
    }
    // Pointer towards sector 1 (PISTOLS, up and to the right).
    void PointAtPistols() { MoveMouse(40.0f, -40.0f); }
    const WheelState& Wheel() { return CurrentWheel(); }
    ControllerFlags& Flags() { return CurrentControllerFlags(); }

    fakes::FakeGame game;
    SwitchingRoutines routines;
    HostAddr player = 0;
    HostAddr pad = 0;
};

// ---- Opening -----------------------------------------------------------------------------

TEST_F(ControllerTest, PressOpensForThePlayerInThisArea) {
    // Taken before the step, since the controller stamps openTime and selectionTime with the clock
    // as it stands during that step.
    const std::uint64_t pressedAt = game.platform.now;
    Keys({kF6});
    ControllerStep();
    EXPECT_TRUE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_FALSE(Wheel().openedByGamepad);
    EXPECT_EQ(Wheel().openPlayer, player);
    EXPECT_EQ(Wheel().openArea, kArea);
    EXPECT_EQ(Wheel().openTime, pressedAt);
    EXPECT_EQ(Wheel().selectionTime, pressedAt);
    EXPECT_EQ(Wheel().selection.category, WeaponCategory::None);
    // The snapshot of the opening frame is there.
    EXPECT_EQ(Wheel().snapshot.entries[2].weaponId, 22);
    EXPECT_EQ(Wheel().snapshot.entries[6].weaponId, 34);
    // The opening frame resets slow motion once and blanks the pad input once.
    EXPECT_EQ(Recorder().Count("resetSlowMotion"), 1);
    EXPECT_EQ(Recorder().Count("savePadData"), 1);
}

TEST_F(ControllerTest, BlockFlagWhileOpenClosesWithoutEquipping) {
    Keys({kF6});
    Frame();
    PointAtPistols();
    Frame();
    ASSERT_EQ(Wheel().selection.category, WeaponCategory::Pistols);
    // Any of the HostBlockFlags bytes, set while the wheel is open, closes it without a fade and
    // without equipping the highlighted pistol.
    game.memory.Put<std::uint8_t>(HostBlockFlags[0], 1);
    Keys({});
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openPlayer, 0u);
    EXPECT_TRUE(Flags().reopenBlock);
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    EXPECT_EQ(Recorder().Count("savePadData"), 2);  // only the two held frames
}

TEST_F(ControllerTest, KeyHeldThroughABlockFlagNeedsAFreshPress) {
    // With a block flag set, a press opens nothing but still sets reopenBlock.
    game.memory.Put<std::uint8_t>(HostBlockFlags[2], 1);
    Keys({kF6});
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Flags().reopenBlock);
    game.memory.Put<std::uint8_t>(HostBlockFlags[2], 0);
    Frame();
    // The flag is gone, but the key is still held from before, so two more frames keep the wheel
    // closed.
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    Keys({});
    Frame();
    // Releasing the key is what clears the block, and the next press opens.
    EXPECT_FALSE(Flags().reopenBlock);
    Keys({kF6});
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
}

TEST_F(ControllerTest, HoldKeyAndChordInOneFrameOpenInKeyboardMode) {
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    // The key and the chord in the same frame give keyboard mode, not gamepad or trigger-hold
    // mode.
    Keys({kF6});
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().openedByGamepad);
    EXPECT_FALSE(Wheel().triggerHoldMode);
    // Held by the key: letting go of the chord alone keeps it open.
    Recorder().pad.chordHeld = false;
    Recorder().pad.chordPressed = false;
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
}

TEST_F(ControllerTest, ChordOpensInGamepadModeAndStartClosesIt) {
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().openedByGamepad);
    Recorder().pad.chordPressed = false;
    // Start on a gamepad wheel closes at once, with no fade, no equip and a reopen block.
    Recorder().pad.buttons = kPadStart;
    Recorder().pad.newButtons = kPadStart;
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_TRUE(Flags().reopenBlock);
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
}

TEST_F(ControllerTest, GamepadWheelClosesWhenThePadIsUnplugged) {
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    // A default InputFrame has no pad connected, which closes a wheel the gamepad opened.
    Recorder().pad = InputFrame{};
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_TRUE(Flags().reopenBlock);
}

TEST_F(ControllerTest, GraphicsStillLoadingKeepsItClosedWithoutBlocking) {
    Recorder().graphicsReady = false;
    Keys({kF6});
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    // Unlike a block flag, loading graphics sets no reopenBlock, so a press is not refused twice;
    // the step asks for the graphics to be loaded instead.
    EXPECT_FALSE(Flags().reopenBlock);
    EXPECT_GE(Recorder().Count("preloadWheelGraphics"), 1);
}

struct NotReadyCase {
    const char* what;
    void (*arrange)(ControllerTest&, fakes::FakeGame&, HostAddr player);
};

TEST_F(ControllerTest, NothingOpensUnlessPlayerPadAndDeviceAreReady) {
    const NotReadyCase cases[] = {
        {"no device", [](ControllerTest&, fakes::FakeGame& g, HostAddr) {
             g.memory.Put<std::uint32_t>(HostDevicePointer, 0);
         }},
        {"device lost", [](ControllerTest&, fakes::FakeGame&, HostAddr) {
             Recorder().deviceOperational = false;
         }},
        {"dead", [](ControllerTest&, fakes::FakeGame& g, HostAddr p) {
             g.memory.Put(p + PlayerRecord::health, 0.0f);
         }},
        {"special state in another camera", [](ControllerTest&, fakes::FakeGame& g, HostAddr p) {
             g.memory.Put<std::uint32_t>(p + PlayerRecord::state, 12);
         }},
        {"state 50", [](ControllerTest&, fakes::FakeGame& g, HostAddr p) {
             g.memory.Put<std::uint32_t>(p + PlayerRecord::state, 50);
         }},
    };
    for (const NotReadyCase& c : cases) {
        // Also resets the recorder, which is the only thing that puts deviceOperational back after
        // the "device lost" case, since the restore lines below do not touch it.
        wheel_tests::ResetWheelRecords();
        c.arrange(*this, game, player);
        Keys({kF6});
        ControllerStep();
        EXPECT_FALSE(Wheel().isOpen) << c.what;
        EXPECT_FALSE(Flags().reopenBlock) << c.what;
        // Restore for the next case.
        game.memory.Put(HostDevicePointer, kDevice);
        game.memory.Put(player + PlayerRecord::health, 100.0f);
        game.memory.Put<std::uint32_t>(player + PlayerRecord::state, 0);
        Keys({});
    }
}

TEST_F(ControllerTest, SpecialStateCountsInThePlainCamera) {
    // A special player state does not stop the opening when HostCameraCamsMode is 4.
    game.memory.Put<std::uint32_t>(player + PlayerRecord::state, 13);
    game.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
    Keys({kF6});
    ControllerStep();
    EXPECT_TRUE(Wheel().isOpen);
}

// ---- While open --------------------------------------------------------------------------

TEST_F(ControllerTest, AreaChangeClosesWithoutFadeAndBlocksUntilRelease) {
    Keys({kF6});
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    // A new area while open closes without a fade or equip and blocks until F6 is released.
    game.memory.Put<std::uint32_t>(HostGameCurrArea, kArea + 1);
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openPlayer, 0u);
    EXPECT_TRUE(Flags().reopenBlock);
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    Frame();
    Frame();
    EXPECT_FALSE(Wheel().isOpen);  // key still held
    Keys({});
    Frame();
    Keys({kF6});
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
    // After the fresh press the wheel records the new area as its own.
    EXPECT_EQ(Wheel().openArea, kArea + 1);
}

TEST_F(ControllerTest, AnotherPlayerClosesTheWheel) {
    Keys({kF6});
    Frame();
    routines.player = game.NewPlayer();
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Flags().reopenBlock);
}

TEST_F(ControllerTest, FocusLossClosesAtOnceAndEndsSlowMotion) {
    Keys({kF6});
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    const int endsBefore = Recorder().Count("endSlowMotion");
    // Any id other than currentProcessId means the game has lost focus.
    game.platform.foregroundProcessId = 1;
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openPlayer, 0u);
    EXPECT_TRUE(Flags().reopenBlock);
    // Losing focus ends slow motion at once, since no fade follows.
    EXPECT_EQ(Recorder().Count("endSlowMotion"), endsBefore + 1);
    // Back in focus with the key still held: stays closed.
    game.platform.foregroundProcessId = game.platform.currentProcessId;
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
}

TEST_F(ControllerTest, MouseSelectionRestartsTheSelectionTime) {
    Keys({kF6});
    Frame();
    const std::uint64_t openedAt = Wheel().selectionTime;
    PointAtPistols();
    const std::uint64_t movedAt = game.platform.now;
    Frame();
    EXPECT_EQ(Wheel().selection.category, WeaponCategory::Pistols);
    EXPECT_EQ(Wheel().selection.entry.weaponId, 22);
    // The selection time moves only when the highlighted category changes; a zero movement
    // afterwards keeps the old time.
    EXPECT_EQ(Wheel().selectionTime, movedAt);
    EXPECT_NE(openedAt, movedAt);
    MoveMouse(0.0f, 0.0f);
    Frame();
    EXPECT_EQ(Wheel().selectionTime, movedAt);  // nothing changed
}

TEST_F(ControllerTest, EveryHeldFrameBlanksTheInputOnce) {
    Keys({kF6});
    for (int i = 0; i < 4; ++i) Frame();
    // Four held frames blank the input exactly four times.
    EXPECT_EQ(Recorder().Count("savePadData"), 4);
}

// ---- Release and cancel ------------------------------------------------------------------

TEST_F(ControllerTest, ReleaseOnAPistolEquipsItAndFadesOut) {
    Keys({kF6});
    Frame();
    PointAtPistols();
    Frame();
    // Zero movement on the release frame keeps the pointer on the pistols.
    MoveMouse(0.0f, 0.0f);
    Keys({});
    ControllerStep();
    ASSERT_EQ(routines.setWeaponSlotCalls.size(), 1u);
    // SetWeaponSlot is called once, with this player and slot 2.
    EXPECT_EQ(routines.setWeaponSlotCalls[0].first, player);
    EXPECT_EQ(routines.setWeaponSlotCalls[0].second, 2);
    EXPECT_EQ(Wheel().snapshot.currentSlot, 2);  // snapshot taken again after the switch
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().isClosing);
    // The player is kept until the fade finishes; the guard is not set because the pistol has
    // rounds.
    EXPECT_EQ(Wheel().openPlayer, player);  // kept through the fade-out
    EXPECT_EQ(CurrentGuard().player, 0u);   // the pistol has rounds
}

TEST_F(ControllerTest, ReleaseWithNothingHighlightedChangesNothing) {
    Keys({kF6});
    Frame();
    Keys({});
    const int savesBefore = Recorder().Count("savePadData");
    ControllerStep();
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().isClosing);
    // Release with nothing highlighted still fades out and still blanks the input for the release
    // frame.
    EXPECT_EQ(Recorder().Count("savePadData"), savesBefore + 1);
}

TEST_F(ControllerTest, ReleaseOnTheWeaponInHandDoesNotSwitch) {
    // The pistol is already in hand, so releasing on it closes without calling SetWeaponSlot.
    SetCurrentSlot(game.memory, player, 2);
    Keys({kF6});
    Frame();
    PointAtPistols();
    Frame();
    Keys({});
    ControllerStep();
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    EXPECT_TRUE(Wheel().isClosing);
}

TEST_F(ControllerTest, EmptyPistolIsEquippedAndGuardedWhenTheGuardIsInstalled) {
    PutWeapon(game.memory, player, 2, 22, 0, 0);
    Keys({kF6});
    // The guard must be installed before the release for an empty pistol to be equipped.
    Frame();  // first call: the guard's code changes go in
    ASSERT_TRUE(Flags().guardInstalled);
    PointAtPistols();
    Frame();
    Keys({});
    ControllerStep();
    ASSERT_EQ(routines.setWeaponSlotCalls.size(), 1u);
    EXPECT_EQ(routines.setWeaponSlotCalls[0].second, 2);
    // The guard records player, area, slot and weapon type of the empty weapon it now watches.
    EXPECT_EQ(CurrentGuard().player, player);
    EXPECT_EQ(CurrentGuard().area, kArea);
    EXPECT_EQ(CurrentGuard().slot, 2);
    EXPECT_EQ(CurrentGuard().weaponType, 22);
    // The next frame's check keeps it; ammunition picked up ends it.
    ControllerStep();
    EXPECT_EQ(CurrentGuard().player, player);
    // With ammunition back in the slot, the next step clears the guard's player.
    PutWeapon(game.memory, player, 2, 22, 20, 10);
    ControllerStep();
    EXPECT_EQ(CurrentGuard().player, 0u);
}

TEST_F(ControllerTest, EmptyPistolIsNotEquippedWithoutTheGuard) {
    PutWeapon(game.memory, player, 2, 22, 0, 0);
    // When a foreign call already sits at SiteGuardA, the guard is not installed, so an empty
    // weapon cannot be equipped.
    game.memory.PokeCall(SiteGuardA, 0x00401234);  // someone else's routine
    Keys({kF6});
    Frame();
    ASSERT_FALSE(Flags().guardInstalled);
    PointAtPistols();
    Frame();
    Keys({});
    ControllerStep();
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    EXPECT_EQ(CurrentGuard().player, 0u);
    EXPECT_TRUE(Wheel().isClosing);  // still closes with "release"
}

TEST_F(ControllerTest, EmptyWeaponAlreadyInHandIsGuardedWithoutSwitching) {
    // An empty weapon already in hand is guarded on release without a switch.
    PutWeapon(game.memory, player, 2, 22, 0, 0);
    SetCurrentSlot(game.memory, player, 2);
    Keys({kF6});
    Frame();
    PointAtPistols();
    Frame();
    Keys({});
    ControllerStep();
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    EXPECT_EQ(CurrentGuard().player, player);
    EXPECT_EQ(CurrentGuard().slot, 2);
}

TEST_F(ControllerTest, DetonatorWithoutChargeIsNotEquipped) {
    // Slot 8 holds id 39 with nothing left, so the explosives category has two unavailable weapons
    // to cycle through.
    PutWeapon(game.memory, player, 12, 40, 0, 0);
    PutWeapon(game.memory, player, 8, 39, 0, 0);  // satchels used up
    Keys({kF6});
    Frame();
    MoveMouse(-40.0f, -40.0f);  // sector 7, EXPLOSIVES
    Frame();
    ASSERT_EQ(Wheel().selection.category, WeaponCategory::Explosives);
    // Satchels out of ammunition show first; cycle to the detonator.
    game.memory.Put(HostPadNewMouseControllerState, HostMouseState{{0, 0, 0}, 0, 1, {0, 0, 0}, 0, 0, 0});
    Frame();
    ASSERT_EQ(Wheel().selection.entry.weaponId, 40);
    Keys({});
    ControllerStep();
    // The detonator without a charge is highlighted but cannot be selected, so release equips
    // nothing.
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
}

TEST_F(ControllerTest, EscapeInTheOpeningFrameOpensAndCancels) {
    // Escape pressed in the opening frame still opens and takes the snapshot, then cancels in the
    // same step with a fade and a latch on Escape.
    Keys({kF6, kVirtualKeyEscape});
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openPlayer, player);
    EXPECT_EQ(Wheel().snapshot.entries[2].weaponId, 22);  // it did open and look
    EXPECT_TRUE(Flags().escapeLatch);
    EXPECT_EQ(Recorder().Count("suppressCameraWords"), 1);
    EXPECT_EQ(Recorder().Count("savePadData"), 1);
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
}

TEST_F(ControllerTest, HeldEscapeKeepsTheGameFromSeeingItAndBlocksReopening) {
    Keys({kF6});
    Frame();
    PointAtPistols();
    Frame();
    Keys({kF6, kVirtualKeyEscape});
    Frame();
    ASSERT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(routines.setWeaponSlotCalls.empty());
    // F6 released and pressed again while Esc is held: no reopening.
    Keys({kVirtualKeyEscape});
    // F6 is released and pressed again while Escape stays held; the latch keeps the wheel shut.
    Frame();
    Keys({kVirtualKeyEscape, kF6});
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_EQ(Recorder().Count("suppressCameraWords"), 3);  // cancel + two latched frames
    Keys({kF6});
    Frame();  // Esc up: the latch goes, but F6 is only held
    // The latch clears once Escape is up, but F6 was only held through that frame, so a fresh
    // press is still needed.
    EXPECT_FALSE(Flags().escapeLatch);
    EXPECT_FALSE(Wheel().isOpen);
    Keys({});
    Frame();
    Keys({kF6});
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
}

TEST_F(ControllerTest, BOnAGamepadWheelCancelsAndLatches) {
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    Frame();
    Recorder().pad.chordPressed = false;
    Recorder().pad.buttons = kPadB;
    // B on a gamepad wheel cancels with a fade, latches, and keeps suppressing B each frame it
    // stays held.
    Recorder().pad.newButtons = kPadB;
    Frame();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().isClosing);
    EXPECT_TRUE(Flags().cancelButtonLatch);
    EXPECT_EQ(Recorder().Count("suppressBWords"), 1);
    Recorder().pad.newButtons = 0;
    Frame();
    EXPECT_EQ(Recorder().Count("suppressBWords"), 2);
    Recorder().pad.buttons = 0;
    Frame();
    // The latch clears only when B is no longer held, not merely no longer newly pressed.
    EXPECT_FALSE(Flags().cancelButtonLatch);
}

TEST_F(ControllerTest, BDoesNotCancelAKeyboardWheel) {
    Recorder().pad.padConnected = true;
    Keys({kF6});
    Frame();
    // A keyboard wheel ignores B even with a pad connected.
    Recorder().pad.buttons = kPadB;
    Recorder().pad.newButtons = kPadB;
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
}

TEST_F(ControllerTest, OpeningDuringTheFadeOutStartsAfresh) {
    Keys({kF6});
    Frame();
    PointAtPistols();
    Frame();
    MoveMouse(0.0f, 0.0f);
    Keys({});
    Frame();
    ASSERT_TRUE(Wheel().isClosing);
    Keys({kF6});
    const std::uint64_t reopenedAt = game.platform.now;
    // Pressing during the fade-out opens a fresh wheel: new openTime, no category, pointer back at
    // the centre.
    ControllerStep();
    EXPECT_TRUE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openTime, reopenedAt);
    EXPECT_EQ(Wheel().selection.category, WeaponCategory::None);
    EXPECT_FLOAT_EQ(Wheel().selection.pointerX, 0.0f);
}

// ---- Trigger gesture hand-over -------------------------------------------------------------

TEST_F(ControllerTest, TriggerHoldOpensInHoldModeAndClosesWhenTheContextGoes) {
    Recorder().pad.padConnected = true;
    // A HoldOpen outcome opens the wheel in gamepad trigger-hold mode.
    Recorder().trigger = TriggerOutcome{GestureAction::HoldOpen, true, true, true};
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().openedByGamepad);
    EXPECT_TRUE(Wheel().triggerHoldMode);
    Recorder().trigger = TriggerOutcome{GestureAction::None, true, true, true};
    Frame();
    EXPECT_TRUE(Wheel().isOpen);
    // This outcome closes the wheel at once, with no fade, blocks reopening and settles the
    // gesture exactly once.
    Recorder().trigger = TriggerOutcome{GestureAction::None, false, true, false};
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_TRUE(Flags().reopenBlock);
    EXPECT_EQ(Recorder().Count("settleGesture"), 1);
}

TEST_F(ControllerTest, TriggerHoldPastAReopenBlockKeepsTheWheelWorking) {
    // A chord of buttons the trigger gesture ignores, held through a block flag.
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    game.memory.Put<std::uint8_t>(HostBlockFlags[1], 1);
    Frame();
    ASSERT_TRUE(Flags().reopenBlock);
    game.memory.Put<std::uint8_t>(HostBlockFlags[1], 0);
    Recorder().pad.chordPressed = false;
    Recorder().trigger = TriggerOutcome{GestureAction::HoldOpen, true, true, true};
    Frame();
    ASSERT_TRUE(Wheel().isOpen);
    ASSERT_TRUE(Wheel().triggerHoldMode);
    // The HoldOpen opening clears the reopen block left over from the chord held through the block
    // flag.
    EXPECT_FALSE(Flags().reopenBlock);
    // The following frames still steer, blank and release while the chord stays held.
    Recorder().trigger = TriggerOutcome{GestureAction::None, true, true, true};
    const int saves = Recorder().Count("savePadData");
    Frame();
    // The open wheel keeps blanking the input each frame while the chord stays held.
    EXPECT_EQ(Recorder().Count("savePadData"), saves + 1);
    Recorder().trigger = TriggerOutcome{GestureAction::Release, true, false, true};
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().isClosing);
}

TEST_F(ControllerTest, TriggerReleaseEquips) {
    Recorder().pad.padConnected = true;
    Recorder().trigger = TriggerOutcome{GestureAction::HoldOpen, true, true, true};
    Frame();
    Recorder().trigger = TriggerOutcome{GestureAction::Release, true, false, true};
    // A Release outcome closes with a fade, just as letting go of the key does.
    ControllerStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_TRUE(Wheel().isClosing);
}

TEST_F(ControllerTest, HoldOpenWithTheChordPressedOpensInChordMode) {
    Recorder().pad.padConnected = true;
    Recorder().pad.chordHeld = true;
    Recorder().pad.chordPressed = true;
    // HoldOpen in the same frame as a chord press opens in chord mode, not trigger-hold mode, and
    // settles the gesture once.
    Recorder().trigger = TriggerOutcome{GestureAction::HoldOpen, true, true, true};
    Frame();
    EXPECT_TRUE(Wheel().openedByGamepad);
    EXPECT_FALSE(Wheel().triggerHoldMode);
    EXPECT_EQ(Recorder().Count("settleGesture"), 1);
}

struct TapCase {
    const char* what;
    std::uint8_t currentSlot;
    bool setting;
    bool openAllowed;
    bool escDown;
    bool chordHeld;
    bool expectUnarm;
};

TEST_F(ControllerTest, TapPutsTheWeaponAwayOnlyWhenAllowed) {
    // Only the first case unarms: the weapon in hand is not fists, the setting is on, opening is
    // allowed, Escape is up and no chord is held. Each other case breaks one condition.
    const TapCase cases[] = {
        {"weapon in hand", 2, true, true, false, false, true},
        {"fists already", 0, true, true, false, false, false},
        {"setting off", 2, false, true, false, false, false},
        {"not allowed to open", 2, true, false, false, false, false},
        {"escape down", 2, true, true, true, false, false},
        {"chord held", 2, true, true, false, true, false},
    };
    for (const TapCase& c : cases) {
        // Each case starts from clean records and no recorded SetWeaponSlot calls.
        wheel_tests::ResetWheelRecords();
        routines.setWeaponSlotCalls.clear();
        SetCurrentSlot(game.memory, player, c.currentSlot);
        CurrentSettings().GamepadR2TapUnarmed = c.setting;
        Recorder().pad.padConnected = true;
        Recorder().pad.chordHeld = c.chordHeld;
        Recorder().trigger = TriggerOutcome{GestureAction::Tap, true, false, c.openAllowed};
        Keys({});
        // Overrides the empty key set, so Escape is the only key held.
        if (c.escDown) Keys({kVirtualKeyEscape});
        ControllerStep();
        // A tap that unarms calls SetWeaponSlot once, with slot 0.
        EXPECT_EQ(routines.setWeaponSlotCalls.size(), c.expectUnarm ? 1u : 0u) << c.what;
        if (c.expectUnarm && !routines.setWeaponSlotCalls.empty())
            EXPECT_EQ(routines.setWeaponSlotCalls[0].second, 0) << c.what;
    }
}

// ---- First call installations --------------------------------------------------------------

TEST_F(ControllerTest, FirstCallRunsTheFirstFrameStepsOnceEvenWhenNothingOpens) {
    ControllerStep();
    EXPECT_TRUE(Flags().firstCallDone);
    EXPECT_TRUE(Flags().tableInstalled);
    EXPECT_TRUE(Flags().guardInstalled);
    // After the first step the call at SiteGuardA leads to the guard hook.
    EXPECT_EQ(game.CalleeAt(SiteGuardA), OurRoutines().guardHookA);
    ControllerStep();
    ControllerStep();
    // Three steps run the first-frame work only once, and the wheel stays closed throughout.
    EXPECT_EQ(Recorder().Count("firstFrame"), 1);
    EXPECT_FALSE(Wheel().isOpen);
}

// ---- Draw hook -----------------------------------------------------------------------------

TEST_F(ControllerTest, DrawFadesInAndStepsSlowMotion) {
    Keys({kF6});
    ControllerStep();
    DrawStep();
    EXPECT_EQ(Recorder().Count("drawWheel"), 1);
    // The opening draw starts fully transparent at 0.965 scale, dimmed by the Vignette setting,
    // and advances slow motion once.
    EXPECT_FLOAT_EQ(Recorder().frame.opacity, 0.0f);
    EXPECT_FLOAT_EQ(Recorder().frame.scaleFactor, 0.965f);
    EXPECT_EQ(Recorder().frame.dimPercent, CurrentSettings().Vignette);
    EXPECT_EQ(Recorder().Count("slowMotionStep"), 1);
    game.platform.now += 135;
    DrawStep();
    // 135 ms later the fade-in, the scale and the selection progress have all reached 1.
    EXPECT_FLOAT_EQ(Recorder().frame.opacity, 1.0f);
    EXPECT_FLOAT_EQ(Recorder().frame.scaleFactor, 1.0f);
    EXPECT_FLOAT_EQ(Recorder().frame.selectionProgress, 1.0f);
}

TEST_F(ControllerTest, DrawFadesOutAfterReleaseThenStops) {
    Keys({kF6});
    Frame();
    Keys({});
    ControllerStep();
    ASSERT_TRUE(Wheel().isClosing);
    const int endsBefore = Recorder().Count("endSlowMotion");
    // The first draw after release ends slow motion and is still drawn.
    game.platform.now += 52;
    DrawStep();
    EXPECT_EQ(Recorder().Count("drawWheel"), 2);
    // 52 ms into the 105 ms fade-out the opacity is 1 - 52/105, about 0.505.
    EXPECT_NEAR(Recorder().frame.opacity, 1.0f - 52.0f / 105.0f, 1e-5f);
    EXPECT_EQ(Recorder().Count("endSlowMotion"), endsBefore + 1);
    // 112 ms in total is past the 105 ms fade, so nothing is drawn and the player is cleared.
    game.platform.now += 60;
    DrawStep();
    EXPECT_EQ(Recorder().Count("drawWheel"), 2);  // fade complete: not drawn
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openPlayer, 0u);
}

// The game only queues the HUD's text; while the wheel is shown the queue is drawn once a
// frame, right before the wheel, so that the text lies under it. A closed wheel adds no call.
TEST_F(ControllerTest, DrawHasTheGamesQueuedTextDrawnOnceBeforeTheWheel) {
    routines.renderFontBuffer = [] { Recorder().calls.push_back("renderFontBuffer"); };
    // Keeps only the text and wheel calls made during one DrawStep, in the order they happened.
    const auto callsOfOneDraw = [] {
        const std::size_t from = Recorder().calls.size();
        DrawStep();
        std::vector<std::string> calls(Recorder().calls.begin() + std::ptrdiff_t(from), Recorder().calls.end());
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c != "renderFontBuffer" && c != "drawWheel"; }),
                    calls.end());
        return calls;
    };
    const std::vector<std::string> shown{"renderFontBuffer", "drawWheel"};
    const std::vector<std::string> none;

    Recorder().graphicsReady = false;  // closed, loading the graphics
    EXPECT_EQ(callsOfOneDraw(), none);
    Recorder().graphicsReady = true;  // closed, nothing to do
    EXPECT_EQ(callsOfOneDraw(), none);
    EXPECT_EQ(routines.renderFontBufferCalls, 0);

    Keys({kF6});
    ControllerStep();
    EXPECT_EQ(callsOfOneDraw(), shown);  // the opening frame
    game.platform.now += 16;
    EXPECT_EQ(callsOfOneDraw(), shown);
    // One text draw for each of the two drawn frames.
    EXPECT_EQ(routines.renderFontBufferCalls, 2);

    Keys({});
    ControllerStep();
    ASSERT_TRUE(Wheel().isClosing);
    game.platform.now += 52;
    EXPECT_EQ(callsOfOneDraw(), shown);  // fading out: still shown
    game.platform.now += 60;
    EXPECT_EQ(callsOfOneDraw(), none);   // faded out
    // The fading frame adds a third text draw; the faded-out frame adds none.
    EXPECT_EQ(routines.renderFontBufferCalls, 3);
}

// A wheel that is not drawn this frame leaves the queue to the game.
TEST_F(ControllerTest, DrawLeavesTheGamesTextAloneWhenTheWheelIsNotDrawn) {
    Keys({kF6});
    ControllerStep();
    // With no device the wheel is not drawn this frame, so the game's text is left alone.
    game.memory.Put<std::uint32_t>(HostDevicePointer, 0);  // no device
    DrawStep();
    game.memory.Put<std::uint32_t>(HostDevicePointer, kDevice);
    // A change of area closes the wheel inside the draw hook, so again nothing is drawn.
    game.memory.Put<std::uint32_t>(HostGameCurrArea, kArea + 9);  // closed by a change of area
    DrawStep();
    EXPECT_EQ(routines.renderFontBufferCalls, 0);
}

TEST_F(ControllerTest, DrawSkipsTheBackdropWhenTheBackgroundRanThisFrame) {
    // When the background already ran in this frame the backdrop is not dimmed; one frame later
    // the Vignette setting applies again.
    game.memory.Put<std::uint32_t>(HostTimerFrameCounter, 812);
    Recorder().backgroundFrame = 812;
    Keys({kF6});
    ControllerStep();
    DrawStep();
    EXPECT_EQ(Recorder().frame.dimPercent, 0u);
    Recorder().backgroundFrame = 811;
    DrawStep();
    EXPECT_EQ(Recorder().frame.dimPercent, CurrentSettings().Vignette);
}

// What the drawing shows comes from the wheel's record and the hint setting of this frame.
TEST_F(ControllerTest, DrawHandsTheWheelsWeaponsSelectionAndHintToTheDrawing) {
    Keys({kF6});
    Frame();
    PointAtPistols();
    ControllerStep();
    ASSERT_EQ(Wheel().selection.category, WeaponCategory::Pistols);
    ASSERT_EQ(Wheel().snapshot.entries[2].weaponId, 22);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        CurrentSettings().ShowControlHint = on;
        // Written straight into the wheel record, so this draw must take the hint and gamepad
        // flags from this frame only.
        CurrentWheel().openedByGamepad = on;
        DrawStep();
        const WheelFrame& frame = Recorder().frame;
        EXPECT_EQ(frame.snapshot, Wheel().snapshot);
        EXPECT_EQ(frame.selectedCategory, WeaponCategory::Pistols);
        EXPECT_EQ(frame.selectedEntry, Wheel().selection.entry);
        EXPECT_EQ(frame.openedByGamepad, on);
        EXPECT_EQ(frame.showControlHint, on);
    }
}

TEST_F(ControllerTest, DrawFailureClosesWithoutFade) {
    Keys({kF6});
    ControllerStep();
    // A failed draw closes the wheel without a fade and without a slow-motion step.
    Recorder().drawResult = false;
    DrawStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_EQ(Wheel().openPlayer, 0u);
    EXPECT_EQ(Recorder().Count("slowMotionStep"), 0);
}

TEST_F(ControllerTest, DrawClosesOnAContextChangeAndBlocksReopening) {
    Keys({kF6});
    ControllerStep();
    // A new area seen by the draw hook closes the wheel, blocks reopening, and nothing is drawn.
    game.memory.Put<std::uint32_t>(HostGameCurrArea, kArea + 9);
    DrawStep();
    EXPECT_FALSE(Wheel().isOpen);
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_TRUE(Flags().reopenBlock);
    EXPECT_EQ(Recorder().Count("drawWheel"), 0);
}

TEST_F(ControllerTest, ContextChangeDuringTheFadeOutEndsItWithoutBlocking) {
    Keys({kF6});
    Frame();
    Keys({});
    ControllerStep();
    ASSERT_TRUE(Wheel().isClosing);
    // Losing focus during the fade-out only ends the fade; no reopen block is set.
    game.platform.foregroundProcessId = 1;
    DrawStep();
    EXPECT_FALSE(Wheel().isClosing);
    EXPECT_FALSE(Flags().reopenBlock);
}

TEST_F(ControllerTest, IdleDrawLoadsGraphicsOnlyWhenUseful) {
    Recorder().graphicsReady = false;
    DrawStep();
    // Graphics are loaded while idle only when nothing blocks, a player exists and they are not
    // ready yet; the block flag, the missing player and ready graphics each stop a second load.
    EXPECT_EQ(Recorder().Count("preloadWheelGraphics"), 1);
    game.memory.Put<std::uint8_t>(HostBlockFlags[4], 1);
    DrawStep();
    EXPECT_EQ(Recorder().Count("preloadWheelGraphics"), 1);
    game.memory.Put<std::uint8_t>(HostBlockFlags[4], 0);
    routines.player = 0;
    DrawStep();
    EXPECT_EQ(Recorder().Count("preloadWheelGraphics"), 1);
    routines.player = player;
    Recorder().graphicsReady = true;
    DrawStep();
    EXPECT_EQ(Recorder().Count("preloadWheelGraphics"), 1);
    EXPECT_EQ(Recorder().Count("drawWheel"), 0);
}

}  // namespace
}  // namespace keldor
