// GInput's pad: fetched once GInput is loaded, the do-nothing pad when it offers none, the
// control set read from event 7, and its reference given back at unload.

#include <gtest/gtest.h>

#include "host/host_addresses.h"
#include "input/ginput.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_ginput.h"

namespace keldor {
namespace {

class GinputTest : public ::testing::Test {
protected:
    GinputTest() { pad = game.NewPad(); }
    fakes::FakeGame game;
    fakes::FakeGinputPlugin ginput;
    HostAddr pad = 0;
};

TEST_F(GinputTest, NothingIsFetchedBeforeGinputIsLoadedThenOnTheFirstFrameAfter) {
    for (int i = 0; i < 3; ++i) ObtainGinputPad();
    EXPECT_EQ(CurrentGinput().ginputPad, nullptr);
    EXPECT_FALSE(CurrentGinput().ginputTried);
    EXPECT_EQ(ginput.referencesTaken, 0);
    game.AddGinput(false);
    ObtainGinputPad();
    EXPECT_EQ(CurrentGinput().ginputPad, &ginput.pad);
    EXPECT_EQ(ginput.references, 1);
    // Once is enough.
    ObtainGinputPad();
    EXPECT_EQ(ginput.exportCalls, 1);
    EXPECT_EQ(ginput.referencesTaken, 1);
}

// When GInput offers no pad, the do-nothing pad stands in and the trigger stays off.
struct FallbackCase {
    const char* name;
    bool referenceAvailable;
    bool exportPresent;
    bool exportReturnsNull;
    int referencesHeld;
};

class GinputFallback : public GinputTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(GinputFallback, UsesTheDummyPad) {
    const FallbackCase& c = GetParam();
    ginput.referenceAvailable = c.referenceAvailable;
    ginput.exportPresent = c.exportPresent;
    ginput.exportReturnsNull = c.exportReturnsNull;
    game.AddGinput(false);
    ObtainGinputPad();
    EXPECT_EQ(CurrentGinput().ginputPad, _GInput_SafeMode());
    EXPECT_EQ(ginput.references, c.referencesHeld);
    EXPECT_FALSE(QueryPadSettings(pad));
    EXPECT_FALSE(GinputSlot2());
    ReleaseGinput();
    EXPECT_EQ(ginput.references, 0);
    EXPECT_EQ(ginput.releases, c.referencesHeld);
}

INSTANTIATE_TEST_SUITE_P(
    NoPad, GinputFallback,
    ::testing::Values(FallbackCase{"ExportMissing", true, false, false, 1},
                      FallbackCase{"ExportReturnsNull", true, true, true, 1},
                      FallbackCase{"NoReference", false, true, false, 0}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(GinputTest, DummyPadAnswersNothing) {
    IGInputPad* dummy = _GInput_SafeMode();
    EXPECT_EQ(dummy, _GInput_SafeMode());
    EXPECT_EQ(dummy->Slot1(), 0);
    EXPECT_EQ(dummy->Slot2(), 0);
    EXPECT_EQ(dummy->Slot3(), -1);
    EXPECT_EQ(dummy->Slot4(1, 2), 0u);
    std::uint8_t record[kPadSettingsSize] = {40};
    EXPECT_EQ(dummy->SendEvent(kPadSettingsEvent, record), 0u);
    EXPECT_EQ(record[0], 40);
    for (std::uint32_t i = 1; i < kPadSettingsSize; ++i) EXPECT_EQ(record[i], 0) << i;
}

// Event 7's answer: the low four bits of byte 4 must be 1, and the game's pad record must
// have nothing pending at +0x10A.
struct SettingsCase {
    const char* name;
    std::uint8_t slot1;
    std::uint8_t controlsSet;
    std::uint16_t padWord10A;
    bool expected;
    int events;
};

class GinputSettings : public GinputTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(GinputSettings, ReadsTheControlSet) {
    const SettingsCase& c = GetParam();
    game.AddGinput(false);
    ObtainGinputPad();
    ginput.pad.slot1 = c.slot1;
    ginput.pad.controlsSet = c.controlsSet;
    WriteHost<std::uint16_t>(game.memory, pad + PadRecord::Mode, c.padWord10A);
    EXPECT_EQ(QueryPadSettings(pad), c.expected);
    ASSERT_EQ(ginput.pad.events, c.events);
    if (c.events == 0) return;
    EXPECT_EQ(ginput.pad.lastEvent, 7u);
    // The record arrives as 40 zero bytes with its size first.
    EXPECT_EQ(ginput.pad.lastRecord[0], 40);
    for (std::uint32_t i = 1; i < kPadSettingsSize; ++i) EXPECT_EQ(ginput.pad.lastRecord[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Event7, GinputSettings,
    ::testing::Values(SettingsCase{"ControlSetOne", 1, 1, 0, true, 1},
                      SettingsCase{"HighBitsIgnored", 1, 0xF1, 0, true, 1},
                      SettingsCase{"ControlSetTwo", 1, 2, 0, false, 1},
                      SettingsCase{"ControlSetZero", 1, 0, 0, false, 1},
                      SettingsCase{"PadRecordHasItsOwnSettings", 1, 1, 1, false, 1},
                      SettingsCase{"PadNotAnsweringIsNotAsked", 0, 1, 0, false, 0}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(GinputTest, SlotTwoIsGinputsTriggerClaim) {
    EXPECT_FALSE(GinputSlot2());  // no pad fetched yet
    game.AddGinput(false);
    ObtainGinputPad();
    EXPECT_FALSE(GinputSlot2());
    ginput.pad.slot2 = 1;
    EXPECT_TRUE(GinputSlot2());
}

TEST_F(GinputTest, UnloadGivesTheReferenceBackAndForgetsThePad) {
    game.AddGinput(false);
    ObtainGinputPad();
    ASSERT_EQ(ginput.references, 1);
    ReleaseGinput();
    EXPECT_EQ(ginput.references, 0);
    EXPECT_EQ(CurrentGinput().ginputPad, nullptr);
    EXPECT_FALSE(CurrentGinput().ginputTried);
    ReleaseGinput();
    EXPECT_EQ(ginput.releases, 1);
}

// The entry routine installs the real port; without one a loaded GInput still yields the
// do-nothing pad, never a crash.
TEST(GinputWithoutPort, LoadedGinputGivesTheDummyPad) {
    fakes::FakeGame game;
    CurrentGinput() = GinputState{};
    game.AddGinput(false);
    ObtainGinputPad();
    EXPECT_EQ(CurrentGinput().ginputPad, _GInput_SafeMode());
    EXPECT_FALSE(CurrentGinput().referenceTaken);
    ReleaseGinput();
}

}  // namespace
}  // namespace keldor
