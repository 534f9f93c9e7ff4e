#pragma once
// The wheel the benchmarks draw: the fake ports with the wheel's graphics loaded on the
// recording device (text atlas from synthetic glyphs, two weapon pictures), and a well-stocked
// player with the pistol chosen, backdrop and hint on.

#include <string>

#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "presentation/wheel_drawing.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"
#include "weapons/inventory.h"
#include "wheel/wheel_frame.h"

namespace keldor::bench {

inline constexpr wchar_t kSceneModuleDir[] = L"C:\\Games\\GTA SA\\";

inline std::wstring SceneArtPath(int id) {
    return std::wstring(kSceneModuleDir) + L"KELDOR.Wheel.Art\\" + std::to_wstring(id) + L".png";
}

inline WeaponEntry SceneEntry(std::int32_t weaponId, std::uint32_t loaded, std::uint32_t total,
                              bool available = true) {
    WeaponEntry entry;
    entry.slot = Info(weaponId).hostSlot;
    entry.weaponId = weaponId;
    entry.loaded = loaded;
    entry.total = total;
    entry.available = available;
    return entry;
}

class WheelScene {
public:
    WheelScene() {
        saved_ = CurrentPorts();
        CurrentPorts().gpu = &gpu;
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        CurrentPorts().platform = &platform;
        for (const int id : {22, 31}) {
            decoder.AddSolid(SceneArtPath(id), 128, 48, 0xFF80A0C0);
            platform.existingFiles.insert(SceneArtPath(id));
        }
        gpu.BindGameObjects(true);
        WheelRenderer() = Renderer2D{};
        // As in the game with the background's Reset hook on the device (the default
        // settings): the wheel pass keeps its state blocks between frames.
        SetPassStateResetCovered([](GpuDevice) { return true; });
        EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, kSceneModuleDir);
        gpu.Reserve(4096, 1 << 20);

        const WeaponEntry carried[] = {
            SceneEntry(5, 0, 1),     SceneEntry(22, 17, 102), SceneEntry(25, 4, 20),
            SceneEntry(29, 30, 240), SceneEntry(31, 30, 90),  SceneEntry(34, 5, 25),
            SceneEntry(35, 1, 3),    SceneEntry(16, 4, 4),    SceneEntry(41, 300, 300),
            SceneEntry(44, 0, 0),    SceneEntry(40, 0, 0, false)};
        for (const WeaponEntry& e : carried) {
            frame.snapshot.entries[static_cast<std::size_t>(e.slot)] = e;
        }
        frame.snapshot.currentSlot = 2;
        frame.selectedCategory = WeaponCategory::Pistols;
        frame.selectedEntry = frame.snapshot.entries[2];
        frame.showControlHint = true;
    }
    ~WheelScene() {
        CurrentPorts().gpu = &gpu;  // the textures go back to the device that made them
        SetPassStateResetCovered(nullptr);
        WheelRenderer() = Renderer2D{};
        CurrentPorts() = saved_;
    }
    WheelScene(const WheelScene&) = delete;
    WheelScene& operator=(const WheelScene&) = delete;

    // One frame on whatever gpu port is installed.
    bool Frame(float opacity, float scaleFactor, std::uint32_t dimPercent,
               float selectionProgress = 1.0f) {
        frame.opacity = opacity;
        frame.scaleFactor = scaleFactor;
        frame.selectionProgress = selectionProgress;
        frame.dimPercent = dimPercent;
        return DrawWheel(fakes::RecordingGpu::kDevice, kSceneModuleDir, frame);
    }

    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    fakes::FakePlatform platform;
    WheelFrame frame;  // the animation values are those of the last Frame

private:
    Ports saved_;
};

}  // namespace keldor::bench
