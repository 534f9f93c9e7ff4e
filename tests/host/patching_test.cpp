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
    void TearDown() override { EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0); }
};

// ---- Single operations ---------------------------------------------------------------

TEST_F(PatchingTest, CallsToNeedsTheOpcodeAndTheTarget) {
    EXPECT_TRUE(CallsTo(SiteDrawHook, HostDrawHud));
    EXPECT_FALSE(CallsTo(SiteDrawHook, HostDrawHud + 1));
    game.memory.Poke(SiteDrawHook, {JumpOpcode});  // same displacement, but a jump
    EXPECT_FALSE(CallsTo(SiteDrawHook, HostDrawHud));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), 0u);
}

TEST_F(PatchingTest, RedirectWritesTheDisplacementInsideOneProtectionChange) {
    const Bytes before = game.memory.Peek(SiteDrawHook - 4, 13);
    ASSERT_TRUE(RedirectCall(SiteDrawHook, 0x6F001234));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), 0x6F001234u);
    // Only the four displacement bytes changed.
    const Bytes after = game.memory.Peek(SiteDrawHook - 4, 13);
    for (int i : {0, 1, 2, 3, 4, 9, 10, 11, 12}) EXPECT_EQ(after[i], before[i]) << i;
    const auto& calls = game.memory.ProtectCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].address, SiteDrawHook);
    EXPECT_EQ(calls[0].size, 5u);
    EXPECT_EQ(calls[0].protection, kPageExecuteReadWrite);
    EXPECT_EQ(calls[1].protection, kPageExecuteRead);  // put back
    EXPECT_EQ(game.memory.FlushCount(), 1);
}

TEST_F(PatchingTest, RedirectWritesNothingWhenThePageStaysReadOnly) {
    const auto before = game.memory.Snapshot();
    game.memory.FailProtectAt(SiteDrawHook);
    EXPECT_FALSE(RedirectCall(SiteDrawHook, 0x6F001234));
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(game.memory.FlushCount(), 0);
}

TEST_F(PatchingTest, RestoreLeavesASiteSomeoneElseChanged) {
    ASSERT_TRUE(RedirectCall(SiteDrawHook, 0x6F001234));
    game.memory.PokeCall(SiteDrawHook, 0x33330000);  // another plug-in
    EXPECT_FALSE(RestoreCall(SiteDrawHook, 0x6F001234, HostDrawHud));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), 0x33330000u);
    game.memory.PokeCall(SiteDrawHook, 0x6F001234);
    EXPECT_TRUE(RestoreCall(SiteDrawHook, 0x6F001234, HostDrawHud));
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), HostDrawHud);
}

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
    game.memory.FailProtectAt(SiteGuardC + 5);
    EXPECT_FALSE(PatchBytes(SiteGuardC, SiteGuardCBytes, jump, 6));
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(PatchingTest, ExchangeCodeWordSwapsOnlyTheExpectedWord) {
    // A method table in read-only memory.
    game.memory.Map(0x30000000, 0x1000, 0x02 /* PAGE_READONLY */);
    const HostAddr entry = 0x30000000 + 16 * 4;
    game.memory.Poke(entry, {0x10, 0x20, 0x30, 0x40});
    EXPECT_FALSE(ExchangeCodeWord(entry, 0x11111111, 0x6F000100));
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, entry), 0x40302010u);
    EXPECT_TRUE(ExchangeCodeWord(entry, 0x40302010, 0x6F000100));
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, entry), 0x6F000100u);
    game.memory.FailProtectAt(entry);
    EXPECT_FALSE(ExchangeCodeWord(entry, 0x6F000100, 0x40302010));
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, entry), 0x6F000100u);
}

// ---- Expected callees with GInput ------------------------------------------------------

HostAddr ResolvePadA() {
    return ResolveExpectedCallee(SitePadA, HostPadQueryA, GinputPadAOffset, GinputPadSignature,
                                 sizeof GinputPadSignature);
}

TEST_F(PatchingTest, TheGamesOwnCalleeIsAccepted) { EXPECT_EQ(ResolvePadA(), HostPadQueryA); }

TEST_F(PatchingTest, GinputsRedirectIsAcceptedWithItsCode) {
    const HostAddr base = game.AddGinput();
    EXPECT_EQ(ResolvePadA(), base + GinputPadAOffset);
}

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
    HostAddr base = FakeGame::kGinputBase;
    switch (GetParam()) {
        case GinputFault::NotLoaded:
            game.AddGinput();
            game.memory.RemoveModule(GinputModule);
            break;
        case GinputFault::OtherOffset:
            game.AddGinput();
            game.memory.PokeCall(SitePadA, base + GinputPadBOffset);  // right code, wrong place
            break;
        case GinputFault::OtherAllocation: {
            // The code lies in memory that belongs to another allocation than the module.
            base = 0x40000000;
            game.memory.Map(base, 0x10000, kPageExecuteRead, 0x3FFF0000);
            game.memory.AddModule(GinputModule, base);
            std::vector<std::uint8_t> code(GinputPadSignature, GinputPadSignature + 22);
            game.memory.Poke(base + GinputPadAOffset, code);
            game.memory.PokeCall(SitePadA, base + GinputPadAOffset);
            break;
        }
        case GinputFault::FirstByte:
            game.AddGinput();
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
            game.memory.FindRegion(base)->state = 0x2000;  // MEM_RESERVE
            break;
        case GinputFault::NoQuery:
            game.AddGinput();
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

// ---- The call-site table -----------------------------------------------------------------

TEST_F(PatchingTest, TableInstallsPadHooksAndWeaponHudGates) {
    ASSERT_TRUE(InstallCallSiteTable());
    const CallSiteTable& table = CallSites();
    EXPECT_TRUE(table.installed);
    EXPECT_EQ(table.entryCount, 6u);
    EXPECT_EQ(table.installedCount, 6u);
    EXPECT_EQ(table.expectedA, HostPadQueryA);
    EXPECT_EQ(table.expectedB, HostPadQueryB);
    const ProgramRoutines& ours = OurRoutines();
    EXPECT_EQ(game.CalleeAt(SitePadA), ours.padHookA);
    EXPECT_EQ(game.CalleeAt(SitePadB), ours.padHookB);
    EXPECT_EQ(game.CalleeAt(0x58F944), ours.weaponHudGateA);
    EXPECT_EQ(game.CalleeAt(0x58F9B1), ours.weaponHudGateA);
    EXPECT_EQ(game.CalleeAt(0x58FA25), ours.weaponHudGateB);
    EXPECT_EQ(game.CalleeAt(0x58FABE), ours.weaponHudGateB);
}

TEST_F(PatchingTest, TableLeavesTheWeaponDisplayWhenItIsShown) {
    CurrentSettings().HideNativeWeaponHud = false;
    ASSERT_TRUE(InstallCallSiteTable());
    EXPECT_EQ(CallSites().entryCount, 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(game.CalleeAt(SiteWeaponHud[i]), SiteWeaponHudCallee[i]);
}

TEST_F(PatchingTest, TableChainsToGinputAndGivesItsRoutinesBack) {
    const HostAddr base = game.AddGinput();
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(InstallCallSiteTable());
    EXPECT_EQ(CallSites().expectedA, base + GinputPadAOffset);
    EXPECT_EQ(CallSites().expectedB, base + GinputPadBOffset);
    EXPECT_EQ(game.CalleeAt(SitePadA), OurRoutines().padHookA);
    RemoveCallSiteTable();
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_FALSE(CallSites().installed);
}

struct TableFault {
    const char* name;
    HostAddr site;
    HostAddr otherCallee;
};

class TableVerification : public PatchingTest,
                          public ::testing::WithParamInterface<TableFault> {};

TEST_P(TableVerification, AnyForeignSiteKeepsTheWholeTableOut) {
    game.memory.PokeCall(GetParam().site, GetParam().otherCallee);
    const auto before = game.memory.Snapshot();
    EXPECT_FALSE(InstallCallSiteTable());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_EQ(CallSites().expectedA, HostPadQueryA);
    EXPECT_EQ(CallSites().expectedB, HostPadQueryB);
    EXPECT_FALSE(CallSites().installed);
    EXPECT_TRUE(game.memory.ProtectCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, TableVerification,
    ::testing::Values(TableFault{"padA", SitePadA, 0x12340000},
                      TableFault{"padB", SitePadB, 0x12340000},
                      TableFault{"padBToA", SitePadB, HostPadQueryA},
                      TableFault{"hud1", 0x58F944, 0x5893B0},
                      TableFault{"hud4", 0x58FABE, 0x58D7D0}),
    [](const auto& info) { return info.param.name; });

class TableProtectionFailure : public PatchingTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(TableProtectionFailure, RollsBackToByteIdentical) {
    const HostAddr failing[6] = {SitePadA, SitePadB, 0x58F944, 0x58F9B1, 0x58FA25, 0x58FABE};
    const auto before = game.memory.Snapshot();
    game.memory.FailProtectAt(failing[GetParam()]);
    EXPECT_FALSE(InstallCallSiteTable());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_FALSE(CallSites().installed);
}

INSTANTIATE_TEST_SUITE_P(Records, TableProtectionFailure, ::testing::Range(0, 6));

TEST_F(PatchingTest, TableRemovalSkipsASiteAnotherPluginTookMeanwhile) {
    ASSERT_TRUE(InstallCallSiteTable());
    game.memory.PokeCall(0x58F9B1, 0x55550000);
    RemoveCallSiteTable();
    EXPECT_EQ(game.CalleeAt(0x58F9B1), 0x55550000u);
    EXPECT_EQ(game.CalleeAt(SitePadA), HostPadQueryA);
    EXPECT_EQ(game.CalleeAt(SitePadB), HostPadQueryB);
    EXPECT_EQ(game.CalleeAt(0x58F944), HostWeaponIconDraw);
    EXPECT_EQ(game.CalleeAt(0x58FA25), HostWeaponAmmoDraw);
    EXPECT_EQ(game.CalleeAt(0x58FABE), HostWeaponAmmoDraw);
    EXPECT_EQ(CallSites().installedCount, 0u);
}

TEST_F(PatchingTest, TableWithoutOurRoutinesIsNotWritten) {
    OurRoutines().padHookB = 0;
    const auto before = game.memory.Snapshot();
    EXPECT_FALSE(InstallCallSiteTable());
    EXPECT_EQ(game.memory.Snapshot(), before);
}

// ---- The slow-motion group ----------------------------------------------------------------

TEST_F(PatchingTest, SlowMotionGroupInstallsAndComesOutAgain) {
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(InstallSlowMotionSites());
    EXPECT_EQ(SlowMotionSites().installedCount, 5u);
    for (HostAddr site : SiteSlowMotion)
        EXPECT_EQ(game.CalleeAt(site), OurRoutines().slowMotionWrapper);
    RemoveSlowMotionSites();
    EXPECT_EQ(SlowMotionSites().installedCount, 0u);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

class SlowMotionSite : public PatchingTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlowMotionSite, WrongCalleeOrTestKeepsTheGroupOut) {
    const HostAddr site = SiteSlowMotion[GetParam()];
    for (int variant = 0; variant < 3; ++variant) {
        FakeGame fresh;
        if (variant == 0) fresh.memory.PokeCall(site, HostSlowMotionQuery + 0x10);
        if (variant == 1) fresh.memory.Poke(site + 5, {0x85, 0xC0});  // test eax,eax
        if (variant == 2) fresh.memory.Poke(site + 6, {0xC9});
        const auto before = fresh.memory.Snapshot();
        EXPECT_FALSE(InstallSlowMotionSites()) << variant;
        EXPECT_EQ(fresh.memory.Snapshot(), before) << variant;
        EXPECT_EQ(SlowMotionSites().installedCount, 0u);
    }
}

TEST_P(SlowMotionSite, ProtectionFailureRollsBackToByteIdentical) {
    const auto before = game.memory.Snapshot();
    game.memory.FailProtectAt(SiteSlowMotion[GetParam()] + 4);
    EXPECT_FALSE(InstallSlowMotionSites());
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(SlowMotionSites().installedCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sites, SlowMotionSite, ::testing::Range(0, 5));

TEST_F(PatchingTest, SlowMotionRemovalLeavesAForeignSite) {
    ASSERT_TRUE(InstallSlowMotionSites());
    game.memory.PokeCall(SiteSlowMotion[2], 0x55550000);
    RemoveSlowMotionSites();
    EXPECT_EQ(game.CalleeAt(SiteSlowMotion[2]), 0x55550000u);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(game.CalleeAt(SiteSlowMotion[i]), HostSlowMotionQuery);
}

TEST_F(PatchingTest, SlowMotionGroupNeedsOurWrapper) {
    OurRoutines().slowMotionWrapper = 0;
    const auto before = game.memory.Snapshot();
    EXPECT_FALSE(InstallSlowMotionSites());
    EXPECT_EQ(game.memory.Snapshot(), before);
}

// ---- The background site --------------------------------------------------------------------

TEST_F(PatchingTest, BackgroundSiteIsHookedOnlyOverTheGamesCall) {
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(HookBackgroundSite());
    EXPECT_EQ(game.CalleeAt(SiteBackground), OurRoutines().backgroundHook);
    UnhookBackgroundSite();
    EXPECT_EQ(game.memory.Snapshot(), before);

    game.memory.PokeCall(SiteBackground, 0x55550000);
    EXPECT_FALSE(HookBackgroundSite());
    UnhookBackgroundSite();
    EXPECT_EQ(game.CalleeAt(SiteBackground), 0x55550000u);
}

}  // namespace
}  // namespace keldor
