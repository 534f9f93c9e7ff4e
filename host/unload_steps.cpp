#include "host/lifecycle.h"

namespace keldor {

// Filled by slow motion: if our time scale is in force, compare-and-swap the saved one back.
void EndSlowMotionForUnload() {}

// Filled by the background capture: release its device resources and take the Reset hook
// out of the device's method table.
void ReleaseDeviceResourcesForUnload() {}

}  // namespace keldor
