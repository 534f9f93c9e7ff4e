#pragma once
// The game draws its weapon display (icon and ammunition) from four calls in its HUD routine.
// With HideNativeWeaponHud on, those calls go to the weapon-display gates, which skip the
// drawing; the wheel shows the weapons instead.

namespace keldor {

// Whether a gate passes the game's call on to its routine: only while the setting is off.
// (The gates are only installed while it is on, as the setting never changes after start-up.)
bool WeaponHudGatePasses();

struct ProgramRoutines;
// Entry stubs, in weapon_hud_gate_win32.cpp: fills weaponHudGateA and weaponHudGateB.
void RegisterWeaponHudGateStubs(ProgramRoutines& routines);

}  // namespace keldor
