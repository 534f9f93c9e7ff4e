#pragma once
// The wheel's words in the player's language. An optional file beside the plug-in,
// KELDOR.Wheel.Labels.ini (UTF-16 LE or UTF-8, with a byte-order mark), gives any of the
// category names, weapon names, status words, TOOLS lines, hints and the title in its own
// words. It is read once at start-up; the platform hands its bytes to ParseLabels. A word
// is used only when the text atlas holds all its glyphs and it fits its box (the drawing
// decides both after every atlas build); anywhere else the built-in English word is drawn,
// exactly as without the file.

#include <cstddef>
#include <cstdint>

#include "weapons/weapon_catalogue.h"

namespace keldor {

inline constexpr wchar_t kLabelsFileName[] = L"KELDOR.Wheel.Labels.ini";
// Larger files are not read at all: every word of the wheel fits in a few kilobytes.
inline constexpr std::size_t kMaxLabelsFileBytes = 64 * 1024;
// A word's UTF-8 bytes, terminator included (about 95 Cyrillic or 63 CJK characters: a
// hint bar in Russian).
inline constexpr std::size_t kLabelBytes = 192;
// Distinct characters beyond printable ASCII the atlas is asked to hold, over all words.
inline constexpr std::uint32_t kMaxExtraGlyphs = 160;

// Every word the file can replace, in the order they claim atlas room.
enum class Label : std::uint16_t {
    CategoryFirst = 0,                           // + WeaponCategory, Melee .. Tools
    WeaponFirst = CategoryFirst + 9,             // + weapon id 0 .. 46
    Empty = WeaponFirst + kWeaponCount,
    Unavailable,
    DetonatorUnavailable,
    Unlimited,
    Loaded,
    Reserve,
    Rounds,
    Shells,
    Rockets,
    Left,
    Shots,
    Supply,
    ToolsEmpty,
    ToolsDpadUp,
    ToolsUpEmpty,
    ToolsCycleInCenter,
    HintKeyboard,
    HintGamepad,
    Title,
    Count,
};
inline constexpr std::size_t kLabelCount = static_cast<std::size_t>(Label::Count);

constexpr Label CategoryLabelOf(WeaponCategory category) {
    return static_cast<Label>(static_cast<std::uint16_t>(Label::CategoryFirst) +
                              static_cast<std::uint16_t>(category));
}
constexpr Label WeaponLabelOf(std::int32_t id) {
    return static_cast<Label>(static_cast<std::uint16_t>(Label::WeaponFirst) +
                              static_cast<std::uint16_t>(id));
}

// Why a line of the file, or a word, is not used.
enum class LabelProblemKind : std::uint8_t {
    Unreadable,   // not readable as UTF-16 or UTF-8 (the whole file, or this line)
    UnknownKey,   // no such section and key, or not a key=value line
    TooLong,      // too long for its box even narrowed, or for the word's storage
    MissingGlyph, // a character the font lacks
    TooManyGlyphs,// its characters would pass the atlas's limit of distinct characters
};

struct LabelProblem {
    LabelProblemKind kind = LabelProblemKind::Unreadable;
    std::uint32_t line = 0;   // 1-based; 0: the whole file
    char name[48] = {};       // "[Section] Key" as written, UTF-8, cut to fit
};

struct LabelProblems {
    static constexpr std::size_t kCapacity = 32;
    LabelProblem items[kCapacity];
    std::size_t count = 0;   // kept up to kCapacity
    std::size_t total = 0;   // all of them
};

// The words read from the file and what the drawing found about them.
struct LabelSet {
    char text[kLabelCount][kLabelBytes] = {};
    bool given[kLabelCount] = {};     // read from the file
    bool glyphsHeld[kLabelCount] = {};// every character in the current atlas
    bool fits[kLabelCount] = {};      // fits its box, narrowed at most to kMinLabelNarrowing
    std::uint32_t lineOf[kLabelCount] = {};
    // The characters beyond printable ASCII of the given words, each once, in the order the
    // words first use them: the atlas gives them room in this order.
    std::uint32_t extraCodes[kMaxExtraGlyphs] = {};
    std::uint32_t extraCount = 0;
    bool any = false;
    std::uint32_t judgedBuild = 0;  // the atlas build glyphsHeld and fits were judged for
};

// The program-wide record, filled at start-up and untouched (empty) without the file.
LabelSet& CurrentLabels();

// Reads KELDOR.Wheel.Labels.ini from `folder` (ending with a backslash) into
// CurrentLabels() through the platform. A missing, unreadable or oversized file, or a path
// longer than the game's 260 characters, leaves the built-in words; false then.
bool LoadLabelsFile(const wchar_t* folder);
// Back to no file (at unload).
void ForgetLabels();

// Reads a labels file's bytes into `labels` (cleared first); every line it cannot use goes
// to `problems` when given. Any bytes are safe, none are kept.
void ParseLabels(const std::uint8_t* bytes, std::size_t size, LabelSet& labels,
                 LabelProblems* problems);

// The English word the wheel draws without a file.
const char* BuiltInWord(Label label);
// The word drawn: the file's when it was given, its glyphs are in the atlas and it fits;
// else the built-in one (the very same pointer as without a file).
const char* WheelWord(Label label);
const char* CategoryWord(WeaponCategory category);  // nullptr for None and stray values
const char* WeaponWord(std::int32_t id);            // nullptr for ids without a name
// The file's section and key of a word, e.g. "Categories", "Pistols".
void LabelKeyName(Label label, char* section, std::size_t sectionCapacity, char* key,
                  std::size_t keyCapacity);
// "[Section] Key" of a word, as a problem names it (cut to fit, like every problem's name).
void LabelDisplayName(Label label, char (&name)[48]);

void AddLabelProblem(LabelProblems& problems, LabelProblemKind kind, std::uint32_t line,
                     const char* name);
// "[Categories] Pistols (line 4): a glyph the font lacks" and the like.
void DescribeLabelProblem(const LabelProblem& problem, char* out, std::size_t capacity);

}  // namespace keldor
