/*
 * Tests the empty-weapon guard against a fake game. Installing it redirects the calls at two host
 * sites and overwrites six bytes at a third with a jump, and removing it must restore every byte
 * unless another plug-in has taken a site since. A parameterised suite breaks one install
 * precondition at a time and checks that a refused install leaves memory byte-identical. The
 * remaining tests cover when the guard holds for a player, area, slot and weapon type, how
 * validation drops it on any change, and what each of the three installed routines decides.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/empty_weapon_guard.h"

namespace keldor {
namespace {

using wheel_tests::PutWeapon;
using wheel_tests::SetCurrentSlot;

// Area the guard is set for; tests switch to kArea + 1 to break the match.
constexpr std::uint32_t kArea = 7;

class GuardTest : public ::testing::Test {
protected:
    GuardTest() {
        // Cleared before the fake game is built so each test starts without wheel state left by an
        // earlier test.
        wheel_tests::ResetWheelRecords();
        game.MakeReady();
        player = game.routines.player;
        pad = game.routines.pad;
        // The area is stored in host memory as well as passed to the guard functions; the
        // per-change validation test reads it back from here.
        game.memory.Put(HostGameCurrArea, kArea);
        // An empty pistol in hand, an empty sniper rifle in slot 6.
        PutWeapon(game.memory, player, 2, 22, 0);
        PutWeapon(game.memory, player, 6, 34, 0);
        SetCurrentSlot(game.memory, player, 2);
    }

    // Six bytes: the width of the E9 jump plus one filler byte that install writes at site C.
    std::vector<std::uint8_t> GuardCBytes() { return game.memory.Peek(SiteGuardC, 6); }
    std::vector<std::uint8_t> HostCBytes() {
        // The expected host bytes at site C, taken from the constant table rather than from
        // memory, so they also hold after memory was patched.
        return std::vector<std::uint8_t>(std::begin(SiteGuardCBytes), std::end(SiteGuardCBytes));
    }

    fakes::FakeGame game;
    HostAddr player = 0;
    HostAddr pad = 0;
};

// ---- Installation ----------------------------------------------------------------------

TEST_F(GuardTest, InstallsAllThreeChangesAndRemovesThemByteForByte) {
    // Whole-memory snapshot, so RemoveGuard can be checked byte for byte against the state before
    // install.
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(InstallGuard());
    EXPECT_EQ(game.CalleeAt(SiteGuardA), OurRoutines().guardHookA);
    EXPECT_EQ(game.CalleeAt(SiteGuardB), OurRoutines().guardStubB);
    // The jump is E9 followed by a 32-bit displacement copied in host byte order, with 0x90
    // filling the sixth byte of the overwritten span.
    const std::uint32_t rel = EncodeRel32(SiteGuardC, OurRoutines().guardStubC);
    std::vector<std::uint8_t> jump = {0xE9, 0, 0, 0, 0, 0x90};
    std::memcpy(&jump[1], &rel, 4);
    EXPECT_EQ(GuardCBytes(), jump);
    // With no Ginput module loaded, the chained routine is the game's own HostPadGetWeapon, the
    // callee originally at site A.
    EXPECT_EQ(CurrentGuardPatches().chainTarget, HostPadGetWeapon);
    // Every code write must have gone through a protection change first.
    EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0);

    RemoveGuard();
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_FALSE(CurrentGuardPatches().installed);
}

TEST_F(GuardTest, ChainsToGinputsRoutineAndWritesItBackAtUnload) {
    // Ginput's routine already occupies site A, so the guard chains to base + GinputGuardOffset
    // and writes that address back at unload instead of the game's.
    const HostAddr base = game.AddGinput(true);
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(InstallGuard());
    EXPECT_EQ(CurrentGuardPatches().chainTarget, base + GinputGuardOffset);
    EXPECT_EQ(game.CalleeAt(SiteGuardA), OurRoutines().guardHookA);
    RemoveGuard();
    EXPECT_EQ(game.CalleeAt(SiteGuardA), base + GinputGuardOffset);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

// Each value breaks exactly one check that InstallGuard makes before or while patching.
enum class Breakage {
    GinputCodeDiffers,
    GinputAllocationElsewhere,
    GinputNotLoaded,
    OtherRoutine,
    NotACall,
    NoTestAfterCall,
    SwitchCallElsewhere,
    SwitchFollowingBytesDiffer,
    TestBeforeJumpDiffers,
    JumpBytesDiffer,
    ProtectFailsAtJump,
};

class GuardBreakageTest : public GuardTest, public ::testing::WithParamInterface<Breakage> {};

TEST_P(GuardBreakageTest, LeavesTheGameByteIdenticalAndTheGuardOff) {
    // Ginput is loaded first so the Ginput cases have a module to damage.
    const HostAddr base = game.AddGinput(true);
    switch (GetParam()) {
        case Breakage::GinputCodeDiffers:
            // One byte changed 16 bytes into Ginput's routine.
            game.memory.Poke(base + GinputGuardOffset + 16, {0x01});
            break;
        case Breakage::GinputAllocationElsewhere:
            // Moves the region's allocation base so the routine no longer lies in the expected
            // allocation.
            game.memory.FindRegion(base)->allocationBase = base - 0x10000;
            break;
        case Breakage::GinputNotLoaded:
            game.memory.RemoveModule(GinputModule);
            break;
        case Breakage::OtherRoutine:
            // Site A calls into Ginput's range, but not the accepted routine.
            game.memory.PokeCall(SiteGuardA, base + 0x5000);
            break;
        case Breakage::NotACall:
            game.memory.PokeCall(SiteGuardA, HostPadGetWeapon);
            // The target is correct but the opcode is now E9, so the instruction is no longer a
            // call.
            game.memory.Poke(SiteGuardA, {0xE9});
            break;
        case Breakage::NoTestAfterCall:
            game.memory.PokeCall(SiteGuardA, HostPadGetWeapon);
            // The two bytes after the five-byte call no longer match what install expects.
            game.memory.Poke(SiteGuardA + 5, {0x84, 0xC0});
            break;
        case Breakage::SwitchCallElsewhere:
            // Site B calls 0x10 past HostCameraUsing1stPersonWeaponMode instead of the routine
            // itself.
            game.memory.PokeCall(SiteGuardB, HostCameraUsing1stPersonWeaponMode + 0x10);
            break;
        case Breakage::SwitchFollowingBytesDiffer:
            game.memory.Poke(SiteGuardB + 8, {0x75});
            break;
        case Breakage::TestBeforeJumpDiffers:
            // Site A and site B still match, so this check fails only after both are redirected.
            game.memory.Poke(SiteGuardTest, {0x84, 0xC0});
            break;
        case Breakage::JumpBytesDiffer:
            game.memory.Poke(SiteGuardC + 2, {0x98});
            break;
        case Breakage::ProtectFailsAtJump:
            // The protection change at site C fails after the two calls have been redirected.
            game.memory.FailProtectAt(SiteGuardC + 1);
            break;
    }
    // Snapshot taken after the breakage, so only writes made by InstallGuard can show up as
    // differences.
    const auto before = game.memory.Snapshot();
    // Counted so the later check can see that undoing the two redirected calls also went through
    // protection changes.
    const std::size_t protectsBefore = game.memory.ProtectCalls().size();
    EXPECT_FALSE(InstallGuard());
    EXPECT_FALSE(CurrentGuardPatches().installed);
    // The last two fail only after both calls were redirected: those were put back.
    if (GetParam() == Breakage::TestBeforeJumpDiffers || GetParam() == Breakage::ProtectFailsAtJump)
        EXPECT_GE(game.memory.ProtectCalls().size() - protectsBefore, 4u);
    EXPECT_EQ(game.memory.Snapshot(), before);
    // Unload afterwards writes nothing either.
    RemoveGuard();
    EXPECT_EQ(game.memory.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Breakages, GuardBreakageTest,
    ::testing::Values(Breakage::GinputCodeDiffers, Breakage::GinputAllocationElsewhere,
                      Breakage::GinputNotLoaded, Breakage::OtherRoutine, Breakage::NotACall,
                      Breakage::NoTestAfterCall, Breakage::SwitchCallElsewhere,
                      Breakage::SwitchFollowingBytesDiffer, Breakage::TestBeforeJumpDiffers,
                      Breakage::JumpBytesDiffer, Breakage::ProtectFailsAtJump));

TEST_F(GuardTest, ChainTargetIsClearedWhenTheCalleeIsNotAccepted) {
    // A callee install does not accept; the chain target must be reset to 0 rather than left at
    // this address.
    game.memory.PokeCall(SiteGuardA, 0x00401000);
    EXPECT_FALSE(InstallGuard());
    EXPECT_EQ(CurrentGuardPatches().chainTarget, 0u);
}

// RemoveGuard restores only sites that still hold the guard's code; site B keeps the foreign
// callee while sites A and C return to the host.
TEST_F(GuardTest, UnloadLeavesASiteSomeoneElseTookOver) {
    ASSERT_TRUE(InstallGuard());
    game.memory.PokeCall(SiteGuardB, 0x00402000);  // another plug-in, after us
    RemoveGuard();
    EXPECT_EQ(game.CalleeAt(SiteGuardB), 0x00402000u);
    EXPECT_EQ(game.CalleeAt(SiteGuardA), HostPadGetWeapon);
    EXPECT_EQ(GuardCBytes(), HostCBytes());
}

// ---- The guard's rule --------------------------------------------------------------------

TEST_F(GuardTest, HoldsOnlyForTheGuardedEmptyWeaponInHand) {
    EXPECT_FALSE(GuardHolds(player, kArea));  // off
    // Arguments are player, area, slot and weapon type; each later check changes one of them or
    // the memory it is matched against.
    SetGuard(player, kArea, 2, 22);
    EXPECT_TRUE(GuardHolds(player, kArea));
    EXPECT_FALSE(GuardHolds(0, kArea));
    EXPECT_FALSE(GuardHolds(player + 0x10, kArea));
    EXPECT_FALSE(GuardHolds(player, kArea + 1));
    SetCurrentSlot(game.memory, player, 6);
    EXPECT_FALSE(GuardHolds(player, kArea));
    SetCurrentSlot(game.memory, player, 2);
    // A nonzero ammunition count in the guarded slot ends the match.
    PutWeapon(game.memory, player, 2, 22, 17, 17);  // ammunition picked up
    EXPECT_FALSE(GuardHolds(player, kArea));
    // A different weapon type in the same slot also ends it.
    PutWeapon(game.memory, player, 2, 23, 0);  // another pistol in the slot
    EXPECT_FALSE(GuardHolds(player, kArea));
}

TEST_F(GuardTest, ValidationKeepsTheGuardWhileNothingChanged) {
    SetGuard(player, kArea, 2, 22);
    ValidateGuard(player, pad, kArea);
    EXPECT_EQ(CurrentGuard().player, player);
}

// Each case runs on its own fresh game, so one change cannot leak into the next; validation must
// reset player, slot and weapon type to 0, -1 and -1.
TEST_F(GuardTest, ValidationEndsTheGuardOnAnyChange) {
    struct Case {
        const char* what;
        void (*change)(fakes::FakeGame&, HostAddr player, HostAddr pad);
    };
    const Case cases[] = {
        {"ammunition picked up",
         [](fakes::FakeGame& g, HostAddr p, HostAddr) { PutWeapon(g.memory, p, 2, 22, 5, 5); }},
        {"weapon switched",
         [](fakes::FakeGame& g, HostAddr p, HostAddr) { SetCurrentSlot(g.memory, p, 6); }},
        {"area changed",
         [](fakes::FakeGame& g, HostAddr, HostAddr) { g.memory.Put(HostGameCurrArea, kArea + 1); }},
        {"block flag",
         [](fakes::FakeGame& g, HostAddr, HostAddr) {
             g.memory.Put<std::uint8_t>(HostBlockFlags[3], 1);
         }},
        {"focus lost",
         [](fakes::FakeGame& g, HostAddr, HostAddr) { g.platform.foregroundProcessId = 1; }},
        {"player dead",
         [](fakes::FakeGame& g, HostAddr p, HostAddr) {
             g.memory.Put(p + PlayerRecord::health, 0.0f);
         }},
        {"pad disabled",
         [](fakes::FakeGame& g, HostAddr, HostAddr d) {
             g.memory.Put<std::uint8_t>(d + PadRecord::bDisablePlayerCycleWeapon, 1);
         }},
    };
    for (const Case& c : cases) {
        fakes::FakeGame fresh;
        fresh.MakeReady();
        const HostAddr p = fresh.routines.player, d = fresh.routines.pad;
        fresh.memory.Put(HostGameCurrArea, kArea);
        PutWeapon(fresh.memory, p, 2, 22, 0);
        SetCurrentSlot(fresh.memory, p, 2);
        SetGuard(p, kArea, 2, 22);
        c.change(fresh, p, d);
        // The area is read back from memory, so the area case validates with kArea + 1.
        ValidateGuard(p, d, ReadHost<std::uint32_t>(fresh.memory, HostGameCurrArea));
        EXPECT_EQ(CurrentGuard().player, 0u) << c.what;
        EXPECT_EQ(CurrentGuard().slot, -1) << c.what;
        EXPECT_EQ(CurrentGuard().weaponType, -1) << c.what;
    }
}

TEST_F(GuardTest, ValidationWithoutAPadEndsTheGuard) {
    SetGuard(player, kArea, 2, 22);
    // A zero pad address ends the guard instead of being read.
    ValidateGuard(player, 0, kArea);
    EXPECT_EQ(CurrentGuard().player, 0u);
}

// ---- The three routines' decisions -------------------------------------------------------

TEST_F(GuardTest, HookACallsTheChainedRoutineAndHidesItsAnswerWhileTheGuardHolds) {
    ASSERT_TRUE(InstallGuard());
    // The chained routine answers 5 until it is replaced below.
    game.routines.thiscall1 = [](HostAddr, HostAddr, std::uint32_t) { return 5u; };
    EXPECT_EQ(GuardHookA(0x1234, player), 5u);  // guard off: passed through
    SetGuard(player, kArea, 2, 22);
    EXPECT_EQ(GuardHookA(0x1234, player), 0u);
    EXPECT_EQ(GuardHookA(0x1234, player + 0x40), 5u);  // another ped
    // The chained routine runs on every call, whether or not the guard holds; only the returned
    // value changes.
    ASSERT_EQ(game.routines.thiscallCalls.size(), 3u);
    for (const auto& call : game.routines.thiscallCalls) {
        EXPECT_EQ(call.routine, HostPadGetWeapon);
        EXPECT_EQ(call.self, 0x1234u);
    }
    // The second call, made while the guard held, still passed the player through unchanged.
    EXPECT_EQ(game.routines.thiscallCalls[1].argument, player);
    // A zero answer stays zero either way.
    game.routines.thiscall1 = [](HostAddr, HostAddr, std::uint32_t) { return 0u; };
    EXPECT_EQ(GuardHookA(0x1234, player), 0u);
}

TEST_F(GuardTest, HookAChainsToGinput) {
    const HostAddr base = game.AddGinput(true);
    ASSERT_TRUE(InstallGuard());
    GuardHookA(0x99, player);
    ASSERT_EQ(game.routines.thiscallCalls.size(), 1u);
    // With Ginput loaded, hook A forwards to Ginput's routine, not the game's.
    EXPECT_EQ(game.routines.thiscallCalls[0].routine, base + GinputGuardOffset);
}

// Stub B returns zero only when the guard holds and the weapon is one of the scoped ids checked
// below.
TEST_F(GuardTest, StubBYieldsZeroOnlyForScopedRifles) {
    EXPECT_FALSE(GuardStubBYieldsZero(player));  // off
    SetCurrentSlot(game.memory, player, 6);
    SetGuard(player, kArea, 6, 34);  // sniper rifle
    EXPECT_TRUE(GuardStubBYieldsZero(player));
    EXPECT_FALSE(GuardStubBYieldsZero(player + 4));
    SetCurrentSlot(game.memory, player, 2);
    SetGuard(player, kArea, 2, 22);  // pistol: the game's routine is called
    EXPECT_TRUE(GuardHolds(player, kArea));
    EXPECT_FALSE(GuardStubBYieldsZero(player));
}

TEST_F(GuardTest, StubBFollowsTheGuardForEachScopedId) {
    // All five ids hold the guard, but only 34, 35 and 36 make stub B return zero; 33 and 37 fall
    // through to the game's routine.
    for (std::int32_t id : {33, 34, 35, 36, 37}) {
        // Each id is placed in its own host slot so that the guard can hold for it.
        const std::int32_t slot = Info(id).hostSlot;
        SetCurrentSlot(game.memory, player, std::uint8_t(slot));
        PutWeapon(game.memory, player, slot, id, 0);
        SetGuard(player, kArea, slot, id);
        ASSERT_TRUE(GuardHolds(player, kArea)) << id;
        EXPECT_EQ(GuardStubBYieldsZero(player), id >= 34 && id <= 36) << id;
    }
}

// Stub C takes its jump exactly when the guard holds, so a zero player or a changed area falls
// through to the host code.
TEST_F(GuardTest, StubCTakesTheJumpOnlyWhileTheGuardHolds) {
    EXPECT_FALSE(GuardStubCTakesJump(player));
    SetGuard(player, kArea, 2, 22);
    EXPECT_TRUE(GuardStubCTakesJump(player));
    EXPECT_FALSE(GuardStubCTakesJump(0));
    game.memory.Put(HostGameCurrArea, kArea + 1);
    EXPECT_FALSE(GuardStubCTakesJump(player));
}

}  // namespace
}  // namespace keldor
