/*
 * Reads the player's weapon slots from game memory into WeaponEntry values and answers the wheel's
 * questions from the resulting InventorySnapshot. TakeSnapshot fills every slot through
 * ReadSlotEntry, clamps the current slot and decides unlimited ammunition. ListCategory,
 * PickCategoryWeapon, CurrentEntryOf and StepInCategory then work only on the snapshot, filtering
 * its entries by category in slot order. An id outside the catalogue, or in a slot the catalogue
 * does not give it, is read as empty, so later code can pass any non-empty id to Info.
 */
#include "weapons/inventory.h"

#include "host/ports.h"
#include "host/host_addresses.h"

namespace keldor {

namespace {

constexpr std::int32_t kLastSlot = kHostSlotCount - 1;

// The game's stat routine reports a percentage; 100 or more means unlimited ammunition.
constexpr float kUnlimitedAmmoThreshold = 100.0f;

bool IsSlotIndex(std::int32_t slot) { return slot >= 0 && slot <= kLastSlot; }

}  // namespace

WeaponEntry ReadSlotEntry(HostAddr player, std::int32_t slot) {
    // Out-of-range slots never reach PlayerRecord::Slot.
    if (!IsSlotIndex(slot)) return WeaponEntry{};
    const HostMemory& memory = Memory();
    const HostAddr record = PlayerRecord::Slot(player, static_cast<std::uint32_t>(slot));
    const auto id = ReadHost<std::int32_t>(memory, record + offsetof(HostWeaponSlot, type));
    const auto clip = ReadHost<std::uint32_t>(memory, record + offsetof(HostWeaponSlot, clip));
    const auto total = ReadHost<std::uint32_t>(memory, record + offsetof(HostWeaponSlot, total));

    // The catalogue's slot is authoritative: an id found elsewhere is not trusted.
    if (!IsValidWeaponId(id) || Info(id).hostSlot != slot) return WeaponEntry{};

    WeaponEntry entry;
    entry.slot = slot;
    entry.weaponId = id;
    entry.total = total;
    // The game may briefly hold more in the clip than in total while reloading.
    entry.loaded = clip < total ? clip : total;
    if (id == kDetonatorId) {
        // Without a charge placed (counted on the detonator) it cannot be used.
        entry.available = total > 0;
    } else {
        // Weapons that count no ammunition are always available, others only with a nonzero total;
        // a pistol at total 0 is unavailable, yet IsOutOfAmmo still lets it be selected.
        entry.available = Info(id).ammoKind == AmmoKind::None || total > 0;
    }
    return entry;
}

void TakeSnapshot(HostAddr player, InventorySnapshot& snapshot) {
    for (std::int32_t slot = 0; slot <= kLastSlot; ++slot) {
        // Every slot is rewritten, so an emptied slot clears its earlier entry.
        snapshot.entries[static_cast<std::size_t>(slot)] = ReadSlotEntry(player, slot);
    }
    const auto current = ReadHost<std::uint8_t>(Memory(), player + PlayerRecord::currentSlot);
    // The byte is unsigned, so only the upper side needs clamping; any value above kLastSlot
    // becomes kLastSlot.
    snapshot.currentSlot = current > kLastSlot ? kLastSlot : static_cast<std::int32_t>(current);

    if (ReadHost<std::uint8_t>(Memory(), HostCheatInfiniteAmmo) != 0) {
        snapshot.unlimitedAmmo = true;  // the cheat answers; the routine is not asked
    } else {
        const float value = Routines().UnlimitedAmmoValue();
        // Written so that NaN compares false and counts as limited.
        snapshot.unlimitedAmmo = value >= kUnlimitedAmmoThreshold;
    }
}

CategoryList ListCategory(const InventorySnapshot& snapshot, WeaponCategory category) {
    CategoryList list;
    for (const WeaponEntry& entry : snapshot.entries) {
        // Entries are walked by index, so the list keeps slots ascending.
        if (IsEmpty(entry) || CategoryOf(entry.weaponId) != category) continue;
        // Cannot overflow: a category spans at most three slots. Guarded all the same.
        if (list.count >= static_cast<std::int32_t>(list.entries.size())) break;
        list.entries[static_cast<std::size_t>(list.count++)] = entry;
    }
    return list;
}

WeaponEntry PickCategoryWeapon(const InventorySnapshot& snapshot, WeaponCategory category,
                               std::int32_t currentSlot) {
    const CategoryList list = ListCategory(snapshot, category);
    // First choice: the weapon in hand, if it is in this category and available.
    for (std::int32_t i = 0; i < list.count; ++i) {
        const WeaponEntry& entry = list.entries[static_cast<std::size_t>(i)];
        if (entry.slot == currentSlot && entry.available) return entry;
    }
    // Walking backwards makes the highest slot win among the available ones.
    for (std::int32_t i = list.count - 1; i >= 0; --i) {
        const WeaponEntry& entry = list.entries[static_cast<std::size_t>(i)];
        if (entry.available) return entry;
    }
    // With none available the lowest-slot entry is still returned, so a category holding weapons
    // never yields the empty entry.
    if (list.count > 0) return list.entries[0];
    return WeaponEntry{};
}

WeaponEntry CurrentEntryOf(const WeaponEntry& selected, const InventorySnapshot& snapshot) {
    // If the slot now holds another weapon or nothing, the result is the empty entry, not the new
    // occupant.
    if (selected.weaponId < 0 || !IsSlotIndex(selected.slot)) return WeaponEntry{};
    const WeaponEntry& now = snapshot.entries[static_cast<std::size_t>(selected.slot)];
    return now.weaponId == selected.weaponId ? now : WeaponEntry{};
}

void StepInCategory(WeaponCategory& category, WeaponEntry& entry,
                    const InventorySnapshot& snapshot, std::int32_t step) {
    // The caller's variable is changed, so after the call the category is Tools.
    if (category == WeaponCategory::None) category = WeaponCategory::Tools;
    const CategoryList list = ListCategory(snapshot, category);
    if (list.count == 0) {
        entry = WeaponEntry{};
        return;
    }
    std::int32_t found = -1;
    // Slots are unique in the list, so at most one entry can match.
    for (std::int32_t i = 0; i < list.count; ++i) {
        if (SameWeapon(list.entries[static_cast<std::size_t>(i)], entry)) found = i;
    }
    std::int32_t next;
    if (found >= 0) {
        // Adding count around the modulo keeps the index non-negative for backward steps: count 3,
        // found 0, step -1 gives 2, and found 2, step +1 gives (3+2+1)%3 = 0.
        next = ((list.count + found + step) % list.count + list.count) % list.count;
    } else {
        // A selection not in the list starts at the last entry going back and at the first going
        // forward.
        next = step < 0 ? list.count - 1 : 0;
    }
    entry = list.entries[static_cast<std::size_t>(next)];
}

bool IsOutOfAmmo(const WeaponEntry& entry) {
    // The id is tested first so Info is never asked about an empty entry; kinds of None never
    // count as out of ammunition.
    return entry.weaponId >= 0 && Info(entry.weaponId).ammoKind != AmmoKind::None &&
           entry.total == 0;
}

bool IsSelectable(const WeaponEntry& entry) { return entry.available || IsOutOfAmmo(entry); }

}  // namespace keldor
