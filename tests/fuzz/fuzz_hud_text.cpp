// The HUD's text as the game hands it over: the clock ("HH:MM") and the money, any bytes,
// terminated or running to the end of the game's mapped memory, through the hooks (which
// read the game's string) and straight into the drawing. The HUD is built once; every run
// must give the device state back and either draw or leave the print to the game.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/device_resources.h"
#include "host/host_addresses.h"
#include "host/ports.h"
#include "hud/hud_resources.h"
#include "hud/integrated_hud.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace keldor;

constexpr GpuDevice kDevice = fakes::RecordingGpu::kDevice;
// A page of its own whose last bytes hold the text, so a read past them leaves the map.
constexpr HostAddr kTextPage = 0x03000000;
constexpr std::uint32_t kPageSize = 0x1000;

struct World {
    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    HostAddr player = 0;

    World() {
        rasteriser.installedFamily = L"Bahnschrift";
        CurrentPorts().gpu = &gpu;
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        ResetIntegratedHud();
        ClearDeviceResourceOwners();
        game.memory.Put(HostDevicePointer, static_cast<HostAddr>(kDevice));
        game.memory.Put(HostTextColour, 0xFFE1E1E1u);
        game.memory.Map(kTextPage, kPageSize, 0x04 /* PAGE_READWRITE */);
        player = game.NewPlayer(3);
        game.routines.player = player;
        gpu.BindGameObjects(true);
        gpu.viewport = Viewport{0, 0, 1280, 720, 0.0f, 1.0f};
        if (!PrepareHud(Hud(), kDevice)) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World* world = new World;  // built once, kept for the whole run
    fuzz::Input in{data, size};
    const std::uint8_t mode = in.Byte();
    const bool terminated = (mode & 1) != 0;
    const std::size_t length = std::min<std::size_t>(in.Left(), kPageSize - 1);
    std::vector<std::uint8_t> bytes(in.Rest(), in.Rest() + length);
    if (terminated) bytes.push_back(0);
    const HostAddr text = kTextPage + kPageSize - HostAddr(bytes.size());
    world->game.memory.Poke(text, bytes);

    fakes::RecordingGpu& gpu = world->gpu;
    gpu.ClearLog();
    world->game.routines.printCalls.clear();
    world->game.routines.findPlayerCalls.clear();
    const fakes::RecordedDeviceState before = gpu.state;
    const int handedOut = gpu.referencesHandedOut;
    const int released = gpu.referencesReleased;
    world->game.platform.now += 16 + (mode >> 4) * 100;

    if ((mode & 2) != 0) {
        ClockHook(600.0f, 40.0f, text);
        MoneyHook(600.0f, 80.0f, text);
    } else {
        // Straight into the drawing, as a C string.
        std::vector<char> own(bytes.begin(), bytes.end());
        own.push_back('\0');
        IntegratedHud& hud = Hud();
        DrawClock(hud, kDevice, 600.0f, 40.0f, own.data(), float(mode & 0x0C) / 12.0f,
                  (mode & 4) != 0, 0xFF, (mode & 8) != 0);
        DrawMoney(hud, kDevice, 600.0f, 80.0f, own.data(), 0xC0, (mode & 0x10) != 0);
    }
    if (!(gpu.state == before) || gpu.referencesHandedOut - handedOut != gpu.referencesReleased - released) {
        std::abort();  // the device is not as the game left it
    }
    world->game.memory.Poke(text, std::vector<std::uint8_t>(bytes.size(), 0));
    return 0;
}
