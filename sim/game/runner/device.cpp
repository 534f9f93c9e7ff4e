#include "game/runner/device.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace sim {

namespace {

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool WantsWined3d() {
    char value[16] = "";
    const DWORD n = GetEnvironmentVariableA("KELDOR_SIM_DEVICE", value, sizeof value);
    return n > 0 && n < sizeof value && std::string(value) == "wined3d";
}

const DeviceApi& LoadDeviceApi(const char* folder) {
    static DeviceApi api;
    static bool tried = false;
    if (tried) return api;
    tried = true;
    const std::string path = std::string(folder) + (WantsWined3d() ? "\\wined3d\\d3d9.dll" : "\\d3d9.dll");
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return api;
    DeviceApi found;
    Resolve(module, "SimD3D_CreateDevice", found.create);
    Resolve(module, "SimD3D_SetCooperativeLevel", found.setCooperativeLevel);
    Resolve(module, "SimD3D_Reset", found.reset);
    Resolve(module, "SimD3D_CallCount", found.callCount);
    Resolve(module, "SimD3D_GetCall", found.getCall);
    Resolve(module, "SimD3D_GetState", found.getState);
    Resolve(module, "SimD3D_DiffStates", found.diffStates);
    Resolve(module, "SimD3D_CountObjects", found.countObjects);
    Resolve(module, "SimD3D_ReadPixel", found.readPixel);
    Resolve(module, "SimD3D_WritePng", found.writePng);
    Resolve(module, "SimD3D_ResetEntry", found.resetEntry);
    Resolve(module, "SimD3D_OwnReset", found.ownReset);
    Resolve(module, "SimD3D_MethodName", found.methodName);
    Resolve(module, "SimD3D_SetRasterisation", found.setRasterisation);
    Resolve(module, "SimD3D_ClearBackBuffer", found.clearBackBuffer);
    Resolve(module, "SimD3D_GetCooperativeLevel", found.getCooperativeLevel);
    Resolve(module, "SimD3D_InjectFailure", found.injectFailure);
    Resolve(module, "SimD3D_ClearFailures", found.clearFailures);
    Resolve(module, "SimD3D_ResetCount", found.resetCount);
    Resolve(module, "SimD3D_SuccessfulResetCount", found.successfulResetCount);
    Resolve(module, "SimD3D_ResetBlockers", found.resetBlockers);
    Resolve(module, "SimD3D_SetPureDevice", found.setPureDevice);
    Resolve(module, "SimD3D_ForeignThreadCalls", found.foreignThreadCalls);
    Resolve(module, "SimD3D_BackendName", found.backendName);
    Resolve(module, "SimD3D_UnavailableControlCalls", found.unavailableControlCalls);
    // The wrong DLL in the chosen place is no device at all.
    if (WantsWined3d() != (found.backendName != nullptr && found.unavailableControlCalls != nullptr)) return api;
    const bool complete = found.create && found.setCooperativeLevel && found.reset && found.callCount &&
                          found.getCall && found.getState && found.diffStates && found.countObjects &&
                          found.readPixel && found.writePng && found.resetEntry && found.ownReset && found.methodName &&
                          found.setRasterisation && found.clearBackBuffer && found.getCooperativeLevel &&
                          found.injectFailure && found.clearFailures && found.resetCount &&
                          found.successfulResetCount && found.resetBlockers && found.setPureDevice &&
                          found.foreignThreadCalls;
    if (complete) api = found;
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
    auto** table = *reinterpret_cast<void***>(device);
    return reinterpret_cast<ReleaseFn>(table[2])(device);
}

}  // namespace sim
