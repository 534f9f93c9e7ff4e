#pragma once
// A drawing context on a recording device with the identity transform.

#include <gtest/gtest.h>

#include "graphics/draw_context.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {

class Draw2DTest : public ::testing::Test {
protected:
    Draw2DTest() {
        renderer.device = fakes::RecordingGpu::kDevice;
        renderer.scale = 1.0f;
        renderer.opacity = 1.0f;
    }

    fakes::RecordingGpu gpu;
    fakes::ScopedGpuPort port{gpu};
    DrawContext renderer;
};

}  // namespace keldor
