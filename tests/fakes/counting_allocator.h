#pragma once
// Counts heap allocations. The test binaries that use AllocationCounter get a global
// operator new (tests/fakes/counting_allocator.cpp) that counts every allocation while a
// counter is alive and not stopped; it is linked in only where the counter is used.

namespace keldor::fakes {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    // Stops counting and gives the allocations made since construction.
    long Stop();
};

}  // namespace keldor::fakes
