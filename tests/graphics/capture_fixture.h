#pragma once
// The game's device for the background capture's tests: the recording gpu with a back
// buffer, and in the fake address space the modules whose routines can sit in the device's
// Reset entry (the system's d3d9.dll, the windowed-mode plug-in, some other module), with
// the method table's entry 16 holding d3d9.dll's own Reset.

#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/device_resources.h"
#include "graphics/soft_focus_capture.h"
#include "host/program_routines.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {

inline constexpr HostAddr kD3d9Base = 0x4FE00000;
inline constexpr HostAddr kOwnReset = kD3d9Base + 0x1230;
inline constexpr HostAddr kResetEntry = kD3d9Base + 0x8000 + 16 * 4;
inline constexpr HostAddr kWindowedBase = 0x30000000;
inline constexpr HostAddr kWindowedReset = kWindowedBase + 0x2200;
inline constexpr HostAddr kOverlayBase = 0x31000000;
inline constexpr HostAddr kOverlayReset = kOverlayBase + 0x0400;
inline constexpr GpuDevice kSecondDevice = static_cast<GpuDevice>(0x00D3D777u);
inline constexpr std::uintptr_t kPresentParameters = 0x0012FE40u;

class CaptureTest : public ::testing::Test {
protected:
    CaptureTest() {
        game.memory.Map(kD3d9Base, 0x10000, kPageExecuteRead);
        game.memory.AddModule(L"d3d9.dll", kD3d9Base, L"C:\\Windows\\system32\\");
        game.memory.Map(kWindowedBase, 0x10000, kPageExecuteRead);
        game.memory.AddModule(L"III.VC.SA.WindowedMode.asi", kWindowedBase);
        game.memory.Map(kOverlayBase, 0x10000, kPageExecuteRead);
        game.memory.AddModule(L"overlay.dll", kOverlayBase);
        SetResetEntry(kOwnReset);
        gpu.resetEntry = kResetEntry;
        gpu.SetBackBuffer(1920, 1080);
        ClearResetHookLink();
        ClearDeviceResourceOwners();
    }
    ~CaptureTest() override {
        ClearResetHookLink();
        ClearDeviceResourceOwners();
    }

    // What another module writing the entry would leave there.
    void SetResetEntry(HostAddr routine) {
        game.memory.Poke(kResetEntry, {std::uint8_t(routine), std::uint8_t(routine >> 8),
                                       std::uint8_t(routine >> 16), std::uint8_t(routine >> 24)});
    }
    HostAddr ResetEntry() const { return ReadHost<std::uint32_t>(game.memory, kResetEntry); }
    static HostAddr OurReset() { return OurRoutines().resetHook; }

    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    fakes::ScopedGpuPort port{gpu};
};

}  // namespace keldor
