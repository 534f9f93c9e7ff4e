#pragma once
// The game's Direct3D device in the simulation, reached through the control functions of the
// device contract (devices/contract/sim_device.h). Each device is a d3d9.dll exporting them
// under its backend name: "standin" beside the simulator (devices/standin, our rasteriser), and
// any other name in a folder of that name, Wine's own Direct3D 9 behind the recording layer
// (devices/real) as wined3d\d3d9.dll. KELDOR_SIM_DEVICE names the device to load (the stand-in
// when unset). The functions are looked up at run time so that the scenarios that need no device
// run without one.

#include <cstdint>
#include <string>

#include "devices/contract/sim_device.h"

namespace sim {

// The chosen device's control functions; every field is null until one is loaded.
struct DeviceApi : SimDeviceControl {
    DeviceApi() : SimDeviceControl{} {}

    bool Loaded() const { return createDevice != nullptr; }
    // Only the stand-in can inject failures and make a pure device.
    bool StandIn() const;
    const char* Name() const { return backend ? backend : "none"; }
};

// The backend name KELDOR_SIM_DEVICE asks for: "standin" when unset.
std::string ChosenDevice();

// Loads the chosen device's d3d9.dll from `folder` ("standin") or its subfolder of the same name
// once; the result is loaded when the DLL calls itself by that name and was built against this
// contract.
const DeviceApi& LoadDeviceApi(const char* folder);

// The device calls that failed (negative result), as "Method=0x8876086C x3, ...".
std::string FailedDeviceCalls(const DeviceApi& api, IDirect3DDevice9* device);

// Releases a device made by the stand-in (IUnknown::Release through its method table).
std::uint32_t ReleaseDevice(IDirect3DDevice9* device);

}  // namespace sim
