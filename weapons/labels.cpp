/*
 * Loads the player's wheel words from a labels file and answers which word to show for each Label.
 * ParseLabels checks the byte-order mark and decodes UTF-16 LE or UTF-8 into code points;
 * LineSplitter gathers them into lines and Parser reads bracketed sections and key = value lines
 * into a LabelSet, recording problems when a list is given. CollectExtraGlyphs then drops words
 * whose non-ASCII characters would exceed the atlas room. WheelWord returns a player's word only
 * when it was given and its glyphsHeld and fits flags are set; otherwise the built-in word.
 * CurrentLabels holds the single LabelSet that LoadLabelsFile fills and ForgetLabels clears.
 */
#include "weapons/labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/lifecycle.h"
#include "host/ports.h"
#include "host/utf8.h"
#include "weapons/ammo_text.h"

namespace keldor {

namespace {

// Indexed by WeaponCategory value 0..8; FindLabel and LabelKeyName both rely on this order.
constexpr const char* kCategoryKeys[] = {"Melee",  "Pistols",      "SMGs",
                                         "Shotguns", "AssaultRifles", "Rifles",
                                         "HeavyWeapons", "Explosives", "Tools"};

// A word with a fixed place in the file: its section, key, and the text shown when the file gives
// none.
struct FixedWord {
    Label label;
    const char* section;
    const char* key;
    const char* builtIn;
};

// Searched linearly by FindLabel, BuiltInWord and LabelKeyName; the Status and Tools sections both
// use the key Empty, told apart only by section.
constexpr FixedWord kFixedWords[] = {
    {Label::Empty, "Status", "Empty", kEmptyText},
    {Label::Unavailable, "Status", "Unavailable", kUnavailableText},
    {Label::DetonatorUnavailable, "Status", "DetonatorUnavailable", kDetonatorUnavailableText},
    {Label::Unlimited, "Status", "Unlimited", kUnlimitedText},
    {Label::Loaded, "Status", "Loaded", "LOADED"},
    {Label::Reserve, "Status", "Reserve", "RESERVE"},
    {Label::Rounds, "Status", "Rounds", "ROUNDS"},
    {Label::Shells, "Status", "Shells", "SHELLS"},
    {Label::Rockets, "Status", "Rockets", "ROCKETS"},
    {Label::Left, "Status", "Left", "LEFT"},
    {Label::Shots, "Status", "Shots", "SHOTS"},
    {Label::Supply, "Status", "Supply", "SUPPLY"},
    {Label::ToolsEmpty, "Tools", "Empty", "TOOLS  /  EMPTY"},
    {Label::ToolsDpadUp, "Tools", "DpadUp", "TOOLS  /  D-PAD UP"},
    {Label::ToolsUpEmpty, "Tools", "UpEmpty", "TOOLS  /  UP (EMPTY)"},
    {Label::ToolsCycleInCenter, "Tools", "CycleInCenter", "TOOLS  /  CYCLE IN CENTER"},
    {Label::HintKeyboard, "Wheel", "HintKeyboard",
     "Mouse  /  Scroll cycle  /  Release to equip  /  Esc cancel"},
    {Label::HintGamepad, "Wheel", "HintGamepad",
     "Stick select / D-pad cycle / Up: TOOLS / Release equip / B cancel"},
    {Label::Title, "Wheel", "Title", "K E L D O R"},
};

constexpr std::uint16_t Index(Label label) { return static_cast<std::uint16_t>(label); }

// Example: first at index 10 and count 9 accept indices 10 through 18.
bool InRange(Label label, Label first, std::int32_t count) {
    return Index(label) >= Index(first) && Index(label) < Index(first) + count;
}

// Only ASCII letters are folded, so keys match without regard to case while non-ASCII bytes must
// match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameWord(const char* a, std::size_t aLength, const char* b) {
    // The length is compared first because a is not terminated while b is.
    if (std::strlen(b) != aLength) return false;
    for (std::size_t i = 0; i < aLength; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The word a section and key name; false for any other pair.
bool FindLabel(const char* section, std::size_t sectionLength, const char* key,
               std::size_t keyLength, Label* out) {
    if (SameWord(section, sectionLength, "Categories")) {
        // The 9 matches the nine keys in kCategoryKeys.
        for (std::int32_t i = 0; i < 9; ++i) {
            if (SameWord(key, keyLength, kCategoryKeys[i])) {
                *out = CategoryLabelOf(static_cast<WeaponCategory>(i));
                return true;
            }
        }
        return false;
    }
    if (SameWord(section, sectionLength, "Weapons")) {
        // Plain decimal ids of weapons that have a name.
        if (keyLength == 0 || keyLength > 2) return false;
        std::int32_t id = 0;
        for (std::size_t i = 0; i < keyLength; ++i) {
            if (key[i] < '0' || key[i] > '9') return false;
            id = id * 10 + (key[i] - '0');
        }
        if (keyLength == 2 && key[0] == '0') return false;
        // A number in range but without a name is an unknown key.
        if (!HasName(id)) return false;
        *out = WeaponLabelOf(id);
        return true;
    }
    // Any other section is looked up in the fixed table.
    for (const FixedWord& word : kFixedWords) {
        if (SameWord(section, sectionLength, word.section) && SameWord(key, keyLength, word.key)) {
            *out = word.label;
            return true;
        }
    }
    return false;
}

// One line of the file as UTF-8, cut at kLineBytes.
constexpr std::size_t kLineBytes = 512;
// One line's bytes plus room for the terminator; number counts from 1.
struct Line {
    char text[kLineBytes + 1] = {};
    std::size_t length = 0;
    bool unreadable = false;  // a malformed sequence, an unpaired surrogate or a control
    bool cut = false;
    std::uint32_t number = 0;
};

void AppendCode(Line& line, std::uint32_t code) {
    // Control characters other than tab mark the line unreadable and are not stored, but the rest
    // of the line still builds.
    if (code < 0x20 && code != '\t') {
        line.unreadable = true;
        return;
    }
    char bytes[4];
    const int n = EncodeUtf8(code, bytes);
    // A character that would take the text past kLineBytes sets cut and is dropped; Take then
    // reports the word as too long rather than keeping a truncated one.
    if (line.length + std::size_t(n) > kLineBytes) {
        line.cut = true;
        return;
    }
    std::memcpy(line.text + line.length, bytes, std::size_t(n));
    line.length += std::size_t(n);
    line.text[line.length] = '\0';
}

struct Parser {
    LabelSet& labels;
    // Null when the caller wants no problem list; Problem then does nothing.
    LabelProblems* problems;
    // Persists across lines until the next header, so each key belongs to the header above it.
    char section[64] = {};
    std::size_t sectionLength = 0;

    void Problem(LabelProblemKind kind, std::uint32_t line, const char* name) {
        if (problems != nullptr) AddLabelProblem(*problems, kind, line, name);
    }

    void Take(Line& line) {
        const char* begin = line.text;
        const char* end = line.text + line.length;
        while (begin < end && IsBlank(*begin)) ++begin;
        while (end > begin && IsBlank(end[-1])) --end;
        // Blank lines and lines starting with ; or # are skipped.
        if (begin == end || *begin == ';' || *begin == '#') return;
        if (*begin == '[') {
            const char* close = begin + 1;
            while (close < end && *close != ']') ++close;
            // A header without ] takes the rest of the line; the name is cut to 63 characters.
            sectionLength = std::min<std::size_t>(std::size_t(close - begin - 1), sizeof section - 1);
            std::memcpy(section, begin + 1, sectionLength);
            section[sectionLength] = '\0';
            return;
        }
        const char* equals = begin;
        while (equals < end && *equals != '=') ++equals;
        const char* keyEnd = equals;
        while (keyEnd > begin && IsBlank(keyEnd[-1])) --keyEnd;
        // A line without = gets an empty value and is reported as an unknown key below.
        const char* value = equals < end ? equals + 1 : end;
        while (value < end && IsBlank(*value)) ++value;

        char name[48];
        // Built before any check so every report names its key; the key part is cut at 40 bytes
        // and the whole to 47.
        std::snprintf(name, sizeof name, "[%.*s] %.*s", int(sectionLength), section,
                      int(std::min<std::ptrdiff_t>(keyEnd - begin, 40)), begin);
        // Reported before the lookup, so one bad character anywhere on the line loses that line's
        // word.
        if (line.unreadable) {
            Problem(LabelProblemKind::Unreadable, line.number, name);
            return;
        }
        Label label{};
        if (equals == end || !FindLabel(section, sectionLength, begin, std::size_t(keyEnd - begin), &label)) {
            Problem(LabelProblemKind::UnknownKey, line.number, name);
            return;
        }
        const std::size_t length = std::size_t(end - value);
        if (length == 0) return;  // an empty value keeps the built-in word
        const std::size_t at = Index(label);
        // The value must leave room for a terminator in kLabelBytes; a too-long value also cancels
        // the same key given on an earlier line.
        if (line.cut || length >= kLabelBytes) {
            Problem(LabelProblemKind::TooLong, line.number, name);
            labels.given[at] = false;
            return;
        }
        std::memcpy(labels.text[at], value, length);
        labels.text[at][length] = '\0';
        // A later line for the same key overwrites an earlier one.
        labels.given[at] = true;
        labels.lineOf[at] = line.number;
    }
};

// Builds lines from code points; `valid` false marks the line unreadable.
struct LineSplitter {
    Parser& parser;
    Line line;

    // Line numbers start at 1.
    explicit LineSplitter(Parser& p) : parser(p) { line.number = 1; }
    void Code(std::uint32_t code, bool valid) {
        if (!valid) {
            line.unreadable = true;
            return;
        }
        if (code == '\n') {
            // Take sees a line only at its newline or at Finish, so the unreadable flag covers the
            // whole line whatever its position.
            parser.Take(line);
            const std::uint32_t next = line.number + 1;
            // Resetting clears the text and the cut and unreadable flags; only the number carries
            // over.
            line = Line{};
            line.number = next;
            return;
        }
        // Carriage returns are dropped, so CRLF files read like LF ones.
        if (code == '\r') return;
        AppendCode(line, code);
    }
    void Finish() { parser.Take(line); }
};

void ReadUtf16(const std::uint8_t* bytes, std::size_t size, LineSplitter& lines) {
    std::size_t i = 2;  // past the mark
    const auto unit = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
    };
    // Reads little-endian 16-bit units while a whole one remains.
    while (i + 1 < size) {
        const std::uint32_t first = unit(i);
        i += 2;
        // A high surrogate followed by a low one makes one code point, as D83D DE00 gives 0x1F600;
        // otherwise the line is marked unreadable and the next unit is read on its own.
        if (first >= 0xD800 && first <= 0xDBFF) {
            // With no unit left the high surrogate pairs with 0, which is no low surrogate.
            const std::uint32_t second = i + 1 < size ? unit(i) : 0;
            if (second >= 0xDC00 && second <= 0xDFFF) {
                i += 2;
                lines.Code(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), true);
            } else {
                lines.Code(0, false);
            }
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
            lines.Code(0, false);
        } else {
            lines.Code(first, true);
        }
    }
    // Only one byte can remain here.
    if (i < size) lines.Code(0, false);  // half a unit: the file was cut
}

void ReadUtf8(const std::uint8_t* bytes, std::size_t size, LineSplitter& lines) {
    // NextCodePoint reads up to four bytes and stops at a terminator: copied in small
    // terminated windows so it never reads past the file.
    std::size_t i = 3;  // past the mark
    // Four bytes plus the terminator.
    char window[5];
    while (i < size) {
        const std::size_t n = std::min<std::size_t>(4, size - i);
        std::memcpy(window, bytes + i, n);
        window[n] = '\0';
        // NextCodePoint stops at a terminator, so a NUL at the window's start is consumed here,
        // one byte at a time, and marks the line unreadable.
        if (n > 0 && window[0] == '\0') {  // a NUL byte is no text
            lines.Code(0, false);
            ++i;
            continue;
        }
        const char* p = window;
        const std::uint32_t code = NextCodePoint(p);
        // The replacement code point means a decoding failure, unless the bytes really were the
        // three-byte encoding of U+FFFD, which stays a valid character.
        const bool valid = !(code == kReplacementCodePoint &&
                             !(p - window == 3 && std::memcmp(window, "\xEF\xBF\xBD", 3) == 0));
        lines.Code(code, valid);
        i += std::size_t(p - window);
    }
}

// The words' characters beyond ASCII get atlas room in word order; a word whose new
// characters would pass the limit is not used.
void CollectExtraGlyphs(LabelSet& labels, LabelProblems* problems) {
    // Codes already given room by earlier words.
    std::uint32_t codes[kMaxExtraGlyphs];
    std::uint32_t count = 0;
    for (std::size_t at = 0; at < kLabelCount; ++at) {
        if (!labels.given[at]) continue;
        // A word shorter than kLabelBytes bytes holds fewer code points than that, so fresh cannot
        // overflow.
        std::uint32_t fresh[kLabelBytes];
        std::uint32_t freshCount = 0;
        for (const char* p = labels.text[at]; *p != '\0';) {
            const std::uint32_t code = NextCodePoint(p);
            // ASCII needs no extra room.
            if (code < 0x80) continue;
            if (std::find(codes, codes + count, code) != codes + count) continue;
            if (std::find(fresh, fresh + freshCount, code) != fresh + freshCount) continue;
            fresh[freshCount++] = code;
        }
        // All or nothing per word: if the limit were 64 with 60 codes held, a word bringing 5 new
        // ones is dropped and none of its codes are added.
        if (count + freshCount > kMaxExtraGlyphs) {
            labels.given[at] = false;
            if (problems != nullptr) {
                char name[48];
                LabelDisplayName(static_cast<Label>(at), name);
                // Reported at the line the word came from.
                AddLabelProblem(*problems, LabelProblemKind::TooManyGlyphs, labels.lineOf[at], name);
            }
            continue;
        }
        std::copy(fresh, fresh + freshCount, codes + count);
        count += freshCount;
    }
    std::copy(codes, codes + count, labels.extraCodes);
    labels.extraCount = count;
}

}  // namespace

LabelSet& CurrentLabels() {
    // Function-local static: one LabelSet for the process, built on first use.
    static LabelSet labels;
    return labels;
}

void ParseLabels(const std::uint8_t* bytes, std::size_t size, LabelSet& labels,
                 LabelProblems* problems) {
    // Reset first, so any early return leaves no words from an earlier parse.
    labels = LabelSet{};
    if (bytes == nullptr || size == 0) return;
    Parser parser{labels, problems};
    LineSplitter lines(parser);
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        ReadUtf16(bytes, size, lines);
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        ReadUtf8(bytes, size, lines);
    } else {
        if (problems != nullptr) AddLabelProblem(*problems, LabelProblemKind::Unreadable, 0, "");
        return;
    }
    // Takes the last line, which need not end with a newline.
    lines.Finish();
    CollectExtraGlyphs(labels, problems);
    // True when at least one word survived the glyph limit.
    for (bool given : labels.given) labels.any = labels.any || given;
}

bool LoadLabelsFile(const wchar_t* folder) {
    LabelSet& labels = CurrentLabels();
    // Cleared before anything can fail, so a failed load leaves the built-in words in use.
    labels = LabelSet{};
    if (folder == nullptr) return false;
    wchar_t path[MaxPathChars];
    std::size_t length = 0;
    for (const wchar_t* part : {folder, kLabelsFileName}) {
        for (; *part != L'\0'; ++part) {
            // Keeps room for the terminator; a path too long for MaxPathChars gives false.
            if (length + 1 >= MaxPathChars) return false;
            path[length++] = *part;
        }
    }
    path[length] = L'\0';
    // Read once at start-up; kept out of the stack of the loader's thread.
    static std::uint8_t bytes[kMaxLabelsFileBytes];
    std::size_t size = 0;
    if (!Os().ReadSmallFile(path, bytes, sizeof bytes, &size)) return false;
    // No problem list here: loading only needs to know whether any word was taken.
    ParseLabels(bytes, size, labels, nullptr);
    return labels.any;
}

void ForgetLabels() { CurrentLabels() = LabelSet{}; }

const char* BuiltInWord(Label label) {
    // Category labels run from CategoryFirst in WeaponCategory order and weapon labels from
    // WeaponFirst in id order, so the offset from the first gives the category or the id.
    if (InRange(label, Label::CategoryFirst, 9)) {
        return CategoryLabel(static_cast<WeaponCategory>(Index(label) - Index(Label::CategoryFirst)));
    }
    if (InRange(label, Label::WeaponFirst, kWeaponCount)) {
        return Info(Index(label) - Index(Label::WeaponFirst)).name;
    }
    for (const FixedWord& word : kFixedWords) {
        if (word.label == label) return word.builtIn;
    }
    // nullptr for a label in none of the three groups.
    return nullptr;
}

const char* WheelWord(Label label) {
    const LabelSet& labels = CurrentLabels();
    const std::size_t at = Index(label);
    // The index check keeps labels outside the arrays from being read.
    if (at < kLabelCount && labels.given[at] && labels.glyphsHeld[at] && labels.fits[at]) {
        return labels.text[at];
    }
    return BuiltInWord(label);
}

const char* CategoryWord(WeaponCategory category) {
    const auto value = static_cast<std::uint32_t>(category);
    // Values of 9 and above give nullptr rather than a word.
    if (value >= 9) return nullptr;
    return WheelWord(CategoryLabelOf(category));
}

const char* WeaponWord(std::int32_t id) {
    if (!HasName(id)) return nullptr;
    return WheelWord(WeaponLabelOf(id));
}

void LabelKeyName(Label label, char* section, std::size_t sectionCapacity, char* key,
                  std::size_t keyCapacity) {
    if (InRange(label, Label::CategoryFirst, 9)) {
        std::snprintf(section, sectionCapacity, "Categories");
        std::snprintf(key, keyCapacity, "%s", kCategoryKeys[Index(label) - Index(Label::CategoryFirst)]);
        return;
    }
    if (InRange(label, Label::WeaponFirst, kWeaponCount)) {
        std::snprintf(section, sectionCapacity, "Weapons");
        // Plain decimal, the only form FindLabel accepts.
        std::snprintf(key, keyCapacity, "%d", int(Index(label) - Index(Label::WeaponFirst)));
        return;
    }
    for (const FixedWord& word : kFixedWords) {
        if (word.label == label) {
            std::snprintf(section, sectionCapacity, "%s", word.section);
            std::snprintf(key, keyCapacity, "%s", word.key);
            return;
        }
    }
    std::snprintf(section, sectionCapacity, "?");
    std::snprintf(key, keyCapacity, "?");
}

void LabelDisplayName(Label label, char (&name)[48]) {
    char section[24], key[24];
    LabelKeyName(label, section, sizeof section, key, sizeof key);
    // The longest section and key fit; a cut name would still be a readable one.
    if (std::snprintf(name, sizeof name, "[%s] %s", section, key) < 0) name[0] = '\0';
}

void AddLabelProblem(LabelProblems& problems, LabelProblemKind kind, std::uint32_t line,
                     const char* name) {
    // total counts every problem, including those beyond kCapacity that are not stored, so a
    // caller can tell how many were dropped.
    ++problems.total;
    if (problems.count == LabelProblems::kCapacity) return;
    LabelProblem& problem = problems.items[problems.count++];
    problem.kind = kind;
    problem.line = line;
    std::snprintf(problem.name, sizeof problem.name, "%s", name != nullptr ? name : "");
}

void DescribeLabelProblem(const LabelProblem& problem, char* out, std::size_t capacity) {
    const char* reason = "";
    switch (problem.kind) {
        case LabelProblemKind::Unreadable: reason = "not readable as UTF-16 or UTF-8"; break;
        case LabelProblemKind::UnknownKey: reason = "an unknown key"; break;
        case LabelProblemKind::TooLong: reason = "too long to fit even narrowed"; break;
        case LabelProblemKind::MissingGlyph: reason = "a glyph the font lacks"; break;
        case LabelProblemKind::TooManyGlyphs:
            reason = "more different letters than the wheel's text atlas holds";
            break;
    }
    if (problem.line == 0 && problem.name[0] == '\0') {
        std::snprintf(out, capacity,
                      "the file: %s (it must start with the byte-order mark of UTF-16 LE or UTF-8)",
                      reason);
    } else if (problem.line == 0) {
        std::snprintf(out, capacity, "%s: %s", problem.name, reason);
    } else {
        std::snprintf(out, capacity, "%s (line %u): %s", problem.name, unsigned(problem.line), reason);
    }
}

}  // namespace keldor
