#pragma once
// Where a call found at one of our sites leads. Other plug-ins take the game's frame and HUD
// calls before us (script loaders, plug-ins built on the common plug-in framework); each
// keeps and calls what it found, and so do we, as long as their routine is real code of a
// loaded module that is neither the game nor this library.

#include "host/host_memory.h"

namespace keldor {

// The allocation base of the loaded module whose committed, executable code holds `address`;
// 0 when the address lies in no module, outside a module's executable part, in the game's
// image or in this library.
HostAddr OtherModuleCodeAt(HostAddr address);

// The callee the E8 call at `site` may hold for us to take it over: `gameCallee`, or a routine
// of another module as above. 0 when the site holds anything else or is not an E8 call.
HostAddr AcceptedCallee(HostAddr site, HostAddr gameCallee);

}  // namespace keldor
