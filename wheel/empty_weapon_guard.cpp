#include "wheel/empty_weapon_guard.h"

namespace keldor {

// Placeholders until the guard lands.
bool InstallGuard() { return false; }
void RemoveGuard() {}

}  // namespace keldor
