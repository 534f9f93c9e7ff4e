#include "wheel/empty_weapon_guard.h"

#include <cstring>

#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "weapons/inventory.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

// E9 rel32 to stub C, then a NOP in the sixth byte of the replaced jg.
void GuardJumpBytes(std::uint8_t (&bytes)[6]) {
    const std::uint32_t rel = EncodeRel32(SiteGuardC, OurRoutines().guardStubC);
    bytes[0] = JumpOpcode;
    std::memcpy(bytes + 1, &rel, 4);
    bytes[5] = NopOpcode;
}

std::uint32_t CurrentArea() { return ReadHost<std::uint32_t>(Memory(), HostGameCurrArea); }

}  // namespace

EmptyWeaponGuard& CurrentGuard() {
    static EmptyWeaponGuard guard;
    return guard;
}

GuardPatches& CurrentGuardPatches() {
    static GuardPatches patches;
    return patches;
}

void ClearGuard() { CurrentGuard() = EmptyWeaponGuard{}; }

void SetGuard(HostAddr player, std::uint32_t area, std::int32_t slot, std::int32_t weaponType) {
    CurrentGuard() = EmptyWeaponGuard{player, area, slot, weaponType};
}

bool GuardHolds(HostAddr player, std::uint32_t area) {
    const EmptyWeaponGuard& guard = CurrentGuard();
    if (player == 0 || player != guard.player || area != guard.area) return false;
    const std::int32_t current =
        ReadHost<std::uint8_t>(Memory(), player + PlayerRecord::currentSlot);
    if (current != guard.slot) return false;
    const WeaponEntry entry = ReadSlotEntry(player, guard.slot);
    return entry.weaponId == guard.weaponType && IsOutOfAmmo(entry);
}

void ValidateGuard(HostAddr player, HostAddr pad, std::uint32_t area) {
    if (CurrentGuard().player == 0) return;
    const bool keep = HostReadyCheck() && PlayerAndPadUsable(player, pad) && GuardHolds(player, area);
    if (!keep) ClearGuard();
}

bool BuildGuardPatches(GuardPatches& patches) {
    // The game's routine, or GInput's when it redirected the call first.
    patches.chainTarget = ResolveExpectedCallee(SiteGuardA, HostPadGetWeapon,
                                                GinputGuardOffset, GinputGuardSignature,
                                                sizeof GinputGuardSignature);
    const bool resolved = patches.chainTarget != 0;
    const ProgramRoutines& ours = OurRoutines();
    std::uint8_t jump[6];
    GuardJumpBytes(jump);
    PatchTable& table = patches.steps;
    table = PatchTable{};
    AddStep(table, FollowedBy(CallStep(SiteGuardA, resolved ? patches.chainTarget
                                                            : HostPadGetWeapon,
                                       ours.guardHookA),
                              SiteGuardAFollowing, sizeof SiteGuardAFollowing));
    AddStep(table,
            FollowedBy(CallStep(SiteGuardB, HostCameraUsing1stPersonWeaponMode, ours.guardStubB),
                       SiteGuardBFollowing, sizeof SiteGuardBFollowing));
    // The jg is looked at once both calls are in, and they come out again if it differs.
    PatchStep jg = PrecededBy(BytesStep(SiteGuardC, SiteGuardCBytes, jump, sizeof jump),
                              SiteGuardTestBytes, sizeof SiteGuardTestBytes);
    jg.checkedWhenReached = true;
    AddStep(table, jg);
    return resolved;
}

bool InstallGuard() {
    GuardPatches& patches = CurrentGuardPatches();
    patches.installed = false;
    if (!BuildGuardPatches(patches)) {
        patches.steps = PatchTable{};  // nothing of it is ours to undo
        return false;
    }
    patches.installed = Apply(patches.steps);
    return patches.installed;
}

void RemoveGuard() {
    GuardPatches& patches = CurrentGuardPatches();
    Undo(patches.steps);
    patches.installed = false;
}

std::uint32_t GuardHookA(HostAddr self, std::uint32_t argument) {
    const std::uint32_t result =
        Routines().CallThiscall1(CurrentGuardPatches().chainTarget, self, argument);
    if (PassingThrough()) return result;
    if (result != 0 && GuardHolds(argument, CurrentArea())) return 0;
    return result;
}

bool GuardStubBYieldsZero(HostAddr esi) {
    if (PassingThrough()) return false;
    // Only the scoped rifles: their switch check would drop the empty weapon.
    const std::int32_t type = CurrentGuard().weaponType;
    return (type == 34 || type == 35 || type == 36) && GuardHolds(esi, CurrentArea());
}

// Not taken: on at 0x60DA25, where the game's own jg, not taken, goes.
bool GuardStubCTakesJump(HostAddr esi) { return !PassingThrough() && GuardHolds(esi, CurrentArea()); }

}  // namespace keldor
