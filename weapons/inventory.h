#pragma once
// The player's thirteen game weapon slots as the wheel sees them in one frame, and the
// questions the wheel asks of them. The wheel never walks the game's weapon data while it
// draws: the controller takes a snapshot once per open frame and everything else works on it.

#include <array>
#include <cstdint>

#include "host/host_memory.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {

// One weapon the wheel handles, copied by value everywhere. Empty exactly when weaponId is
// negative; the empty entry is {-1, -1, 0, 0, false}.
struct WeaponEntry {
    std::int32_t slot = -1;      // game weapon slot 0..12 that holds it
    std::int32_t weaponId = -1;  // a valid catalogue id
    std::uint32_t loaded = 0;    // rounds in the clip, never above total
    std::uint32_t total = 0;     // all rounds carried, clip included
    bool available = false;      // usable now

    friend bool operator==(const WeaponEntry&, const WeaponEntry&) = default;
};

constexpr bool IsEmpty(const WeaponEntry& entry) { return entry.weaponId < 0; }

constexpr bool SameWeapon(const WeaponEntry& a, const WeaponEntry& b) {
    return a.slot == b.slot && a.weaponId == b.weaponId;
}

// The one snapshot lives in the wheel's state record; TakeSnapshot overwrites it in place.
struct InventorySnapshot {
    std::array<WeaponEntry, kHostSlotCount> entries{};  // index = game slot
    std::int32_t currentSlot = 0;                        // game's current slot, 0..12
    bool unlimitedAmmo = false;

    friend bool operator==(const InventorySnapshot&, const InventorySnapshot&) = default;
};

// The player's weapons of one category in game-slot order. No category spans more than
// three game slots and a slot holds one weapon, so three places always suffice.
struct CategoryList {
    std::array<WeaponEntry, 3> entries{};
    std::int32_t count = 0;
};

// The entry of one game slot of the player record; empty for an id outside the catalogue,
// an id the catalogue keeps in another slot, or a slot outside 0..12.
WeaponEntry ReadSlotEntry(HostAddr player, std::int32_t slot);

// Reads all thirteen slots, the current slot and the unlimited-ammunition state.
void TakeSnapshot(HostAddr player, InventorySnapshot& snapshot);

CategoryList ListCategory(const InventorySnapshot& snapshot, WeaponCategory category);

// The entry a category shows and selects when the selection moves onto it: the weapon in
// hand if it belongs here, else the highest-slot available one, else the first listed.
WeaponEntry PickCategoryWeapon(const InventorySnapshot& snapshot, WeaponCategory category,
                               std::int32_t currentSlot);

// The selected weapon as the snapshot holds it now (fresh counts), or the empty entry when
// its slot no longer holds it.
WeaponEntry CurrentEntryOf(const WeaponEntry& selected, const InventorySnapshot& snapshot);

// Moves the selection (its category and entry) to the next (+1) or previous (-1) weapon of
// its category, wrapping around. With no category chosen it cycles the tools.
void StepInCategory(WeaponCategory& category, WeaponEntry& entry,
                    const InventorySnapshot& snapshot, std::int32_t step);

// A weapon that counts ammunition and has none left.
bool IsOutOfAmmo(const WeaponEntry& entry);

// Available, or out of ammunition (which can still be held). Among real weapons only the
// Detonator without a charge to fire is not selectable.
bool IsSelectable(const WeaponEntry& entry);

}  // namespace keldor
