/*
 * Builds a minimal PE32 file in memory from a PeSpec: a DOS header whose 0x3C field points at the
 * PE signature at 0x80, then the file header, the optional header and one 40-byte section-table
 * entry per section. The header block is sized and zero-filled first, so every field not written
 * stays zero. Each section's raw data offset is also known before its bytes are appended in order,
 * each padded to 0x200.
 */
#include "tests/checker/pe_writer.h"

#include <algorithm>
#include <cstring>

namespace keldor::checker::testing {

namespace {

// Little-endian stores into space that already exists; neither helper grows the vector.
void Put16(std::vector<std::uint8_t>& file, std::size_t at, std::uint16_t value) {
    file[at] = std::uint8_t(value);
    file[at + 1] = std::uint8_t(value >> 8);
}

void Put32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = std::uint8_t(value >> (8 * i));
}

// Rounds up to a multiple: AlignUp(0x1234, 0x1000) is 0x2000, and AlignUp(0x2000, 0x1000) stays
// 0x2000.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

std::vector<std::uint8_t> WritePe32(const PeSpec& spec) {
    constexpr std::uint32_t pe = 0x80;
    constexpr std::uint32_t optionalSize = 224;  // PE32 with its 16 data directories
    // The section table follows the signature (4), file header (20) and optional header: 0x80 +
    // 248 = 376. With two sections, 376 + 80 = 456 rounds to 512 bytes of headers.
    const std::uint32_t table = pe + 4 + 20 + optionalSize;
    const std::uint32_t headers = AlignUp(table + 40 * std::uint32_t(spec.sections.size()), 0x200);

    std::vector<std::uint8_t> file(headers, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, pe);
    std::memcpy(&file[pe], "PE\0\0", 4);
    Put16(file, pe + 4, spec.machine);
    Put16(file, pe + 6, std::uint16_t(spec.sections.size()));
    Put16(file, pe + 20, optionalSize);
    Put16(file, pe + 22, 0x0102);  // executable, 32-bit machine
    const std::uint32_t opt = pe + 24;
    Put16(file, opt, spec.magic);
    // PE32 optional-header offsets: image base at +28, SizeOfImage at +56, SizeOfHeaders at +60,
    // subsystem at +68.
    Put32(file, opt + 28, spec.imageBase);
    Put32(file, opt + 32, 0x1000);  // section alignment
    Put32(file, opt + 36, 0x200);   // file alignment
    // SizeOfImage is the end of the highest section rounded to 0x1000, never below one page. A
    // section at 0x1000 of size 0x1800 ends at 0x2800, giving 0x3000.
    std::uint32_t imageEnd = 0x1000;
    for (const SectionSpec& section : spec.sections)
        imageEnd = std::max(imageEnd, AlignUp(section.virtualAddress + section.virtualSize, 0x1000));
    Put32(file, opt + 56, imageEnd);
    Put32(file, opt + 60, headers);
    Put16(file, opt + 68, 2);  // GUI subsystem
    // Number of data directories; 96 bytes of fixed fields plus 16 entries of 8 bytes make the 224
    // declared above.
    Put32(file, opt + 92, 16);

    for (std::size_t i = 0; i < spec.sections.size(); ++i) {
        const SectionSpec& section = spec.sections[i];
        const std::size_t at = table + 40 * i;
        // Names longer than 8 bytes are cut. Shorter ones keep the zero padding of the buffer.
        std::memcpy(&file[at], section.name.data(), std::min<std::size_t>(8, section.name.size()));
        Put32(file, at + 8, section.virtualSize);
        Put32(file, at + 12, section.virtualAddress);
        // The raw size is the byte count rounded to 0x200. An empty section gets raw size 0, raw
        // pointer 0, and adds nothing to the file.
        const std::uint32_t raw = AlignUp(std::uint32_t(section.bytes.size()), 0x200);
        Put32(file, at + 16, raw);
        // The current file size is the raw pointer. It is always a multiple of 0x200, because the
        // headers and every earlier raw block are.
        Put32(file, at + 20, raw != 0 ? std::uint32_t(file.size()) : 0);
        Put32(file, at + 36, section.characteristics);
        if (raw != 0) {
            file.insert(file.end(), section.bytes.begin(), section.bytes.end());
            file.resize(file.size() + (raw - section.bytes.size()), 0);
        }
    }
    return file;
}

}  // namespace keldor::checker::testing
