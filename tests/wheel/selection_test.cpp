/*
 * Tests the wheel's selection logic: the geometry that maps a direction to one of eight sectors
 * with hysteresis; MouseSelect and StickSelect, which turn a pointer or stick plus scroll steps
 * into a category and weapon entry from an inventory snapshot; and the per-frame readers
 * SteerWithMouse and SteerWithStick, which take raw input from host memory or an InputFrame.
 * Geometry tests call the free functions directly. The selector fixtures start from the stocked
 * snapshot with an empty WheelSelection. The steering fixture also clears the shared records,
 * because the scroll memory read through CurrentScrollMemory carries the last wheel direction from
 * frame to frame.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/settings.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/selection.h"

namespace keldor {
namespace {

using wheel_tests::StockedSnapshot;
using C = WeaponCategory;

// Half a sector is the boundary between two neighbouring sectors, the angle at which rounding and
// hysteresis are tested.
constexpr float kHalfSector = kSectorWidth / 2.0f;  // pi / 8

// ---- Sector and hysteresis -------------------------------------------------------------

struct DirectionCase {
    float x, y;
    std::int32_t sector;
};

TEST(SelectionGeometry, SectorOfEachDirection) {
    // sqrt(0.5) makes the diagonals unit vectors; the table shows sector 0 straight up at y = -1,
    // with sectors counting clockwise on a screen where y points down.
    const float d = std::sqrt(0.5f);
    const DirectionCase cases[] = {
        {0, -1, 0}, {d, -d, 1}, {1, 0, 2},  {d, d, 3},
        {0, 1, 4},  {-d, d, 5}, {-1, 0, 6}, {-d, -d, 7},
    };
    for (const DirectionCase& c : cases) {
        EXPECT_EQ(SectorOfAngle(DirectionAngle(c.x, c.y)), c.sector) << c.x << "," << c.y;
    }
}

// An angle exactly halfway goes to the sector farther from 0 (1, or 7 going the other way), and
// both +pi and -pi land in sector 4, straight down.
TEST(SelectionGeometry, HalfwayRoundsAwayFromZero) {
    EXPECT_EQ(SectorOfAngle(kHalfSector), 1);
    EXPECT_EQ(SectorOfAngle(-kHalfSector), 7);
    EXPECT_EQ(SectorOfAngle(3.1415927f), 4);
    EXPECT_EQ(SectorOfAngle(-3.1415927f), 4);
}

// One hysteresis row: the angle, the category chosen so far, the margin, and the sector expected.
struct HysteresisCase {
    float theta;
    C category;
    float hysteresis;
    std::int32_t expected;
};

TEST(SelectionGeometry, HysteresisFromEachSide) {
    const float m = kMouseHysteresis, s = kStickHysteresis;
    // pi/8 is about 0.3927, so leaving sector 0 with the mouse margin of 0.08 needs more than
    // about 0.4727 (0.47 stays, 0.48 moves); with the stick margin of 0.14 the edge is about
    // 0.5327, between 0.52 and 0.54. Tools behaves like nothing chosen.
    const HysteresisCase cases[] = {
        // Exactly between 0 and 1: nothing chosen rounds up, a chosen 0 stays.
        {kHalfSector, C::None, m, 1},
        {kHalfSector, C::Melee, m, 0},
        {kHalfSector, C::Tools, m, 1},
        // Leaving 0 clockwise: needs more than pi/8 + 0.08 (mouse), + 0.14 (stick).
        {0.47f, C::Melee, m, 0},
        {0.48f, C::Melee, m, 1},
        {0.52f, C::Melee, s, 0},
        {0.54f, C::Melee, s, 1},
        // Leaving 1 anticlockwise towards 0.
        {kSectorWidth - 0.47f, C::Pistols, m, 1},
        {kSectorWidth - 0.48f, C::Pistols, m, 0},
        // Across the top, where the angle wraps: 0 towards 7 and 7 towards 0.
        {-0.47f, C::Melee, m, 0},
        {-0.48f, C::Melee, m, 7},
        {-kSectorWidth + 0.47f, C::Explosives, m, 7},
        {-kSectorWidth + 0.48f, C::Explosives, m, 0},
        // Far from the current sector: no hysteresis at all.
        {3.0f, C::Melee, m, 4},
    };
    for (const HysteresisCase& c : cases) {
        EXPECT_EQ(SectorWithHysteresis(c.theta, c.category, c.hysteresis), c.expected)
            << "theta " << c.theta << " from " << int(c.category);
    }
}

// ---- MouseSelect -----------------------------------------------------------------------

class MouseSelectTest : public ::testing::Test {
protected:
    // Every expected weapon id and slot below comes from the stocked snapshot; each test starts
    // with an empty selection.
    InventorySnapshot snapshot = StockedSnapshot();
    WheelSelection selection;
};

TEST_F(MouseSelectTest, PointerOnASectorSelectsItsWeapon) {
    // Pointer (1, 0) points right, to sector 2, which the stocked snapshot fills with the SMG in
    // slot 4, weapon 28.
    MouseSelect(selection, snapshot, 0, 1.0f, 0.0f, 0);
    EXPECT_EQ(selection.category, C::Smgs);
    EXPECT_EQ(selection.entry.weaponId, 28);
    EXPECT_EQ(selection.entry.slot, 4);
}

TEST_F(MouseSelectTest, MeleeShowsTheWeaponInHand) {
    // Pointing up selects melee in sector 0; with 1 rather than 0 as the third argument, the melee
    // entry is weapon 5 instead of weapon 0 (compare ScrollCyclesWithinTheSector).
    MouseSelect(selection, snapshot, 1, 0.0f, -1.0f, 0);
    EXPECT_EQ(selection.category, C::Melee);
    EXPECT_EQ(selection.entry.weaponId, 5);
}

struct DeadZoneCase {
    C from;
    float length;
    C expected;
};

TEST_F(MouseSelectTest, DeadZonesDependOnWhatIsSelected) {
    // Pointer straight to the right (sector 2) at various lengths.
    const DeadZoneCase cases[] = {
        {C::None, 0.25f, C::None},    // 0.28 needed from nothing
        {C::None, 0.29f, C::Smgs},
        {C::Tools, 0.25f, C::Tools},  // TOOLS stays inside 0.28
        {C::Tools, 0.29f, C::Smgs},
        {C::Smgs, 0.25f, C::Smgs},    // a sector stays down to 0.2
        {C::Smgs, 0.19f, C::None},    // and is let go inside it
        {C::Melee, 0.19f, C::None},
    };
    // Each row builds its own starting selection: Tools gets an entry for weapon 41 in slot 9,
    // SMGs take snapshot entry 4, and the rest an empty entry.
    for (const DeadZoneCase& c : cases) {
        WheelSelection s;
        s.category = c.from;
        s.entry = c.from == C::Tools ? wheel_tests::Entry(9, 41, 500) : WeaponEntry{};
        if (c.from == C::Smgs) s.entry = snapshot.entries[4];
        MouseSelect(s, snapshot, 0, c.length, 0.0f, 0);
        EXPECT_EQ(s.category, c.expected) << int(c.from) << " at " << c.length;
        // Letting go clears the entry to weapon -1 as well as the category.
        if (c.expected == C::None) EXPECT_EQ(s.entry.weaponId, -1);
        if (c.expected == C::Tools) EXPECT_EQ(s.entry.weaponId, 41);
    }
}

TEST_F(MouseSelectTest, ScrollFromNothingCyclesTheTools) {
    // A scroll step acts even with the pointer at the centre: from no selection it enters Tools,
    // going forwards to the first tool or backwards, wrapping, to the last.
    MouseSelect(selection, snapshot, 0, 0.0f, 0.0f, +1);
    EXPECT_EQ(selection.category, C::Tools);
    EXPECT_EQ(selection.entry.weaponId, 41);  // first tool, spray can in slot 9
    WheelSelection back;
    MouseSelect(back, snapshot, 0, 0.0f, 0.0f, -1);
    EXPECT_EQ(back.category, C::Tools);
    EXPECT_EQ(back.entry.weaponId, 46);  // last tool, parachute in slot 11
}

TEST_F(MouseSelectTest, ScrollCyclesWithinTheSector) {
    snapshot.entries[10] = wheel_tests::Entry(10, 14, 0);  // flowers, also melee
    MouseSelect(selection, snapshot, 0, 0.0f, -1.0f, 0);
    // Without a step the melee sector starts at weapon 0; the steps then go to 5 and on to the
    // added 14.
    ASSERT_EQ(selection.entry.weaponId, 0);
    MouseSelect(selection, snapshot, 0, 0.0f, -1.0f, +1);
    EXPECT_EQ(selection.entry.weaponId, 5);
    MouseSelect(selection, snapshot, 0, 0.0f, -1.0f, +1);
    EXPECT_EQ(selection.entry.weaponId, 14);
    // Steering inside the same sector keeps the cycled weapon.
    MouseSelect(selection, snapshot, 0, 0.1f, -1.0f, 0);
    EXPECT_EQ(selection.entry.weaponId, 14);
}

// ---- StickSelect -----------------------------------------------------------------------

class StickSelectTest : public ::testing::Test {
protected:
    // Deflection `length` towards the right (sector 2) or, with `down`, downwards (sector 4).
    void Stick(float length, bool down = false, std::int32_t step = 0, bool up = false) {
        // Only one axis is ever deflected, so `length` is the full deflection length.
        const float x = down ? 0.0f : length;
        const float y = down ? length : 0.0f;
        // 0.30 is the engage radius R: 0.30 engages and 0.25 does not, and the release radius 0.7
        // x R = 0.21 lies between 0.22 (kept) and 0.20 (released).
        StickSelect(selection.stick, selection, snapshot, 0, x, y, step, up, 0.30f);
    }
    InventorySnapshot snapshot = StockedSnapshot();
    WheelSelection selection;
};

TEST_F(StickSelectTest, EngageAndReleaseRadii) {
    Stick(0.25f);
    EXPECT_EQ(selection.category, C::None);
    EXPECT_FALSE(selection.stick.stickEngaged);
    // The deflection equals R exactly and engages, so the radius itself counts.
    Stick(0.30f);
    EXPECT_EQ(selection.category, C::Smgs);
    EXPECT_TRUE(selection.stick.stickEngaged);
    // Falling back to 0.22 stays engaged and still steers.
    Stick(0.22f, /*down=*/true);
    EXPECT_TRUE(selection.stick.stickEngaged);
    EXPECT_EQ(selection.category, C::AssaultRifles);
    // 0.20 is inside 0.7 x R: released, selection kept.
    Stick(0.20f);
    EXPECT_FALSE(selection.stick.stickEngaged);
    EXPECT_EQ(selection.category, C::AssaultRifles);
    // 0.25 from rest again does nothing; letting go leaves the category.
    Stick(0.25f);
    EXPECT_EQ(selection.category, C::AssaultRifles);
    Stick(0.0f);
    EXPECT_EQ(selection.category, C::AssaultRifles);
    EXPECT_EQ(selection.entry.weaponId, 30);
}

TEST_F(StickSelectTest, DpadUpLocksToolsUntilTheStickReturns) {
    Stick(0.9f);
    ASSERT_EQ(selection.category, C::Smgs);
    // Up on the d-pad while deflected jumps to the last tool and sets the lock, so steering is
    // ignored until the stick comes back.
    Stick(0.9f, false, 0, /*up=*/true);
    EXPECT_EQ(selection.category, C::Tools);
    EXPECT_EQ(selection.entry.weaponId, 46);  // last available tool
    EXPECT_TRUE(selection.stick.toolsLock);
    Stick(0.9f, /*down=*/true);
    EXPECT_EQ(selection.category, C::Tools);
    // 0.1 is inside the 0.21 release radius, which clears the lock but keeps Tools.
    Stick(0.1f);
    EXPECT_FALSE(selection.stick.toolsLock);
    EXPECT_EQ(selection.category, C::Tools);
    Stick(0.9f, /*down=*/true);
    EXPECT_EQ(selection.category, C::AssaultRifles);
}

TEST_F(StickSelectTest, DpadUpAtRestDoesNotLock) {
    // At rest the d-pad still picks Tools but sets no lock, so the next deflection steers at once.
    Stick(0.1f, false, 0, /*up=*/true);
    EXPECT_EQ(selection.category, C::Tools);
    EXPECT_FALSE(selection.stick.toolsLock);
    Stick(0.9f);
    EXPECT_EQ(selection.category, C::Smgs);
}

TEST_F(StickSelectTest, StepCyclesEvenWhileLocked) {
    Stick(0.9f, false, 0, /*up=*/true);
    ASSERT_EQ(selection.entry.weaponId, 46);
    // A step moves within Tools even while the lock blocks steering: +1 from the last tool wraps
    // to the first, 46 to 41.
    Stick(0.9f, false, +1);
    EXPECT_EQ(selection.category, C::Tools);
    EXPECT_EQ(selection.entry.weaponId, 41);
}

// ---- The per-frame mouse and stick readers ---------------------------------------------

class SteeringTest : public ::testing::Test {
protected:
    SteeringTest() {
        wheel_tests::ResetWheelRecords();
        // Each test starts with cleared shared records and a wheel holding the stocked snapshot.
        wheel.snapshot = StockedSnapshot();
    }
    void Mouse(float moveX, float moveY, float wheelDelta = 0.0f, bool next = false,
               bool previous = false) {
        // Writes one mouse state at the host's new-controller-state address and runs one
        // SteerWithMouse pass; `next` sets wheelDown and `previous` sets wheelUp.
        HostMouseState mouse{};
        mouse.moveX = moveX;
        mouse.moveY = moveY;
        mouse.wheelDelta = wheelDelta;
        mouse.wheelDown = next ? 1 : 0;
        mouse.wheelUp = previous ? 1 : 0;
        game.memory.Put(HostPadNewMouseControllerState, mouse);
        SteerWithMouse(wheel);
    }
    fakes::FakeGame game;
    WheelState wheel;
};

TEST_F(SteeringTest, MouseMovementIsClampedToTheUnitDisc) {
    // A move of 50 goes far past the rim; the pointer is clamped to length 1, so a large flick
    // lands on the rim sector.
    Mouse(50.0f, 0.0f);
    EXPECT_FLOAT_EQ(wheel.selection.pointerX, 1.0f);
    EXPECT_FLOAT_EQ(wheel.selection.pointerY, 0.0f);
    EXPECT_EQ(wheel.selection.category, C::Smgs);
}

TEST_F(SteeringTest, MouseAccumulatesOverFrames) {
    // The comments here imply 0.024 pointer units per unit moved: 5 gives 0.12, 10 gives 0.24, and
    // 2 gives 0.048, making 0.288.
    Mouse(5.0f, 0.0f);  // 0.12: inside the dead zone
    EXPECT_EQ(wheel.selection.category, C::None);
    Mouse(0.0f, 10.0f);  // (0.12, 0.24): length 0.268, still inside 0.28
    EXPECT_EQ(wheel.selection.category, C::None);
    Mouse(0.0f, 2.0f);  // (0.12, 0.288): 0.312, sector 3 or 4 by angle
    EXPECT_EQ(wheel.selection.category, C::Shotguns);
    // The pointer is kept in the selection between frames, which is how the moves add up.
    EXPECT_NEAR(wheel.selection.pointerY, 0.288f, 1e-6f);
}

TEST_F(SteeringTest, InvertBytesFlipTheAxes) {
    // Inverting X turns a move right into one left (heavy weapons); inverting Y turns a move down
    // into one up (melee).
    game.memory.Put<std::uint8_t>(HostMenuInvertMouseX, 1);
    Mouse(50.0f, 0.0f);
    EXPECT_EQ(wheel.selection.category, C::HeavyWeapons);
    // The selection is reset so the Y case starts from nothing rather than from heavy weapons.
    wheel.selection = WheelSelection{};
    game.memory.Put<std::uint8_t>(HostMenuInvertMouseX, 0);
    game.memory.Put<std::uint8_t>(HostMenuInvertMouseY, 1);
    Mouse(0.0f, 50.0f);
    EXPECT_EQ(wheel.selection.category, C::Melee);
}

TEST_F(SteeringTest, HeldWheelDeltaCountsOnce) {
    // A delta of -120 held for three frames counts as a single +1 step; the direction is
    // remembered until a frame without a delta resets it to 0, after which the same delta steps
    // again.
    for (int frame = 0; frame < 3; ++frame) Mouse(0.0f, 0.0f, -120.0f);
    EXPECT_EQ(wheel.selection.category, C::Tools);
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);  // one step forward only
    EXPECT_EQ(CurrentScrollMemory().lastWheelDirection, 1);
    Mouse(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(CurrentScrollMemory().lastWheelDirection, 0);
    Mouse(0.0f, 0.0f, -120.0f);
    EXPECT_EQ(wheel.selection.entry.weaponId, 46);
}

TEST_F(SteeringTest, AlternatingWheelDeltaCyclesEveryFrame) {
    Mouse(0.0f, 0.0f, -120.0f);  // +1: spray can
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);
    Mouse(0.0f, 0.0f, 120.0f);  // -1: back round to the parachute
    EXPECT_EQ(wheel.selection.entry.weaponId, 46);
    Mouse(0.0f, 0.0f, -120.0f);  // +1: spray can
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);
}

TEST_F(SteeringTest, ScrollBytesStepEveryFrameAndCancelEachOther) {
    // The scroll bytes are not edge-detected: holding next steps on every frame, and next with
    // previous on the same frame cancel out.
    Mouse(0.0f, 0.0f, 0.0f, /*next=*/true);
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);
    Mouse(0.0f, 0.0f, 0.0f, /*next=*/true);
    EXPECT_EQ(wheel.selection.entry.weaponId, 46);
    Mouse(0.0f, 0.0f, 0.0f, /*next=*/true, /*previous=*/true);
    EXPECT_EQ(wheel.selection.entry.weaponId, 46);
    Mouse(0.0f, 0.0f, 0.0f, /*next=*/false, /*previous=*/true);
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);
}

TEST_F(SteeringTest, ScrollBytesWinOverTheDeltaAndForgetIt) {
    Mouse(0.0f, 0.0f, -120.0f);
    ASSERT_EQ(CurrentScrollMemory().lastWheelDirection, 1);
    Mouse(0.0f, 0.0f, -120.0f, /*next=*/true);  // the byte steps, the delta is not used
    EXPECT_EQ(wheel.selection.entry.weaponId, 46);
    // Using a scroll byte also clears the remembered wheel direction, which is why the delta on
    // the next frame steps again.
    EXPECT_EQ(CurrentScrollMemory().lastWheelDirection, 0);
    Mouse(0.0f, 0.0f, -120.0f);  // so the same delta counts again afterwards
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);
}

TEST_F(SteeringTest, DpadLeftAndRightTogetherDoNotCycle) {
    InputFrame input;
    // Left and right together cancel, so the full-right stick alone picks SMGs, weapon 28; up then
    // jumps to the last tool, and right alone steps forward, wrapping to the first.
    input.newButtons = kPadDpadLeft | kPadDpadRight;
    input.thumbRX = 32767;
    SteerWithStick(wheel, input);
    EXPECT_EQ(wheel.selection.category, C::Smgs);
    EXPECT_EQ(wheel.selection.entry.weaponId, 28);
    input.newButtons = kPadDpadUp;
    SteerWithStick(wheel, input);
    EXPECT_EQ(wheel.selection.category, C::Tools);
    EXPECT_EQ(wheel.selection.entry.weaponId, 46);
    input.newButtons = kPadDpadRight;
    SteerWithStick(wheel, input);
    EXPECT_EQ(wheel.selection.entry.weaponId, 41);
}

TEST_F(SteeringTest, StickYIsUpPositive) {
    InputFrame input;
    input.thumbRY = 32767;  // pushed up
    SteerWithStick(wheel, input);
    // The stick's y is up-positive, the opposite of the mouse pointer, where up is y = -1.
    EXPECT_EQ(wheel.selection.category, C::Melee);
}

}  // namespace
}  // namespace keldor
