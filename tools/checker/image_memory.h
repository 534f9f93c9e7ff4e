#pragma once
// The game's memory as its executable file describes it: the host-memory port over a PE
// image, read-only. Protection changes and writes fail, so the plug-in's own checks can
// run over a file and never change it.

#include <cstdint>

#include "host/host_memory.h"
#include "tools/checker/pe_image.h"

namespace keldor::checker {

class ImageMemory : public HostMemory {
public:
    explicit ImageMemory(const PeImage& image) : image_(image) {}

    // Bytes outside every section, or in the part of a section the file holds no data for,
    // read as zero; the first such address is kept, since the game's code must be in the file.
    void Read(HostAddr address, void* out, std::size_t size) const override;
    void Write(HostAddr, const void*, std::size_t) override {}
    bool Protect(HostAddr, std::size_t, std::uint32_t, std::uint32_t*) override { return false; }
    void FlushCode(HostAddr, std::size_t) override {}
    std::uint32_t CompareExchange32(HostAddr address, std::uint32_t, std::uint32_t) override;
    bool Query(HostAddr address, RegionInfo* info) const override;
    // The executable is the only module: no other party's plug-in is loaded.
    HostAddr ModuleBase(const wchar_t* name) const override;
    std::uint32_t ModuleFileNameAt(HostAddr, wchar_t*, std::uint32_t) const override { return 0; }

    bool ReadOutsideFileData() const { return outsideFileData_; }
    HostAddr FirstAddressOutsideFileData() const { return firstOutside_; }

private:
    const PeSection* SectionAt(HostAddr address) const;

    const PeImage& image_;
    mutable bool outsideFileData_ = false;
    mutable HostAddr firstOutside_ = 0;
};

// Page protection of a section as the loader gives it.
std::uint32_t SectionProtection(std::uint32_t characteristics);

}  // namespace keldor::checker
