#pragma once
// The game's money drawn by the HUD: the game's own string, unchanged, in upright digits on
// a soft plate, right-aligned where the game aligns it; green, or light red when the string
// holds a minus sign. Whatever it cannot draw, the game prints as before.

#include <cstdint>

#include "host/host_memory.h"
#include "hud/integrated_hud.h"

namespace keldor {

inline constexpr std::uint32_t kMoneyPositiveRgb = 0x65D88Bu;
inline constexpr std::uint32_t kMoneyNegativeRgb = 0xFF8C86u;

// Draws the money text ending at x; false when the caller must print instead.
bool DrawMoney(IntegratedHud& hud, GpuDevice device, float x, float y, const char* text,
               std::uint32_t alpha, bool negative);

// In place of the game's print of the money: the arguments the game passed.
void MoneyHook(float x, float y, HostAddr text);

}  // namespace keldor
