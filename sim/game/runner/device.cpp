/*
 * Loads the chosen Direct3D 9 device DLL once per process and accepts it only if it matches the
 * control contract. The loaded device then gets two helpers: a summary of its failed calls, and a
 * release through its method table.
 */
#include "game/runner/device.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sim {

namespace {

constexpr const char* StandInName = "standin";

}  // namespace

bool DeviceApi::StandIn() const { return Loaded() && std::strcmp(backend, StandInName) == 0; }

std::string ChosenDevice() {
    char value[32] = "";
    const DWORD n = GetEnvironmentVariableA("KELDOR_SIM_DEVICE", value, sizeof value);
    // An unset or empty variable falls back to "standin". So does a value of 32 characters or
    // more, since n then holds the size the value would need.
    return n > 0 && n < sizeof value ? std::string(value) : std::string(StandInName);
}

// Tries only once: every later call returns the same object, loaded or not, even when given
// another folder.
const DeviceApi& LoadDeviceApi(const char* folder) {
    static DeviceApi api;
    static bool tried = false;
    if (tried) return api;
    tried = true;
    const std::string name = ChosenDevice();
    // With the name "wined3d" the path is folder\wined3d\d3d9.dll; with "standin" it is
    // folder\d3d9.dll.
    const std::string path = std::string(folder) + (name == StandInName ? "" : "\\" + name) + "\\d3d9.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return api;
    const auto entry = reinterpret_cast<SimControlEntry>(reinterpret_cast<void*>(GetProcAddress(module, "SimD3D_Control")));
    const SimDeviceControl* control = entry ? entry() : nullptr;
    // The wrong DLL in the chosen place, or one built against another contract, is no device.
    if (!control || control->size != sizeof(SimDeviceControl) || !control->backend || name != control->backend)
        return api;
    // Copies the contract's fields into the base part of the static object, which is what makes
    // Loaded true.
    static_cast<SimDeviceControl&>(api) = *control;
    return api;
}

std::string FailedDeviceCalls(const DeviceApi& api, IDirect3DDevice9* device) {
    struct Failure {
        std::uint32_t method;
        std::int32_t result;
        std::uint32_t count;
    };
    std::vector<Failure> failures;
    const std::uint32_t total = api.callCount(device);
    // Scans only the last SimD3D_LogCapacity calls, the most the log holds.
    const std::uint32_t first = total > SimD3D_LogCapacity ? total - SimD3D_LogCapacity : 0;
    SimCall call;
    for (std::uint32_t i = first; i < total; ++i) {
        if (!api.getCall(device, i, &call) || call.result >= 0) continue;
        bool known = false;
        for (Failure& f : failures)
            if (f.method == call.method && f.result == call.result) known = (++f.count, true);
        if (!known) failures.push_back({call.method, call.result, 1});
    }
    std::string text;
    char buffer[96];
    for (const Failure& f : failures) {
        std::snprintf(buffer, sizeof buffer, "%s%s=0x%08X x%u", text.empty() ? "" : ", ", api.methodName(f.method),
                      static_cast<unsigned>(f.result), f.count);
        text += buffer;
    }
    return text.empty() ? "none" : text;
}

std::uint32_t ReleaseDevice(IDirect3DDevice9* device) {
    using ReleaseFn = ULONG(__stdcall*)(void*);
    // Release is the third entry of a COM object's method table, after QueryInterface and AddRef.
    auto** table = *reinterpret_cast<void***>(device);
    return reinterpret_cast<ReleaseFn>(table[2])(device);
}

}  // namespace sim
