#pragma once
// The fixed weapon vocabulary of the wheel: for every game weapon type id 0..46 the name the
// wheel shows, the game weapon slot that holds it, the wheel sector it is shown in and how its
// ammunition is counted. Constant data; nothing changes it at run time.

#include <array>
#include <cstdint>

namespace keldor {

// The wheel's eight ring sectors clockwise from the top, the tools shown in the centre, and
// "no category" (blank rows, nothing highlighted).
enum class WeaponCategory : std::int32_t {
    Melee = 0,
    Pistols = 1,
    Smgs = 2,
    Shotguns = 3,
    AssaultRifles = 4,
    Rifles = 5,
    HeavyWeapons = 6,
    Explosives = 7,
    Tools = 8,
    None = 9,
};

inline constexpr std::int32_t kRingSectorCount = 8;

// How ammunition is counted and worded. Values above Supply are worded like Supply.
enum class AmmoKind : std::uint32_t {
    None = 0,            // nothing shown; usable without ammunition (except the Detonator)
    ClipAndReserve = 1,  // "LOADED" / "RESERVE"
    Rounds = 2,
    Shells = 3,
    Rockets = 4,
    Left = 5,
    Shots = 6,
    Supply = 7,
};

struct WeaponInfo {
    const char* name;  // plain ASCII; nullptr for blank rows
    std::int32_t hostSlot;  // game weapon slot 0..12; -1 for blank rows
    WeaponCategory category;
    AmmoKind ammoKind;
};

inline constexpr std::int32_t kWeaponCount = 47;
inline constexpr std::int32_t kHostSlotCount = 13;
inline constexpr std::int32_t kDetonatorId = 40;

// Indexed by the game's weapon type id.
using WeaponCatalogue = std::array<WeaponInfo, kWeaponCount>;

namespace catalogue_detail {
using C = WeaponCategory;
using A = AmmoKind;
}  // namespace catalogue_detail

inline constexpr WeaponCatalogue kWeaponCatalogue = [] {
    using namespace catalogue_detail;
    return WeaponCatalogue{{
        {"Fists", 0, C::Melee, A::None},
        {"Brass Knuckles", 0, C::Melee, A::None},
        {"Golf Club", 1, C::Melee, A::None},
        {"Nightstick", 1, C::Melee, A::None},
        {"Knife", 1, C::Melee, A::None},
        {"Baseball Bat", 1, C::Melee, A::None},
        {"Shovel", 1, C::Melee, A::None},
        {"Pool Cue", 1, C::Melee, A::None},
        {"Katana", 1, C::Melee, A::None},
        {"Chainsaw", 1, C::Melee, A::None},
        // The gifts sit in their own game slot but are shown with the melee weapons.
        {"Purple Dildo", 10, C::Melee, A::None},
        {"White Dildo", 10, C::Melee, A::None},
        {"White Vibrator", 10, C::Melee, A::None},
        {"Silver Vibrator", 10, C::Melee, A::None},
        {"Flowers", 10, C::Melee, A::None},
        {"Cane", 10, C::Melee, A::None},
        {"Grenades", 8, C::Explosives, A::Left},
        {"Tear Gas", 8, C::Explosives, A::Left},
        {"Molotovs", 8, C::Explosives, A::Left},
        // 19..21 are unused type ids in the game.
        {nullptr, -1, C::None, A::None},
        {nullptr, -1, C::None, A::None},
        {nullptr, -1, C::None, A::None},
        {"9mm", 2, C::Pistols, A::ClipAndReserve},
        {"Silenced Pistol", 2, C::Pistols, A::ClipAndReserve},
        {"Desert Eagle", 2, C::Pistols, A::ClipAndReserve},
        {"Shotgun", 3, C::Shotguns, A::Shells},
        {"Sawed-Off", 3, C::Shotguns, A::ClipAndReserve},
        {"Combat Shotgun", 3, C::Shotguns, A::ClipAndReserve},
        {"Micro SMG", 4, C::Smgs, A::ClipAndReserve},
        {"MP5", 4, C::Smgs, A::ClipAndReserve},
        {"AK-47", 5, C::AssaultRifles, A::ClipAndReserve},
        {"M4", 5, C::AssaultRifles, A::ClipAndReserve},
        // The Tec-9 comes after the assault rifles in id order but shares the SMG slot.
        {"Tec-9", 4, C::Smgs, A::ClipAndReserve},
        {"Country Rifle", 6, C::Rifles, A::Rounds},
        {"Sniper Rifle", 6, C::Rifles, A::Rounds},
        {"RPG", 7, C::HeavyWeapons, A::Rockets},
        {"Heat-Seeking Launcher", 7, C::HeavyWeapons, A::Rockets},
        {"Flamethrower", 7, C::HeavyWeapons, A::Supply},
        {"Minigun", 7, C::HeavyWeapons, A::Rounds},
        {"Satchel Charges", 8, C::Explosives, A::Left},
        // The Detonator has a slot of its own but belongs beside the satchel charges.
        {"Detonator", 12, C::Explosives, A::None},
        {"Spray Can", 9, C::Tools, A::Supply},
        {"Fire Extinguisher", 9, C::Tools, A::Supply},
        {"Camera", 9, C::Tools, A::Shots},
        {"Night Vision Goggles", 11, C::Tools, A::None},
        {"Thermal Goggles", 11, C::Tools, A::None},
        {"Parachute", 11, C::Tools, A::None},
    }};
}();

inline constexpr WeaponInfo kBlankWeaponInfo{nullptr, -1, WeaponCategory::None, AmmoKind::None};

// Valid ids are those below 47 read as unsigned, so negative ids fail the same test.
constexpr bool IsValidWeaponId(std::int32_t id) {
    return static_cast<std::uint32_t>(id) < static_cast<std::uint32_t>(kWeaponCount);
}

// The row of a valid id; the blank row for any other id, so a stray id never reads past
// the table.
constexpr const WeaponInfo& Info(std::int32_t id) {
    return IsValidWeaponId(id) ? kWeaponCatalogue[static_cast<std::uint32_t>(id)] : kBlankWeaponInfo;
}

// The sector an id is shown in; None for ids outside the catalogue.
constexpr WeaponCategory CategoryOf(std::int32_t id) { return Info(id).category; }

constexpr bool HasName(std::int32_t id) { return Info(id).name != nullptr; }

// The label the wheel draws for a category; nullptr (nothing to draw) for None or any
// value outside 0..8.
constexpr const char* CategoryLabel(WeaponCategory category) {
    switch (category) {
        case WeaponCategory::Melee: return "MELEE";
        case WeaponCategory::Pistols: return "PISTOLS";
        case WeaponCategory::Smgs: return "SMGs";
        case WeaponCategory::Shotguns: return "SHOTGUNS";
        case WeaponCategory::AssaultRifles: return "ASSAULT RIFLES";
        case WeaponCategory::Rifles: return "RIFLES";
        case WeaponCategory::HeavyWeapons: return "HEAVY WEAPONS";
        case WeaponCategory::Explosives: return "EXPLOSIVES";
        case WeaponCategory::Tools: return "TOOLS";
        case WeaponCategory::None: break;
    }
    return nullptr;
}

}  // namespace keldor
