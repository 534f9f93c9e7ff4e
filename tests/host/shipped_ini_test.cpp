// The KELDOR.Wheel.ini that ships beside the plug-in, held to the table of keys: every key
// there with its default, its comment naming the default and the range, and nothing else.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "host/settings_file.h"
#include "host/settings_keys.h"

namespace keldor {

// Test names and failures show the key, not the bytes of its row.
void PrintTo(const SettingKey& row, std::ostream* out);

namespace {

struct IniEntry {
    std::string section;
    std::string key;
    std::string value;
    std::string comment;  // the first comment line above the key
    int line;
};

// Removes spaces, tabs and carriage returns from both ends, so a file with CRLF line ends reads
// like one with LF; a line of only blanks comes back empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reads the shipped file line by line. `comment` holds only the first ';' line of the run directly
// above a key. A blank line, a section header or a key clears it, so a comment cut off from its
// key by a blank line counts as none. A file that does not open sets `opened` false and gives no
// entries.
std::vector<IniEntry> ReadShippedIni(bool& opened) {
    std::ifstream in(KELDOR_SHIPPED_INI);
    opened = in.is_open();
    std::vector<IniEntry> entries;
    std::string section, comment, raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty()) {
            comment.clear();
        } else if (line[0] == ';') {
            if (comment.empty()) comment = line;
        } else if (line[0] == '[') {
            // The section is the text between '[' and the first ']'; with no ']', npos - 1 takes
            // the rest of the line.
            section = line.substr(1, line.find(']') - 1);
            comment.clear();
        } else {
            const auto equals = line.find('=');
            // A line with no '=' is still recorded, its whole text as the key and "?" as the
            // value, so it fails the default check instead of vanishing.
            entries.push_back({section, Trim(line.substr(0, equals)),
                               equals == std::string::npos ? "?" : Trim(line.substr(equals + 1)),
                               comment, number});
            comment.clear();
        }
    }
    return entries;
}

// Casts each wide character to char, which keeps only ASCII text intact; sections and keys are
// compared in this narrow form.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Shortest(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// What the table says of one key: does the text read as its default, and which range must
// the comment name ("" for none).
struct RowFacts {
    bool valueIsDefault;
    std::string range;
};

// The AnyValue pair marks a key with no range to document; otherwise e.g. 0 and 100 give "0..100".
std::string IntRange(std::uint32_t low, std::uint32_t high) {
    if (low == AnyValueLow && high == AnyValueHigh) return {};
    return std::to_string(low) + ".." + std::to_string(high);
}

// A fallback other than the default, so a text that does not read cannot pass as it.
template <class Record>
RowFacts Facts(const FlagKey<Record>& key, const std::wstring& text) {
    return {ParseBool(text.c_str(), !key.fallback) == key.fallback, {}};
}
template <class Record>
RowFacts Facts(const CountKey<Record>& key, const std::wstring& text) {
    // Fallback is default + 1, e.g. 6 for a default of 5, so text that does not parse cannot read
    // as the default.
    return {ParseInt(text.c_str(), key.fallback + 1) == key.fallback, IntRange(key.low, key.high)};
}
template <class Record>
RowFacts Facts(const PercentKey<Record>& key, const std::wstring& text) {
    return {ParseInt(text.c_str(), key.fallback + 1) == key.fallback, IntRange(key.low, key.high)};
}
template <class Record>
RowFacts Facts(const DecimalKey<Record>& key, const std::wstring& text) {
    // NaN compares unequal to every float, so text that does not parse never equals the fallback.
    return {ParseDecimal(text.c_str(), std::nanf("")) == key.fallback,
            Shortest(key.low) + ".." + Shortest(key.high)};
}

// '.' counts as part of a word, so "0.5" standing inside "10.5" or "0.55" is not a match.
bool IsWordCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
}

// `word` stands on its own in `text`, not as part of a longer number or name.
bool HasWord(const std::string& text, const std::string& word) {
    // Tries every occurrence of `word`, not just the first. For example, "default 1" found in
    // "default 10" is rejected because '0' follows, and the search goes on. When the word itself
    // begins with a non-word character, the character before it is not checked.
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool clearBefore = at == 0 || !IsWordCharacter(text[at - 1]) ||
                                 !IsWordCharacter(word.front());
        const std::size_t after = at + word.size();
        if (clearBefore && (after == text.size() || !IsWordCharacter(text[after]))) return true;
    }
    return false;
}

// The file is read once per suite into static members shared by every instance. Each instance is
// one row of SettingKeys.
class ShippedIni : public ::testing::TestWithParam<SettingKey> {
protected:
    static void SetUpTestSuite() { entries = ReadShippedIni(opened); }
    static inline std::vector<IniEntry> entries;
    static inline bool opened = false;
};

TEST_P(ShippedIni, HoldsTheKeyWithItsDefaultAndDocumentsIt) {
    ASSERT_TRUE(opened) << "cannot read " << KELDOR_SHIPPED_INI;
    const SettingKey& row = GetParam();
    const std::string section = Narrow(row.section), key = Narrow(row.key);
    const std::string name = "[" + section + "] " + key;
    const IniEntry* entry = nullptr;
    // Scans every entry instead of stopping at the first match, so a second line for the key is
    // reported with its line number.
    for (const IniEntry& e : entries) {
        if (e.section != section || e.key != key) continue;
        EXPECT_EQ(entry, nullptr) << name << " is written twice (line " << e.line << ")";
        entry = &e;
    }
    ASSERT_NE(entry, nullptr) << name << " is missing from KELDOR.Wheel.ini";

    // std::visit picks the Facts overload that matches the row's kind of key.
    const RowFacts facts =
        std::visit([&](const auto& kind) { return Facts(kind, Widen(entry->value)); }, row.kind);
    EXPECT_TRUE(facts.valueIsDefault)
        << name << "=" << entry->value << " (line " << entry->line
        << ") is not the default of the settings table";

    // "; Key (kind, range, default value): meaning"
    const std::string opening = "; " + key + " (";
    // rfind(opening, 0) can only match at position 0, so this is a starts-with test.
    ASSERT_EQ(entry->comment.rfind(opening, 0), 0u)
        << name << " (line " << entry->line << "): the comment above it should open with \""
        << opening << "\", not \"" << entry->comment << "\"";
    // The ')' is looked for after the opening. For "; Speed (decimal, 0.5..2, default 1): ...",
    // `described` is "decimal, 0.5..2, default 1".
    const auto close = entry->comment.find(')', opening.size());
    ASSERT_NE(close, std::string::npos) << name << ": no ')' in \"" << entry->comment << "\"";
    const std::string described = entry->comment.substr(opening.size(), close - opening.size());
    // The comment must repeat the value exactly as the file writes it.
    EXPECT_TRUE(HasWord(described, "default " + entry->value))
        << name << ": \"(" << described << ")\" does not say \"default " << entry->value << "\"";
    if (!facts.range.empty()) {
        EXPECT_TRUE(HasWord(described, facts.range))
            << name << ": \"(" << described << ")\" does not give the range " << facts.range;
    }
}

// Each instance is named section_key from the row's narrowed names.
INSTANTIATE_TEST_SUITE_P(Keys, ShippedIni, ::testing::ValuesIn(SettingKeys),
                         [](const ::testing::TestParamInfo<SettingKey>& info) {
                             return Narrow(info.param.section) + "_" + Narrow(info.param.key);
                         });

// The reverse check: each key in the file must be a row of the table. It reads the file anew,
// apart from the fixture.
TEST(ShippedIniKeys, AreAllInTheTable) {
    bool opened = false;
    const std::vector<IniEntry> entries = ReadShippedIni(opened);
    ASSERT_TRUE(opened) << "cannot read " << KELDOR_SHIPPED_INI;
    for (const IniEntry& e : entries) {
        bool known = false;
        for (const SettingKey& row : SettingKeys)
            known = known || (Narrow(row.section) == e.section && Narrow(row.key) == e.key);
        EXPECT_TRUE(known) << "[" << e.section << "] " << e.key << " (line " << e.line
                           << ") is no key of the settings table";
    }
}

}  // namespace

// gtest uses this overload to print a SettingKey parameter.
void PrintTo(const SettingKey& row, std::ostream* out) {
    *out << "[" << Narrow(row.section) << "] " << Narrow(row.key);
}

}  // namespace keldor
