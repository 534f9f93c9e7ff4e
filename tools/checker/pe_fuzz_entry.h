#pragma once
// One input through the PE reader and the image memory over what it read: the body of the
// fuzzing entry, and of the deterministic run of mutated inputs in the native tests.

#include <cstddef>
#include <cstdint>

namespace keldor::checker {

// Reads `bytes` as an executable and, when it is one, reads and queries its memory at the
// game's sites and at every section's edges. Returns whether it was read as an image.
bool ExercisePeReader(const std::uint8_t* bytes, std::size_t size);

}  // namespace keldor::checker
