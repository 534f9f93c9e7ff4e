#pragma once
// Time spent inside a device's calls, in processor time-stamp ticks. Taken on every call: under
// qemu's user emulation a time-stamp read is a plain host instruction, where a clock query would
// be a system call. The reader converts the ticks with its own clock.

#include <x86intrin.h>

#include <cstdint>

namespace simclock {

struct CallClock {
    std::uint64_t ticks = 0;     // inside the outermost calls, all finished ones
    std::uint32_t depth = 0;     // calls under way (a call may make another one)
    std::uint64_t enteredAt = 0;
};

// Counts the time from its making to its end, when it is the outermost call under way.
class InsideCall {
public:
    explicit InsideCall(CallClock& clock) : clock_(clock) {
        if (clock_.depth++ == 0) clock_.enteredAt = __rdtsc();
    }
    ~InsideCall() {
        if (--clock_.depth == 0) clock_.ticks += __rdtsc() - clock_.enteredAt;
    }
    InsideCall(const InsideCall&) = delete;
    InsideCall& operator=(const InsideCall&) = delete;

private:
    CallClock& clock_;
};

}  // namespace simclock
