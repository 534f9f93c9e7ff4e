// The checker's PE reader and its read-only image of the game, over any file.

#include <cstddef>
#include <cstdint>

#include "tools/checker/pe_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keldor::checker::ExercisePeReader(data, size);
    return 0;
}
