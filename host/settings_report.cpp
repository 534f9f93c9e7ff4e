/*
 * Checks the settings file key by key and explains each value not used as written.
 * FindSettingProblems fills both records as the readers would, then rereads each present key's
 * text and passes it, with the stored value, to the Judge overload for the row's kind, which sets
 * the fault and the value in effect. Problems are packed at the front of items, counted by count;
 * DescribeSettingProblem turns one into a UTF-8 line.
 */
#include "host/settings_report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "host/ports.h"

namespace keldor {

namespace {

// Both records as start-up fills them: the rows in the table's order, so that a rule that
// looks at an earlier key (the trigger's release below its press) sees it read.
struct ReadRecords {
    Settings settings;
    HudSettings hud;
};

// Each row goes to both records; the overload for the other record reads nothing. Unlike
// ReadHudSettings, HUD rows are read even with [HUD] Enabled off, so all of them can be judged.
ReadRecords ReadEverything(const SettingsFile& file) {
    ReadRecords records;
    for (const SettingKey& row : SettingKeys) {
        ReadKey(file, row, records.settings);
        ReadKey(file, row, records.hud);
    }
    return records;
}

template <class Record>
const Record& RecordOf(const ReadRecords& records) {
    if constexpr (std::is_same_v<Record, Settings>)
        return records.settings;
    else
        return records.hud;
}

// Cuts the text to 31 characters; the attribute lets the compiler check the arguments against the
// format.
[[gnu::format(printf, 2, 3)]] void Say(char (&used)[32], const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(used, sizeof used, format, args);
    va_end(args);
}

// The kinds decide how the text reads and what counts as used as written. Each sets the
// fault and the value that applies, and answers whether the value was not used as written.
template <class Record>
bool Judge(const FlagKey<Record>& key, const wchar_t* text, const ReadRecords& records,
           SettingProblem& problem) {
    Say(problem.used, "%d", RecordOf<Record>(records).*key.field ? 1 : 0);
    problem.fault = SettingFault::Unreadable;
    // ParseBool returns its fallback only for text it cannot read, so the two calls differ exactly
    // then; a readable flag is stored as written.
    return ParseBool(text, true) != ParseBool(text, false);
}

template <class Record>
bool Judge(const CountKey<Record>& key, const wchar_t* text, const ReadRecords& records,
           SettingProblem& problem) {
    const std::uint32_t value = RecordOf<Record>(records).*key.field;
    Say(problem.used, "%u", value);
    // As for a flag: text ParseInt rejects, such as "-5", gives back each fallback unchanged.
    if (ParseInt(text, 0) != ParseInt(text, 1)) {
        problem.fault = SettingFault::Unreadable;
        return true;
    }
    if constexpr (std::is_same_v<Record, Settings>) {
        // Some rules keep the value as written but switch its feature off: the rule alone,
        // on a record of defaults, tells.
        Settings probe;
        // E.g. HoldKey=27 survives the clamp but clears HoldKeyValid, and GamepadChord=0x2180
        // keeps B and clears Gamepad; the other rules leave both flags at their default true.
        key.rule(ParseInt(text, 0), key, probe);
        problem.fault = SettingFault::FeatureOff;
        if (!probe.HoldKeyValid) {
            Say(problem.used, "no keyboard hold");
            return true;
        }
        if (!probe.Gamepad) {
            Say(problem.used, "no gamepad");
            return true;
        }
    }
    problem.fault = SettingFault::OutOfRange;
    // A clamp or rule changed it: GamepadIndex=7 is stored as 3, reported as "3".
    return ParseInt(text, 0) != value;
}

template <class Record>
bool Judge(const PercentKey<Record>& key, const wchar_t* text, const ReadRecords&,
           SettingProblem& problem) {
    if (ParseInt(text, 0) != ParseInt(text, 1)) {
        Say(problem.used, "%u", key.fallback);
        problem.fault = SettingFault::Unreadable;
        return true;
    }
    const std::uint32_t read = ParseInt(text, 0);
    // Clamped here, not taken from the record, so the report speaks in the file's percent:
    // StickDeadzone=50 gives 45.
    const std::uint32_t kept = ClampValue(read, key.low, key.high);
    Say(problem.used, "%u", kept);
    problem.fault = SettingFault::OutOfRange;
    return kept != read;
}

template <class Record>
bool Judge(const DecimalKey<Record>& key, const wchar_t* text, const ReadRecords& records,
           SettingProblem& problem) {
    const float value = RecordOf<Record>(records).*key.field;
    Say(problem.used, "%g", static_cast<double>(value));
    // NaN marks unreadable text, as ParseDecimal rejects a NaN result itself. An out-of-range
    // number is replaced by the default, not clamped: SlowMotionScale=2 leaves 0.3.
    const float read = ParseDecimal(text, NAN);
    problem.fault = std::isnan(read) ? SettingFault::Unreadable : SettingFault::OutOfRange;
    return !(read == value);
}

// A value the reader cut counts as missing: the key's default applies.
template <class Key>
void SayDefault(const Key& key, SettingProblem& problem) {
    // Percent keys show the default in percent, and a flag's default as 1 or 0.
    if constexpr (std::is_floating_point_v<decltype(key.fallback)>)
        Say(problem.used, "%g", static_cast<double>(key.fallback));
    else
        Say(problem.used, "%u", static_cast<unsigned>(key.fallback));
}

}  // namespace

void FindSettingProblems(const SettingsFile& file, SettingProblems& problems) {
    problems.count = 0;
    const ReadRecords records = ReadEverything(file);
    for (const SettingKey& row : SettingKeys) {
        // The next free slot is filled in place and kept only if count advances, so a row without
        // a problem leaves it to the next row.
        SettingProblem& problem = problems.items[problems.count];
        problem = SettingProblem{};
        problem.row = &row;
        wchar_t raw[SettingsValueCapacity];
        // Read raw first: ReadString gives an empty string both for a missing key and for a value
        // cut at 63 characters.
        const std::uint32_t length =
            Os().ReadProfileString(row.section, row.key, raw, SettingsValueCapacity, file.path);
        if (length == 0) continue;  // missing: the default is meant
        bool isProblem = false;
        if (length >= SettingsValueCapacity - 1) {
            problem.fault = SettingFault::Unreadable;
            // written stays empty, which DescribeSettingProblem reports as too long to read.
            std::visit([&](const auto& key) { SayDefault(key, problem); }, row.kind);
            isProblem = true;
        } else {
            wchar_t buffer[SettingsValueCapacity];
            const wchar_t* text = ReadString(file, row.section, row.key, buffer);
            if (text[0] == L'\0') continue;  // only a comment: missing too
            std::size_t i = 0;
            for (; text[i]; ++i) problem.written[i] = text[i];
            problem.written[i] = L'\0';
            isProblem = std::visit(
                [&](const auto& key) { return Judge(key, problem.written, records, problem); },
                row.kind);
        }
        if (isProblem) ++problems.count;
    }
}

std::size_t DescribeSettingProblem(const SettingProblem& problem, char* line,
                                   std::size_t capacity) {
    if (capacity == 0) return 0;
    char written[SettingsValueCapacity * 3];
    std::size_t n = 0;
    // The value as UTF-8, so that a player sees what they wrote.
    for (const wchar_t* p = problem.written; *p && n + 4 < sizeof written; ++p) {
        const std::uint32_t c = static_cast<std::uint32_t>(*p) & 0xFFFFu;
        if (c < 0x80) {
            written[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            written[n++] = static_cast<char>(0xC0 | (c >> 6));
            written[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            written[n++] = static_cast<char>(0xE0 | (c >> 12));
            written[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            written[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    written[n] = '\0';
    char section[32], key[48];
    std::snprintf(section, sizeof section, "%ls", problem.row ? problem.row->section : L"?");
    std::snprintf(key, sizeof key, "%ls", problem.row ? problem.row->key : L"?");
    const char* why = problem.fault == SettingFault::Unreadable
                          ? (written[0] ? "not readable" : "too long to read")
                      : problem.fault == SettingFault::OutOfRange ? "out of range"
                                                                  : "kept, and it means";
    // E.g. "[Input] HoldKey=27: kept, and it means no keyboard hold", or "[Input] GamepadIndex=7:
    // out of range, 3 is used instead".
    int length;
    if (problem.fault == SettingFault::FeatureOff)
        length = std::snprintf(line, capacity, "[%s] %s=%s: %s %s", section, key, written, why,
                               problem.used);
    else
        length = std::snprintf(line, capacity, "[%s] %s=%s: %s, %s is used instead", section, key,
                               written, why, problem.used);
    if (length < 0) {
        line[0] = '\0';
        return 0;
    }
    // snprintf returns the length it wanted; if the line was cut, capacity minus one characters
    // were written.
    return static_cast<std::size_t>(length) < capacity ? static_cast<std::size_t>(length)
                                                       : capacity - 1;
}

}  // namespace keldor
