/*
 * Holds the registered owners in one constant-initialised, program-wide record and runs each walk
 * from the last registered index down to zero, skipping owners whose optional step is null. Every
 * walk checks the gpu port first, so once the port is dropped no walk calls any owner.
 * TrackGameDevice keeps the last device seen in the same record, so clearing the list also forgets
 * the device.
 */
#include "graphics/device_resources.h"

#include <cstring>

#include "host/ports.h"

namespace keldor {

namespace {

struct OwnerList {
    DeviceResourceOwner owners[kMaxDeviceResourceOwners];
    int count = 0;
    GpuDevice lastDevice = GpuDevice::None;
};

// constinit makes the record zero at load with no dynamic initialiser, so a registration made
// before other initialisers run is not wiped afterwards.
constinit OwnerList gOwners;

OwnerList& Owners() { return gOwners; }

// Without a gpu port the process is ending and the game's device may be gone: touch nothing.
bool CanWalk() { return CurrentPorts().gpu != nullptr; }

bool IsListed(const char* name) {
    for (int i = 0; i < gOwners.count; ++i) {
        if (std::strcmp(gOwners.owners[i].name, name) == 0) return true;
    }
    return false;
}

}  // namespace

bool RegisterDeviceResourceOwner(const DeviceResourceOwner& owner) {
    if (owner.name == nullptr || owner.release == nullptr) return false;
    // The full-list check comes first, so a full list refuses without comparing names; names are
    // compared by content, not by pointer.
    if (gOwners.count == kMaxDeviceResourceOwners || IsListed(owner.name)) return false;
    gOwners.owners[gOwners.count++] = owner;
    return true;
}

int DeviceResourceOwnerCount() { return gOwners.count; }

void ReleaseAllDeviceResources() {
    if (!CanWalk()) return;
    for (int i = gOwners.count - 1; i >= 0; --i) gOwners.owners[i].release();
}

void NotifyDeviceChanged(GpuDevice old, GpuDevice now) {
    if (!CanWalk()) return;
    for (int i = gOwners.count - 1; i >= 0; --i) {
        if (gOwners.owners[i].deviceChanged != nullptr) gOwners.owners[i].deviceChanged(old, now);
    }
}

void ReleaseBeforeReset(GpuDevice device) {
    if (!CanWalk()) return;
    for (int i = gOwners.count - 1; i >= 0; --i) {
        if (gOwners.owners[i].beforeReset != nullptr) gOwners.owners[i].beforeReset(device);
    }
}

void TrackGameDevice(GpuDevice device) {
    // A None read leaves lastDevice as it was: reading A, then None, then A again sends no
    // notification, while A then B sends (A, B). lastDevice changes even when the walk does
    // nothing for lack of a gpu port.
    if (device == GpuDevice::None || device == gOwners.lastDevice) return;
    const GpuDevice old = gOwners.lastDevice;
    gOwners.lastDevice = device;
    NotifyDeviceChanged(old, device);
}

// Assigning a fresh record sets count to zero and lastDevice to None in one step.
void ClearDeviceResourceOwners() { gOwners = OwnerList{}; }

ProgramRecord DeviceResourceOwnersRecord() {
    return RecordOf<Owners>("graphics/device_resources.cpp", "gOwners", nullptr);
}

}  // namespace keldor
