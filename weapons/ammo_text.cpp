/*
 * Turns a WeaponEntry into at most five positioned, coloured text lines for the wheel centre, and
 * formats the category line for a weapon without ammunition. ComposeAmmoText looks up the
 * catalogue's ammo kind and hands over to ComposeAmmoTextForKind, which picks one of three
 * layouts: a single word for an unselectable weapon, loaded and reserve numbers with captions for
 * ClipAndReserve, or one total with its unit word for other kinds. Words come through WheelWord,
 * so a labels file can replace them, and AddStatusWord gives only replaced words a width limit.
 * Lines fill AmmoText::lines in order and count is how many are used.
 */
#include "weapons/ammo_text.h"

#include <cstdio>

#include "weapons/labels.h"

namespace keldor {

namespace {

// Width limits of the large numbers: one column under clip or reserve, or the whole centre for a
// single total.
constexpr float kClipNumberWidth = 100.0f;
constexpr float kTotalNumberWidth = 200.0f;

AmmoTextLine& AddLine(AmmoText& out, float x, float y, std::int32_t font, std::uint32_t colour,
                      float maxWidth = 0.0f) {
    // Takes the next free line; the largest layout, ClipAndReserve, adds exactly five, the array's
    // size.
    AmmoTextLine& line = out.lines[static_cast<std::size_t>(out.count++)];
    line.x = x;
    line.y = y;
    line.font = font;
    line.colour = colour;
    line.maxWidth = maxWidth;
    return line;
}

void AddWord(AmmoText& out, const char* word, float x, float y, std::int32_t font,
             std::uint32_t colour) {
    AmmoTextLine& line = AddLine(out, x, y, font, colour);
    // snprintf cuts the word to the line's buffer and always terminates it.
    std::snprintf(line.text.data(), line.text.size(), "%s", word);
}

// A status word, the player's when a labels file gives it. Only the player's words get a
// width to be narrowed to: the built-in ones keep their lines exactly as they were.
void AddStatusWord(AmmoText& out, Label label, float x, float y, std::int32_t font,
                   std::uint32_t colour, float box) {
    const char* word = WheelWord(label);
    AddWord(out, word, x, y, font, colour);
    // WheelWord returns BuiltInWord's own pointer when no player's word applies, so comparing
    // pointers tells the two apart; the line just added is at count - 1.
    if (word != BuiltInWord(label)) out.lines[static_cast<std::size_t>(out.count - 1)].maxWidth = box;
}

// None, ClipAndReserve and values above Supply fall to Supply, but the caller reaches this only
// for single-total kinds.
Label UnitLabel(AmmoKind kind) {
    switch (kind) {
        case AmmoKind::Rounds: return Label::Rounds;
        case AmmoKind::Shells: return Label::Shells;
        case AmmoKind::Rockets: return Label::Rockets;
        case AmmoKind::Left: return Label::Left;
        case AmmoKind::Shots: return Label::Shots;
        default: return Label::Supply;
    }
}

void AddNumber(AmmoText& out, std::uint32_t value, float x, float y, std::uint32_t colour,
               float maxWidth) {
    AmmoTextLine& line = AddLine(out, x, y, 2, colour, maxWidth);
    std::snprintf(line.text.data(), line.text.size(), "%u", static_cast<unsigned>(value));
}

}  // namespace

const char* AmmoUnitWord(AmmoKind kind) {
    switch (kind) {
        case AmmoKind::None:
        case AmmoKind::ClipAndReserve: return nullptr;
        case AmmoKind::Rounds: return "ROUNDS";
        case AmmoKind::Shells: return "SHELLS";
        case AmmoKind::Rockets: return "ROCKETS";
        case AmmoKind::Left: return "LEFT";
        case AmmoKind::Shots: return "SHOTS";
        case AmmoKind::Supply: break;
    }
    return "SUPPLY";
}

AmmoText ComposeAmmoText(const WeaponEntry& entry, bool unlimitedAmmo) {
    return ComposeAmmoTextForKind(Info(entry.weaponId).ammoKind, entry, unlimitedAmmo);
}

AmmoText ComposeAmmoTextForKind(AmmoKind kind, const WeaponEntry& entry, bool unlimitedAmmo) {
    AmmoText out;
    // An entry neither available nor out of ammunition shows only the unavailable word, checked
    // before the kind, so even a None-kind weapon can say UNAVAILABLE.
    if (IsEmpty(entry)) return out;
    if (!IsSelectable(entry)) {
        AddStatusWord(out, Label::Unavailable, 0.0f, 65.0f, 1, kOutOfAmmoColour, kCentreWordWidth);
        return out;
    }
    // A kind that counts no ammunition shows nothing under the name.
    if (kind == AmmoKind::None) return out;

    // Out of ammo is worked out with the kind given, so kinds outside the catalogue row
    // are coloured the same way.
    const bool outOfAmmo = entry.total == 0;
    // "UNLIMITED" needs something to be unlimited: an empty weapon still shows its zeros.
    const bool showUnlimited = unlimitedAmmo && entry.total != 0;
    // One colour for every number: with total 0, a snapshot entry's loaded is 0 too, so both
    // numbers take the out-of-ammo tint.
    const std::uint32_t valueColour = outOfAmmo ? kOutOfAmmoColour : kAmmoValueColour;

    if (kind == AmmoKind::ClipAndReserve) {
        // Loaded at x -61, a slash at the centre, reserve at x 61, captions lower at y 95.
        AddNumber(out, entry.loaded, -61.0f, 58.0f, valueColour, kClipNumberWidth);
        AddWord(out, "/", 0.0f, 65.0f, 1, kAmmoCaptionColour);
        if (showUnlimited) {
            // Replaces only the reserve number; the loaded count still shows beside it.
            AddStatusWord(out, Label::Unlimited, 61.0f, 69.0f, 0, kAmmoValueColour, kColumnWordWidth);
        } else {
            // loaded never exceeds total (the snapshot clamps it), so this cannot wrap;
            // clamped again for entries built elsewhere.
            const std::uint32_t reserve = entry.total > entry.loaded ? entry.total - entry.loaded : 0;
            // Example: total 50 and loaded 20 give 30; a loaded of 60 from elsewhere gives 0.
            AddNumber(out, reserve, 61.0f, 58.0f, valueColour, kClipNumberWidth);
        }
        AddStatusWord(out, Label::Loaded, -61.0f, 95.0f, 1, kAmmoCaptionColour, kColumnWordWidth);
        AddStatusWord(out, Label::Reserve, 61.0f, 95.0f, 1, kAmmoCaptionColour, kColumnWordWidth);
        return out;
    }

    if (showUnlimited) {
        // The word takes the place of the total; the unit word below still shows.
        AddStatusWord(out, Label::Unlimited, 0.0f, 63.0f, 1, kAmmoValueColour, kCentreWordWidth);
    } else {
        AddNumber(out, entry.total, 0.0f, 58.0f, valueColour, kTotalNumberWidth);
    }
    AddStatusWord(out, UnitLabel(kind), 0.0f, 95.0f, 1, kAmmoCaptionColour, kCentreWordWidth);
    return out;
}

// Null output or zero capacity writes nothing and returns 0.
std::size_t FormatOutOfAmmoCategoryLine(WeaponCategory category, char* out, std::size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    const char* label = CategoryWord(category);
    const char* empty = WheelWord(Label::Empty);
    // With no category word, for values of 9 or more, only the empty word is written.
    const int written = label != nullptr ? std::snprintf(out, capacity, "%s / %s", label, empty)
                                         : std::snprintf(out, capacity, "%s", empty);
    if (written < 0) {
        out[0] = '\0';
        return 0;
    }
    const auto length = static_cast<std::size_t>(written);
    // snprintf reports the untruncated length, so it is capped: a 13-character line with capacity
    // 8 keeps its first 7 characters and returns 7.
    return length < capacity ? length : capacity - 1;
}

}  // namespace keldor
