#pragma once
// What a player's settings file asks for that the plug-in does not use as written: a value
// it cannot read, or one outside its key's range, with the value used instead. The values
// come from the same readers and rules as start-up, so the report never disagrees with what
// the game gets. A key that is missing is not a problem: its default is meant.

#include <cstddef>
#include <iterator>

#include "host/settings_file.h"
#include "host/settings_keys.h"

namespace keldor {

enum class SettingFault : unsigned char {
    Unreadable,   // not a value of the key's kind, or too long for the reader
    OutOfRange,   // read, but clamped or replaced by the key's rule
    FeatureOff,   // read and kept, but it switches its feature off
};

struct SettingProblem {
    const SettingKey* row = nullptr;
    SettingFault fault = SettingFault::Unreadable;
    wchar_t written[SettingsValueCapacity] = {};  // as read and trimmed; empty when cut
    char used[32] = {};                           // what applies instead, as the file would say it
};

struct SettingProblems {
    SettingProblem items[std::size(SettingKeys)];
    std::size_t count = 0;
};

// Every row of the table in `file`, in the table's order.
void FindSettingProblems(const SettingsFile& file, SettingProblems& problems);

// One line for a player, in UTF-8 and without a line end, e.g.
// "[Input] GamepadIndex=7: out of range, 3 is used instead". Returns the length written
// (cut to fit `capacity`, always terminated).
std::size_t DescribeSettingProblem(const SettingProblem& problem, char* line,
                                   std::size_t capacity);

}  // namespace keldor
