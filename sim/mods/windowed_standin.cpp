// Stand-in for III.VC.SA.WindowedMode.asi as its source behaves: right after the game makes
// its device (its jump at 0x7F6781), and again whenever the player switches or resizes, it
// writes entry 16 (Reset) of the device's method table with its own routine, plainly, with
// no compare-and-swap. It records the entry's routine at the first write only, and its Reset
// forwards to that routine with the game's device rather than the one it was given.

#include <windows.h>

#include <cstdint>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"

namespace {

using ResetFn = long(__stdcall*)(void* device, void* parameters);

sim::WindowedLog windowedLog;
ResetFn oldReset;

void* GameDevice() { return *reinterpret_cast<void**>(static_cast<std::uintptr_t>(sim::game::HostDevicePointer)); }

long __stdcall WindowedReset(void*, void* parameters) {
    ++windowedLog.resetCalls;
    void* device = GameDevice();
    windowedLog.lastDevice = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(device));
    windowedLog.lastResult = oldReset ? oldReset(device, parameters) : -1;
    return windowedLog.lastResult;
}

constexpr std::uint32_t ResetEntry = 16;

}  // namespace

extern "C" {

__declspec(dllexport) bool SimWindowedHookReset(void*) {
    void* device = GameDevice();
    if (!device) return false;
    auto** table = *static_cast<void***>(device);
    void** entry = &table[ResetEntry];
    DWORD previous, scratch;
    if (!VirtualProtect(entry, 4, PAGE_EXECUTE_READWRITE, &previous)) return false;
    if (!oldReset) {
        oldReset = reinterpret_cast<ResetFn>(*entry);
        windowedLog.previousReset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(*entry));
    }
    *entry = reinterpret_cast<void*>(&WindowedReset);
    VirtualProtect(entry, 4, previous, &scratch);
    ++windowedLog.entryWrites;
    return true;
}

__declspec(dllexport) sim::WindowedLog* SimWindowedLog() { return &windowedLog; }

}  // extern "C"
