#include "host/settings_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "host/ports.h"

namespace keldor {

namespace {

// White space as the C runtime's iswspace classifies it in the "C" locale, fixed here so the
// result does not depend on the locale or on the width of wchar_t: the ASCII controls
// 0x09..0x0D and the space, and Unicode's space separators and line/paragraph separators.
bool IsSpace(wchar_t c) {
    const std::uint32_t u = static_cast<std::uint32_t>(c);
    if (u == 0x20 || (u >= 0x09 && u <= 0x0D)) return true;
    if (u < 0x100) return u == 0x85 || u == 0xA0;
    return u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x3000;
}

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; }

// Case-insensitive equality with an ASCII word, as _wcsicmp in the "C" locale.
bool EqualsWord(const wchar_t* text, const char* word) {
    for (; *word; ++text, ++word) {
        if (AsciiLower(*text) != static_cast<wchar_t>(*word)) return false;
    }
    return *text == L'\0';
}

int DigitValue(wchar_t c, int base) {
    int value = 36;
    if (c >= L'0' && c <= L'9') value = c - L'0';
    else if (c >= L'a' && c <= L'z') value = c - L'a' + 10;
    else if (c >= L'A' && c <= L'Z') value = c - L'A' + 10;
    return value < base ? value : -1;
}

}  // namespace

const wchar_t* ReadString(const SettingsFile& file, const wchar_t* section, const wchar_t* key,
                          wchar_t (&buffer)[SettingsValueCapacity]) {
    buffer[0] = L'\0';
    const std::uint32_t length =
        Os().ReadProfileString(section, key, buffer, SettingsValueCapacity, file.path);
    // 63 characters: the value filled the buffer and was cut, so it counts as missing.
    if (length == 0 || length >= SettingsValueCapacity - 1) {
        buffer[0] = L'\0';
        return buffer;
    }
    buffer[length] = L'\0';
    std::uint32_t end = 0;
    while (end < length && buffer[end] != L';') ++end;
    while (end > 0 && IsSpace(buffer[end - 1])) --end;
    buffer[end] = L'\0';
    std::uint32_t start = 0;
    while (start < end && IsSpace(buffer[start])) ++start;
    return buffer + start;
}

bool ParseBool(const wchar_t* text, bool fallback) {
    if (EqualsWord(text, "1") || EqualsWord(text, "on") || EqualsWord(text, "true")) return true;
    if (EqualsWord(text, "0") || EqualsWord(text, "off") || EqualsWord(text, "false"))
        return false;
    return fallback;
}

std::uint32_t ParseInt(const wchar_t* text, std::uint32_t fallback) {
    // A sign or anything but a digit first gives the default.
    if (text[0] < L'0' || text[0] > L'9') return fallback;
    int base = 10;
    const wchar_t* p = text;
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) {
        base = 16;
        p += 2;
        // "0x" without a hex digit: the conversion stops after the "0", short of the end.
        if (DigitValue(*p, 16) < 0) return fallback;
    }
    // An unsigned long of the game's runtime is 32 bits: beyond that it overflows.
    std::uint64_t value = 0;
    bool overflow = false;
    for (; *p; ++p) {
        const int digit = DigitValue(*p, base);
        if (digit < 0) return fallback;  // conversion stopped before the end
        value = value * std::uint64_t(base) + std::uint64_t(digit);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    return overflow ? fallback : static_cast<std::uint32_t>(value);
}

float ParseDecimal(const wchar_t* text, float fallback) {
    // The number is ASCII; any other character ends the conversion short of the end.
    char narrow[SettingsValueCapacity];
    std::size_t length = 0;
    for (; text[length]; ++length) {
        const std::uint32_t c = static_cast<std::uint32_t>(text[length]);
        if (c == 0 || c > 0x7E || length + 1 >= sizeof narrow) return fallback;
        narrow[length] = static_cast<char>(c);
    }
    narrow[length] = '\0';
    const char* p = narrow;
    const char* end = narrow + length;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    auto format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        format = std::chars_format::hex;
        p += 2;
    }
    // One sign only, and only before the number: from_chars would take a '-' of its own
    // ("--0.5", "-0x-1p-1"), where the runtime's conversion stops short of the end.
    if (p < end && (*p == '+' || *p == '-')) return fallback;
    double value = 0.0;
    const auto result = std::from_chars(p, end, value, format);
    if (result.ec != std::errc() || result.ptr != end) return fallback;
    // Beyond single precision the value would be infinite (and the conversion undefined):
    // rejected like infinity and NaN, which fail the same test.
    if (!(std::fabs(value) <= double(std::numeric_limits<float>::max()))) return fallback;
    return static_cast<float>(negative ? -value : value);
}

bool ReadBool(const SettingsFile& file, const wchar_t* section, const wchar_t* key,
              bool fallback) {
    wchar_t buffer[SettingsValueCapacity];
    return ParseBool(ReadString(file, section, key, buffer), fallback);
}

std::uint32_t ReadInt(const SettingsFile& file, const wchar_t* section, const wchar_t* key,
                      std::uint32_t fallback) {
    wchar_t buffer[SettingsValueCapacity];
    return ParseInt(ReadString(file, section, key, buffer), fallback);
}

namespace {

// A row of the other record is not this reader's: nothing is read.
template <class Kind, class Record>
void ReadInto(const SettingsFile&, const SettingKey&, const Kind&, Record&) {}

template <class Record>
void ReadInto(const SettingsFile& file, const SettingKey& row, const FlagKey<Record>& key,
              Record& record) {
    StoreValue(key, ReadBool(file, row.section, row.key, key.fallback), record);
}

template <class Record>
void ReadInto(const SettingsFile& file, const SettingKey& row, const CountKey<Record>& key,
              Record& record) {
    StoreValue(key, ReadInt(file, row.section, row.key, key.fallback), record);
}

template <class Record>
void ReadInto(const SettingsFile& file, const SettingKey& row, const PercentKey<Record>& key,
              Record& record) {
    StoreValue(key, ReadInt(file, row.section, row.key, key.fallback), record);
}

template <class Record>
void ReadInto(const SettingsFile& file, const SettingKey& row, const DecimalKey<Record>& key,
              Record& record) {
    wchar_t buffer[SettingsValueCapacity];
    StoreValue(key, ParseDecimal(ReadString(file, row.section, row.key, buffer), key.fallback),
               record);
}

template <class Record>
void ReadRow(const SettingsFile& file, const SettingKey& row, Record& record) {
    std::visit([&](const auto& key) { ReadInto(file, row, key, record); }, row.kind);
}

// The table lists the keys in the order they are read.
template <class Record>
void ReadRows(const SettingsFile& file, ReadBy readBy, const SettingKey* skip, Record& record) {
    for (const SettingKey& row : SettingKeys) {
        if (row.readBy == readBy && &row != skip) ReadRow(file, row, record);
    }
}

}  // namespace

void ReadKey(const SettingsFile& file, const SettingKey& key, Settings& settings) {
    ReadRow(file, key, settings);
}

void ReadKey(const SettingsFile& file, const SettingKey& key, HudSettings& hud) {
    ReadRow(file, key, hud);
}

void ReadSettings(const SettingsFile& file, Settings& settings) {
    ReadRows(file, ReadBy::ReadSettings, nullptr, settings);
}

bool ReadHudSettings(const SettingsFile& file, HudSettings& hud) {
    ReadKey(file, HudEnabledKey, hud);
    if (!hud.Enabled) return false;
    ReadRows(file, ReadBy::HudStart, &HudEnabledKey, hud);
    return true;
}

void ReadHudElementSwitches(const SettingsFile& file, HudSettings& hud) {
    ReadRows(file, ReadBy::HudElements, nullptr, hud);
}

}  // namespace keldor
