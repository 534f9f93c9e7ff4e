#include "host/module_code.h"

#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/ports.h"
#include "host/program_routines.h"

namespace keldor {

namespace {

constexpr std::uint32_t kNameCapacity = 260;

// Code that answers VirtualQuery as committed and executable; its allocation base, else 0.
HostAddr ExecutableAllocation(HostAddr address) {
    RegionInfo region;
    if (!Memory().Query(address, &region)) return 0;
    if (region.state != kMemCommit || (region.protect & kPageExecuteAny) == 0) return 0;
    return region.allocationBase;
}

bool IsOurs(HostAddr allocation) {
    if (allocation == HostAddr(Lifecycle().module)) return true;
    const HostAddr ourCode = OurRoutines().frameHook;
    RegionInfo region;
    return ourCode != 0 && Memory().Query(ourCode, &region) && region.allocationBase == allocation;
}

}  // namespace

HostAddr OtherModuleCodeAt(HostAddr address) {
    const HostMemory& memory = Memory();
    const HostAddr allocation = ExecutableAllocation(address);
    if (allocation == 0 || allocation == memory.ModuleBase(nullptr) || IsOurs(allocation))
        return 0;
    // Memory a plug-in allocated or mapped by hand is no module: nothing vouches for it.
    wchar_t name[kNameCapacity];
    if (memory.ModuleFileNameAt(address, name, kNameCapacity) == 0) return 0;
    return allocation;
}

HostAddr AcceptedCallee(HostAddr site, HostAddr gameCallee) {
    const HostMemory& memory = Memory();
    if (ReadHost<std::uint8_t>(memory, site) != CallOpcode) return 0;
    const HostAddr target = CallTargetAt(memory, site);
    if (target == gameCallee || OtherModuleCodeAt(target) != 0) return target;
    return 0;
}

}  // namespace keldor
