#pragma once
// The wording of ammunition under the weapon name in the wheel's centre, and the status words
// the wheel shows elsewhere. Pure: it decides texts, positions, fonts and colours; the drawing
// layer's DrawAmmoText draws the lines as given.

#include <array>
#include <cstddef>
#include <cstdint>

#include "weapons/inventory.h"
#include "weapons/labels.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {

// Status words.
inline constexpr const char kUnavailableText[] = "UNAVAILABLE";
inline constexpr const char kDetonatorUnavailableText[] = "Detonator / UNAVAILABLE";
inline constexpr const char kEmptyText[] = "EMPTY";
inline constexpr const char kUnlimitedText[] = "UNLIMITED";

// Colours of the read-out (0xAARRGGBB).
inline constexpr std::uint32_t kAmmoValueColour = 0xFFF5FAF7;
inline constexpr std::uint32_t kOutOfAmmoColour = 0xFFF3C38E;  // also the unavailable tint
inline constexpr std::uint32_t kAmmoCaptionColour = 0xFFD0DED6;

// The widths the player's status words are narrowed to: one of the two columns under the
// clip and reserve numbers, and the centre's whole line.
inline constexpr float kColumnWordWidth = 110.0f;
inline constexpr float kCentreWordWidth = 300.0f;

// One line of the read-out, in layout units relative to the wheel centre. font is the
// wheel text font index (0 small, 1 caption, 2 large number); maxWidth 0 means no limit,
// a positive one squeezes wider text to that width.
struct AmmoTextLine {
    std::array<char, kLabelBytes> text{};  // "%u" of any 32-bit count, any of the player's words
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t font = 0;
    std::uint32_t colour = 0;
    float maxWidth = 0.0f;
};

// At most: loaded, "/", reserve, "LOADED", "RESERVE".
struct AmmoText {
    std::array<AmmoTextLine, 5> lines{};
    std::int32_t count = 0;
};

// The unit word of a single-total kind: "ROUNDS" .. "SUPPLY", and "SUPPLY" for any value
// above Supply; nullptr for None and ClipAndReserve, which have no unit word.
const char* AmmoUnitWord(AmmoKind kind);

// The read-out of a weapon in the centre, with its catalogue ammo kind. An empty entry
// yields no lines.
AmmoText ComposeAmmoText(const WeaponEntry& entry, bool unlimitedAmmo);
// The same with the ammo kind given, for kinds the catalogue does not use.
AmmoText ComposeAmmoTextForKind(AmmoKind kind, const WeaponEntry& entry, bool unlimitedAmmo);

// "<category label> / EMPTY", the centre's category line for an out-of-ammo weapon. A
// category without a label gives "EMPTY". Returns the length written (output is always
// terminated and cut to capacity).
std::size_t FormatOutOfAmmoCategoryLine(WeaponCategory category, char* out, std::size_t capacity);

}  // namespace keldor
