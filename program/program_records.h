#pragma once
// The program's records: every object of static storage in the plug-in that holds state, in
// one list that owns their lifetime. Each is defined beside the code that uses it, reached
// through its accessor, and listed here with its way back to its state at load and the
// unload step that gives back what it holds of the game or the device.
//
// The rule: program-wide state lives in a function-local static of an accessor or in a
// namespace-scope constinit variable, and every such object is listed here, as a record or
// as an object without state. The native tests read the sources and fail on one listed in
// neither.

#include <cstdint>

#include "host/program_record.h"

namespace keldor {

struct ProgramRecords {
    const ProgramRecord* list = nullptr;
    std::uint32_t count = 0;
};

// Every record, in reset order: what holds device references comes before the ports through
// which it gives them back.
ProgramRecords ProgramRecordList();

// Every record back to its state at load, in list order: the native tests' reset between
// tests. The plug-in never calls it; at unload the feature list's unload steps give back
// what the records hold.
void ResetProgramRecords();

// An object of static storage that holds no program state: a stateless adapter, a constant
// stand-in, or an adapter whose only state is the system's own (a library or factory it
// loaded, kept until the process ends).
struct StatelessObject {
    const char* source = nullptr;
    const char* name = nullptr;  // as in ProgramRecord
};

struct StatelessObjects {
    const StatelessObject* list = nullptr;
    std::uint32_t count = 0;
};

StatelessObjects StatelessObjectList();

}  // namespace keldor
