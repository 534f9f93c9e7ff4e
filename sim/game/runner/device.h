#pragma once
// The game's Direct3D device in the simulation, reached through the control functions of
// sim_device.h. Two back ends export them, each as a d3d9.dll: the stand-in beside the
// simulator (sim/d3d9, our rasteriser), and, with KELDOR_SIM_DEVICE=wined3d, Wine's own
// Direct3D 9 behind the recording layer in wined3d\ (sim/wined3d). The functions are looked
// up at run time so that the scenarios that need no device run without one.

#include <cstdint>
#include <string>

#include "devices/contract/sim_device.h"

namespace sim {

struct DeviceApi {
    decltype(&SimD3D_CreateDevice) create = nullptr;
    decltype(&SimD3D_SetCooperativeLevel) setCooperativeLevel = nullptr;
    decltype(&SimD3D_Reset) reset = nullptr;
    decltype(&SimD3D_CallCount) callCount = nullptr;
    decltype(&SimD3D_GetCall) getCall = nullptr;
    decltype(&SimD3D_GetState) getState = nullptr;
    decltype(&SimD3D_DiffStates) diffStates = nullptr;
    decltype(&SimD3D_CountObjects) countObjects = nullptr;
    decltype(&SimD3D_ReadPixel) readPixel = nullptr;
    decltype(&SimD3D_WritePng) writePng = nullptr;
    decltype(&SimD3D_ResetEntry) resetEntry = nullptr;
    decltype(&SimD3D_OwnReset) ownReset = nullptr;
    decltype(&SimD3D_MethodName) methodName = nullptr;
    decltype(&SimD3D_SetRasterisation) setRasterisation = nullptr;
    decltype(&SimD3D_ClearBackBuffer) clearBackBuffer = nullptr;
    decltype(&SimD3D_GetCooperativeLevel) getCooperativeLevel = nullptr;
    decltype(&SimD3D_InjectFailure) injectFailure = nullptr;
    decltype(&SimD3D_ClearFailures) clearFailures = nullptr;
    decltype(&SimD3D_ResetCount) resetCount = nullptr;
    decltype(&SimD3D_SuccessfulResetCount) successfulResetCount = nullptr;
    decltype(&SimD3D_ResetBlockers) resetBlockers = nullptr;
    decltype(&SimD3D_SetPureDevice) setPureDevice = nullptr;
    decltype(&SimD3D_ForeignThreadCalls) foreignThreadCalls = nullptr;
    // Only the recording layer over Wine's device has these: its name, and how often a control
    // only the stand-in has (failure injection, a pure device) was called on it.
    const char* (*backendName)() = nullptr;
    std::uint32_t (*unavailableControlCalls)() = nullptr;

    bool Loaded() const { return create != nullptr; }
    // The stand-in: failures can be injected and a pure device made.
    bool StandIn() const { return backendName == nullptr; }
    const char* Name() const { return backendName ? backendName() : "stand-in"; }
};

// The back end chosen for this process: "wined3d" when KELDOR_SIM_DEVICE says so.
bool WantsWined3d();

// Loads the chosen back end's d3d9.dll from `folder` (or its wined3d\ folder) once; the
// result tells whether every function was found.
const DeviceApi& LoadDeviceApi(const char* folder);

// The device calls that failed (negative result), as "Method=0x8876086C x3, ...".
std::string FailedDeviceCalls(const DeviceApi& api, IDirect3DDevice9* device);

// Releases a device made by the stand-in (IUnknown::Release through its method table).
std::uint32_t ReleaseDevice(IDirect3DDevice9* device);

}  // namespace sim
