#pragma once
// Puts one string of the game's text queue into the render target (game_text.cpp).

#include <cstdint>

#include "game/host/host_game.h"

namespace sim {

// The size of one dot of the plain font on a screen that many rows high (body text, or the
// larger zone-name text for size 2).
int TextUnit(std::uint32_t screenHeight, std::uint32_t size);

// Fills `text` into `target` (a surface of `device`) with ColorFill, its shadow first.
void FillQueuedText(void* device, void* target, const QueuedText& text, std::uint32_t screenHeight);

}  // namespace sim
