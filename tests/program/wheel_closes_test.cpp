// Every way the open wheel closes, through whole frames in the game's order: the frame hook,
// the game's input read, the controller, the rest of the step (the pad queries and the five
// slow-motion sites), the frame hook's part after the step, the draw hook. The wheel is opened
// by F6, by the chord or by the right trigger, slowed to 0.3, and closed; after the close the
// game runs at exactly normal speed, its five sites reach its own routine, its pad and mouse
// bytes are what it read, and from the next frame on nothing of its input is held back.
// Three exceptions are part of the design and asserted as such: the game's slow-motion veto
// ends slow motion but leaves the wheel open; a cancelling Esc or B is kept from the game
// until the frame that sees it let go; and a right trigger still held after the close stays
// claimed from the game's two pad queries (they answer 0) until the frame that sees it let
// go, so the pull meant for the wheel fires nothing.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_addresses.h"
#include "input/gamepad.h"
#include "input/pad_hooks.h"
#include "input/pad_suppression.h"
#include "program/program.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_ginput.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/frame_hooks.h"
#include "wheel/slow_motion.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using wheel_tests::Recorder;

constexpr std::int32_t kF6 = 117;
constexpr HostAddr kDevice = 0x02380000;
constexpr std::uint32_t kArea = 3;
constexpr std::uint16_t kChord = 0x0180;
constexpr std::uint8_t kHostAnswer = 1;
constexpr std::uint16_t kDown = 0x00FF;
constexpr std::uint32_t kMouseBytes = 2 * sizeof(HostMouseState);

enum class Opening { Key, Chord, Trigger };

// What one frame showed: what the game's input read put into memory, what the rest of the
// step saw after the controller, and what memory held once the step had ended.
struct FrameView {
    Bytes readPad, readMouse;
    std::uint16_t readEsc[2] = {};
    Bytes stepPad, stepMouse;
    std::uint16_t stepEsc[2] = {};
    std::uint8_t answerA = 0, answerB = 0;
    bool sitesGetZero = false;  // the slow-motion wrapper answers for the game
    Bytes afterPad, afterMouse;
};

class WheelClosesTest;

struct CloseCase {
    const char* name;
    Opening opening;
    std::function<void(WheelClosesTest&)> close;  // what changes for the closing frame
    std::function<void(WheelClosesTest&)> after;  // and for the frames after it
    bool fades;        // an animated close (release, cancel)
    bool blocksReopen; // the wheel was shut by force
    // The closing frame's step still saw the input blanked (a release or cancel keeps the
    // input of the frame that ends the wheel; the draw hook and the veto act after the
    // step), and its pad queries answered 0 (the wheel still open, or the trigger claimed).
    bool closingStepBlanked;
    bool closingQueriesSilenced;
};

class WheelClosesTest : public ::testing::TestWithParam<CloseCase> {
public:
    WheelClosesTest() {
        wheel_tests::ResetWheelRecords();
        CurrentGamepad() = GamepadState{};
        CurrentPadSnapshot() = PadSnapshot{};
        CurrentCameraWordSnapshot() = CameraWordSnapshot{};
        CurrentBWordSnapshot() = BWordSnapshot{};
        // The program's own input, gamepad, trigger and slow-motion routines; the recorder
        // stands in for the graphics only, so that a lost device or a failed draw can be made.
        const WheelLinks program = ProgramWheelLinks();
        WheelLinks& links = CurrentWheelLinks();
        links.sampleGamepad = program.sampleGamepad;
        links.updateTrigger = program.updateTrigger;
        links.settleGesture = program.settleGesture;
        links.savePadData = program.savePadData;
        links.suppressCameraWords = program.suppressCameraWords;
        links.suppressBWords = program.suppressBWords;
        links.restoreInput = program.restoreInput;
        links.resetSlowMotion = program.resetSlowMotion;
        links.endSlowMotion = program.endSlowMotion;
        links.slowMotionStep = program.slowMotionStep;
        CurrentPadHookLinks() = ProgramPadHookLinks();
        CurrentControllerFlags().slowMotionSitesInstalled = true;

        game.MakeReady();
        player = game.routines.player;
        pad = game.routines.pad;
        game.routines.thiscallByte = [](HostAddr, HostAddr) { return kHostAnswer; };
        game.memory.Put(HostDevicePointer, kDevice);
        game.memory.Put(HostGameCurrArea, kArea);
        game.memory.Put(HostTimerTimeScale, 1.0f);
        game.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
        game.AddGinput(false);
        wheel_tests::PutWeapon(game.memory, player, 2, 22, 34, 17);
        Plug(true);
    }
    ~WheelClosesTest() override {
        CurrentWheelLinks() = InertWheelLinks();
        CurrentPadHookLinks() = InertPadHookLinks();
        CurrentGamepad() = GamepadState{};
    }

    PadState& Pad() { return game.platform.pads[0]; }
    void Plug(bool in) { game.platform.padConnected[0] = in; }
    void Keys(std::initializer_list<std::int32_t> keys) { game.platform.keysDown = keys; }
    std::uint32_t TimeScaleBits() const {
        return ReadHost<std::uint32_t>(game.memory, HostTimerTimeScale);
    }

    // The game's input read: this frame's pad state (its B word from the B button, the two
    // words the trigger needs quiet left 0), last frame's moved back; the mouse and the Esc
    // words the same way.
    void ReadInput() {
        game.memory.Poke(pad + PadRecord::stateSize, game.memory.Peek(pad, PadRecord::stateSize));
        Bytes state(PadRecord::stateSize);
        for (std::size_t i = 0; i < state.size(); ++i) state[i] = std::uint8_t(0x41 + frame + i);
        for (std::uint32_t at : {PadRecord::LeftShoulder1, PadRecord::LeftShoulder2})
            state[at] = state[at + 1] = 0;
        state[PadRecord::ButtonCircle] = (Pad().buttons & kPadB) != 0 ? std::uint8_t(kDown) : 0;
        state[PadRecord::ButtonCircle + 1] = 0;
        game.memory.Poke(pad, state);
        game.memory.Poke(HostPadOldMouseControllerState, game.memory.Peek(HostPadNewMouseControllerState, sizeof(HostMouseState)));
        HostMouseState mouse{};
        mouse.buttons[0] = std::uint8_t(frame | 1);
        mouse.moveX = 0.25f + float(frame % 3);
        mouse.moveY = -0.5f;
        game.memory.Put(HostPadNewMouseControllerState, mouse);
        game.memory.Put(HostPadNewKeyStateEsc, ReadHost<std::uint16_t>(game.memory, HostPadTempKeyStateEsc));
        game.memory.Put<std::uint16_t>(HostPadTempKeyStateEsc,
                                       game.platform.keysDown.count(kVirtualKeyEscape) ? kDown : 0);
    }

    void Look(Bytes& padStates, Bytes& mouse, std::uint16_t* esc = nullptr) const {
        padStates = game.memory.Peek(pad, PadRecord::statesSize);
        mouse = game.memory.Peek(HostPadNewMouseControllerState, kMouseBytes);
        if (esc) {
            esc[0] = ReadHost<std::uint16_t>(game.memory, HostPadTempKeyStateEsc);
            esc[1] = ReadHost<std::uint16_t>(game.memory, HostPadNewKeyStateEsc);
        }
    }

    FrameView Frame() {
        FrameView v;
        FrameHookBefore();
        ReadInput();
        Look(v.readPad, v.readMouse, v.readEsc);
        ControllerStep();
        Look(v.stepPad, v.stepMouse, v.stepEsc);
        v.answerA = PadHookA(pad);
        v.answerB = PadHookB(pad);
        v.sitesGetZero = SlowMotionHolds();
        FrameHookAfter();
        Look(v.afterPad, v.afterMouse);
        DrawStep();
        game.platform.now += 16;
        ++frame;
        return v;
    }

    // Opens the wheel the row's way and holds it until the time scale is down at 0.3.
    void OpenAndSlowDown(Opening opening) {
        Frame();
        Frame();
        switch (opening) {
            case Opening::Key: Keys({kF6}); break;
            case Opening::Chord: Pad().buttons = kChord; break;
            case Opening::Trigger: Pad().rightTrigger = 90; break;
        }
        for (int i = 0; i < 40 && !CurrentWheel().isOpen; ++i) Frame();
        ASSERT_TRUE(CurrentWheel().isOpen);
        ASSERT_EQ(CurrentWheel().openedByGamepad, opening != Opening::Key);
        // A pad-opened wheel is steered to the pistol: no close but a release may equip it.
        if (opening != Opening::Key) Pad().thumbRX = Pad().thumbRY = 30000;
        ASSERT_EQ(CurrentWheel().triggerHoldMode, opening == Opening::Trigger);
        FrameView v;
        for (int i = 0; i < 10; ++i) v = Frame();
        ASSERT_TRUE(CurrentWheel().isOpen);
        ASSERT_EQ(TimeScaleBits(), std::bit_cast<std::uint32_t>(0.3f));
        ASSERT_TRUE(v.sitesGetZero);
        ASSERT_EQ(v.stepPad, Bytes(PadRecord::statesSize, 0));  // blanked while open
        if (opening != Opening::Key)
            ASSERT_EQ(CurrentWheel().selection.category, WeaponCategory::Pistols);
    }

    fakes::FakeGame game;
    fakes::FakeGinputPlugin ginput;
    HostAddr player = 0;
    HostAddr pad = 0;
    int frame = 0;
};

void ExpectGameGotItsInput(const FrameView& v, const std::string& when) {
    EXPECT_EQ(v.afterPad, v.readPad) << when;
    EXPECT_EQ(v.afterMouse, v.readMouse) << when;
    EXPECT_EQ(CurrentPadSnapshot().pad, 0u) << when;
    EXPECT_FALSE(CurrentCameraWordSnapshot().saved) << when;
    EXPECT_EQ(CurrentBWordSnapshot().pad, 0u) << when;
}

TEST_P(WheelClosesTest, GivesTheGameBackItsSpeedItsSitesAndItsInput) {
    const CloseCase& c = GetParam();
    OpenAndSlowDown(c.opening);
    if (HasFatalFailure()) return;
    const std::uint32_t normal = std::bit_cast<std::uint32_t>(1.0f);
    const bool veto = std::string(c.name) == "key_mission_veto";

    c.close(*this);
    const FrameView closing = Frame();
    EXPECT_EQ(TimeScaleBits(), normal);
    EXPECT_FALSE(SlowMotionHolds());
    ExpectGameGotItsInput(closing, "closing frame");
    EXPECT_EQ(CurrentWheel().isOpen, veto);
    EXPECT_EQ(CurrentWheel().isClosing, c.fades);
    EXPECT_EQ(CurrentControllerFlags().reopenBlock, c.blocksReopen);
    if (c.closingStepBlanked) {
        EXPECT_EQ(closing.stepPad, Bytes(PadRecord::statesSize, 0));
        EXPECT_EQ(closing.stepMouse, Bytes(kMouseBytes, 0));
    } else {
        EXPECT_EQ(closing.stepPad, closing.readPad);
        EXPECT_EQ(closing.stepMouse, closing.readMouse);
    }
    const std::uint8_t closingAnswer = c.closingQueriesSilenced ? 0 : kHostAnswer;
    EXPECT_EQ(closing.answerA, closingAnswer);
    EXPECT_EQ(closing.answerB, closingAnswer);
    // Only letting go equips; every other close leaves the weapon in hand.
    if (!c.fades || std::string(c.name) == "chord_b" || std::string(c.name) == "key_esc")
        EXPECT_TRUE(game.routines.setWeaponSlotCalls.empty());

    if (c.after) c.after(*this);
    const bool triggerHeld = Pad().rightTrigger != 0 && game.platform.padConnected[0];
    for (int i = 1; i <= 5; ++i) {
        const std::string when = "frame " + std::to_string(i) + " after the close";
        if (i == 3) Pad().rightTrigger = 0;  // a trigger still held is let go now
        const FrameView v = Frame();
        EXPECT_EQ(TimeScaleBits(), normal) << when;
        EXPECT_FALSE(v.sitesGetZero) << when;
        ExpectGameGotItsInput(v, when);
        if (veto) {
            // The veto ends slow motion only: the wheel stays open and keeps the input.
            EXPECT_TRUE(CurrentWheel().isOpen) << when;
            EXPECT_EQ(v.stepPad, Bytes(PadRecord::statesSize, 0)) << when;
            EXPECT_EQ(v.stepMouse, Bytes(kMouseBytes, 0)) << when;
            continue;
        }
        EXPECT_FALSE(CurrentWheel().isOpen) << when;
        Bytes expectedPad = v.readPad;
        std::uint16_t expectedEsc[2] = {v.readEsc[0], v.readEsc[1]};
        if (i == 1) {
            // The frame that sees a cancelling B or Esc let go still keeps it from the game,
            // so that the game sees no release of a press it never saw.
            if (std::string(c.name) == "chord_b") {
                for (std::uint32_t at : {PadRecord::ButtonCircle, PadRecord::OldButtonCircle})
                    expectedPad[at] = expectedPad[at + 1] = 0;
            }
            if (std::string(c.name) == "key_esc") expectedEsc[0] = expectedEsc[1] = 0;
        }
        EXPECT_EQ(v.stepPad, expectedPad) << when;
        EXPECT_EQ(v.stepMouse, v.readMouse) << when;
        EXPECT_EQ(v.stepEsc[0], expectedEsc[0]) << when;
        EXPECT_EQ(v.stepEsc[1], expectedEsc[1]) << when;
        const std::uint8_t answer = triggerHeld && i <= 3 ? 0 : kHostAnswer;
        EXPECT_EQ(v.answerA, answer) << when;
        EXPECT_EQ(v.answerB, answer) << when;
    }
    EXPECT_FALSE(CurrentControllerFlags().escapeLatch);
    EXPECT_FALSE(CurrentControllerFlags().cancelButtonLatch);
}

using T = WheelClosesTest;

// Columns after the name and the opening: the change that closes, the change for the frames
// after, then fades, blocksReopen, closingStepBlanked, closingQueriesSilenced.
INSTANTIATE_TEST_SUITE_P(
    EveryWay, WheelClosesTest,
    ::testing::Values(
        // Opened with F6.
        CloseCase{"key_release", Opening::Key, [](T& t) { t.Keys({}); }, nullptr,
                  true, false, true, false},
        CloseCase{"key_esc", Opening::Key, [](T& t) { t.Keys({kF6, kVirtualKeyEscape}); },
                  [](T& t) { t.Keys({}); },
                  true, false, true, false},
        CloseCase{"key_focus_lost", Opening::Key,
                  [](T& t) { t.game.platform.foregroundProcessId = 1; }, nullptr,
                  false, true, false, false},
        CloseCase{"key_block_flag", Opening::Key,
                  [](T& t) { t.game.memory.Put<std::uint8_t>(HostBlockFlags[1], 1); }, nullptr,
                  false, true, false, false},
        CloseCase{"key_area_change", Opening::Key,
                  [](T& t) { t.game.memory.Put(HostGameCurrArea, kArea + 1); }, nullptr,
                  false, true, false, false},
        CloseCase{"key_player_dies", Opening::Key,
                  [](T& t) { t.game.memory.Put(t.player + PlayerRecord::health, 0.0f); }, nullptr,
                  false, true, false, false},
        CloseCase{"key_player_replaced", Opening::Key,
                  [](T& t) { t.game.routines.player = t.game.NewPlayer(); }, nullptr,
                  false, true, false, false},
        CloseCase{"key_device_lost", Opening::Key,
                  [](T&) { Recorder().deviceOperational = false; }, nullptr,
                  false, true, false, false},
        CloseCase{"key_draw_fails", Opening::Key, [](T&) { Recorder().drawResult = false; },
                  nullptr,
                  false, false, true, true},
        CloseCase{"key_mission_veto", Opening::Key,
                  [](T& t) { t.game.routines.slowMotionVeto = 1; }, nullptr,
                  false, false, true, true},
        // Opened with the chord.
        CloseCase{"chord_start", Opening::Chord,
                  [](T& t) { t.Pad().buttons = kChord | kPadStart; }, nullptr,
                  false, true, false, false},
        CloseCase{"chord_unplugged", Opening::Chord, [](T& t) { t.Plug(false); }, nullptr,
                  false, true, false, false},
        CloseCase{"chord_b", Opening::Chord, [](T& t) { t.Pad().buttons = kChord | kPadB; },
                  [](T& t) { t.Pad().buttons = kChord; },
                  true, false, true, false},
        CloseCase{"chord_let_go", Opening::Chord, [](T& t) { t.Pad().buttons = 0; }, nullptr,
                  true, false, true, false},
        // Opened by holding the right trigger.
        CloseCase{"trigger_let_go", Opening::Trigger, [](T& t) { t.Pad().rightTrigger = 0; },
                  nullptr,
                  true, false, true, true},
        CloseCase{"trigger_context_lost", Opening::Trigger,
                  [](T& t) { t.game.memory.Put<std::uint16_t>(HostCameraCamsMode, 7); }, nullptr,
                  false, true, false, true},
        CloseCase{"trigger_unplugged", Opening::Trigger, [](T& t) { t.Plug(false); }, nullptr,
                  false, true, false, false},
        CloseCase{"trigger_device_lost", Opening::Trigger,
                  [](T&) { Recorder().deviceOperational = false; }, nullptr,
                  false, true, false, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keldor
