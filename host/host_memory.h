#pragma once
// The game's address space as the core sees it. The core never holds a raw game pointer:
// addresses are 32-bit values read and written through this port, so the same rules run
// inside the game (host_memory_win32.cpp) and against a fake 32-bit space in native tests.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace keldor {

using HostAddr = std::uint32_t;

// Win32 values the core compares against; they are facts of the host platform.
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kPageExecuteAny = 0xE0;
inline constexpr std::uint32_t kMemCommit = 0x1000;

struct RegionInfo {
    HostAddr allocationBase = 0;
    std::uint32_t state = 0;
    std::uint32_t protect = 0;
};

class HostMemory {
public:
    // Plain loads and stores of game data (no protection change).
    virtual void Read(HostAddr address, void* out, std::size_t size) const = 0;
    virtual void Write(HostAddr address, const void* data, std::size_t size) = 0;

    // VirtualProtect semantics: false leaves the page as it was.
    virtual bool Protect(HostAddr address, std::size_t size, std::uint32_t protection,
                         std::uint32_t* previous) = 0;
    virtual void FlushCode(HostAddr address, std::size_t size) = 0;

    // Interlocked compare-and-swap of one aligned 32-bit word; returns the word found.
    virtual std::uint32_t CompareExchange32(HostAddr address, std::uint32_t expected,
                                            std::uint32_t replacement) = 0;

    // VirtualQuery: false when the address is not in any region.
    virtual bool Query(HostAddr address, RegionInfo* info) const = 0;

    // GetModuleHandleW: nullptr asks for the game executable; 0 when not loaded.
    virtual HostAddr ModuleBase(const wchar_t* name) const = 0;

    // The file of the module that holds `address` (GetModuleHandleExW from an address,
    // keeping its reference count, then GetModuleFileNameW): characters written, 0 when the
    // address lies in no module or the name does not fit `capacity`.
    virtual std::uint32_t ModuleFileNameAt(HostAddr address, wchar_t* buffer,
                                           std::uint32_t capacity) const = 0;

protected:
    ~HostMemory() = default;
};

template <class T>
T ReadHost(const HostMemory& memory, HostAddr address) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    memory.Read(address, &value, sizeof value);
    return value;
}

template <class T>
void WriteHost(HostMemory& memory, HostAddr address, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    memory.Write(address, &value, sizeof value);
}

}  // namespace keldor
