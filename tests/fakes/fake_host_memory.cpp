/*
 * Keeps mapped regions in a list and stores bytes in zero-filled 4 KiB pages, allocated on first
 * touch by either a read or a write. Read and Write work byte by byte, so a range running into
 * unmapped memory is handled per byte. Protect records every call and lays per-page protection
 * overrides over each region's own protection. Write and Query consult those overrides first.
 * ModuleFileNameAt links a module to a region through that region's allocation base.
 */
#include "tests/fakes/fake_host_memory.h"

#include <algorithm>

namespace keldor::fakes {

namespace {
// A protection counts as writable when it has any of these four bits: the Windows read-write and
// write-copy values, each with and without execute.
bool Writable(std::uint32_t protect) {
    return (protect & (0x04 | 0x08 | 0x40 | 0x80)) != 0;
}
}  // namespace

void FakeHostMemory::Map(HostAddr base, std::uint32_t size, std::uint32_t protect,
                         HostAddr allocationBase) {
    // A zero allocationBase stands for the region's own base, and every region starts committed.
    regions_.push_back(Region{base, size, allocationBase ? allocationBase : base, protect,
                              kMemCommit});
}

void FakeHostMemory::AddModule(const std::wstring& name, HostAddr base,
                               const std::wstring& folder) {
    modules_[name] = base;
    moduleFolders_[name] = folder;
}
void FakeHostMemory::RemoveModule(const std::wstring& name) {
    modules_.erase(name);
    moduleFolders_.erase(name);
}

const FakeHostMemory::Region* FakeHostMemory::RegionOf(HostAddr address) const {
    for (const Region& r : regions_) {
        // Subtracting before comparing avoids computing base + size, which would wrap for a region
        // ending at the top of the 32-bit space. When regions overlap, the one mapped first wins.
        if (address >= r.base && address - r.base < r.size) return &r;
    }
    return nullptr;
}

FakeHostMemory::Region* FakeHostMemory::RegionOf(HostAddr address) {
    return const_cast<Region*>(static_cast<const FakeHostMemory*>(this)->RegionOf(address));
}

std::uint8_t* FakeHostMemory::Byte(HostAddr address) const {
    if (!RegionOf(address)) return nullptr;
    // Pages are keyed by page index, so address 0x401234 lands at offset 0x234 of page 0x401.
    auto& page = pages_[address / kPage];
    if (page.empty()) page.assign(kPage, 0);
    return &page[address % kPage];
}

void FakeHostMemory::Poke(HostAddr address, const std::vector<std::uint8_t>& bytes) {
    // While this flag is set, Write skips its protection check. Bytes outside mapped memory are
    // still dropped and counted as stray.
    bypassProtection_ = true;
    Write(address, bytes.data(), bytes.size());
    bypassProtection_ = false;
}

std::vector<std::uint8_t> FakeHostMemory::Peek(HostAddr address, std::size_t size) const {
    std::vector<std::uint8_t> out(size);
    Read(address, out.data(), size);
    return out;
}

void FakeHostMemory::PokeCall(HostAddr site, HostAddr target) {
    // The displacement is measured from the end of the five-byte instruction. Site 0x401000 with
    // target 0x402000 gives 0x402000 - 0x401005 = 0xFFB, stored little-endian as FB 0F 00 00.
    const std::uint32_t rel = target - (site + 5);
    Poke(site, {0xE8, std::uint8_t(rel), std::uint8_t(rel >> 8), std::uint8_t(rel >> 16),
                std::uint8_t(rel >> 24)});
}

std::map<HostAddr, std::vector<std::uint8_t>> FakeHostMemory::Snapshot() const {
    std::map<HostAddr, std::vector<std::uint8_t>> out;
    for (const auto& [index, page] : pages_) out[index * kPage] = page;
    // Untouched pages read as zeros either way; drop all-zero pages so that a page merely
    // read later does not make two snapshots differ.
    for (auto it = out.begin(); it != out.end();) {
        if (std::all_of(it->second.begin(), it->second.end(), [](auto b) { return b == 0; }))
            it = out.erase(it);
        else
            ++it;
    }
    return out;
}

void FakeHostMemory::Read(HostAddr address, void* out, std::size_t size) const {
    auto* dst = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t* b = Byte(address + HostAddr(i));
        if (!b) ++strayAccesses_;
        // Each unmapped byte reads as zero and counts as one stray access.
        dst[i] = b ? *b : 0;
    }
}

void FakeHostMemory::Write(HostAddr address, const void* data, std::size_t size) {
    const auto* src = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        const HostAddr at = address + HostAddr(i);
        std::uint8_t* b = Byte(at);
        if (!b) {
            ++strayAccesses_;
            // An unmapped byte is skipped, and the rest of the range is still written.
            continue;
        }
        if (!bypassProtection_) {
            auto override = pageProtect_.find(at / kPage);
            const std::uint32_t protect =
                override != pageProtect_.end() ? override->second : RegionOf(at)->protect;
            // A write to a non-writable page is counted but still made, so a test sees both the
            // patch and that Protect did not bracket it.
            if (!Writable(protect)) ++unprotectedCodeWrites_;
        }
        *b = src[i];
    }
}

bool FakeHostMemory::Protect(HostAddr address, std::size_t size, std::uint32_t protection,
                             std::uint32_t* previous) {
    // The call fails in any of four cases. It is the ordinal armed by FailProtectCall, counting
    // failed calls too. An armed address lies in [address, address + size). Its start is unmapped.
    // Or size is zero.
    const bool fail =
        (failOrdinal_ != 0 && protectCalls_.size() + 1 == failOrdinal_) ||
        std::any_of(failAddresses_.begin(), failAddresses_.end(),
                    [&](HostAddr a) { return a >= address && a - address < size; }) ||
        !RegionOf(address) || size == 0;
    // Failed attempts are recorded too, with succeeded false.
    protectCalls_.push_back(ProtectCall{address, size, protection, !fail});
    if (fail) return false;
    // Every page the range touches is covered: address 0x401FFE with size 4 gives pages 0x401 and
    // 0x402.
    const HostAddr first = address / kPage, last = HostAddr(address + size - 1) / kPage;
    auto current = [&](HostAddr page) {
        auto it = pageProtect_.find(page);
        if (it != pageProtect_.end()) return it->second;
        const Region* r = RegionOf(page * kPage);
        return (r ? r : RegionOf(address))->protect;
    };
    // Only the first page's protection is reported as previous.
    if (previous) *previous = current(first);
    for (HostAddr page = first; page <= last; ++page) pageProtect_[page] = protection;
    return true;
}

void FakeHostMemory::FlushCode(HostAddr, std::size_t) { ++flushCount_; }

std::uint32_t FakeHostMemory::CompareExchange32(HostAddr address, std::uint32_t expected,
                                                std::uint32_t replacement) {
    std::uint32_t found = 0;
    // Going through Read and Write makes an unmapped swap count as stray and a swap into a
    // non-writable page count as unprotected. The value found is returned whether or not it
    // matched.
    Read(address, &found, 4);
    if (found == expected) Write(address, &replacement, 4);
    return found;
}

bool FakeHostMemory::Query(HostAddr address, RegionInfo* info) const {
    // Injected failures are checked before the region lookup, so they hit mapped addresses too.
    for (const auto& [base, size] : failQueries_) {
        if (address >= base && address - base < size) return false;
    }
    const Region* r = RegionOf(address);
    if (!r) return false;
    auto override = pageProtect_.find(address / kPage);
    *info = RegionInfo{r->allocationBase, r->state,
                       override != pageProtect_.end() ? override->second : r->protect};
    return true;
}

HostAddr FakeHostMemory::ModuleBase(const wchar_t* name) const {
    // A null name means the game executable. An unknown name answers 0.
    if (!name) return executableBase_;
    auto it = modules_.find(name);
    return it == modules_.end() ? 0 : it->second;
}

std::uint32_t FakeHostMemory::ModuleFileNameAt(HostAddr address, wchar_t* buffer,
                                               std::uint32_t capacity) const {
    const Region* region = RegionOf(address);
    if (region == nullptr) return 0;
    for (const auto& [name, base] : modules_) {
        if (base != region->allocationBase) continue;
        const std::wstring path = moduleFolders_.at(name) + name;
        // A path that does not fit with its terminator yields 0 and leaves the buffer untouched.
        // Otherwise the length without the terminator is returned.
        if (path.size() >= capacity) return 0;
        std::copy(path.begin(), path.end(), buffer);
        buffer[path.size()] = L'\0';
        return static_cast<std::uint32_t>(path.size());
    }
    return 0;
}

}  // namespace keldor::fakes
