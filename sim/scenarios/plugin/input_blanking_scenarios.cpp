// While the wheel has the player's input the rest of the game's frame step sees none of it:
// both pad states and both mouse records read as zeros inside the step and hold their real
// values again, byte for byte, once the step has ended; the two pad queries answer 0 though
// the routine behind them still runs. After a cancel the Esc words or the pad's B words are
// withheld inside every step until the key or button is let go.

#include <cstring>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr int KeyEscape = 0x1B;
constexpr std::uint16_t PadB = 0x2000;
constexpr std::uint16_t DefaultChord = 0x0180;  // left shoulder + right thumb

bool Same(const std::uint8_t* bytes, const Bytes& expected) {
    return std::memcmp(bytes, expected.data(), expected.size()) == 0;
}

// What the game's input read puts down in frame `n`: a pad state and a mouse record with no
// zero byte where it matters, different in every frame. The mouse moves a little to the
// right, so an open wheel may pick a category.
void ScriptInput(HostScript& script, std::uint32_t n) {
    for (std::uint32_t i = 0; i < pad::StateSize; ++i)
        script.padStates[i] = static_cast<std::uint8_t>(0x21 + 3 * i + n) | 0x01;
    const std::uint8_t head[8] = {1, 0, 1, 0, 0, 7, 8, static_cast<std::uint8_t>(9 + n)};
    std::memcpy(script.mouse, head, 8);
    const float delta = 0.0f, x = 0.5f + 0.01f * n, y = -0.25f;
    std::memcpy(script.mouse + 0x08, &delta, 4);
    std::memcpy(script.mouse + 0x0C, &x, 4);
    std::memcpy(script.mouse + 0x10, &y, 4);
}

// The pad and mouse bytes the game holds after frame `n`'s input read, before anyone
// touches them: this frame's scripted state and mouse, and last frame's behind them.
struct RealInput {
    Bytes padStates = Bytes(pad::StatesSize);
    Bytes mouseNew = Bytes(MouseSize), mouseOld = Bytes(MouseSize);
};

RealInput Expected(const HostScript& script, const RealInput& previous) {
    RealInput r;
    std::memcpy(r.padStates.data(), script.padStates, pad::StateSize);
    std::memcpy(r.padStates.data() + pad::StateSize, previous.padStates.data(), pad::StateSize);
    std::memcpy(r.mouseNew.data(), script.mouse, MouseSize);
    r.mouseOld = previous.mouseNew;
    return r;
}

RealInput Held() {
    RealInput r;
    r.padStates = Read(PadRecord, pad::StatesSize);
    r.mouseNew = Read(HostPadNewMouseControllerState, MouseSize);
    r.mouseOld = Read(HostPadOldMouseControllerState, MouseSize);
    return r;
}

// Runs frames with the scripted input until the wheel's graphics have loaded; gives the
// draw calls of a closed frame.
std::uint32_t WarmUp(Sim& sim, IDirect3DDevice9* device, std::uint32_t& frame, RealInput& last) {
    for (std::uint32_t i = 0; i < 20; ++i, ++frame) {
        ScriptInput(sim.game.script, frame);
        last = Expected(sim.game.script, last);
        sim.Frames(1);
    }
    ScriptInput(sim.game.script, frame++);
    last = Expected(sim.game.script, last);
    const std::uint32_t from = sim.Device().callCount(device);
    sim.Frames(1);
    return CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP);
}

// One frame with the scripted input of frame `frame`; checks what the rest of the frame step
// saw and what the game holds after it. Gives the draw calls of the frame.
std::uint32_t CheckedFrame(Sim& sim, IDirect3DDevice9* device, std::uint32_t& frame, RealInput& last,
                           bool blanked, const char* when) {
    HostGame& g = sim.game;
    ScriptInput(g.script, frame);
    const RealInput real = Expected(g.script, last);
    const std::uint32_t hostA = g.seen.padQueryA.calls, hostB = g.seen.padQueryB.calls;
    const std::uint32_t from = sim.Device().callCount(device);
    sim.Frames(1);
    const HostObservations& s = g.seen;
    if (blanked) {
        sim.Check(AllZero(s.stepPadStates, pad::StatesSize), "%s (frame %u): the step saw pad bytes that are not zero",
                  when, frame);
        sim.Check(AllZero(s.stepMouse, MouseSize) && AllZero(s.stepMouseOld, MouseSize),
                  "%s (frame %u): the step saw mouse bytes that are not zero", when, frame);
    } else {
        sim.Check(Same(s.stepPadStates, real.padStates), "%s (frame %u): the step did not see the real pad bytes",
                  when, frame);
        sim.Check(Same(s.stepMouse, real.mouseNew) && Same(s.stepMouseOld, real.mouseOld),
                  "%s (frame %u): the step did not see the real mouse records", when, frame);
    }
    const RealInput held = Held();
    sim.Check(held.padStates == real.padStates && held.mouseNew == real.mouseNew && held.mouseOld == real.mouseOld,
              "%s (frame %u): after the step the game does not hold its real pad and mouse bytes", when, frame);
    sim.Check(s.padQueryA.calls == hostA + 1 && s.padQueryB.calls == hostB + 1,
              "%s (frame %u): the game's pad routines ran %u and %u times in the frame, once each expected", when,
              frame, s.padQueryA.calls - hostA, s.padQueryB.calls - hostB);
    last = real;
    ++frame;
    return CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP);
}

void ExpectPadAnswers(Sim& sim, std::uint32_t a, std::uint32_t b, const char* when) {
    const HostObservations& s = sim.game.seen;
    sim.Check(s.padQueryASeen == a && s.padQueryBSeen == b, "%s: the pad sites gave %u and %u, %u and %u expected",
              when, s.padQueryASeen, s.padQueryBSeen, a, b);
}

ByteRange WeaponSwitched() { return {PlayerRecord + player::CurrentSlot, 1}; }

// The input the game's own code writes every frame; an image comparison leaves it out.
std::vector<ByteRange> InputBytes() {
    return {{PadRecord, pad::StatesSize}, {HostPadNewMouseControllerState, 2 * MouseSize}, {HostPadTempKeyStateEsc, 2}, {HostPadNewKeyStateEsc, 2}};
}

}  // namespace

SIM_SCENARIO(input_blanking_open_wheel_steps_see_no_pad_or_mouse_and_the_game_gets_them_back) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    std::uint32_t frame = 0;
    RealInput last;
    const std::uint32_t closedDraws = WarmUp(sim, device, frame, last);
    const std::uint8_t hostA = sim.game.script.padQueryA, hostB = sim.game.script.padQueryB;

    CheckedFrame(sim, device, frame, last, false, "closed");
    ExpectPadAnswers(sim, hostA, hostB, "closed");
    sim.platform.keyDown[KeyF6] = true;
    const std::uint32_t draws = CheckedFrame(sim, device, frame, last, true, "opening frame");
    if (!sim.Check(draws > closedDraws, "F6 did not open the wheel: %u draw calls, %u in a closed frame", draws,
                   closedDraws))
        return;
    ExpectPadAnswers(sim, 0, 0, "opening frame");
    for (int i = 0; i < 8; ++i) {
        CheckedFrame(sim, device, frame, last, true, "held");
        ExpectPadAnswers(sim, 0, 0, "held");
    }
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, frame, last, true, "release frame");
    ExpectPadAnswers(sim, hostA, hostB, "release frame");
    for (int i = 0; i < 8; ++i) {
        CheckedFrame(sim, device, frame, last, false, "fading out and closed");
        ExpectPadAnswers(sim, hostA, hostB, "fading out and closed");
    }

    // Unloaded with the wheel open: the game keeps its real input, and the next frames see it.
    sim.platform.keyDown[KeyF6] = true;
    CheckedFrame(sim, device, frame, last, true, "open again");
    sim.Unload();
    const RealInput held = Held();
    sim.Check(held.padStates == last.padStates && held.mouseNew == last.mouseNew && held.mouseOld == last.mouseOld,
              "after an unload with the wheel open the game does not hold its real pad and mouse bytes");
    CheckedFrame(sim, device, frame, last, false, "after unload");
    ExpectPadAnswers(sim, hostA, hostB, "after unload");
    sim.ExpectSameImage(before, "after unload", Join(InputBytes(), {WeaponSwitched()}));
}

SIM_SCENARIO(input_blanking_esc_held_for_a_second_after_a_cancel_is_withheld_inside_every_step) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    if (!sim.Load()) return;
    HostGame& g = sim.game;
    std::uint32_t frame = 0;
    RealInput last;
    const std::uint32_t closedDraws = WarmUp(sim, device, frame, last);

    // The game's keyboard state: this frame's Esc word and last frame's.
    const auto keyboard = [&](bool down) {
        At<std::uint16_t>(HostPadNewKeyStateEsc) = At<std::uint16_t>(HostPadTempKeyStateEsc);
        At<std::uint16_t>(HostPadTempKeyStateEsc) = down ? 0xFF : 0;
        sim.platform.keyDown[KeyEscape] = down;
    };
    keyboard(false);

    sim.platform.keyDown[KeyF6] = true;
    const std::uint32_t draws = CheckedFrame(sim, device, frame, last, true, "opening frame");
    if (!sim.Check(draws > closedDraws, "F6 did not open the wheel: %u draw calls, %u in a closed frame", draws,
                   closedDraws))
        return;
    keyboard(false);
    CheckedFrame(sim, device, frame, last, true, "held");

    keyboard(true);
    CheckedFrame(sim, device, frame, last, true, "Esc frame");
    sim.Check(g.seen.stepEscapeWords[0] == 0 && g.seen.stepEscapeWords[1] == 0,
              "the cancelling frame's step saw Esc words %04X %04X", g.seen.stepEscapeWords[0],
              g.seen.stepEscapeWords[1]);
    sim.Check(At<std::uint16_t>(HostPadTempKeyStateEsc) == 0xFF && At<std::uint16_t>(HostPadNewKeyStateEsc) == 0,
              "after the cancelling frame the Esc words are %04X %04X, FF 0 expected", At<std::uint16_t>(HostPadTempKeyStateEsc),
              At<std::uint16_t>(HostPadNewKeyStateEsc));
    sim.platform.keyDown[KeyF6] = false;

    // A second with Esc held: withheld inside each step, the game's own values outside it.
    std::uint32_t seenInside = 0, wrongOutside = 0;
    for (int i = 0; i < 63; ++i) {
        keyboard(true);
        CheckedFrame(sim, device, frame, last, false, "Esc held");
        if (g.seen.stepEscapeWords[0] != 0 || g.seen.stepEscapeWords[1] != 0) ++seenInside;
        if (At<std::uint16_t>(HostPadTempKeyStateEsc) != 0xFF || At<std::uint16_t>(HostPadNewKeyStateEsc) != 0xFF) ++wrongOutside;
    }
    sim.Check(seenInside == 0, "the step saw the held Esc in %u of 63 frames", seenInside);
    sim.Check(wrongOutside == 0, "the Esc words were not the game's own after %u of 63 frames", wrongOutside);
    sim.Check(g.seen.setWeaponSlot.calls == 0, "the cancel switched the weapon");

    // Let go: the frame that sees it go up still withholds the words, then the game has Esc
    // again and F6 opens the wheel as usual.
    keyboard(false);
    CheckedFrame(sim, device, frame, last, false, "Esc let go");
    sim.Check(g.seen.stepEscapeWords[1] == 0, "the step saw the cancelling Esc go up");
    sim.Check(At<std::uint16_t>(HostPadTempKeyStateEsc) == 0 && At<std::uint16_t>(HostPadNewKeyStateEsc) == 0xFF,
              "after the frame Esc went up the Esc words are %04X %04X", At<std::uint16_t>(HostPadTempKeyStateEsc),
              At<std::uint16_t>(HostPadNewKeyStateEsc));
    keyboard(true);
    CheckedFrame(sim, device, frame, last, false, "Esc pressed again");
    sim.Check(g.seen.stepEscapeWords[0] == 0xFF && g.seen.stepEscapeWords[1] == 0,
              "a new Esc press with the wheel closed reached the step as %04X %04X", g.seen.stepEscapeWords[0],
              g.seen.stepEscapeWords[1]);
    keyboard(false);
    sim.Unload();
}

SIM_SCENARIO(input_blanking_b_held_after_a_gamepad_cancel_is_withheld_inside_every_step) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    if (!sim.Load()) return;
    HostGame& g = sim.game;
    std::uint32_t frame = 0;
    RealInput last;
    sim.platform.padConnected = true;
    const std::uint32_t closedDraws = WarmUp(sim, device, frame, last);

    // The game reads B into its pad state as the XInput state shows it.
    const auto padButtons = [&](std::uint16_t buttons) {
        sim.platform.padButtons = buttons;
        ++sim.platform.padPacket;
    };
    padButtons(DefaultChord);
    const std::uint32_t draws = CheckedFrame(sim, device, frame, last, true, "chord frame");
    if (!sim.Check(draws > closedDraws, "the chord did not open the wheel: %u draw calls, %u in a closed frame",
                   draws, closedDraws))
        return;

    // B pressed: the cancel. Then B held alone for half a second. The game's input read puts
    // B into this frame's pad state as well.
    std::uint32_t seenInside = 0, wrongOutside = 0;
    for (int i = 0; i < 31; ++i) {
        padButtons(i == 0 ? DefaultChord | PadB : PadB);
        ScriptInput(g.script, frame);
        g.script.padStates[pad::ButtonCircle] = 0xFF;
        g.script.padStates[pad::ButtonCircle + 1] = 0;
        const RealInput real = Expected(g.script, last);
        sim.Frames(1);
        last = real;
        ++frame;
        if (i == 0)
            sim.Check(AllZero(g.seen.stepPadStates, pad::StatesSize), "the cancelling frame's step saw pad bytes");
        else if (g.seen.stepBWords[0] != 0 || g.seen.stepBWords[1] != 0)
            ++seenInside;
        if (Held().padStates != real.padStates) ++wrongOutside;
    }
    sim.Check(seenInside == 0, "the step saw the held B in %u of 30 frames", seenInside);
    sim.Check(wrongOutside == 0, "the pad bytes were not the game's own after %u of 31 frames", wrongOutside);
    sim.Check(g.seen.setWeaponSlot.calls == 0, "the cancel switched the weapon");
    padButtons(0);
    sim.Frames(2);
    sim.Unload();
}

SIM_SCENARIO(input_blanking_pad_hooks_chain_to_ginput_and_answer_0_while_open) {
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    if (!sim.Check(ginput.Export<GinputRedirectSitesFn>("SimGinputRedirectSites")(),
                   "GInput's stand-in could not redirect its sites"))
        return;
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    if (!sim.Load()) return;
    HostGame& g = sim.game;
    std::uint32_t frame = 0;
    RealInput last;
    const std::uint32_t closedDraws = WarmUp(sim, device, frame, last);
    const std::uint32_t hostCalls = g.seen.padQueryA.calls + g.seen.padQueryB.calls;

    const auto frameWith = [&](const char* when, bool blanked, std::uint32_t answerA, std::uint32_t answerB) {
        const std::uint32_t a = log->padACalls, b = log->padBCalls;
        ScriptInput(g.script, frame);
        const std::uint32_t from = sim.Device().callCount(device);
        sim.Frames(1);
        ++frame;
        ExpectPadAnswers(sim, answerA, answerB, when);
        sim.Check(log->padACalls == a + 1 && log->padBCalls == b + 1 && log->padAEcx == PadRecord &&
                      log->padBEcx == PadRecord,
                  "%s: GInput's pad routines ran %u and %u times (ECX 0x%08X), once each on the pad expected", when,
                  log->padACalls - a, log->padBCalls - b, log->padAEcx);
        sim.Check(AllZero(g.seen.stepPadStates, pad::StatesSize) == blanked, "%s: the step saw %s pad bytes", when,
                  blanked ? "real" : "blanked");
        return CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP);
    };
    frameWith("closed", false, log->padAResult, log->padBResult);
    sim.platform.keyDown[KeyF6] = true;
    const std::uint32_t draws = frameWith("opening frame", true, 0, 0);
    sim.Check(draws > closedDraws, "F6 did not open the wheel: %u draw calls, %u in a closed frame", draws,
              closedDraws);
    for (int i = 0; i < 4; ++i) frameWith("held", true, 0, 0);
    sim.platform.keyDown[KeyF6] = false;
    frameWith("release frame", true, log->padAResult, log->padBResult);
    for (int i = 0; i < 8; ++i) frameWith("closed again", false, log->padAResult, log->padBResult);
    sim.Check(g.seen.padQueryA.calls + g.seen.padQueryB.calls == hostCalls,
              "the game's own pad routines were called with GInput in between");
    sim.Unload();
}
