/*
 * Parses a PE32 file held in memory into a PeImage, checking each header against the buffer's size
 * before reading it: the offset to the PE signature, the COFF header, the optional header, then
 * the section table. U16 and U32 assemble little-endian values byte by byte, so the input needs no
 * alignment. Any failure returns a sentence built by Format; success returns an empty string with
 * the image filled in. Offsets are summed in 64 bits so that header values near 2^32 cannot wrap
 * past the size checks.
 */
#include "tools/checker/pe_image.h"

#include <cstdio>

namespace keldor::checker {

namespace {

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
constexpr std::size_t kCoffSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
// The optional header up to SizeOfHeaders, the last field the reader uses.
constexpr std::size_t kOptionalNeeded = 64;

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Every caller passes at most three unsigned long long values; unused ones are zero and ignored by
// the format. Text longer than 255 characters is cut by snprintf.
std::string Format(const char* format, unsigned long long a, unsigned long long b = 0,
                   unsigned long long c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::string ReadPeImage(const std::uint8_t* bytes, std::size_t size, PeImage& image) {
    // Cleared so nothing from an earlier call survives; on failure the image may still hold the
    // base, size and sections read before the error.
    image = PeImage{};
    // 64 bytes covers the DOS header, whose field at 0x3C gives the PE header's offset.
    if (size < 64) return Format("the file is too small to be a Windows program (%llu bytes)", size);
    if (bytes[0] != 'M' || bytes[1] != 'Z')
        return "the file is not a Windows program (it does not start with \"MZ\")";
    const std::uint64_t pe = U32(bytes + 0x3C);
    // The check covers the 4-byte signature and the 20-byte COFF header read next.
    if (pe + 4 + kCoffSize > size)
        return Format("the file is truncated: its PE header at byte %llu lies beyond its end "
                      "(%llu bytes)", pe, size);
    const std::uint8_t* header = bytes + pe;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
        return "the file is not a Windows PE program (no \"PE\" signature)";
    const std::uint8_t* coff = header + 4;
    const std::uint16_t machine = U16(coff);
    if (machine != kMachineI386)
        return Format("the file is a program for another processor (machine 0x%llX); the game "
                      "is a 32-bit x86 program", machine);
    // Section count at COFF offset 2, optional header size at offset 16.
    const std::uint32_t sectionCount = U16(coff + 2);
    const std::uint64_t optionalSize = U16(coff + 16);
    const std::uint64_t optional = pe + 4 + kCoffSize;
    // Requiring 64 bytes keeps the reads at opt+28 and opt+56, each four bytes, inside the range
    // checked next.
    if (optionalSize < kOptionalNeeded) return "the file's PE optional header is too short";
    if (optional + optionalSize > size)
        return Format("the file is truncated: it ends at byte %llu, inside its PE header", size);
    const std::uint8_t* opt = bytes + optional;
    if (U16(opt) != kMagicPe32)
        return Format("the file is not a 32-bit (PE32) program (optional header magic 0x%llX)",
                      U16(opt));
    image.imageBase = U32(opt + 28);
    image.sizeOfImage = U32(opt + 56);
    if (sectionCount == 0) return "the file has no sections";
    if (sectionCount > kMaxSections)
        return Format("the file claims %llu sections, more than Windows loads", sectionCount);
    // The table follows the optional header at the size the file gives, so extra data directories
    // are skipped over.
    const std::uint64_t table = optional + optionalSize;
    // With at most 96 sections the product is at most 3840, so the 64-bit sum cannot overflow.
    if (table + std::uint64_t(sectionCount) * kSectionHeaderSize > size)
        return Format("the file is truncated: it ends at byte %llu, inside its section table",
                      size);

    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* s = bytes + table + std::uint64_t(i) * kSectionHeaderSize;
        PeSection section;
        std::size_t nameLength = 0;
        while (nameLength < 8 && s[nameLength] != 0) ++nameLength;
        // A name uses up to 8 bytes and is unterminated when all 8 are used, hence the bounded
        // scan.
        section.name.assign(reinterpret_cast<const char*>(s), nameLength);
        section.virtualSize = U32(s + 8);
        section.virtualAddress = U32(s + 12);
        const std::uint64_t rawSize = U32(s + 16);
        const std::uint64_t rawPointer = U32(s + 20);
        section.characteristics = U32(s + 36);
        // Sections with no raw data skip the check, so their file pointer may hold anything.
        if (rawSize != 0 && rawPointer + rawSize > size)
            return "the file is truncated: section \"" + section.name +
                   Format("\" needs bytes up to %llu but the file ends at %llu",
                          rawPointer + rawSize, size);
        // The loader maps no more of the file than the section's size in memory.
        std::uint64_t kept = rawSize;
        // The raw size is capped at the virtual size when one is given: raw 0x200 with virtual
        // 0x150 keeps 0x150 bytes, while raw 0x200 with virtual 0 keeps all 0x200.
        if (section.virtualSize != 0 && section.virtualSize < kept) kept = section.virtualSize;
        // Only a zero virtual size can be raised here, to the bytes kept, so virtualSize is never
        // below data.size(); virtual 0 with raw 0x200 becomes 0x200.
        if (section.virtualSize < kept) section.virtualSize = std::uint32_t(kept);
        const std::uint64_t end =
            std::uint64_t(image.imageBase) + section.virtualAddress + section.virtualSize;
        // An end of exactly 2^32 is allowed; base 0x400000, address 0x1000 and size 0xFFFFF000 end
        // at 0x100400000 and are rejected.
        if (end > 0x100000000ull)
            return "section \"" + section.name + "\" lies beyond the 32-bit address space";
        // kept never exceeds rawSize, whose bytes were checked to lie inside the file above.
        if (kept != 0) section.data.assign(bytes + rawPointer, bytes + rawPointer + kept);
        image.sections.push_back(std::move(section));
    }
    return {};
}

}  // namespace keldor::checker
