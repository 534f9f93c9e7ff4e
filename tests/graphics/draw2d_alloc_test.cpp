// A drawing pass allocates nothing: counted by the test allocator.

#include <gtest/gtest.h>

#include <memory>

#include "tests/graphics/draw2d_fixture.h"
#include "tests/graphics/draw2d_pass.h"
#include "tests/fakes/counting_allocator.h"

namespace keldor {
namespace {

using fakes::AllocationCounter;

class DrawAllocationTest : public Draw2DTest {};

TEST_F(DrawAllocationTest, TheCounterSeesHeapAllocations) {
    // Through a volatile pointer, so the optimiser cannot drop the pair of new and delete.
    static int* volatile probe = nullptr;
    AllocationCounter counter;
    probe = new int(7);
    EXPECT_EQ(counter.Stop(), 1);
    delete probe;
}

TEST_F(DrawAllocationTest, ADrawingPassAllocatesNothing) {
    gpu.BindGameObjects(false);
    Picture picture;
    ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 64, 32,
                                        std::make_unique<std::uint32_t[]>(64 * 32), 2));
    // The first pass grows the recording's own log; after that it records in place.
    ASSERT_TRUE(RunRepresentativePass(renderer, picture));
    gpu.ClearLog();

    AllocationCounter counter;
    const bool drawn = RunRepresentativePass(renderer, picture);
    const long allocations = counter.Stop();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(allocations, 0);
    // The pass really drew: ellipses, rounded rectangles (two draws each), pictures, vertices.
    EXPECT_EQ(gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP), 2u + 8u * 3u + 1u);
}

}  // namespace
}  // namespace keldor
