// The weapon-display gates the game reaches through four calls of its HUD routine. They
// only ask the portable decision and pass the call on untouched.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/program_routines.h"
#include "hud/weapon_hud_gate.h"

extern "C" {

// Jump targets read through memory, so that no absolute address has to be encoded as a
// relative branch in a relocatable library.
std::uint32_t keldorWeaponIconDraw = keldor::HostHudDrawWeaponIcon;  // 0x58D7D0
std::uint32_t keldorWeaponAmmoDraw = keldor::HostHudDrawAmmo;  // 0x5893B0

bool KeldorWeaponHudGatePasses() { return keldor::WeaponHudGatePasses(); }

void KeldorWeaponHudGateA();
void KeldorWeaponHudGateB();

}  // extern "C"

// Called at 0x58F944 / 0x58F9B1 (0x58D7D0) and 0x58FA25 / 0x58FABE (0x5893B0), cdecl
// (int, int, int, float), the caller removes the arguments: a hidden display returns at
// once; otherwise a tail jump leaves arguments and return address exactly as the game
// pushed them. Only EAX, ECX, EDX and the flags are touched, as cdecl allows.
asm(R"(
    .text
    .globl _KeldorWeaponHudGateA
_KeldorWeaponHudGateA:
    call _KeldorWeaponHudGatePasses
    testb %al, %al
    jz 1f
    jmp *_keldorWeaponIconDraw
1:  ret

    .globl _KeldorWeaponHudGateB
_KeldorWeaponHudGateB:
    call _KeldorWeaponHudGatePasses
    testb %al, %al
    jz 2f
    jmp *_keldorWeaponAmmoDraw
2:  ret
)");

namespace keldor {

void RegisterWeaponHudGateStubs(ProgramRoutines& routines) {
    routines.weaponHudGateA = RoutineAddress(&KeldorWeaponHudGateA);
    routines.weaponHudGateB = RoutineAddress(&KeldorWeaponHudGateB);
}

}  // namespace keldor
