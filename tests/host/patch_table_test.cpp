// The one verb every game change goes through: verify all, write all or nothing, undo only
// what is still ours, and give back exactly what each step replaced.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/host_addresses.h"
#include "host/patch_table.h"
#include "host/patching.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;
using Bytes = std::vector<std::uint8_t>;

constexpr HostAddr kOurs = FakeGame::kOurBase + 0x4000;
// A free spot in the fake game's code pages for made-up instructions.
constexpr HostAddr kScratch = 0x401000;
// A method table in read-only memory, as Direct3D's are.
constexpr HostAddr kTable = 0x30000000;
constexpr HostAddr kEntry = kTable + 16 * 4;
constexpr std::uint32_t kTheirRoutine = 0x40302010;

const std::uint8_t kJg[6] = {0x0F, 0x8F, 0x97, 0x01, 0x00, 0x00};
const std::uint8_t kJump[6] = {0xE9, 0x11, 0x22, 0x33, 0x44, 0x90};
const std::uint8_t kTestEax[2] = {0x85, 0xC0};
const std::uint8_t kTestAl[2] = {0x84, 0xC0};

// Arranges a word in read-only memory as another module would (not a write of ours).
void PokeWord(fakes::FakeHostMemory& memory, HostAddr address, std::uint32_t word) {
    memory.Poke(address, {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                          std::uint8_t(word >> 24)});
}

class PatchTableTest : public ::testing::Test {
protected:
    PatchTableTest() {
        game.memory.Map(kTable, 0x1000, 0x02 /* PAGE_READONLY */);
        PokeWord(game.memory, kEntry, kTheirRoutine);
        game.memory.PokeCall(kScratch, HostHudDraw);
        game.memory.Poke(kScratch + 5, {0x84, 0xC0});
        game.memory.Poke(kScratch + 0x20, {0x85, 0xC0});
        game.memory.Poke(kScratch + 0x22, Bytes(kJg, kJg + 6));
    }
    void TearDown() override { EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0); }

    // One step of each kind: a call with its following test, a jump with the test before
    // it, a method-table entry.
    PatchTable ThreeKinds() {
        PatchTable table;
        EXPECT_TRUE(AddStep(table, FollowedBy(CallStep(kScratch, HostHudDraw, kOurs), kTestAl, 2)));
        EXPECT_TRUE(AddStep(table, PrecededBy(BytesStep(kScratch + 0x22, kJg, kJump, 6), kTestEax, 2)));
        EXPECT_TRUE(AddStep(table, CodeWordStep(kEntry, kTheirRoutine, kOurs)));
        return table;
    }

    FakeGame game;
};

TEST_F(PatchTableTest, AppliesEveryKindAndUndoesToByteIdentical) {
    const auto before = game.memory.Snapshot();
    PatchTable table = ThreeKinds();
    ASSERT_TRUE(Verify(table));
    ASSERT_TRUE(Apply(table));
    EXPECT_EQ(table.installedCount, 3u);
    EXPECT_EQ(game.CalleeAt(kScratch), kOurs);
    EXPECT_EQ(game.memory.Peek(kScratch + 0x22, 6), Bytes(kJump, kJump + 6));
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, kEntry), kOurs);
    // Each step keeps what it replaced.
    EXPECT_EQ(table.steps[0].replaced, HostHudDraw);
    EXPECT_EQ(Bytes(table.steps[1].replacedBytes, table.steps[1].replacedBytes + 6),
              Bytes(kJg, kJg + 6));
    EXPECT_EQ(table.steps[2].replaced, kTheirRoutine);
    // Every write inside its own protection change, put back afterwards.
    const auto& calls = game.memory.ProtectCalls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].address, kScratch);
    EXPECT_EQ(calls[0].size, 5u);
    EXPECT_EQ(calls[2].size, 6u);
    EXPECT_EQ(calls[4].address, kEntry);
    EXPECT_EQ(calls[4].size, 4u);
    EXPECT_EQ(calls[5].protection, 0x02u);

    Undo(table);
    EXPECT_EQ(table.installedCount, 0u);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

struct Mismatch {
    const char* name;
    HostAddr address;
    std::uint8_t value;
};

class PatchTableMismatch : public PatchTableTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(PatchTableMismatch, NothingIsWrittenAndNoPageIsTouched) {
    game.memory.Poke(GetParam().address, {GetParam().value});
    const auto before = game.memory.Snapshot();
    PatchTable table = ThreeKinds();
    EXPECT_FALSE(Verify(table));
    EXPECT_FALSE(Apply(table));
    EXPECT_EQ(table.installedCount, 0u);
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_TRUE(game.memory.ProtectCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, PatchTableMismatch,
    ::testing::Values(Mismatch{"CallOpcode", kScratch, 0xE9},
                      Mismatch{"CallTarget", kScratch + 1, 0x00},
                      Mismatch{"ByteAfterCall", kScratch + 6, 0xC9},
                      Mismatch{"ByteBeforeJump", kScratch + 0x20, 0x33},
                      Mismatch{"JumpBytes", kScratch + 0x27, 0x01},
                      Mismatch{"TableEntry", kEntry + 3, 0x41}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PatchTableTest, AStepCheckedWhenReachedTakesTheEarlierStepsBackOut) {
    game.memory.Poke(kScratch + 0x20, {0x33});  // the test before the jump differs
    const auto before = game.memory.Snapshot();
    PatchTable table = ThreeKinds();
    table.steps[1].checkedWhenReached = true;
    EXPECT_TRUE(Verify(table));  // the late step is not looked at yet
    EXPECT_FALSE(Apply(table));
    EXPECT_EQ(table.installedCount, 0u);
    EXPECT_EQ(game.memory.Snapshot(), before);
    // The call went in and came out again: two protection changes each.
    EXPECT_EQ(game.memory.ProtectCalls().size(), 4u);
}

TEST_F(PatchTableTest, ProtectionFailureAtTheLastStepUndoesTheOthersLastFirst) {
    const auto before = game.memory.Snapshot();
    game.memory.FailProtectAt(kEntry);
    PatchTable table = ThreeKinds();
    EXPECT_FALSE(Apply(table));
    EXPECT_EQ(game.memory.Snapshot(), before);
    const auto& calls = game.memory.ProtectCalls();
    // In: call, jump, (entry refused); out: jump, then call.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[5].address, kScratch + 0x22);
    EXPECT_EQ(calls[7].address, kScratch);
}

TEST_F(PatchTableTest, UndoLeavesWhatAnotherModuleWroteOverOurs) {
    PatchTable table = ThreeKinds();
    ASSERT_TRUE(Apply(table));
    game.memory.PokeCall(kScratch, 0x55550000);
    game.memory.Poke(kScratch + 0x23, {0x77});
    PokeWord(game.memory, kEntry, 0x66660000);
    Undo(table);
    EXPECT_EQ(game.CalleeAt(kScratch), 0x55550000u);
    EXPECT_EQ(game.memory.Peek(kScratch + 0x23, 1), Bytes{0x77});
    EXPECT_EQ(ReadHost<std::uint32_t>(game.memory, kEntry), 0x66660000u);
    EXPECT_EQ(table.installedCount, 0u);
    // A second undo has nothing left to do.
    const std::size_t protectCalls = game.memory.ProtectCalls().size();
    Undo(table);
    EXPECT_EQ(game.memory.ProtectCalls().size(), protectCalls);
}

// Undo counts what it could not give back: what another module wrote over ours (it may
// still call us), or ours behind a page that stays read-only. A site that another module
// changed and then gave back to the game leads to nobody of ours.
TEST_F(PatchTableTest, UndoCountsTheStepsItHadToLeaveInTheGame) {
    struct Case {
        const char* what;
        std::function<void(fakes::FakeHostMemory&)> change;
        std::uint32_t left;
    };
    const Case cases[] = {
        {"nothing changed", [](fakes::FakeHostMemory&) {}, 0},
        {"all three given back by another module",
         [](fakes::FakeHostMemory& m) {
             m.PokeCall(kScratch, HostHudDraw);
             m.Poke(kScratch + 0x22, Bytes(kJg, kJg + 6));
             PokeWord(m, kEntry, kTheirRoutine);
         },
         0},
        {"a call over ours", [](fakes::FakeHostMemory& m) { m.PokeCall(kScratch, 0x55550000); }, 1},
        {"bytes over ours", [](fakes::FakeHostMemory& m) { m.Poke(kScratch + 0x23, {0x77}); }, 1},
        {"an entry over ours", [](fakes::FakeHostMemory& m) { PokeWord(m, kEntry, 0x66660000); }, 1},
        {"the table stays read-only", [](fakes::FakeHostMemory& m) { m.FailProtectAt(kEntry); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatchTable table = ThreeKinds();
        ASSERT_TRUE(Apply(table));
        c.change(game.memory);
        ClearStepsLeftInGame();
        Undo(table);
        EXPECT_EQ(StepsLeftInGame(), c.left);
        // Back to the game's own bytes for the next case.
        game.memory.ClearFailures();
        game.memory.PokeCall(kScratch, HostHudDraw);
        game.memory.Poke(kScratch + 0x22, Bytes(kJg, kJg + 6));
        PokeWord(game.memory, kEntry, kTheirRoutine);
    }
    ClearStepsLeftInGame();
}

TEST_F(PatchTableTest, ARoutineOfOursThatIsNotThereIsNeverWritten) {
    const auto before = game.memory.Snapshot();
    PatchTable calls;
    AddStep(calls, CallStep(kScratch, HostHudDraw, 0));
    EXPECT_FALSE(Apply(calls));
    PatchTable words;
    AddStep(words, CodeWordStep(kEntry, kTheirRoutine, 0));
    EXPECT_FALSE(Apply(words));
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(PatchTableTest, AnAppliedTableIsNotAppliedTwice) {
    PatchTable table = ThreeKinds();
    ASSERT_TRUE(Apply(table));
    const auto installed = game.memory.Snapshot();
    EXPECT_FALSE(Apply(table));
    EXPECT_EQ(table.installedCount, 3u);
    EXPECT_FALSE(AddStep(table, CallStep(kScratch + 0x40, HostHudDraw, kOurs)));
    EXPECT_EQ(game.memory.Snapshot(), installed);
    Undo(table);
}

TEST_F(PatchTableTest, MalformedStepsAndAFullTableAreRefused) {
    PatchTable table;
    const std::uint8_t nine[9] = {};
    EXPECT_FALSE(AddStep(table, BytesStep(kScratch, nine, nine, 9)));
    EXPECT_FALSE(AddStep(table, BytesStep(kScratch, nine, nine, 0)));
    EXPECT_FALSE(AddStep(table, FollowedBy(CallStep(kScratch, HostHudDraw, kOurs), nine, 5)));
    EXPECT_EQ(table.entryCount, 0u);
    for (std::size_t i = 0; i < kMaxPatchSteps; ++i)
        EXPECT_TRUE(AddStep(table, CallStep(kScratch + HostAddr(8 * i), HostHudDraw, kOurs)));
    EXPECT_FALSE(AddStep(table, CallStep(kScratch, HostHudDraw, kOurs)));
    EXPECT_EQ(table.entryCount, kMaxPatchSteps);
    // An empty table is nothing to install.
    PatchTable empty;
    EXPECT_FALSE(Apply(empty));
}

// What a report on an executable says about a table: the first step that does not hold,
// where, what it expects and what is there instead.
struct MismatchCase {
    const char* what;
    void (*change)(fakes::FakeHostMemory& memory);
    std::uint32_t stepIndex;
    HostAddr address;
    bool inContext;
    Bytes expected;
    Bytes found;
};

const MismatchCase kMismatchCases[] = {
    {"the call goes elsewhere", [](fakes::FakeHostMemory& m) { m.PokeCall(kScratch, 0x401100); },
     0, kScratch, false, {0xE8, 0xDB, 0xEA, 0x18, 0x00}, {0xE8, 0xFB, 0x00, 0x00, 0x00}},
    {"the test after the call differs",
     [](fakes::FakeHostMemory& m) { m.Poke(kScratch + 5, {0x85, 0xC0}); }, 0, kScratch + 5, true,
     {0x84, 0xC0}, {0x85, 0xC0}},
    {"the jump's bytes differ", [](fakes::FakeHostMemory& m) { m.Poke(kScratch + 0x23, {0x8E}); },
     1, kScratch + 0x22, false, Bytes(kJg, kJg + 6), {0x0F, 0x8E, 0x97, 0x01, 0x00, 0x00}},
    {"the test before the jump differs",
     [](fakes::FakeHostMemory& m) { m.Poke(kScratch + 0x20, {0x31, 0xC0}); }, 1, kScratch + 0x20,
     true, {0x85, 0xC0}, {0x31, 0xC0}},
    {"the table entry is another's",
     [](fakes::FakeHostMemory& m) { PokeWord(m, kEntry, 0x11223344); }, 2, kEntry, false,
     {0x10, 0x20, 0x30, 0x40}, {0x44, 0x33, 0x22, 0x11}},
};

class FirstMismatchTest : public PatchTableTest,
                          public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(FirstMismatchTest, NamesTheStepTheAddressAndBothBytes) {
    const MismatchCase& c = GetParam();
    PatchTable table = ThreeKinds();
    table.steps[1].checkedWhenReached = true;  // looked at by the report all the same
    StepMismatch mismatch;
    ASSERT_FALSE(FirstMismatch(table, &mismatch));
    c.change(game.memory);
    ASSERT_TRUE(FirstMismatch(table, &mismatch)) << c.what;
    EXPECT_EQ(mismatch.stepIndex, c.stepIndex) << c.what;
    EXPECT_EQ(mismatch.address, c.address) << c.what;
    EXPECT_EQ(mismatch.inContext, c.inContext) << c.what;
    EXPECT_EQ(Bytes(mismatch.expected, mismatch.expected + mismatch.size), c.expected) << c.what;
    EXPECT_EQ(Bytes(mismatch.found, mismatch.found + mismatch.size), c.found) << c.what;
    EXPECT_TRUE(game.memory.ProtectCalls().empty());  // reads only
}

INSTANTIATE_TEST_SUITE_P(EachKind, FirstMismatchTest, ::testing::ValuesIn(kMismatchCases));

TEST_F(PatchTableTest, CodeWordMismatchShowsTheWordAsBytes) {
    StepMismatch mismatch;
    EXPECT_FALSE(CodeWordMismatch(kEntry, kTheirRoutine, &mismatch));
    ASSERT_TRUE(CodeWordMismatch(kEntry, 0x0424448B, &mismatch));
    EXPECT_EQ(mismatch.address, kEntry);
    EXPECT_EQ(Bytes(mismatch.expected, mismatch.expected + mismatch.size),
              Bytes({0x8B, 0x44, 0x24, 0x04}));
    EXPECT_EQ(Bytes(mismatch.found, mismatch.found + mismatch.size),
              Bytes({0x10, 0x20, 0x30, 0x40}));
}

}  // namespace
}  // namespace keldor
