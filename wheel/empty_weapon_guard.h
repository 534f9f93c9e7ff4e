#pragma once
// The empty-weapon guard: keeps an equipped weapon without ammunition in hand.

namespace keldor {

// Installs the three game code changes, all or nothing.
bool InstallGuard();
// Unload: takes them back where the game still holds ours.
void RemoveGuard();

}  // namespace keldor
