#pragma once
// The empty-weapon guard: keeps a weapon the wheel equipped without ammunition in the
// player's hands. The game would switch away from an empty weapon by itself; three changes
// to its code ask the guard first and pass every call through while the guard is off.

#include <cstdint>

#include "host/host_memory.h"
#include "host/patch_table.h"

namespace keldor {

struct ProgramRoutines;

// Who and what is guarded; player 0 means off.
struct EmptyWeaponGuard {
    HostAddr player = 0;
    std::uint32_t area = 0;
    std::int32_t slot = -1;
    std::int32_t weaponType = -1;
};

// The code changes' own record: the callee found at 0x68628E (the game's routine or
// GInput's), called by hook A and written back at unload, and whether all three are in place.
struct GuardPatches {
    HostAddr chainTarget = 0;
    PatchTable steps;
    bool installed = false;
};

// The program-wide records.
EmptyWeaponGuard& CurrentGuard();
GuardPatches& CurrentGuardPatches();

void ClearGuard();
void SetGuard(HostAddr player, std::uint32_t area, std::int32_t slot, std::int32_t weaponType);

// The guard holds for this player in this area: the guarded weapon is still current and empty.
bool GuardHolds(HostAddr player, std::uint32_t area);

// The controller's per-frame check; clears the guard when anything changed.
void ValidateGuard(HostAddr player, HostAddr pad, std::uint32_t area);

// Fills `patches` with the three code changes. False when 0x68628E calls neither the game's
// routine nor GInput's; the step then expects the game's.
bool BuildGuardPatches(GuardPatches& patches);
// Installs the three game code changes, all or nothing.
bool InstallGuard();
// Unload: takes them back where the game still holds ours.
void RemoveGuard();

// The decisions of the three routines the game calls (the entry stubs only move registers).
// Hook A: calls the chained routine, then answers 0 while the guard holds for `argument`.
std::uint32_t GuardHookA(HostAddr self, std::uint32_t argument);
// Stub B: true when the game's switch check is to yield 0 without being called.
bool GuardStubBYieldsZero(HostAddr esi);
// Stub C (not "greater"): true to continue where the game's jump goes.
bool GuardStubCTakesJump(HostAddr esi);

// Entry stubs, in empty_weapon_guard_win32.cpp: fills guardHookA, guardStubB and guardStubC.
// Called by the entry routine before start-up.
void RegisterGuardStubs(ProgramRoutines& routines);

}  // namespace keldor
