// One whole play-through on the program's real links — load, the art preloaded, the wheel
// opened with the background effect behind it, a weapon selected and equipped, the wheel
// closed, the HUD's clock and money drawn every frame, unload — replayed once for every
// device call it makes, with that one call failing. Every replay must leave the game's
// device state as each frame found it, give back every texture and surface by unload, and
// draw again once the fault is gone, as soon as the retry rules allow.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "graphics/renderer2d.h"
#include "graphics/soft_focus_capture.h"
#include "graphics/weapon_art.h"
#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/settings.h"
#include "hud/integrated_hud.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "input/gamepad.h"
#include "input/input_frame.h"
#include "presentation/background_effect.h"
#include "program/program.h"
#include "program/program_records.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"
#include "tests/graphics/capture_fixture.h"
#include "tests/wheel/wheel_test_support.h"
#include "wheel/frame_hooks.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordingGpu;
using wheel_tests::PutWeapon;
using wheel_tests::SwitchingRoutines;

constexpr std::uintptr_t kModule = 0x6E000000;
constexpr std::int32_t kF6 = 117;
constexpr std::uint32_t kArea = 0;
constexpr std::uint64_t kFrameMs = 16;

// The wheel's "Segoe UI" and the HUD's "Bahnschrift" are both installed.
class TwoFamilyRasteriser final : public fakes::FakeRasteriser {
public:
    bool Open(const wchar_t* family) override {
        installedFamily = family != nullptr && std::wcscmp(family, kBahnschrift) == 0
                              ? kBahnschrift
                              : L"Segoe UI";
        return FakeRasteriser::Open(family);
    }

private:
    static constexpr const wchar_t* kBahnschrift = L"Bahnschrift";
};

// What one replay saw. Plain bytes, so that a forked replay can send it through a pipe.
struct Outcome {
    bool faultFired = false;
    GpuOp faultOp = GpuOp::TestCooperativeLevel;
    char stateBreaks[512] = {};  // frames whose device state changed, and how (truncated)
    bool hudBuildFailed = false;  // the HUD gave up at this device and scale
    bool wheelDrewAfter = false;
    bool hudDrewAfter = false;
    bool hudDrewAfterScaleChange = false;
    int liveCreated = 0;
    int handedOut = 0;
    int released = 0;
    int overReleases = 0;
    int useAfterRelease = 0;
};

// The game, its device and everything the program reaches, for one replay. Built fresh
// each time so that nothing of one replay leaks into the next.
class PlayThrough : public CaptureTest {
public:
    PlayThrough() : routines(game.memory) {
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        CurrentPorts().routines = &routines;
        wheel_tests::ResetWheelRecords();
        CurrentGamepad() = GamepadState{};
        WheelRenderer() = Renderer2D{};
        BackgroundEffect() = BackgroundEffectState{};
        ResetIntegratedHud();
        WireProgram();

        player = game.NewPlayer(2);  // wanted: the background's police tint and the stars
        routines.player = player;
        routines.pad = game.NewPad();
        game.memory.Put(HostDevicePointer, static_cast<HostAddr>(RecordingGpu::kDevice));
        game.memory.Put(HostGameCurrArea, kArea);
        game.memory.Put(HostTextColour, 0xFFE1E1E1u);
        game.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
        game.memory.Put(HostTimerTimeScale, 1.0f);
        PutWeapon(game.memory, player, 0, 0, 0);
        PutWeapon(game.memory, player, 2, 22, 34, 17);
        PutWeapon(game.memory, player, 6, 34, 10, 1);
        PutWeapon(game.memory, player, 8, 29, 60, 30);
        for (const std::uint32_t id : {22u, 29u, 34u}) AddPicture(id);

        clockText = GameString("21:07");
        moneyText = GameString("$00012345");
        // Room for the whole log up front: a forked replay then appends to it without
        // copying it all over.
        gpu.Reserve(1 << 15, 1 << 22);
        gpu.SetBackBuffer(640, 480);
        gpu.viewport = Viewport{0, 0, 640, 480, 0.0f, 1.0f};
        gpu.BindGameObjects(true);
    }
    // Every record back to its state at load, the ports last: nothing of one replay leaks into
    // the next or into another test.
    ~PlayThrough() override { ResetProgramRecords(); }
    void TestBody() override {}

    // The scripted part; with `failAt`, its failAt-th failable device call fails.
    void Play(std::uint64_t failAt, Outcome& out) {
        gpu.FailNthCall(failAt);
        const bool attached = LibraryEntry(kModule, ReasonProcessAttach, false);
        EXPECT_TRUE(attached);
        // Short, so that replaying it once per device call stays quick: every kind of frame
        // once, the fade-out in long frames.
        Frames(2);  // the first frame's installations, the art preloaded while idle
        Keys({kF6});
        Frame();  // opens: background, wheel and HUD
        MoveMouse(40.0f, -40.0f);  // towards the pistols
        Frame();
        MoveMouse(0.0f, 0.0f);
        Keys({});
        Frame();  // equips and closes
        Frames(3, 50);  // the fade-out
        out.faultFired = gpu.failedCallNumber != 0;
        out.faultOp = gpu.failedOp;
        out.hudBuildFailed = Hud().failedAtScale;
    }

    // After the fault: a second on, the wheel opened again, the HUD asked again.
    void Recover(Outcome& out) {
        gpu.ClearFailures();
        game.platform.now += kArtRetryMs + 100;
        Keys({});
        Frames(2);
        Keys({kF6});
        int drawsInWheel = 0;
        for (int i = 0; i < 2; ++i) drawsInWheel = Frame().wheelDraws;
        out.wheelDrewAfter = drawsInWheel > 0 && CurrentWheel().isOpen;
        out.hudDrewAfter = Frame().hudDraws > 0;
        if (!out.hudDrewAfter) {
            gpu.viewport = Viewport{0, 0, 800, 600, 0.0f, 1.0f};
            out.hudDrewAfterScaleChange = Frame().hudDraws > 0;
        }
        Keys({});
        Frames(3, 50);
    }

    void Unload(Outcome& out) {
        LibraryEntry(kModule, ReasonProcessDetach, false);
        out.liveCreated = gpu.LiveCreatedObjects();
        out.handedOut = gpu.referencesHandedOut;
        out.released = gpu.referencesReleased;
        out.overReleases = gpu.overReleases;
        out.useAfterRelease = gpu.useAfterRelease;
        std::snprintf(out.stateBreaks, sizeof out.stateBreaks, "%s", stateBreaks.c_str());
    }

    std::uint64_t FailableCalls() const { return gpu.FailableCalls(); }
    RecordingGpu& Device() { return gpu; }

    // Thousands of frames of random keyboard, mouse and pad input with focus losses and area
    // changes. After every frame: normal speed whenever the wheel is closed, the game's
    // input as its own read left it once the frame step is over, and no more live textures
    // than once everything was loaded. Returns the first broken rule, "" when none.
    std::string RandomPlay(std::uint32_t seed, int frames) {
        std::uint32_t state = seed;
        const auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        const auto chance = [&](std::uint32_t percent) { return next() % 100u < percent; };
        const auto before = game.memory.Snapshot();
        if (!LibraryEntry(kModule, ReasonProcessAttach, false)) return "start-up failed";
        game.platform.padConnected[CurrentSettings().GamepadIndex] = true;
        PadState& pad = game.platform.pads[CurrentSettings().GamepadIndex];
        const HostAddr padRecord = routines.pad;
        clearLogEachFrame = true;

        int loadedTextures = -1;
        bool f6 = false;
        for (int i = 0; i < frames; ++i) {
            if (chance(8)) f6 = !f6;
            std::set<std::int32_t> keys;
            if (f6) keys.insert(kF6);
            if (chance(2)) keys.insert(kVirtualKeyEscape);
            game.platform.keysDown = keys;
            pad.buttons = chance(10) ? std::uint16_t(next()) : (chance(50) ? pad.buttons : 0);
            pad.thumbRX = std::int16_t(next());
            pad.thumbRY = std::int16_t(next());
            pad.rightTrigger = std::uint8_t(chance(20) ? next() : 0);
            if (chance(2)) game.platform.foregroundProcessId = chance(50) ? 4242 : 777;
            if (chance(1)) game.memory.Put(HostGameCurrArea, std::uint32_t(next() % 3u));
            // The game's own input read at the start of its frame step.
            inputRead = [&] {
                std::vector<std::uint8_t> padBytes(PadRecord::statesSize);
                for (auto& b : padBytes) b = std::uint8_t(next());
                game.memory.Poke(padRecord, padBytes);
                HostMouseState mouse{};
                mouse.moveX = float(std::int32_t(next() % 121u) - 60);
                mouse.moveY = float(std::int32_t(next() % 121u) - 60);
                mouse.buttons[0] = std::uint8_t(next() & 1u);
                game.memory.Put(HostPadNewMouseControllerState, mouse);
            };
            const std::uint64_t ms = 5 + next() % 60u;
            Frame(ms);
            if (!inputAfterStep.empty()) return "frame " + std::to_string(i) + ": " + inputAfterStep;
            if (!CurrentWheel().isOpen && ReadHost<float>(game.memory, HostTimerTimeScale) != 1.0f) {
                return "frame " + std::to_string(i) + ": the wheel is closed at a time scale of " +
                       std::to_string(ReadHost<float>(game.memory, HostTimerTimeScale));
            }
            openFrames += CurrentWheel().isOpen ? 1 : 0;
            slowFrames += ReadHost<float>(game.memory, HostTimerTimeScale) < 1.0f ? 1 : 0;
            // The passes' state blocks come and go with Reset; they are counted apart: two
            // each for the wheel and the background, two and the text's for the HUD.
            if (gpu.LiveStateBlocks() > 7) {
                return "frame " + std::to_string(i) + ": " + std::to_string(gpu.LiveStateBlocks()) +
                       " live state blocks";
            }
            const int live = gpu.LiveCreatedObjects() - gpu.LiveStateBlocks();
            if (loadedTextures < 0 && WheelRenderer().art.artReady && Hud().ready) loadedTextures = live;
            if (loadedTextures >= 0 && live > loadedTextures) {
                return "frame " + std::to_string(i) + ": " + std::to_string(live) +
                       " live textures and surfaces, " + std::to_string(loadedTextures) + " once loaded";
            }
        }
        inputRead = nullptr;
        texturesOnceLoaded = loadedTextures;
        // What the game itself wrote goes back to how it was, then the plug-in unloads.
        game.platform.keysDown.clear();
        Frames(8, 50);
        LibraryEntry(kModule, ReasonProcessDetach, false);
        const std::pair<HostAddr, std::size_t> gameWritten[] = {
            {HostGameCurrArea, 4}, {HostTimerFrameCounter, 4}, {HostPadNewMouseControllerState, 2 * sizeof(HostMouseState)},
            {padRecord, PadRecord::statesSize}, {player + PlayerRecord::currentSlot, 1}};
        for (const auto& [address, size] : gameWritten) {
            std::vector<std::uint8_t> original(size, 0);  // pages missing from a snapshot are zero
            for (std::size_t k = 0; k < size; ++k) {
                const HostAddr at = address + HostAddr(k);
                const auto page = before.find(at & ~HostAddr(0xFFF));
                if (page != before.end()) original[k] = page->second[at & 0xFFF];
            }
            game.memory.Poke(address, original);
        }
        const auto after = game.memory.Snapshot();
        for (const auto& [base, bytes] : before) {
            const auto it = after.find(base);
            if (it == after.end() || it->second.size() != bytes.size()) {
                return "unload changed the memory map at 0x" + std::to_string(base);
            }
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                if (bytes[k] != it->second[k]) {
                    char line[96];
                    std::snprintf(line, sizeof line, "unload left 0x%08X changed (%02X, was %02X)",
                                  unsigned(base + k), it->second[k], bytes[k]);
                    return line;
                }
            }
        }
        for (const auto& [base, bytes] : after) {
            if (before.count(base) == 0) return "unload left a new mapping at " + std::to_string(base);
        }
        if (gpu.LiveCreatedObjects() != 0) return "unload left textures or surfaces";
        return "";
    }

private:
    struct FrameDraws {
        int wheelDraws = 0;
        int hudDraws = 0;
    };

    // One game frame: the frame step inside the frame hook, the scene with the background
    // hook, the HUD's prints, then the draw hook. The device state is the game's again
    // once the frame is over.
    FrameDraws Frame(std::uint64_t ms = kFrameMs) {
        FrameDraws draws;
        const fakes::RecordedDeviceState before = gpu.state;
        const std::uint64_t callsBefore = gpu.FailableCalls();
        game.memory.Put(HostTimerFrameCounter, ++frameCounter);
        if (clearLogEachFrame) gpu.ClearLog();
        FrameHookBefore();
        std::vector<std::uint8_t> padRead, mouseRead;
        if (inputRead) {
            inputRead();
            padRead = game.memory.Peek(routines.pad, PadRecord::statesSize);
            mouseRead = game.memory.Peek(HostPadNewMouseControllerState, 2 * sizeof(HostMouseState));
        }
        ControllerStep();
        FrameHookAfter();
        inputAfterStep.clear();
        if (inputRead && (game.memory.Peek(routines.pad, PadRecord::statesSize) != padRead ||
                          game.memory.Peek(HostPadNewMouseControllerState, 2 * sizeof(HostMouseState)) != mouseRead)) {
            inputAfterStep = "the game's pad or mouse input is still blanked after the frame step";
        }
        BackgroundHookStep();
        std::size_t mark = gpu.CountOf(GpuOp::DrawPrimitiveUP);
        ClockHook(1700.0f, 60.0f, clockText);
        MoneyHook(1700.0f, 120.0f, moneyText);
        draws.hudDraws = int(gpu.CountOf(GpuOp::DrawPrimitiveUP) - mark);
        mark = gpu.CountOf(GpuOp::DrawPrimitiveUP);
        DrawStep();
        draws.wheelDraws = int(gpu.CountOf(GpuOp::DrawPrimitiveUP) - mark);
        fakes::RecordedDeviceState after = gpu.state;
        if (gpu.failedCallNumber > callsBefore) ForgiveTheFailedSet(before, after);
        const std::string differences = fakes::StateDifferences(before, after);
        if (!differences.empty() && stateBreaks.size() < 2000) {
            stateBreaks += "frame " + std::to_string(frameCounter) + ":\n" + differences;
        }
        game.platform.now += ms;
        return draws;
    }
    // A setting the device refused to take back cannot be the game's again: the one slot the
    // failed call wrote is not held against the frame. Anything else must be restored.
    void ForgiveTheFailedSet(const fakes::RecordedDeviceState& before,
                             fakes::RecordedDeviceState& after) const {
        const fakes::GpuCall& call = gpu.Calls()[gpu.failedCallIndex];
        switch (call.op) {
            case GpuOp::SetRenderState:
                if (call.state < 256) after.renderStates[call.state] = before.renderStates[call.state];
                break;
            case GpuOp::SetTextureStageState:
                if (call.stage < 8 && call.state < 33)
                    after.stageStates[call.stage][call.state] = before.stageStates[call.stage][call.state];
                break;
            case GpuOp::SetSamplerState:
                if (call.stage < 16 && call.state < 14)
                    after.samplerStates[call.stage][call.state] =
                        before.samplerStates[call.stage][call.state];
                break;
            case GpuOp::SetTexture:
                if (call.stage < 8) after.textures[call.stage] = before.textures[call.stage];
                break;
            case GpuOp::SetVertexShader: after.vertexShader = before.vertexShader; break;
            case GpuOp::SetPixelShader: after.pixelShader = before.pixelShader; break;
            case GpuOp::SetVertexDeclaration: after.vertexDeclaration = before.vertexDeclaration; break;
            case GpuOp::SetFVF: after.fvf = before.fvf; break;
            case GpuOp::SetStreamSource:
                after.streamBuffer = before.streamBuffer;
                after.streamOffset = before.streamOffset;
                after.streamStride = before.streamStride;
                break;
            default: break;
        }
    }
    void Frames(int count, std::uint64_t ms = kFrameMs) {
        for (int i = 0; i < count; ++i) Frame(ms);
    }
    void Keys(std::initializer_list<std::int32_t> keys) { game.platform.keysDown = keys; }
    void MoveMouse(float x, float y) {
        HostMouseState mouse{};
        mouse.moveX = x;
        mouse.moveY = y;
        game.memory.Put(HostPadNewMouseControllerState, mouse);
    }
    void AddPicture(std::uint32_t id) {
        wchar_t path[kArtPathCapacity];
        ASSERT_TRUE(FormatArtPath(fakes::FakeGame::kModuleDir, id, path));
        game.platform.existingFiles.insert(path);
        decoder.AddSolid(path, 16, 8, 0xC0806040u);
    }
    HostAddr GameString(const std::string& text) {
        const HostAddr at = game.Allocate(static_cast<std::uint32_t>(text.size() + 1));
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        game.memory.Poke(at, bytes);
        return at;
    }

    SwitchingRoutines routines;
    TwoFamilyRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    HostAddr player = 0;
    HostAddr clockText = 0;
    HostAddr moneyText = 0;
    std::uint32_t frameCounter = 100;
    std::string stateBreaks;
    bool clearLogEachFrame = false;
    std::function<void()> inputRead;  // the game's input read inside the frame step
    std::string inputAfterStep;

public:
    // What the random play went through, so that its checks are known to have had work.
    int openFrames = 0;
    int slowFrames = 0;
    int texturesOnceLoaded = -1;
};

Outcome Replay(std::uint64_t failAt, std::uint64_t* failableCalls = nullptr,
               bool (*hook)(void*, std::uint64_t) = nullptr, void* hookContext = nullptr) {
    Outcome out;
    PlayThrough play;
    play.Device().failableCallHook = hook;
    play.Device().failableCallContext = hookContext;
    play.Play(failAt, out);
    play.Device().failableCallHook = nullptr;  // the play-through's calls only
    if (failableCalls != nullptr) *failableCalls = play.FailableCalls();
    play.Recover(out);
    play.Unload(out);
    return out;
}

// Replays by branching: the clean play-through forks at each device call it makes, and the
// child goes on from there with that call failed. The same as replaying from the start with
// the nth call failing, without redoing the start, and a child that crashes is counted
// rather than ending the test. At most two children at a time (two cores).
struct ForkSweep {
    struct Child {
        pid_t pid;
        int fd;
        std::uint64_t number;
    };
    struct Result {
        std::uint64_t number;
        bool crashed;
        Outcome outcome;
    };

    bool isChild = false;
    int childFd = -1;
    std::uint64_t stride = 1;  // branch at every stride-th call
    std::vector<Child> running;
    std::vector<Result> results;

    static bool AtCall(void* context, std::uint64_t number) {
        return static_cast<ForkSweep*>(context)->Branch(number);
    }
    bool Branch(std::uint64_t number) {
        if (isChild || number % stride != 0) return false;
        while (running.size() >= 2) Reap();
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            for (const Child& other : running) close(other.fd);
            running.clear();
            isChild = true;
            childFd = fds[1];
            return true;  // this call fails in the child
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        running.push_back({pid, fds[0], number});
        return false;
    }
    // Waits for the oldest child and keeps what it sent.
    void Reap() {
        const Child child = running.front();
        running.erase(running.begin());
        Result result{child.number, true, Outcome{}};
        std::size_t got = 0;
        auto* bytes = reinterpret_cast<char*>(&result.outcome);
        for (;;) {
            const ssize_t n = read(child.fd, bytes + got, sizeof(Outcome) - got);
            if (n <= 0) break;
            got += std::size_t(n);
            if (got == sizeof(Outcome)) break;
        }
        close(child.fd);
        int status = 0;
        waitpid(child.pid, &status, 0);
        result.crashed = got != sizeof(Outcome) || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        results.push_back(result);
    }
    // In a child: send the outcome and end without returning into the test runner.
    [[noreturn]] void FinishChild(const Outcome& outcome) {
        const auto* bytes = reinterpret_cast<const char*>(&outcome);
        std::size_t sent = 0;
        while (sent < sizeof(Outcome)) {
            const ssize_t n = write(childFd, bytes + sent, sizeof(Outcome) - sent);
            if (n <= 0) _exit(3);
            sent += std::size_t(n);
        }
        _exit(0);
    }
};

// The HUD's build is the one place that gives up until the device or the scale changes:
// a texture it could not make or fill.
bool HudMayWaitForScaleChange(const Outcome& out) {
    return out.hudBuildFailed && (out.faultOp == GpuOp::CreateTexture ||
                                  out.faultOp == GpuOp::LockRect);
}

TEST(DeviceFaults, TheCleanPlayThroughDrawsEverythingAndGivesEverythingBack) {
    std::uint64_t calls = 0;
    const Outcome out = Replay(0, &calls);
    EXPECT_FALSE(out.faultFired);
    EXPECT_GT(calls, 500u);
    EXPECT_STREQ(out.stateBreaks, "");
    EXPECT_TRUE(out.wheelDrewAfter);
    EXPECT_TRUE(out.hudDrewAfter);
    EXPECT_EQ(out.liveCreated, 0);
    EXPECT_EQ(out.handedOut, out.released);
    EXPECT_EQ(out.overReleases, 0);
    EXPECT_EQ(out.useAfterRelease, 0);
}

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers every call costs several times as much: a sample there, every call in
// the plain build.
constexpr std::uint64_t kFaultStride = 7;
#else
constexpr std::uint64_t kFaultStride = 1;
#endif

TEST(DeviceFaults, EveryDeviceCallFailingOnceLeavesNothingBehind) {
    ForkSweep sweep;
    sweep.stride = kFaultStride;
    std::uint64_t calls = 0;
    const Outcome clean = Replay(0, &calls, ForkSweep::AtCall, &sweep);
    if (sweep.isChild) sweep.FinishChild(clean);
    while (!sweep.running.empty()) sweep.Reap();
    ASSERT_FALSE(clean.faultFired);
    ASSERT_GT(calls, 0u);
    EXPECT_EQ(sweep.results.size(), calls / kFaultStride);

    std::uint64_t crashes = 0;
    std::uint64_t leaks = 0;
    int reported = 0;
    for (const ForkSweep::Result& result : sweep.results) {
        const Outcome& out = result.outcome;
        SCOPED_TRACE("failing call " + std::to_string(result.number) + " (" +
                     fakes::GpuOpName(out.faultOp) + ")");
        crashes += result.crashed ? 1 : 0;
        const bool leaked = !result.crashed && (out.liveCreated != 0 || out.handedOut != out.released);
        leaks += leaked ? 1 : 0;
        const bool hudAsRuled =
            out.hudDrewAfter || (HudMayWaitForScaleChange(out) && out.hudDrewAfterScaleChange);
        const bool good = !result.crashed && out.faultFired && !leaked && out.overReleases == 0 &&
                          out.useAfterRelease == 0 && out.stateBreaks[0] == '\0' &&
                          out.wheelDrewAfter && hudAsRuled;
        // A handful of broken replays say enough; the summary line counts the rest.
        if (good || ++reported > 5) continue;
        EXPECT_FALSE(result.crashed);
        if (result.crashed) continue;
        EXPECT_TRUE(out.faultFired);
        EXPECT_EQ(out.liveCreated, 0);
        EXPECT_EQ(out.handedOut, out.released);
        EXPECT_EQ(out.overReleases, 0);
        EXPECT_EQ(out.useAfterRelease, 0);
        EXPECT_STREQ(out.stateBreaks, "");
        EXPECT_TRUE(out.wheelDrewAfter);
        if (!out.hudDrewAfter) {
            EXPECT_TRUE(HudMayWaitForScaleChange(out));
            EXPECT_TRUE(out.hudDrewAfterScaleChange);
        }
    }
    char line[128];
    std::snprintf(line, sizeof line, "device faults: %zu runs, %llu crashes, %llu leaks",
                  sweep.results.size(), static_cast<unsigned long long>(crashes),
                  static_cast<unsigned long long>(leaks));
    std::printf("%s\n", line);
    ::testing::Test::RecordProperty("device_faults", line);
}

TEST(RandomPlay, ThousandsOfRandomFramesKeepTheGameWhole) {
    const std::uint32_t seed = 0x5EED0000u + std::uint32_t(::testing::UnitTest::GetInstance()->random_seed());
    std::printf("random play seed: 0x%08X\n", seed);
    ::testing::Test::RecordProperty("random_play_seed", std::to_string(seed));
    PlayThrough play;
    EXPECT_EQ(play.RandomPlay(seed, 3000), "") << "seed 0x" << std::hex << seed;
    EXPECT_GT(play.openFrames, 100);
    EXPECT_GT(play.slowFrames, 50);
    EXPECT_GT(play.texturesOnceLoaded, 5);
    std::printf("random play: %d frames open, %d slowed, %d textures and surfaces once loaded\n",
                play.openFrames, play.slowFrames, play.texturesOnceLoaded);
}

}  // namespace
}  // namespace keldor
