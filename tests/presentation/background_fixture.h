#pragma once
// The background pass on the recording device: the capture's device with the game's objects
// bound, the settings to pass, and readers for the pass's draws.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/draw_context.h"
#include "host/settings.h"
#include "presentation/background_effect.h"
#include "tests/graphics/capture_fixture.h"

namespace keldor {

// A draw of the pass as the device saw it.
struct SeenDraw {
    fakes::GpuCall call;
    std::vector<Vertex2D> vertices;
    std::uintptr_t texture = 0;  // stage 0's texture when it was drawn
};

// One vertex of a glow mesh: ring boundary k (0 centre .. 8 rim) at unit-circle pair j.
inline const Vertex2D& GlowVertex(const SeenDraw& draw, int ring, int pair) {
    // Cells are (ring, sector) in order, 6 vertices each: inner j, outer j, outer j + 1, ...
    const int cellRing = ring == kGlowRings ? kGlowRings - 1 : ring;
    const int base = (cellRing * kGlowSectors + pair) * 6;
    return draw.vertices[static_cast<std::size_t>(base + (ring == kGlowRings ? 1 : 0))];
}

inline std::uint32_t AlphaOf(const Vertex2D& vertex) { return vertex.colour >> 24; }

class BackgroundTest : public CaptureTest {
protected:
    BackgroundTest() {
        gpu.BindGameObjects(true);
        BackgroundFrame() = -1;
    }
    ~BackgroundTest() override { Release(state.capture); }

    bool Pass(std::uint64_t now = kNow, std::uint32_t wantedLevel = 0, float opacity = 1.0f,
              std::uint64_t openTime = kOpenTime) {
        return RenderBackgroundEffect(state, fakes::RecordingGpu::kDevice, settings, now, openTime,
                                      wantedLevel, opacity);
    }

    std::vector<SeenDraw> Draws() const {
        std::vector<SeenDraw> draws;
        std::uintptr_t texture = 0;
        for (const fakes::GpuCall& call : gpu.Calls()) {
            if (call.op == fakes::GpuOp::SetTexture && call.stage == 0) texture = call.object;
            if (call.op != fakes::GpuOp::DrawPrimitiveUP) continue;
            draws.push_back({call, gpu.Vertices(call), texture});
        }
        return draws;
    }

    // A moment of the pulse: 0.25 of the default 1200 ms period is its peak.
    static constexpr std::uint64_t kOpenTime = 600'000;
    static constexpr std::uint64_t kNow = 600'300;
    static constexpr std::uint64_t kPulsePeak = 1'200'000 + 300;    // pulse 1
    static constexpr std::uint64_t kPulseTrough = 1'200'000 + 900;  // pulse 0

    BackgroundEffectState state;
    Settings settings;
};

}  // namespace keldor
