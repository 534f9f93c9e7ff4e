// GpuRef: one owned reference, given back exactly once.

#include <gtest/gtest.h>

#include <utility>

#include "tests/graphics/draw2d_fixture.h"

namespace keldor {
namespace {

using fakes::GpuOp;

class GpuRefTest : public Draw2DTest {};

// Each move passes the single reference on and leaves the source empty, so it tests false. Only
// the last holder releases, once, when the scope closes.
TEST_F(GpuRefTest, ReleasesOnceOnDestructionAndFollowsMoves) {
    const GpuTexture texture = gpu.AddTexture(4, 4);
    {
        GpuRef<GpuTexture> first(texture);
        GpuRef<GpuTexture> second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), texture);
        GpuRef<GpuTexture> third;
        third = std::move(second);
        EXPECT_EQ(gpu.CountOf(GpuOp::Release), 0u);
    }
    EXPECT_EQ(gpu.CountOf(GpuOp::Release), 1u);
    EXPECT_EQ(gpu.Refs(texture), 0);
    EXPECT_EQ(gpu.overReleases, 0);
}

// Receive releases own before the call writes into it, so own drops to 0. The bound texture then
// counts 2: its existing reference plus the one ref now owns. Reset brings it back to 1.
TEST_F(GpuRefTest, ReceiveReleasesWhatWasHeldBeforeTheCallFillsIt) {
    gpu.BindGameObjects(false);
    const GpuTexture own = gpu.AddTexture(2, 2);
    GpuRef<GpuTexture> ref(own);
    ASSERT_EQ(gpu.GetTexture(fakes::RecordingGpu::kDevice, 0, ref.Receive()), kD3dOk);
    EXPECT_EQ(gpu.Refs(own), 0);
    EXPECT_EQ(ref.Get(), static_cast<GpuTexture>(gpu.state.textures[0]));
    EXPECT_EQ(gpu.Refs(ref.Get()), 2);
    ref.Reset();
    EXPECT_EQ(gpu.Refs(static_cast<GpuTexture>(gpu.state.textures[0])), 1);
}

// Detach hands back the handle and empties ref, so the later Reset releases nothing.
TEST_F(GpuRefTest, DetachGivesUpOwnershipWithoutRelease) {
    const GpuSurface surface = gpu.SetBackBuffer(8, 8);
    GpuRef<GpuSurface> ref(surface);
    EXPECT_EQ(ref.Detach(), surface);
    ref.Reset();
    EXPECT_EQ(gpu.CountOf(GpuOp::Release), 0u);
    EXPECT_EQ(gpu.Refs(surface), 1);
}

// With a null gpu port, destruction calls nothing. The saved port is restored before the checks so
// the fixture's teardown still has it.
TEST_F(GpuRefTest, WithoutAPortNothingIsCalled) {
    const GpuTexture texture = gpu.AddTexture(4, 4);
    Gpu* saved = CurrentPorts().gpu;
    CurrentPorts().gpu = nullptr;
    {
        GpuRef<GpuTexture> ref(texture);
    }
    CurrentPorts().gpu = saved;
    EXPECT_EQ(gpu.CountOf(GpuOp::Release), 0u);
    EXPECT_EQ(gpu.Refs(texture), 1);
}

}  // namespace
}  // namespace keldor
