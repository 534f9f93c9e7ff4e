#pragma once
// The program: every feature of the plug-in in one ordered list, with its start, first-frame
// and unload steps, and the controller's links to the other subsystems. The only place that
// knows all folders; the library entry routine and whole-program tests call WireProgram.

#include "host/lifecycle.h"
#include "input/pad_hooks.h"
#include "wheel/wheel_links.h"

namespace keldor {

// The features in install order: start and first-frame steps run in this order, unload
// steps in the reverse order.
ProgramFeatures ProgramFeatureList();

// The controller's links to the program's real routines.
WheelLinks ProgramWheelLinks();

// What the pad hooks ask of the wheel.
PadHookLinks ProgramPadHookLinks();

// Installs the feature list and the controller's links, and lists the owners of device
// resources. Call before start-up, once the ports are in place.
void WireProgram();

}  // namespace keldor
