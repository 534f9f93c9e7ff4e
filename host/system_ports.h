#pragma once
// The production side of the host ports, defined in the *_win32.cpp files of this folder and
// wired up by the library entry routine.

#include "host/host_memory.h"
#include "host/host_routines.h"
#include "host/platform.h"

namespace keldor {

// The game's own address space: plain loads and stores, VirtualProtect, VirtualQuery, ...
HostMemory& SystemHostMemory();
// The game's routines called at their fixed addresses.
HostRoutines& GameHostRoutines();
// kernel32, user32, ole32 and XInput.
Platform& SystemPlatform();

}  // namespace keldor
