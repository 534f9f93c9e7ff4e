#pragma once
// The game, its device, the font rasteriser and COM as the HUD's tests see them: a fake game
// with the HUD's code in place, a recording device the game's device pointer names, a
// rasteriser that has "Bahnschrift", and the HUD record back at its load state around each
// test.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "host/host_addresses.h"
#include "hud/integrated_hud.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {

// Every line sent to the sink, formatted.
inline std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline void RecordingSink(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    LoggedLines().emplace_back(line);
}

// Public, so that the tables of cases can arrange the game through the fixture.
class HudTest : public ::testing::Test {
public:
    static constexpr GpuDevice kDevice = fakes::RecordingGpu::kDevice;

    HudTest() {
        rasteriser.installedFamily = L"Bahnschrift";
        CurrentPorts().gpu = &gpu;
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &com;
        ResetIntegratedHud();
        ClearDeviceResourceOwners();
        LoggedLines().clear();
        game.memory.Put(HostDevicePointer, static_cast<HostAddr>(kDevice));
        game.memory.Put(HostTextColour, 0xFFE1E1E1u);
    }
    ~HudTest() override {
        ResetIntegratedHud();
        ClearDeviceResourceOwners();
        CurrentPorts().gpu = nullptr;
        CurrentPorts().glyphs = nullptr;
        CurrentPorts().images = nullptr;
    }

    // A zero-terminated string in the game's memory.
    HostAddr GameString(const std::string& text) {
        const HostAddr at = game.Allocate(static_cast<std::uint32_t>(text.size() + 1));
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        game.memory.Poke(at, bytes);
        return at;
    }
    void SetViewport(std::uint32_t width, std::uint32_t height) {
        gpu.viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
    }
    // The player HostFindPlayerPed answers, with a wanted level.
    HostAddr MakePlayer(std::uint32_t wantedLevel) {
        game.routines.player = game.NewPlayer(wantedLevel);
        return game.routines.player;
    }
    std::uint32_t ReadWord(HostAddr address) const {
        std::uint32_t value = 0;
        game.memory.Read(address, &value, sizeof value);
        return value;
    }
    HostAddr WantedRecordOfPlayer(HostAddr player) const {
        return ReadWord(ReadWord(player + PlayerRecord::wantedBlock));
    }

    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder com;
};

}  // namespace keldor
