// A whole wheel frame allocates nothing: this test binary's global operator new counts every
// allocation while counting is switched on.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/presentation/wheel_frame_fixture.h"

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

class WheelAllocationTest : public WheelFrameTest {};

TEST_F(WheelAllocationTest, TheCounterSeesHeapAllocations) {
    // Through a volatile pointer, so the optimiser cannot drop the pair of new and delete.
    static int* volatile probe = nullptr;
    AllocationCounter counter;
    probe = new int(7);
    EXPECT_EQ(counter.Stop(), 1);
    delete probe;
}

TEST_F(WheelAllocationTest, AWholeOpenWheelFrameAllocatesNothing) {
    AddArt(22, 64, 32);
    AddArt(31, 128, 48);
    LoadGraphics();

    // Every kind of element: pictures and names, an empty dashed panel, a selected panel,
    // the ammunition read-out, the backdrop, the TOOLS pill with a tool and the hint bar.
    WheelFrame f;
    const WeaponEntry pistol = HeldWeapon(22, 17, 102);
    f.Carry(pistol);
    f.Carry(HeldWeapon(31, 30, 90));
    f.Carry(HeldWeapon(25, 0, 8));
    f.Carry(HeldWeapon(41, 300, 300));
    f.Carry(HeldWeapon(40, 0, 0, false));
    f.Select(WeaponCategory::Pistols, pistol);
    f.currentSlot = pistol.slot;
    f.opacity = 0.6f;
    f.scaleFactor = 0.98f;
    f.selectionProgress = 0.4f;
    f.dimPercent = 25;
    f.showControlHint = true;

    // The first frame grows the recording's own log; after that it records in place.
    ASSERT_TRUE(Draw(f));
    gpu.ClearLog();

    AllocationCounter counter;
    const bool drawn = Draw(f);
    const long allocations = counter.Stop();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP), 60u);
}

}  // namespace
}  // namespace keldor
