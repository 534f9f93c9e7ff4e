#pragma once
// The game's Direct3D device in the simulation: the stand-in d3d9.dll beside the simulator
// (sim/d3d9), reached through its control functions. The functions are looked up at run
// time so that the scenarios that need no device run without it.

#include <cstdint>
#include <string>

#include "d3d9/sim_device.h"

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

    bool Loaded() const { return create != nullptr; }
};

// Loads d3d9.dll from `folder` once; the result tells whether every function was found.
const DeviceApi& LoadDeviceApi(const char* folder);

// The device calls that failed (negative result), as "Method=0x8876086C x3, ...".
std::string FailedDeviceCalls(const DeviceApi& api, IDirect3DDevice9* device);

// Releases a device made by the stand-in (IUnknown::Release through its method table).
std::uint32_t ReleaseDevice(IDirect3DDevice9* device);

}  // namespace sim
