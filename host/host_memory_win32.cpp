// The host-memory port inside the game: addresses are plain pointers of this 32-bit process.

#include <windows.h>

#include <cstring>

#include "host/system_ports.h"

namespace keldor {

namespace {

// Each method below turns its HostAddr into a pointer here, so every address is used directly as
// an address of this 32-bit process.
void* At(HostAddr address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

// Read and Write are plain copies, so a caller must first make a range writable with Protect
// before writing into code pages.
class Win32HostMemory final : public HostMemory {
public:
    void Read(HostAddr address, void* out, std::size_t size) const override {
        std::memcpy(out, At(address), size);
    }
    void Write(HostAddr address, const void* data, std::size_t size) override {
        std::memcpy(At(address), data, size);
    }
    bool Protect(HostAddr address, std::size_t size, std::uint32_t protection,
                 std::uint32_t* previous) override {
        DWORD old = 0;
        // On failure `previous` is left untouched; on success the old protection is reported only
        // when the caller passed somewhere to put it.
        if (!VirtualProtect(At(address), size, protection, &old)) return false;
        if (previous) *previous = old;
        return true;
    }
    void FlushCode(HostAddr address, std::size_t size) override {
        FlushInstructionCache(GetCurrentProcess(), At(address), size);
    }
    std::uint32_t CompareExchange32(HostAddr address, std::uint32_t expected,
                                    std::uint32_t replacement) override {
        // InterlockedCompareExchange takes the replacement before the comparand, the reverse of
        // this method's parameters. It returns the value it found, so a result equal to `expected`
        // means the swap took place.
        return static_cast<std::uint32_t>(
            InterlockedCompareExchange(static_cast<volatile LONG*>(At(address)),
                                       static_cast<LONG>(replacement),
                                       static_cast<LONG>(expected)));
    }
    bool Query(HostAddr address, RegionInfo* info) const override {
        MEMORY_BASIC_INFORMATION region{};
        // VirtualQuery returns the number of bytes it filled. Anything short of a full record
        // counts as failure, and `info` is then not written.
        if (VirtualQuery(At(address), &region, sizeof region) != sizeof region) return false;
        info->allocationBase =
            static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(region.AllocationBase));
        info->state = region.State;
        info->protect = region.Protect;
        return true;
    }
    HostAddr ModuleBase(const wchar_t* name) const override {
        // A null name yields the executable's own base, which is how callers locate the game
        // image.
        return static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(GetModuleHandleW(name)));
    }
    std::uint32_t ModuleFileNameAt(HostAddr address, wchar_t* buffer,
                                   std::uint32_t capacity) const override {
        HMODULE module = nullptr;
        // The lookup finds the module containing the address without adding a reference, so
        // nothing has to be released afterwards.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                static_cast<LPCWSTR>(At(address)), &module)) {
            return 0;
        }
        // GetModuleFileNameW returns `capacity` when it truncates, so callers get 0 both for an
        // address in no module and for a name that did not fit.
        const DWORD length = GetModuleFileNameW(module, buffer, capacity);
        // A full buffer means the name was cut.
        return length < capacity ? length : 0;
    }
};

// The one instance SystemHostMemory hands out; it holds no state of its own.
Win32HostMemory gMemory;

}  // namespace

HostMemory& SystemHostMemory() { return gMemory; }

}  // namespace keldor
