#pragma once
// A sparse fake of the game's 32-bit address space. Regions are mapped with an allocation
// base and a protection; bytes are stored per 4 KiB page on first touch. A protection change
// can be made to fail on demand (the nth call, or any call covering an address), and every
// protection change and flush is recorded so tests can see that writes were bracketed.

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "host/host_memory.h"

namespace keldor::fakes {

class FakeHostMemory : public HostMemory {
public:
    struct Region {
        HostAddr base = 0;
        std::uint32_t size = 0;
        HostAddr allocationBase = 0;
        std::uint32_t protect = kPageExecuteRead;
        std::uint32_t state = kMemCommit;
    };
    struct ProtectCall {
        HostAddr address;
        std::size_t size;
        std::uint32_t protection;
        bool succeeded;
    };

    // Maps [base, base + size) as one region (allocationBase defaults to base).
    void Map(HostAddr base, std::uint32_t size, std::uint32_t protect = kPageExecuteRead,
             HostAddr allocationBase = 0);
    // Registers a loaded module for ModuleBase (nullptr name = the game executable). Its
    // file, for ModuleFileNameAt, is `folder` + name; the module spans the region mapped at
    // its base.
    void AddModule(const std::wstring& name, HostAddr base,
                   const std::wstring& folder = L"C:\\Games\\GTA San Andreas\\");
    void RemoveModule(const std::wstring& name);
    void SetExecutableBase(HostAddr base) { executableBase_ = base; }
    // The region holding `address` (nullptr when unmapped), to change its allocation base,
    // state or protection as VirtualQuery will report them.
    Region* FindRegion(HostAddr address) { return RegionOf(address); }
    // VirtualQuery fails for any address inside [address, address + size).
    void FailQueryAt(HostAddr address, std::uint32_t size = 1) {
        failQueries_.push_back({address, size});
    }

    // Byte helpers for arranging memory in tests (they bypass protection).
    void Poke(HostAddr address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Peek(HostAddr address, std::size_t size) const;
    void PokeCall(HostAddr site, HostAddr target);  // writes E8 rel32
    template <class T>
    void Put(HostAddr address, const T& value) {
        Write(address, &value, sizeof value);
    }

    // The whole mapped content, for byte-identical comparisons.
    std::map<HostAddr, std::vector<std::uint8_t>> Snapshot() const;

    // Failure injection: the protection change number `ordinal` (1-based, counting from now)
    // fails, or every change touching `address` fails.
    void FailProtectCall(int ordinal) { failOrdinal_ = protectCalls_.size() + ordinal; }
    void FailProtectAt(HostAddr address) { failAddresses_.push_back(address); }
    void ClearFailures() {
        failOrdinal_ = 0;
        failAddresses_.clear();
        failQueries_.clear();
    }

    const std::vector<ProtectCall>& ProtectCalls() const { return protectCalls_; }
    int FlushCount() const { return flushCount_; }
    // Any read or write outside mapped memory (a fault in the game).
    int StrayAccesses() const { return strayAccesses_; }
    // Writes made while the target page was not writable (code patched without Protect).
    int UnprotectedCodeWrites() const { return unprotectedCodeWrites_; }

    void Read(HostAddr address, void* out, std::size_t size) const override;
    void Write(HostAddr address, const void* data, std::size_t size) override;
    bool Protect(HostAddr address, std::size_t size, std::uint32_t protection,
                 std::uint32_t* previous) override;
    void FlushCode(HostAddr address, std::size_t size) override;
    std::uint32_t CompareExchange32(HostAddr address, std::uint32_t expected,
                                    std::uint32_t replacement) override;
    bool Query(HostAddr address, RegionInfo* info) const override;
    HostAddr ModuleBase(const wchar_t* name) const override;
    std::uint32_t ModuleFileNameAt(HostAddr address, wchar_t* buffer,
                                   std::uint32_t capacity) const override;

private:
    static constexpr std::uint32_t kPage = 0x1000;
    const Region* RegionOf(HostAddr address) const;
    Region* RegionOf(HostAddr address);
    std::uint8_t* Byte(HostAddr address) const;

    std::vector<Region> regions_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> mutable pages_;
    std::map<HostAddr, std::uint32_t> pageProtect_;  // per-page protection overrides
    std::map<std::wstring, HostAddr, std::less<>> modules_;  // looked up without a copy of the name
    std::map<std::wstring, std::wstring> moduleFolders_;
    HostAddr executableBase_ = 0x400000;
    std::vector<ProtectCall> protectCalls_;
    std::size_t failOrdinal_ = 0;
    std::vector<HostAddr> failAddresses_;
    std::vector<std::pair<HostAddr, std::uint32_t>> failQueries_;
    int flushCount_ = 0;
    mutable int strayAccesses_ = 0;
    int unprotectedCodeWrites_ = 0;
    bool bypassProtection_ = false;
};

}  // namespace keldor::fakes
