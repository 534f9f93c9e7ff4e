/*
 * Reads the game's memory for the HUD through the host memory port: a string copied byte by byte,
 * the player's wanted record reached through two pointers, and per-frame values at fixed
 * addresses. Each wanted reader answers 0 for a null address instead of reading it.
 */
#include "hud/hud_game.h"

#include <algorithm>

#include "host/host_addresses.h"
#include "host/ports.h"

namespace keldor {

namespace {
constexpr std::uint32_t kMaxWantedLevel = 6;
}

std::uint32_t ReadGameText(HostAddr text, char* out, std::uint32_t capacity) {
    std::uint32_t length = 0;
    // With no room even for the terminator, nothing is written.
    if (capacity == 0) return 0;
    if (text != 0) {
        // One byte at a time: the string may end right before a page the game never mapped.
        const HostMemory& memory = Memory();
        // Leaves room for the terminator: capacity 4 copies at most 3 characters.
        while (length + 1 < capacity) {
            const char c = ReadHost<char>(memory, text + length);
            if (c == '\0') break;
            out[length++] = c;
        }
    }
    // A null text still yields an empty, terminated string.
    out[length] = '\0';
    return length;
}

HostAddr WantedRecordOf(HostAddr player) {
    if (player == 0) return 0;
    const HostMemory& memory = Memory();
    const HostAddr block = ReadHost<HostAddr>(memory, player + PlayerRecord::wantedBlock);
    if (block == 0) return 0;
    return ReadHost<HostAddr>(memory, block);
}

std::uint32_t WantedLevelOf(HostAddr record) {
    if (record == 0) return 0;
    // A stored level of 9 reads as 6.
    return std::min(ReadHost<std::uint32_t>(Memory(), record + WantedRecord::level),
                    kMaxWantedLevel);
}

std::uint32_t WantedExtraOf(HostAddr record) {
    return record == 0 ? 0 : ReadHost<std::uint32_t>(Memory(), record + WantedRecord::extra);
}

GpuDevice GameDevice() { return GpuDevice(ReadHost<HostAddr>(Memory(), HostDevicePointer)); }
std::uint32_t GameFrameCounter() {
    return ReadHost<std::uint32_t>(Memory(), HostTimerFrameCounter);
}
std::uint32_t GameTextColour() { return ReadHost<std::uint32_t>(Memory(), HostTextColour); }

}  // namespace keldor
