// The wheel on screen: one open-wheel frame, one frame of the close fade, and what the
// wheel's graphics cost the draw hook on a frame while the wheel is closed. All on the
// recording gpu (the drawing plus the fake's bookkeeping), with the text atlas built from
// synthetic glyphs and two weapon pictures loaded, as in the game after the first preload.

#include <benchmark/benchmark.h>

#include <string>

#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "presentation/wheel_drawing.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"
#include "weapons/inventory.h"
#include "wheel/wheel_animation.h"
#include "wheel/wheel_state.h"

namespace keldor {
namespace {

constexpr wchar_t kModuleDir[] = L"C:\\Games\\GTA SA\\";

std::wstring ArtPath(int id) {
    return std::wstring(kModuleDir) + L"KELDOR.Wheel.Art\\" + std::to_wstring(id) + L".png";
}

WeaponEntry Held(std::int32_t weaponId, std::uint32_t loaded, std::uint32_t total,
                 bool available = true) {
    WeaponEntry entry;
    entry.slot = Info(weaponId).hostSlot;
    entry.weaponId = weaponId;
    entry.loaded = loaded;
    entry.total = total;
    entry.available = available;
    return entry;
}

// The fake ports with the wheel's graphics loaded on the recording device.
class WheelBench {
public:
    WheelBench() {
        saved_ = CurrentPorts();
        CurrentPorts().gpu = &gpu;
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        CurrentPorts().platform = &platform;
        for (const int id : {22, 31}) {
            decoder.AddSolid(ArtPath(id), 128, 48, 0xFF80A0C0);
            platform.existingFiles.insert(ArtPath(id));
        }
        gpu.BindGameObjects(true);
        WheelRenderer() = Renderer2D{};
        EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, kModuleDir);
        gpu.Reserve(4096, 1 << 20);

        // A well-stocked player with the pistol chosen, backdrop and hint on.
        const WeaponEntry carried[] = {Held(5, 0, 1), Held(22, 17, 102), Held(25, 4, 20),
                                       Held(29, 30, 240), Held(31, 30, 90), Held(34, 5, 25),
                                       Held(35, 1, 3), Held(16, 4, 4), Held(41, 300, 300),
                                       Held(44, 0, 0), Held(40, 0, 0, false)};
        for (const WeaponEntry& e : carried) entries[static_cast<std::size_t>(e.slot)] = e;
        currentSlot = 2;
        selection.category = WeaponCategory::Pistols;
        selection.entry = entries[2];
    }
    ~WheelBench() {
        WheelRenderer() = Renderer2D{};
        CurrentPorts() = saved_;
    }

    bool Frame(float opacity, float scaleFactor, std::uint32_t dimPercent) {
        gpu.ClearLog();
        return DrawWheel(fakes::RecordingGpu::kDevice, kModuleDir, entries, currentSlot, selection,
                         false, opacity, scaleFactor, 1.0f, dimPercent, true, false);
    }

    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    fakes::FakePlatform platform;
    std::array<WeaponEntry, kHostSlotCount> entries{};
    std::int32_t currentSlot = 0;
    WheelSelection selection;

private:
    Ports saved_;
};

void BM_OpenWheelFrame(benchmark::State& state) {
    WheelBench bench;
    for (auto _ : state) benchmark::DoNotOptimize(bench.Frame(1.0f, 1.0f, 25));
    state.counters["draws"] = static_cast<double>(bench.gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP));
    state.counters["ports"] = static_cast<double>(bench.gpu.Calls().size());
}
BENCHMARK(BM_OpenWheelFrame);

void BM_ClosingWheelFrame(benchmark::State& state) {
    WheelBench bench;
    WheelFade fade;
    ClosingFade(1'000'050, 1'000'000, fade);
    for (auto _ : state) benchmark::DoNotOptimize(bench.Frame(fade.opacity, fade.scaleFactor, 25));
}
BENCHMARK(BM_ClosingWheelFrame);

// A closed wheel draws nothing: per frame the draw hook only asks whether the graphics are
// ready for the device (and the art loading returns at once when they are).
void BM_ClosedWheelFrame(benchmark::State& state) {
    WheelBench bench;
    for (auto _ : state) {
        EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, kModuleDir);
        benchmark::DoNotOptimize(WheelGraphicsReady(WheelRenderer(), fakes::RecordingGpu::kDevice));
    }
}
BENCHMARK(BM_ClosedWheelFrame);

}  // namespace
}  // namespace keldor
