// Stand-in for III.VC.SA.WindowedMode.asi, which replaces a device's Reset entry in its
// method table with its own routine and forwards every call to the previous one.

#include <windows.h>

#include <cstdint>

#include "mods/standin_api.h"

namespace {

using ResetFn = long(__stdcall*)(void* device, void* parameters);

sim::WindowedLog windowedLog;
ResetFn previousReset;

long __stdcall WindowedReset(void* device, void* parameters) {
    ++windowedLog.resetCalls;
    windowedLog.lastResult = previousReset ? previousReset(device, parameters) : -1;
    return windowedLog.lastResult;
}

constexpr std::uint32_t ResetEntry = 16;

}  // namespace

extern "C" {

__declspec(dllexport) bool SimWindowedHookReset(void* device) {
    auto** table = *static_cast<void***>(device);
    void** entry = &table[ResetEntry];
    DWORD previous, scratch;
    if (!VirtualProtect(entry, 4, PAGE_EXECUTE_READWRITE, &previous)) return false;
    void* old = *entry;
    const bool swapped =
        InterlockedCompareExchangePointer(entry, reinterpret_cast<void*>(&WindowedReset), old) == old;
    VirtualProtect(entry, 4, previous, &scratch);
    if (!swapped) return false;
    previousReset = reinterpret_cast<ResetFn>(old);
    windowedLog.previousReset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(old));
    return true;
}

__declspec(dllexport) sim::WindowedLog* SimWindowedLog() { return &windowedLog; }

}  // extern "C"
