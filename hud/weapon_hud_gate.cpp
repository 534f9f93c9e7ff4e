#include "hud/weapon_hud_gate.h"

#include "host/settings.h"

namespace keldor {

bool WeaponHudGatePasses() { return !CurrentSettings().HideNativeWeaponHud; }

}  // namespace keldor
