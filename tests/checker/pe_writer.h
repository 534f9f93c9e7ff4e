#pragma once
// Writes PE32 files for the checker's tests: a DOS stub, the PE headers and the sections
// given, each section's bytes stored in the file at a 0x200 boundary.

#include <cstdint>
#include <string>
#include <vector>

namespace keldor::checker::testing {

struct SectionSpec {
    std::string name;
    std::uint32_t virtualAddress = 0;  // relative to the image base
    std::uint32_t virtualSize = 0;
    std::uint32_t characteristics = 0;
    std::vector<std::uint8_t> bytes;  // stored in the file; may be empty (raw size 0)
};

inline constexpr std::uint32_t kCodeSection = 0x60000020;  // code, execute, read
inline constexpr std::uint32_t kDataSection = 0xC0000040;  // initialised data, read, write

struct PeSpec {
    std::uint32_t imageBase = 0x400000;
    std::uint16_t machine = 0x14C;
    std::uint16_t magic = 0x10B;
    std::vector<SectionSpec> sections;
};

std::vector<std::uint8_t> WritePe32(const PeSpec& spec);

}  // namespace keldor::checker::testing
