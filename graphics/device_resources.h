#pragma once
// Everything the system keeps on the game's device between frames has an owner (the wheel's
// text atlas and pictures, the background capture's render targets, the HUD's images), and
// the owners sit in one ordered list. Three walks run over it:
//
//   ReleaseAllDeviceResources  at a dynamic unload: every owner gives everything back.
//   NotifyDeviceChanged        the game draws with another device: every owner releases
//                              what it made for the old one.
//   ReleaseBeforeReset         from the hook on the device's Reset, before the game's Reset
//                              runs: owners of default-pool resources release them (managed
//                              textures survive Reset, so their owners have no such step).
//
// Every walk visits the owners newest first, in reverse order of registration, the way a
// shutdown undoes a start-up: an owner registered later may build on an earlier one.
//
// What the program's wiring calls:
//   at start-up, once the ports are in place   RegisterWheelGraphicsOwners() (weapon_art.h),
//                                              then the owners of later features in order
//   every frame, at each entry point that      TrackGameDevice(device), with the pointer
//   reaches the device                         just read from the game
//   at a dynamic unload                        ReleaseAllDeviceResources()
//   in the Reset hook, before forwarding       ReleaseBeforeReset(device)
// At process exit nothing is released: the entry routine drops the gpu port first (the
// game's device may already be gone), and without a gpu port every walk does nothing.
//
// A fixed array of plain records; nothing is allocated. Render thread only.

#include "graphics/gpu.h"
#include "host/program_record.h"

namespace keldor {

inline constexpr int kMaxDeviceResourceOwners = 8;

struct DeviceResourceOwner {
    const char* name = nullptr;  // identifies the owner; each name is listed once
    // Gives back everything the owner holds, on whatever device. Required.
    void (*release)() = nullptr;
    // The game now draws with `now` instead of `old`: release what does not belong to
    // `now`. Null when there is nothing to do.
    void (*deviceChanged)(GpuDevice old, GpuDevice now) = nullptr;
    // `device` is about to be Reset: release its default-pool resources. Null when there is
    // nothing to do.
    void (*beforeReset)(GpuDevice device) = nullptr;
};

// Adds the owner at the end of the list. Refused (false, list unchanged) without a name or
// a release step, when the list is full, or when an owner of that name is already listed:
// a repeated registration keeps the first one and its place.
bool RegisterDeviceResourceOwner(const DeviceResourceOwner& owner);

// How many owners are listed.
int DeviceResourceOwnerCount();

// The three walks, newest owner first.
void ReleaseAllDeviceResources();
void NotifyDeviceChanged(GpuDevice old, GpuDevice now);
void ReleaseBeforeReset(GpuDevice device);

// The game's device as read this frame. A device other than the last one seen (none at
// load) runs NotifyDeviceChanged(last, device); a null pointer is no device to draw with,
// not a change. Costs one comparison when nothing changed.
void TrackGameDevice(GpuDevice device);

// Back to the state at load: no owners, no device seen. Native test fixtures use it.
void ClearDeviceResourceOwners();
// The list of owners, for the program's list of records.
ProgramRecord DeviceResourceOwnersRecord();

}  // namespace keldor
