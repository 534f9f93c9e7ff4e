/*
 * Replaces the global operator new and delete, sending every allocation to malloc or aligned_alloc
 * and every release to free. While the process-wide flag is set, each new call adds one to a
 * shared count. AllocationCounter clears the count and raises the flag on construction, and Stop
 * or destruction lowers it. Relaxed atomics keep the count race-free across threads, but place no
 * order on other memory.
 */
#include "tests/fakes/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* CountedAllocate(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request still asks for one byte, so a successful new never returns a null
    // pointer that would be turned into bad_alloc.
    return std::malloc(size != 0 ? size : 1);
}

void* CountedAllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants the size to be a multiple of the alignment, so it is rounded up: 10
    // bytes at alignment 64 becomes 64.
    return std::aligned_alloc(a, ((size != 0 ? size : 1) + a - 1) / a * a);
}

}  // namespace

namespace keldor::fakes {

// The count is cleared before counting starts, so Stop reports only allocations made since this
// construction.
AllocationCounter::AllocationCounter() {
    gAllocations = 0;
    gCounting = true;
}

AllocationCounter::~AllocationCounter() { gCounting = false; }

long AllocationCounter::Stop() {
    gCounting = false;
    return gAllocations.load();
}

}  // namespace keldor::fakes

// The throwing forms turn a null result into bad_alloc; the nothrow forms pass null through.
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
// Every form releases with free, which matches both malloc and aligned_alloc; the size and
// alignment arguments are ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
