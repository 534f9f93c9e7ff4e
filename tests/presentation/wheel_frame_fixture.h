#pragma once
// The wheel drawn on the recording device: the program-wide drawing context bound to it with
// a text atlas from synthetic glyphs and pictures from an in-memory art folder, a scripted
// clock, and a player inventory to draw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/draw_context.h"
#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "presentation/wheel_drawing.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"
#include "weapons/inventory.h"
#include "weapons/weapon_catalogue.h"
#include "wheel/wheel_frame.h"

namespace keldor {

inline constexpr wchar_t kWheelModuleDir[] = L"C:\\Games\\GTA SA\\";

inline std::wstring WheelArtPath(int id) {
    return std::wstring(kWheelModuleDir) + L"KELDOR.Wheel.Art\\" + std::to_wstring(id) + L".png";
}

// An entry as the snapshot would hold it for this weapon.
inline WeaponEntry HeldWeapon(std::int32_t weaponId, std::uint32_t loaded, std::uint32_t total,
                              bool available = true) {
    WeaponEntry entry;
    entry.slot = Info(weaponId).hostSlot;
    entry.weaponId = weaponId;
    entry.loaded = loaded;
    entry.total = total;
    entry.available = available;
    return entry;
}

// The frame a test draws is a WheelFrame, an open, settled wheel by default; these put a
// weapon into it and choose one.
inline void Carry(WheelFrame& frame, const WeaponEntry& entry) {
    frame.snapshot.entries[static_cast<std::size_t>(entry.slot)] = entry;
}
inline void Select(WheelFrame& frame, WeaponCategory category, const WeaponEntry& entry) {
    frame.selectedCategory = category;
    frame.selectedEntry = entry;
}

class WheelFrameTest : public ::testing::Test {
protected:
    WheelFrameTest() : port_(gpu) {
        saved_ = CurrentPorts();
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        CurrentPorts().platform = &platform;
        WheelRenderer() = Renderer2D{};
        gpu.BindGameObjects(true);
        // As in the game with the background's Reset hook on the device: the wheel pass
        // keeps its state blocks.
        SetPassStateResetCovered(ResetCovered);
    }
    ~WheelFrameTest() override {
        SetPassStateResetCovered(nullptr);
        WheelRenderer() = Renderer2D{};  // textures go back while the device port is installed
        CurrentPorts() = saved_;
    }

    static bool ResetCovered(GpuDevice) { return true; }

    // A picture file the art loading will find.
    void AddArt(int id, std::uint32_t w, std::uint32_t h, std::uint32_t argb = 0xFF80A0C0) {
        decoder.AddSolid(WheelArtPath(id), w, h, argb);
        platform.existingFiles.insert(WheelArtPath(id));
    }

    // Loads the wheel's graphics as the controller does before the first opening, then
    // forgets what the device saw so far.
    void LoadGraphics() {
        EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, kWheelModuleDir);
        ASSERT_TRUE(WheelGraphicsReady(WheelRenderer(), fakes::RecordingGpu::kDevice));
        gpu.ClearLog();
    }

    bool Draw(const WheelFrame& f, GpuDevice device = fakes::RecordingGpu::kDevice) {
        return DrawWheel(device, kWheelModuleDir, f);
    }

    // The draws of this frame, with their vertices.
    struct Draw2D {
        PrimitiveType type;
        std::uint32_t primitives;
        std::uintptr_t texture;  // what stage 0 held when it was drawn
        std::vector<Vertex2D> vertices;
    };
    std::vector<Draw2D> Draws() const {
        std::vector<Draw2D> draws;
        std::uintptr_t texture = 0;
        for (const fakes::GpuCall& call : gpu.Calls()) {
            if (call.op == fakes::GpuOp::SetTexture && call.stage == 0) texture = call.object;
            if (call.op != fakes::GpuOp::DrawPrimitiveUP) continue;
            draws.push_back({static_cast<PrimitiveType>(call.state), call.count, texture,
                             gpu.Vertices(call)});
        }
        return draws;
    }

    fakes::RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    fakes::FakePlatform platform;

private:
    fakes::ScopedGpuPort port_;
    Ports saved_;
};

}  // namespace keldor
