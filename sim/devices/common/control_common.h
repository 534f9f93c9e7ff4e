#pragma once
// The control functions whose answer is the same on every device: the names of the logged
// methods and the comparison of two recorded states. Both devices put these into their
// SimDeviceControl, so the scenarios read one wording whichever device ran.

#include <stddef.h>
#include <stdint.h>

#include "devices/contract/sim_device.h"

namespace simdevice {

// The name of a SimMethod ("SetRenderState", "Texture.LockRect", ...), "unknown" for others.
const char* MethodName(uint32_t method);

// The number of differing entries of two states, and a readable list of the first 16
// ("renderState[27] 0 -> 0x1") in text when given. The viewport is one entry of six values:
// x, y, width, height, and minZ and maxZ as float bits.
uint32_t DiffStates(const SimDeviceState* before, const SimDeviceState* after, char* text, size_t textSize);

}  // namespace simdevice
