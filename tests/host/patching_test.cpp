/*
 * Exercises the code-patching helpers against a FakeGame whose memory records protection changes,
 * cache flushes and unprotected writes to code. The first group checks single operations:
 * recognising a call, redirecting and restoring its target, swapping a byte run and swapping one
 * 32-bit word. Each of these must compare what is present before writing, and must write nothing
 * when the page cannot be made writable. The second group checks ResolveExpectedCallee. It accepts
 * the game's own callee, or a GInput redirect whose code, module, allocation and page state all
 * match, and it returns 0 for every listed fault.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;
using Bytes = std::vector<std::uint8_t>;

class PatchingTest : public ::testing::Test {
protected:
    FakeGame game;
    // Runs after every test of this fixture and of GinputRedirect. A test whose patch touched code
    // without first changing the page protection fails here, even if its own checks passed.
    void TearDown() override { EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0); }
};

// ---- Single operations ---------------------------------------------------------------

TEST_F(PatchingTest, CallsToNeedsTheOpcodeAndTheTarget) {
    EXPECT_TRUE(CallsTo(SiteDrawHook, HostHudDraw));
    EXPECT_FALSE(CallsTo(SiteDrawHook, HostHudDraw + 1));
    // Poke changes only the opcode byte and leaves the four displacement bytes as they were. The
    // false result therefore shows that the opcode is compared, not just the decoded target.
    game.memory.Poke(SiteDrawHook, {JumpOpcode});  // same displacement, but a jump
    EXPECT_FALSE(CallsTo(SiteDrawHook, HostHudDraw));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), 0u);
}

TEST_F(PatchingTest, RedirectWritesTheDisplacementInsideOneProtectionChange) {
    // The 13-byte window starts 4 bytes before the site: indices 0 to 3 precede it, 4 is the
    // opcode, 5 to 8 are the displacement, and 9 to 12 follow the five-byte instruction.
    const Bytes before = game.memory.Peek(SiteDrawHook - 4, 13);
    ASSERT_TRUE(RedirectCall(SiteDrawHook, 0x6F001234));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), 0x6F001234u);
    // Only the four displacement bytes changed.
    const Bytes after = game.memory.Peek(SiteDrawHook - 4, 13);
    for (int i : {0, 1, 2, 3, 4, 9, 10, 11, 12}) EXPECT_EQ(after[i], before[i]) << i;
    const auto& calls = game.memory.ProtectCalls();
    // There are exactly two protection changes: the first makes the five bytes writable and the
    // second puts execute-read back. One instruction-cache flush follows the write.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].address, SiteDrawHook);
    EXPECT_EQ(calls[0].size, 5u);
    EXPECT_EQ(calls[0].protection, kPageExecuteReadWrite);
    EXPECT_EQ(calls[1].protection, kPageExecuteRead);  // put back
    EXPECT_EQ(game.memory.FlushCount(), 1);
}

TEST_F(PatchingTest, RedirectWritesNothingWhenThePageStaysReadOnly) {
    const auto before = game.memory.Snapshot();
    // With the protection change failing, RedirectCall must return false before touching memory,
    // so the snapshot is unchanged and nothing is flushed.
    game.memory.FailProtectAt(SiteDrawHook);
    EXPECT_FALSE(RedirectCall(SiteDrawHook, 0x6F001234));
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(game.memory.FlushCount(), 0);
}

TEST_F(PatchingTest, RestoreLeavesASiteSomeoneElseChanged) {
    ASSERT_TRUE(RedirectCall(SiteDrawHook, 0x6F001234));
    game.memory.PokeCall(SiteDrawHook, 0x33330000);  // another plug-in
    // RestoreCall writes the original callee back only when the site still calls the given
    // redirect. A site pointing elsewhere is left alone and false is returned.
    EXPECT_FALSE(RestoreCall(SiteDrawHook, 0x6F001234, HostHudDraw));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), 0x33330000u);
    // Once the site again calls the expected redirect, the restore goes through.
    game.memory.PokeCall(SiteDrawHook, 0x6F001234);
    EXPECT_TRUE(RestoreCall(SiteDrawHook, 0x6F001234, HostHudDraw));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), HostHudDraw);
}

// PatchBytes takes the expected bytes, then the replacement, and writes only when the site holds
// exactly the expected bytes. The failed removal at the start is not flushed, so the flush count
// of 2 comes from the two successful swaps.
TEST_F(PatchingTest, PatchBytesChecksWhatIsThereBothWays) {
    const std::uint8_t jump[6] = {0xE9, 0x11, 0x22, 0x33, 0x44, 0x90};
    const auto before = game.memory.Snapshot();
    // Removal of a jump that is not there: nothing happens.
    EXPECT_FALSE(PatchBytes(SiteGuardC, jump, SiteGuardCBytes, 6));
    EXPECT_EQ(game.memory.Snapshot(), before);
    ASSERT_TRUE(PatchBytes(SiteGuardC, SiteGuardCBytes, jump, 6));
    EXPECT_EQ(game.memory.Peek(SiteGuardC, 6), Bytes(jump, jump + 6));
    ASSERT_TRUE(PatchBytes(SiteGuardC, jump, SiteGuardCBytes, 6));
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(game.memory.FlushCount(), 2);
}

TEST_F(PatchingTest, PatchBytesWritesNothingWhenThePageStaysReadOnly) {
    const std::uint8_t jump[6] = {0xE9, 0x11, 0x22, 0x33, 0x44, 0x90};
    const auto before = game.memory.Snapshot();
    // The failure is placed on the sixth and last byte of the range, which shows that the
    // protection covers the whole run and not only its start.
    game.memory.FailProtectAt(SiteGuardC + 5);
    EXPECT_FALSE(PatchBytes(SiteGuardC, SiteGuardCBytes, jump, 6));
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(PatchingTest, ExchangeCodeWordSwapsOnlyTheExpectedWord) {
    // A method table in read-only memory.
    game.memory.Map(0x30000000, 0x1000, 0x02 /* PAGE_READONLY */);
    // This is slot 16 of a table of 4-byte entries, at offset 64 from the page start.
    const HostAddr entry = 0x30000000 + 16 * 4;
    game.memory.Poke(entry, {0x10, 0x20, 0x30, 0x40});
    EXPECT_FALSE(ExchangeCodeWord(entry, 0x11111111, 0x6F000100));
    // The four bytes read as a little-endian word give 0x40302010. A mismatching expected word
    // leaves that value in place.
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, entry), 0x40302010u);
    EXPECT_TRUE(ExchangeCodeWord(entry, 0x40302010, 0x6F000100));
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, entry), 0x6F000100u);
    // A failed protection change also leaves the word as it is, even though the expected value
    // matches.
    game.memory.FailProtectAt(entry);
    EXPECT_FALSE(ExchangeCodeWord(entry, 0x6F000100, 0x40302010));
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, entry), 0x6F000100u);
}

// ---- Expected callees with GInput ------------------------------------------------------

HostAddr ResolvePadA() {
    // Returns the game's own callee, or the GInput base plus GinputPadAOffset when the redirect
    // checks out, or 0 otherwise.
    return ResolveExpectedCallee(SitePadA, HostPadCycleWeaponRightJustDown, GinputPadAOffset, GinputPadSignature,
                                 sizeof GinputPadSignature);
}

TEST_F(PatchingTest, TheGamesOwnCalleeIsAccepted) { EXPECT_EQ(ResolvePadA(), HostPadCycleWeaponRightJustDown); }

TEST_F(PatchingTest, GinputsRedirectIsAcceptedWithItsCode) {
    // AddGinput returns the module base it installed; the accepted callee is that base plus the
    // pad offset.
    const HostAddr base = game.AddGinput();
    EXPECT_EQ(ResolvePadA(), base + GinputPadAOffset);
}

// Each value names one way a GInput redirect at SitePadA can differ from the accepted form. The
// test sets up exactly one of them per run.
enum class GinputFault {
    NotLoaded,
    OtherOffset,
    OtherAllocation,
    FirstByte,
    LastByte,
    NotACall,
    NotCommitted,
    NoQuery
};

class GinputRedirect : public PatchingTest, public ::testing::WithParamInterface<GinputFault> {};

TEST_P(GinputRedirect, IsRefusedWhenAnythingDiffers) {
    // Starts at the fake module's usual base; only OtherAllocation moves it.
    HostAddr base = FakeGame::kGinputBase;
    switch (GetParam()) {
        case GinputFault::NotLoaded:
            game.AddGinput();
            // The redirect and its code stay in memory, but the module is no longer listed.
            game.memory.RemoveModule(GinputModule);
            break;
        case GinputFault::OtherOffset:
            game.AddGinput();
            game.memory.PokeCall(SitePadA, base + GinputPadBOffset);  // right code, wrong place
            break;
        case GinputFault::OtherAllocation: {
            // The code lies in memory that belongs to another allocation than the module.
            base = 0x40000000;
            // The fourth argument gives the region an allocation base of 0x3FFF0000 instead of the
            // module base 0x40000000. The module, code, offset and call all still match.
            game.memory.Map(base, 0x10000, kPageExecuteRead, 0x3FFF0000);
            game.memory.AddModule(GinputModule, base);
            std::vector<std::uint8_t> code(GinputPadSignature, GinputPadSignature + 22);
            game.memory.Poke(base + GinputPadAOffset, code);
            game.memory.PokeCall(SitePadA, base + GinputPadAOffset);
            break;
        }
        case GinputFault::FirstByte:
            game.AddGinput();
            // Changing the first signature byte here, and the byte at offset 21 in LastByte, shows
            // that the whole signature length is compared.
            game.memory.Poke(base + GinputPadAOffset, {0x67});
            break;
        case GinputFault::LastByte:
            game.AddGinput();
            game.memory.Poke(base + GinputPadAOffset + 21, {0x74});
            break;
        case GinputFault::NotACall:
            game.AddGinput();
            game.memory.Poke(SitePadA, {JumpOpcode});
            break;
        case GinputFault::NotCommitted:
            game.AddGinput();
            // The region stays mapped but is no longer committed.
            game.memory.FindRegion(base)->state = 0x2000;  // MEM_RESERVE
            break;
        case GinputFault::NoQuery:
            game.AddGinput();
            // The memory query for the target fails, so nothing is known about its region.
            game.memory.FailQueryAt(base + GinputPadAOffset);
            break;
    }
    EXPECT_EQ(ResolvePadA(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, GinputRedirect,
                         ::testing::Values(GinputFault::NotLoaded, GinputFault::OtherOffset,
                                           GinputFault::OtherAllocation, GinputFault::FirstByte,
                                           GinputFault::LastByte, GinputFault::NotACall,
                                           GinputFault::NotCommitted, GinputFault::NoQuery));

}  // namespace
}  // namespace keldor
