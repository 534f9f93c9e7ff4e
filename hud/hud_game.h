#pragma once
// What the HUD reads of the game: the text a print call was given, the player's wanted
// record, and the per-frame values (device, frame counter, text colour).

#include <cstdint>

#include "graphics/gpu.h"
#include "host/host_memory.h"

namespace keldor {

// Copies the game's string at `text` into `out` (at most capacity - 1 characters, stopping
// at its terminating zero, never reading past it) and terminates it. Returns its length.
std::uint32_t ReadGameText(HostAddr text, char* out, std::uint32_t capacity);

// player + 0x480 -> block -> wanted record; 0 when any pointer on the way is null.
HostAddr WantedRecordOf(HostAddr player);
// The wanted level of a record (0 without one), limited to 6.
std::uint32_t WantedLevelOf(HostAddr record);
// The second wanted value, whose changes restart the blink (0 without a record).
std::uint32_t WantedExtraOf(HostAddr record);

GpuDevice GameDevice();
std::uint32_t GameFrameCounter();
std::uint32_t GameTextColour();

}  // namespace keldor
