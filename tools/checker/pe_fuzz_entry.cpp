/*
 * Feeds one input to ReadPeImage and, only when it parses, builds an ImageMemory over the result
 * and calls Read and Query around each section's start and both of its possible ends, then at
 * fixed addresses. The results are discarded, so only the calls themselves are exercised.
 */
#include "tools/checker/pe_fuzz_entry.h"

#include "tools/checker/image_memory.h"
#include "tools/checker/pe_image.h"

namespace keldor::checker {

bool ExercisePeReader(const std::uint8_t* bytes, std::size_t size) {
    PeImage image;
    if (!ReadPeImage(bytes, size, image).empty()) return false;
    ImageMemory memory(image);
    RegionInfo region;
    std::uint8_t buffer[16];
    auto touch = [&](HostAddr address) {
        memory.Read(address, buffer, sizeof buffer);
        memory.Query(address, &region);
    };
    // Both ends of every section, and where the game's code is looked at.
    for (const PeSection& section : image.sections) {
        const HostAddr start = image.imageBase + section.virtualAddress;
        touch(start - 8);
        touch(start);
        touch(start + section.virtualSize - 8);
        touch(start + HostAddr(section.data.size()) - 8);
    }
    for (HostAddr address : {0x53E981u, 0x58EC21u, 0x60B460u, 0x60DA1Fu, 0xFFFFFFF8u}) touch(address);
    return true;
}

}  // namespace keldor::checker
