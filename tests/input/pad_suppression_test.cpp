// The player's pad states, mouse records, Esc words and B words are zeroed for one frame
// step and put back byte for byte after it; nothing outside them is touched.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/host_addresses.h"
#include "input/pad_suppression.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A pattern no two regions share, without zero bytes, so a blanked byte always shows.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(seed + 7 * i) | 0x01;
    return bytes;
}

void ResetSuppression() {
    CurrentPadSnapshot() = PadSnapshot{};
    CurrentCameraWordSnapshot() = CameraWordSnapshot{};
    CurrentBWordSnapshot() = BWordSnapshot{};
}

class PadSuppressionTest : public ::testing::Test {
protected:
    PadSuppressionTest() {
        ResetSuppression();
        pad = game.NewPad();
        // Real input everywhere the suppression looks, and around it.
        game.memory.Poke(pad, Pattern(0x120, 0x10));
        game.memory.Poke(HostPadNewMouseControllerState - 8, Pattern(8 + 40 + 8, 0x40));
        game.memory.Put<std::uint16_t>(HostPadTempKeyStateEsc - 2, 0x1111);
        game.memory.Put<std::uint16_t>(HostPadTempKeyStateEsc, 0x00FF);
        game.memory.Put<std::uint16_t>(HostPadTempKeyStateEsc + 2, 0x2222);
        game.memory.Put<std::uint16_t>(HostPadNewKeyStateEsc - 2, 0x3333);
        game.memory.Put<std::uint16_t>(HostPadNewKeyStateEsc, 0x0080);
        game.memory.Put<std::uint16_t>(HostPadNewKeyStateEsc + 2, 0x4444);
    }
    ~PadSuppressionTest() override { ResetSuppression(); }

    std::uint16_t Word(HostAddr address) const {
        return ReadHost<std::uint16_t>(game.memory, address);
    }

    fakes::FakeGame game;
    HostAddr pad = 0;
};

// The ranges a save blanks, and the bytes next to them that must stay.
struct Range {
    const char* what;
    HostAddr (*start)(HostAddr pad);
    std::uint32_t size;
};

const Range kBlanked[] = {
    {"both pad states", [](HostAddr pad) { return pad; }, PadRecord::statesSize},
    {"this frame's mouse", [](HostAddr) { return HostPadNewMouseControllerState; }, sizeof(HostMouseState)},
    {"last frame's mouse", [](HostAddr) { return HostPadOldMouseControllerState; }, sizeof(HostMouseState)},
};

const Range kKept[] = {
    {"the pad after its states", [](HostAddr pad) { return pad + PadRecord::statesSize; },
     0x120 - PadRecord::statesSize},
    {"before the mouse", [](HostAddr) { return HostPadNewMouseControllerState - 8; }, 8},
    {"after the mouse", [](HostAddr) { return HostPadOldMouseControllerState + HostAddr(sizeof(HostMouseState)); }, 8},
};

TEST_F(PadSuppressionTest, SaveBlanksPadAndMouseAndRestorePutsBackEveryByte) {
    std::vector<Bytes> real, kept;
    for (const Range& r : kBlanked) real.push_back(game.memory.Peek(r.start(pad), r.size));
    for (const Range& r : kKept) kept.push_back(game.memory.Peek(r.start(pad), r.size));

    SavePadData(pad);
    for (const Range& r : kBlanked)
        EXPECT_EQ(game.memory.Peek(r.start(pad), r.size), Bytes(r.size, 0)) << r.what;
    for (std::size_t i = 0; i < std::size(kKept); ++i)
        EXPECT_EQ(game.memory.Peek(kKept[i].start(pad), kKept[i].size), kept[i]) << kKept[i].what;
    EXPECT_EQ(CurrentPadSnapshot().pad, pad);

    RestoreHostInput();
    for (std::size_t i = 0; i < std::size(kBlanked); ++i)
        EXPECT_EQ(game.memory.Peek(kBlanked[i].start(pad), kBlanked[i].size), real[i])
            << kBlanked[i].what;
    for (std::size_t i = 0; i < std::size(kKept); ++i)
        EXPECT_EQ(game.memory.Peek(kKept[i].start(pad), kKept[i].size), kept[i]) << kKept[i].what;
    EXPECT_EQ(CurrentPadSnapshot().pad, 0u);
}

TEST_F(PadSuppressionTest, EscWordsAreZeroedAloneAndComeBack) {
    SuppressCameraWords();
    EXPECT_EQ(Word(HostPadTempKeyStateEsc), 0);
    EXPECT_EQ(Word(HostPadNewKeyStateEsc), 0);
    EXPECT_EQ(Word(HostPadTempKeyStateEsc - 2), 0x1111);
    EXPECT_EQ(Word(HostPadTempKeyStateEsc + 2), 0x2222);
    EXPECT_EQ(Word(HostPadNewKeyStateEsc - 2), 0x3333);
    EXPECT_EQ(Word(HostPadNewKeyStateEsc + 2), 0x4444);
    RestoreHostInput();
    EXPECT_EQ(Word(HostPadTempKeyStateEsc), 0x00FF);
    EXPECT_EQ(Word(HostPadNewKeyStateEsc), 0x0080);
    EXPECT_FALSE(CurrentCameraWordSnapshot().saved);
}

TEST_F(PadSuppressionTest, BWordsAreZeroedAloneAndComeBack) {
    const Bytes states = game.memory.Peek(pad, PadRecord::statesSize);
    const std::uint16_t b = Word(pad + PadRecord::ButtonCircle);
    const std::uint16_t bOld = Word(pad + PadRecord::OldButtonCircle);
    SuppressBWords(pad);
    Bytes expected = states;
    for (std::uint32_t at : {PadRecord::ButtonCircle, PadRecord::OldButtonCircle})
        expected[at] = expected[at + 1] = 0;
    EXPECT_EQ(game.memory.Peek(pad, PadRecord::statesSize), expected);
    RestoreHostInput();
    EXPECT_EQ(Word(pad + PadRecord::ButtonCircle), b);
    EXPECT_EQ(Word(pad + PadRecord::OldButtonCircle), bOld);
    EXPECT_EQ(CurrentBWordSnapshot().pad, 0u);
}

// A cancel zeroes the B words before it copies the pad states: the restore must put the
// states back first and the B words after, or the copied zeros would win.
TEST_F(PadSuppressionTest, CancelFrameGivesBackTheBWordsAndTheStates) {
    const Bytes states = game.memory.Peek(pad, PadRecord::statesSize);
    SuppressCameraWords();
    SuppressBWords(pad);
    SavePadData(pad);
    EXPECT_EQ(game.memory.Peek(pad, PadRecord::statesSize), Bytes(PadRecord::statesSize, 0));
    RestoreHostInput();
    EXPECT_EQ(game.memory.Peek(pad, PadRecord::statesSize), states);
    EXPECT_EQ(Word(HostPadTempKeyStateEsc), 0x00FF);
}

// A second call in the same step would otherwise copy the zeros of the first and lose the
// real values for good.
struct RepeatCase {
    const char* what;
    void (*suppress)(HostAddr pad);
    HostAddr (*word)(HostAddr pad);
    std::uint16_t real;
};

TEST_F(PadSuppressionTest, RepeatedSuppressionInOneStepKeepsTheFirstCopy) {
    const std::uint16_t b = Word(pad + PadRecord::ButtonCircle);
    const RepeatCase cases[] = {
        {"Esc word A", [](HostAddr) { SuppressCameraWords(); },
         [](HostAddr) { return HostPadTempKeyStateEsc; }, 0x00FF},
        {"Esc word B", [](HostAddr) { SuppressCameraWords(); },
         [](HostAddr) { return HostPadNewKeyStateEsc; }, 0x0080},
        {"B word", [](HostAddr p) { SuppressBWords(p); },
         [](HostAddr p) { return p + PadRecord::ButtonCircle; }, b},
    };
    for (const RepeatCase& c : cases) {
        c.suppress(pad);
        c.suppress(pad);
        EXPECT_EQ(Word(c.word(pad)), 0) << c.what;
        RestoreHostInput();
        EXPECT_EQ(Word(c.word(pad)), c.real) << c.what;
    }
}

TEST_F(PadSuppressionTest, WithoutAPadNothingIsBlanked) {
    const auto before = game.memory.Snapshot();
    SavePadData(0);
    SuppressBWords(0);
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(CurrentPadSnapshot().pad, 0u);
    EXPECT_EQ(CurrentBWordSnapshot().pad, 0u);
}

// Once given back, the copies are spent: a later restore must not write old input over what
// the game has read since.
TEST_F(PadSuppressionTest, RestoreWritesOnlyWhatIsPending) {
    const auto untouched = game.memory.Snapshot();
    RestoreHostInput();
    EXPECT_EQ(game.memory.Snapshot(), untouched);

    SuppressCameraWords();
    SuppressBWords(pad);
    SavePadData(pad);
    RestoreHostInput();
    // The next frame's input read.
    game.memory.Poke(pad, Pattern(PadRecord::statesSize, 0x90));
    game.memory.Poke(HostPadNewMouseControllerState, Pattern(40, 0xA0));
    game.memory.Put<std::uint16_t>(HostPadTempKeyStateEsc, 0x0033);
    const auto nextFrame = game.memory.Snapshot();
    RestoreHostInput();
    EXPECT_EQ(game.memory.Snapshot(), nextFrame);
}

TEST_F(PadSuppressionTest, AFullStepOfSuppressionAllocatesNothing) {
    // The fake memory stores pages on first touch; one round touches them all.
    SuppressCameraWords();
    SuppressBWords(pad);
    SavePadData(pad);
    RestoreHostInput();

    fakes::AllocationCounter counter;
    SuppressCameraWords();
    SuppressBWords(pad);
    SavePadData(pad);
    RestoreHostInput();
    EXPECT_EQ(counter.Stop(), 0);
}

}  // namespace
}  // namespace keldor
