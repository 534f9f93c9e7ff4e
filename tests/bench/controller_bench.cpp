// The controller's own frame in the fake game, with the program's gamepad, trigger, input
// blanking and slow-motion routines: a closed-wheel frame with the pad plugged in (the cost
// every frame of play pays), and an open-wheel frame with slow motion holding and the pad
// and mouse kept from the game. The drawing links answer at once so that only the
// controller is measured; the wheel's drawing has its own benchmark. No frame may allocate.

#include <benchmark/benchmark.h>

#include "host/host_addresses.h"
#include "host/settings.h"
#include "input/gamepad.h"
#include "program/program.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/fakes/fake_game.h"
#include "wheel/frame_hooks.h"
#include "wheel/slow_motion.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

constexpr HostAddr kDevice = 0x02380000;
constexpr std::uint16_t kChord = 0x0180;

bool Ready(HostAddr) { return true; }
void NoPreload(HostAddr) {}
bool Drawn(HostAddr, const WheelFrame&) { return true; }
void NoFirstFrame() {}

struct ControllerBench {
    fakes::FakeGame game;

    ControllerBench() {
        CurrentWheel() = WheelState{};
        CurrentControllerFlags() = ControllerFlags{};
        CurrentGamepad() = GamepadState{};
        CurrentTimeScaleControl() = TimeScaleControl{};
        WheelLinks links = ProgramWheelLinks();
        links.firstFrame = NoFirstFrame;
        links.graphicsReady = Ready;
        links.preloadWheelGraphics = NoPreload;
        links.deviceOperational = Ready;
        links.drawWheel = Drawn;
        CurrentWheelLinks() = links;
        // The first frame's installations as they end in the unmodified game.
        ControllerFlags& flags = CurrentControllerFlags();
        flags.firstCallDone = true;
        flags.tableInstalled = true;
        flags.guardInstalled = true;
        flags.slowMotionSitesInstalled = true;

        const HostAddr player = game.NewPlayer();
        game.routines.player = player;
        game.routines.pad = game.NewPad();
        game.memory.Put(HostDevicePointer, kDevice);
        game.memory.Put(HostTimerTimeScale, 1.0f);
        game.memory.Put<std::uint16_t>(HostCameraCamsMode, 4);
        game.platform.padConnected[CurrentSettings().GamepadIndex] = true;
    }
    ~ControllerBench() {
        CurrentWheelLinks() = InertWheelLinks();
        CurrentGamepad() = GamepadState{};
        CurrentWheel() = WheelState{};
        CurrentControllerFlags() = ControllerFlags{};
        CurrentTimeScaleControl() = TimeScaleControl{};
    }
};

// One game frame as the frame and draw hooks run it; out of line so that callgrind can count
// it alone (--toggle-collect='*ControllerFrameOnce*').
[[gnu::noinline]] void ControllerFrameOnce(fakes::FakeGame& game, std::uint32_t frame) {
    game.platform.now += 16;
    game.memory.Put(HostTimerFrameCounter, frame);
    FrameHookBefore();
    ControllerStep();
    FrameHookAfter();
    DrawStep();
}

// The fake game records every call of its routines; that memory is made outside the count.
void MakeRoomForCallRecords(fakes::FakeHostRoutines& routines) {
    constexpr std::size_t kRoom = 1 << 16;
    if (routines.findPlayerCalls.size() > kRoom / 2 || routines.thiscallCalls.size() > kRoom / 2) {
        routines.findPlayerCalls.clear();
        routines.thiscallCalls.clear();
    }
    routines.findPlayerCalls.reserve(kRoom);
    routines.thiscallCalls.reserve(kRoom);
}

void RunFrames(benchmark::State& state, ControllerBench& bench, bool expectOpen) {
    std::uint32_t frame = 100;
    long allocations = 0;
    for (auto _ : state) {
        MakeRoomForCallRecords(bench.game.routines);
        fakes::AllocationCounter counter;
        ControllerFrameOnce(bench.game, ++frame);
        allocations += counter.Stop();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("a controller frame allocated");
    if (CurrentWheel().isOpen != expectOpen) state.SkipWithError("the wheel was not in the state measured");
}

void BM_ClosedControllerFrame_PadPlugged(benchmark::State& state) {
    ControllerBench bench;
    for (std::uint32_t i = 0; i < 4; ++i) ControllerFrameOnce(bench.game, i + 1);  // the pad is seen
    RunFrames(state, bench, false);
}

void BM_OpenControllerFrame_PadSlowMotionBlanking(benchmark::State& state) {
    ControllerBench bench;
    PadState& pad = bench.game.platform.pads[CurrentSettings().GamepadIndex];
    for (std::uint32_t i = 0; i < 4; ++i) ControllerFrameOnce(bench.game, i + 1);
    pad.buttons = kChord;  // held: the wheel stays open
    pad.thumbRX = 30000;
    pad.thumbRY = 30000;
    for (std::uint32_t i = 0; i < 20; ++i) ControllerFrameOnce(bench.game, i + 10);  // past the ramp
    if (ReadHost<float>(bench.game.memory, HostTimerTimeScale) >= 1.0f) state.SkipWithError("slow motion did not start");
    RunFrames(state, bench, true);
}

BENCHMARK(BM_ClosedControllerFrame_PadPlugged);
BENCHMARK(BM_OpenControllerFrame_PadSlowMotionBlanking);

}  // namespace
}  // namespace keldor
