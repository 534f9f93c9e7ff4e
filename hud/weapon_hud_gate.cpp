/*
 * A gate passes while passing through or HideNativeWeaponHud is off.
 */
#include "hud/weapon_hud_gate.h"

#include "host/lifecycle.h"
#include "host/settings.h"

namespace keldor {

bool WeaponHudGatePasses() { return PassingThrough() || !CurrentSettings().HideNativeWeaponHud; }

}  // namespace keldor
