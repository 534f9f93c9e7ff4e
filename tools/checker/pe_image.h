#pragma once
// A game executable read from its file: the sections of a PE32 image, each with the file's
// bytes for it, placed at the image's preferred base as the Windows loader would map them.
// Reads only; any input, however malformed, gives an answer and never a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keldor::checker {

struct PeSection {
    std::string name;
    std::uint32_t virtualAddress = 0;  // relative to the image base
    std::uint32_t virtualSize = 0;     // what the loader maps (at least the file's bytes)
    std::uint32_t characteristics = 0;
    std::vector<std::uint8_t> data;    // the file's bytes; the rest of the section is zero
};

struct PeImage {
    std::uint32_t imageBase = 0;
    std::uint32_t sizeOfImage = 0;
    std::vector<PeSection> sections;
};

// Section flags the reader and the image memory look at.
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// Files larger than this are not an executable of this game (gta_sa.exe is about 14 MB).
inline constexpr std::size_t kMaxExecutableBytes = 64u << 20;

// Empty when the file is a PE32 image for i386 whose sections lie inside the file;
// otherwise why it is not, in a sentence.
std::string ReadPeImage(const std::uint8_t* bytes, std::size_t size, PeImage& image);

}  // namespace keldor::checker
