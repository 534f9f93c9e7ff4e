#pragma once
// The HUD's changes to the game's code, one small table per element, because each element
// stands alone: a clock site another plug-in took leaves the money and the stars to us.
//
//   clock       0x58EC21  print of the clock   -> ClockHook
//   money       0x58F607  print of the money   -> MoneyHook
//   stars       0x58DFD3  print of one star    -> StarCaptureHook   (both or neither)
//               0x58FBDB  call of the star row -> WantedStarsHook
//   blink       0x58DDBA, 0x58DE67  "test byte [frame counter],4" re-pointed at our byte
//                                                                  (both or neither)

#include "host/patch_table.h"

namespace keldor {

PatchTable& ClockSite();
PatchTable& MoneySite();
PatchTable& StarSites();
PatchTable& BlinkSites();

// Fill a table with an element's steps without writing anything.
void BuildClockSite(PatchTable& table);
void BuildMoneySite(PatchTable& table);
void BuildStarSites(PatchTable& table);
void BuildBlinkSites(PatchTable& table, HostAddr blinkByte);

// Each verifies and writes its table, all or nothing. The star sites also need the star
// routine's first instruction to be the one the capture was made for.
bool InstallClockSite();
bool InstallMoneySite();
bool InstallStarSites();
// Re-points both blink tests at the NativeBlinkByte of OurRoutines(); blinkPatchCount of the
// HUD record follows the table.
bool PatchBlinkPredicates();

// Each takes back, last first, what the game still holds of ours.
void RemoveClockSite();
void RemoveMoneySite();
void RemoveStarSites();
void UnpatchBlinkPredicates();

// Empties the four tables (nothing is written). For test fixtures.
void ForgetHudSites();

}  // namespace keldor
