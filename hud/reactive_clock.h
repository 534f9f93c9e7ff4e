#pragma once
// The game's clock drawn by the HUD: the string the game prints ("HH:MM"), in bold oblique
// digits with outline and shadow on a soft plate, and, while the player is wanted, the
// badge around it fading in whenever the wanted state begins. The clock's position and frame
// anchor the wanted stars. Whatever it cannot draw, the game prints as before.

#include <cstdint>

#include "host/host_memory.h"
#include "hud/integrated_hud.h"

namespace keldor {

// Over this long without a clock (milliseconds) the badge fades in afresh.
inline constexpr std::uint64_t kClockGapMs = 750;

// Takes the clock's call into hud.clock and gives the badge's progress, 0..1 on an ease-out
// curve over clockTransitionMs since the last restart.
float UpdateClockTransition(IntegratedHud& hud, float x, float y, std::uint32_t frame,
                            HostAddr player, std::uint64_t now, std::uint32_t wanted);

// Draws the clock text at the game's position (x, y); false when nothing usable was drawn
// and the caller must print instead.
bool DrawClock(IntegratedHud& hud, GpuDevice device, float x, float y, const char* text,
               float badgeProgress, bool wanted, std::uint32_t alpha, bool nativeWeaponHudShown);

// In place of the game's print of its clock: the arguments the game passed.
void ClockHook(float x, float y, HostAddr text);

}  // namespace keldor
