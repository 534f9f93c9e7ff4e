#pragma once
// Start-up and unload of the plug-in: the library entry routine's logic, the compatibility
// gate on the game, the three frame redirects and the order in which everything is taken
// back at a dynamic unload.

#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

inline constexpr std::uint32_t MaxPathChars = 260;
inline constexpr std::uint32_t MutexNameChars = 96;

// What start-up found and made, kept while the library is loaded.
struct HostLifecycle {
    wchar_t moduleDir[MaxPathChars] = {};  // our folder, ending with its backslash
    wchar_t iniPath[MaxPathChars] = {};    // moduleDir + "KELDOR.Wheel.ini"
    std::uintptr_t instanceMutex = 0;
    bool initialized = false;
    // The callee 0x53E981 held at start-up (the game's frame step or CLEO's routine): the
    // frame hook calls it and unload writes it back.
    HostAddr frameHookTarget = 0;
};

// The program-wide record.
HostLifecycle& Lifecycle();

// The entry routine's reasons (DLL_PROCESS_DETACH, ATTACH, THREAD_ATTACH, THREAD_DETACH).
inline constexpr std::uint32_t ReasonProcessDetach = 0;
inline constexpr std::uint32_t ReasonProcessAttach = 1;

// The entry routine after DisableThreadLibraryCalls: starts up at attach, unloads at a
// dynamic detach (`processEnding` false), does nothing when the process ends. Always true,
// so the loader never unloads the library on our account.
bool LibraryEntry(std::uintptr_t module, std::uint32_t reason, bool processEnding);

// Start-up; false leaves the game untouched (the mutex may be left for the caller to close).
bool Initialise(std::uintptr_t module);
// The unload sequence; never fails, each step writes only where its check passes.
void Shutdown();

// Unload steps owned by subsystems that plug in here.
void EndSlowMotionForUnload();       // puts the game's time scale back
void ReleaseDeviceResourcesForUnload();  // background capture and the Reset hook

// Back to the state at load: the lifecycle, the call-site table and the slow-motion group.
// Native test fixtures use it between tests.
void ResetHostIntegration();

}  // namespace keldor
