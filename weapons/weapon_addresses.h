#pragma once
// The game data the inventory snapshot reads (San Andreas 1.0). Kept here until the shared
// address table takes them over.

#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

// Player character record: thirteen weapon slot records of 28 bytes.
inline constexpr std::uint32_t kPlayerWeaponSlots = 0x5A0;
inline constexpr std::uint32_t kWeaponSlotStride = 28;
// Within one weapon slot record.
inline constexpr std::uint32_t kWeaponSlotTypeId = 0;       // signed 32-bit
inline constexpr std::uint32_t kWeaponSlotClipRounds = 8;   // unsigned 32-bit
inline constexpr std::uint32_t kWeaponSlotTotalRounds = 12; // unsigned 32-bit
// Player character record: the current weapon slot, one byte.
inline constexpr std::uint32_t kPlayerCurrentWeaponSlot = 0x718;

// One byte, non-zero while the unlimited-ammunition cheat is on.
inline constexpr HostAddr kUnlimitedAmmoFlag = 0x969178;

}  // namespace keldor
