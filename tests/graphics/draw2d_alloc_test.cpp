// A drawing pass allocates nothing: this test binary's global operator new counts every
// allocation while counting is switched on.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "tests/graphics/draw2d_fixture.h"
#include "tests/graphics/draw2d_pass.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* CountedAllocate(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(alignment);
    return std::aligned_alloc(a, ((size != 0 ? size : 1) + a - 1) / a * a);
}

// Counts the allocations made between construction and Stop.
class AllocationCounter {
public:
    AllocationCounter() {
        gAllocations = 0;
        gCounting = true;
    }
    long Stop() {
        gCounting = false;
        return gAllocations.load();
    }
    ~AllocationCounter() { gCounting = false; }
};

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = CountedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAllocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = CountedAllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = CountedAllocateAligned(size, alignment)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace keldor {
namespace {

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
    ASSERT_TRUE(CreateTextureFromPixels(renderer, picture, 64, 32,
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
