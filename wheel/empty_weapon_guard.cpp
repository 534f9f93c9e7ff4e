#include "wheel/empty_weapon_guard.h"

#include <cstring>

#include "host/patching.h"
#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "weapons/inventory.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

// GInput has redirected 0x68628E first: accept its routine only when it lies in its own
// module and starts with the code we know.
bool IsGinputGuardRoutine(HostAddr target) {
    const HostAddr base = Memory().ModuleBase(GinputModule);
    if (base == 0 || target != base + GinputGuardOffset) return false;
    RegionInfo region;
    if (!Memory().Query(target, &region) || region.allocationBase != base) return false;
    std::uint8_t code[sizeof GinputGuardSignature];
    Memory().Read(target, code, sizeof code);
    return std::memcmp(code, GinputGuardSignature, sizeof code) == 0;
}

// E9 rel32 to stub C, then a NOP in the sixth byte of the replaced jg.
void GuardJumpBytes(std::uint8_t (&bytes)[6]) {
    const std::uint32_t rel = EncodeRel32(SiteGuardC, OurRoutines().guardStubC);
    bytes[0] = JumpOpcode;
    std::memcpy(bytes + 1, &rel, 4);
    bytes[5] = NopOpcode;
}

std::uint32_t CurrentArea() { return ReadHost<std::uint32_t>(Memory(), HostArea); }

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

bool InstallGuard() {
    GuardPatches& patches = CurrentGuardPatches();
    HostMemory& memory = Memory();
    patches.chainTarget = 0;
    const HostAddr callee = CallTargetAt(memory, SiteGuardA);
    if (callee == 0) return false;
    if (callee != HostEmptyWeaponCheck && !IsGinputGuardRoutine(callee)) return false;
    patches.chainTarget = callee;

    if (ReadHost<std::uint16_t>(memory, SiteGuardA + 5) != 0xC085) return false;
    if (ReadHost<std::uint8_t>(memory, SiteGuardB) != 0xE8 ||
        ReadHost<std::uint32_t>(memory, SiteGuardB + 1) != SiteGuardBDisplacement ||
        ReadHost<std::uint32_t>(memory, SiteGuardB + 5) != SiteGuardBFollowingWord)
        return false;

    if (!RedirectCall(SiteGuardA, OurRoutines().guardHookA)) return false;
    if (!RedirectCall(SiteGuardB, OurRoutines().guardStubB)) {
        RedirectCall(SiteGuardA, patches.chainTarget);
        return false;
    }
    std::uint8_t jump[6];
    GuardJumpBytes(jump);
    if (ReadHost<std::uint16_t>(memory, SiteGuardTest) == SiteGuardTestWord &&
        PatchBytes(SiteGuardC, SiteGuardCBytes, jump, sizeof jump)) {
        patches.installed = true;
        return true;
    }
    RedirectCall(SiteGuardB, HostWeaponSwitchCheck);
    RedirectCall(SiteGuardA, patches.chainTarget);
    return false;
}

void RemoveGuard() {
    GuardPatches& patches = CurrentGuardPatches();
    if (!patches.installed) return;
    std::uint8_t jump[6];
    GuardJumpBytes(jump);
    PatchBytes(SiteGuardC, jump, SiteGuardCBytes, sizeof jump);
    if (CallsTo(SiteGuardB, OurRoutines().guardStubB))
        RedirectCall(SiteGuardB, HostWeaponSwitchCheck);
    if (CallsTo(SiteGuardA, OurRoutines().guardHookA))
        RedirectCall(SiteGuardA, patches.chainTarget);
    patches.installed = false;
}

std::uint32_t GuardHookA(HostAddr self, std::uint32_t argument) {
    const std::uint32_t result =
        Routines().CallThiscall1(CurrentGuardPatches().chainTarget, self, argument);
    if (result != 0 && GuardHolds(argument, CurrentArea())) return 0;
    return result;
}

bool GuardStubBYieldsZero(HostAddr esi) {
    // Only the scoped rifles: their switch check would drop the empty weapon.
    const std::int32_t type = CurrentGuard().weaponType;
    return (type == 34 || type == 35 || type == 36) && GuardHolds(esi, CurrentArea());
}

bool GuardStubCTakesJump(HostAddr esi) { return GuardHolds(esi, CurrentArea()); }

}  // namespace keldor
