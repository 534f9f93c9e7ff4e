/*
 * Presents a parsed PE image as read-only host memory: each address is mapped to the section whose
 * virtual range holds it, and its byte comes from that section's file data; the only module known
 * is the executable itself.
 */
#include "tools/checker/image_memory.h"

#include <cstring>

namespace keldor::checker {

std::uint32_t SectionProtection(std::uint32_t characteristics) {
    const bool execute = characteristics & kSectionExecute;
    const bool write = characteristics & kSectionWrite;
    const bool read = characteristics & kSectionRead;
    // Maps section flags to the page protection a loader would give: execute and read without
    // write gives kPageExecuteRead, and execute alone gives 0x10, PAGE_EXECUTE.
    if (execute) return write ? kPageExecuteWriteCopy : read ? kPageExecuteRead : 0x10;
    if (write) return 0x08;  // PAGE_WRITECOPY
    return read ? 0x02 : 0x01;  // PAGE_READONLY, PAGE_NOACCESS
}

const PeSection* ImageMemory::SectionAt(HostAddr address) const {
    for (const PeSection& section : image_.sections) {
        // The start is widened to 64 bits, so imageBase plus virtualAddress plus virtualSize
        // cannot wrap past 32 bits.
        const std::uint64_t start = std::uint64_t(image_.imageBase) + section.virtualAddress;
        if (address >= start && address < start + section.virtualSize) return &section;
    }
    return nullptr;
}

void ImageMemory::Read(HostAddr address, void* out, std::size_t size) const {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < size; ++i) {
        const HostAddr at = address + HostAddr(i);
        const PeSection* section = SectionAt(at);
        const std::uint64_t offset =
            section ? at - (std::uint64_t(image_.imageBase) + section->virtualAddress) : 0;
        // With a section at 0x401000, virtualSize 0x2000 and 0x1800 data bytes, address 0x402900
        // lies in the section at offset 0x1900, past the data, so it reads zero and is flagged.
        if (section != nullptr && offset < section->data.size()) {
            bytes[i] = section->data[offset];
            continue;
        }
        bytes[i] = 0;
        if (!outsideFileData_) {
            outsideFileData_ = true;
            firstOutside_ = at;
        }
    }
}

std::uint32_t ImageMemory::CompareExchange32(HostAddr address, std::uint32_t, std::uint32_t) {
    std::uint32_t word = 0;
    // Returns the word as read, so a word that lies in missing data also sets the outside flag.
    Read(address, &word, sizeof word);
    return word;  // never swapped: the file is not changed
}

bool ImageMemory::Query(HostAddr address, RegionInfo* info) const {
    const PeSection* section = SectionAt(address);
    if (section == nullptr) return false;
    info->allocationBase = image_.imageBase;
    info->state = kMemCommit;
    info->protect = SectionProtection(section->characteristics);
    return true;
}

HostAddr ImageMemory::ModuleBase(const wchar_t* name) const {
    return name == nullptr ? image_.imageBase : 0;
}

}  // namespace keldor::checker
