#pragma once
// One representative wheel-style drawing pass, in the order a real pass runs: readiness and
// viewport, capture, guard, pipeline, transform, shapes, a picture, caller vertices, and the
// restore on the way out. Shared by the allocation test and the benchmark.

#include "graphics/draw_context.h"
#include "graphics/shapes.h"
#include "graphics/state_capture.h"
#include "graphics/texture_upload.h"

namespace keldor {

inline bool RunRepresentativePass(DrawContext& renderer, const Picture& picture) {
    Gpu& gpu = Gfx();
    if (gpu.TestCooperativeLevel(renderer.device) != kD3dOk) return false;
    Viewport viewport;
    if (Failed(gpu.GetViewport(renderer.device, &viewport))) return false;

    DeviceStateSnapshot snapshot;
    Capture(snapshot, renderer.device);
    if (!snapshot.complete) return false;
    TexCoordStateGuard guard;
    Begin(guard, renderer.device);
    Begin2D(renderer);
    renderer.originX = static_cast<float>(viewport.x) + static_cast<float>(viewport.width) * 0.5f;
    renderer.originY = static_cast<float>(viewport.y) + static_cast<float>(viewport.height) * 0.456f;
    renderer.scale = WheelBaseScale(viewport);
    renderer.opacity = 0.85f;

    FillEllipse(renderer, 0, 0, 430, 430, 0x00000000u, 0x99000000u);
    FillEllipse(renderer, 0, 0, 140, 140, 0xE0101418u, 0xF0181C22u);
    for (int i = 0; i < 8; ++i) {
        const float x = (i % 3 - 1) * 260.0f;
        const float y = (i / 3 - 1) * 200.0f;
        FillRoundedRect(renderer, x, y, 200, 110, 16, 0xD0202830u);
        DrawPicture(renderer, picture, x, y - 22, 149, 50, 0xFFFFFFFFu);
    }
    Vertex2D quad[4] = {};
    DrawVertices(renderer, PrimitiveType::TriangleStrip, 2, quad, GpuTexture::None);

    const bool stillOk = gpu.TestCooperativeLevel(renderer.device) == kD3dOk;
    End(guard);
    Restore(snapshot);
    return stillOk;
}

}  // namespace keldor
