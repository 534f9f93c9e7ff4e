#pragma once
// Start-up and unload of the plug-in: the library entry routine's logic, the compatibility
// gate on the game, the three frame redirects and the order in which everything is taken
// back at a dynamic unload.

#include <cstdint>

#include "host/host_memory.h"
#include "host/patch_table.h"

namespace keldor {

inline constexpr std::uint32_t MaxPathChars = 260;
inline constexpr std::uint32_t MutexNameChars = 96;

// What start-up found and made, kept while the library is loaded.
struct HostLifecycle {
    wchar_t moduleDir[MaxPathChars] = {};  // our folder, ending with its backslash
    wchar_t iniPath[MaxPathChars] = {};    // moduleDir + "KELDOR.Wheel.ini"
    std::uintptr_t instanceMutex = 0;
    bool initialized = false;
    // The callees 0x53E981 and 0x53E4FF held at start-up (the game's frame step and HUD, or
    // another plug-in's routine that calls them): our hooks call them and unload writes them
    // back.
    HostAddr frameHookTarget = 0;
    HostAddr drawHookTarget = 0;
    std::uintptr_t module = 0;  // our library, as the entry routine was given it
    // Unload has begun: every routine of ours that the game still reaches passes straight
    // through to what its site held before us and touches nothing else.
    bool passingThrough = false;
    // Our frame hook was cut out of the game's frame by another module while the rest of us
    // was still reached: the plug-in stood down (passingThrough) until it is unloaded.
    bool stoodDown = false;
    // Unload left something of ours reachable through another module's change, so the
    // library keeps itself mapped until the process ends.
    bool pinned = false;
};

// The program-wide record.
HostLifecycle& Lifecycle();

// Lifecycle().passingThrough, for the routines the game calls.
bool PassingThrough();

// The entry routine's reasons (DLL_PROCESS_DETACH, ATTACH, THREAD_ATTACH, THREAD_DETACH).
inline constexpr std::uint32_t ReasonProcessDetach = 0;
inline constexpr std::uint32_t ReasonProcessAttach = 1;

// The entry routine after DisableThreadLibraryCalls: starts up at attach, unloads at a
// dynamic detach (`processEnding` false), does nothing when the process ends. Always true,
// so the loader never unloads the library on our account.
bool LibraryEntry(std::uintptr_t module, std::uint32_t reason, bool processEnding);

// Start-up; false leaves the game untouched (the mutex may be left for the caller to close).
bool Initialise(std::uintptr_t module);
// The unload sequence; never fails, each step writes only where its check passes. From its
// start our routines pass straight through; where unload had to leave a change of ours (or
// over ours) in the game, the library pins itself so that whatever still leads into it
// keeps working.
void Shutdown();

// ---- The program's features -------------------------------------------------------------
// Everything beyond the three frame sites is a feature of the program, listed once, in order,
// by the program's wiring. Start-up runs the start steps in list order, the controller's first
// call the first-frame steps in list order, and unload the unload steps in reverse order,
// before the three frame sites are put back. This folder knows none of them.

// What start-up hands to a feature's start step.
struct FeatureStart {
    const wchar_t* iniPath = nullptr;
    // false: [WeaponWheel] Enabled is off and only features that run without the wheel start.
    bool wheelRunning = false;
    // Whether the game's own weapon display stays on screen.
    bool nativeWeaponHudShown = false;
};

struct ProgramFeature {
    const char* name = nullptr;
    void (*start)(const FeatureStart& context) = nullptr;  // at start-up; may be null
    void (*firstFrame)() = nullptr;  // on the controller's first call; may be null
    void (*unload)() = nullptr;      // at a dynamic unload; may be null, must be safe to run
                                     // whether or not the feature got anywhere
    bool runsWithoutWheel = false;   // started too when the wheel is switched off
};

struct ProgramFeatures {
    const ProgramFeature* list = nullptr;
    std::uint32_t count = 0;
};

// The program-wide list, set once by the wiring before start-up.
ProgramFeatures& CurrentFeatures();

// The first-frame steps of every feature, in list order. The controller calls it once.
void RunFirstFrameSteps();

// The three frame redirects of start-up: 0x53E981, 0x53E4FF, 0x53BEE6, in that order.
PatchTable& FrameSites();

// The game executable at 0x400000 with its code committed and executable.
bool HostImageMatches();
// Fills `sites` with the three frame redirects. 0x53E981 and 0x53E4FF are expected to call
// what they may hold (the game's routine or another module's code, AcceptedCallee), the
// game's routine when they hold neither.
void BuildFrameSites(PatchTable& sites);

// Back to the state at load: the lifecycle and the frame sites. Native test fixtures use it
// between tests; the features' tables are reset with the features' records.
void ResetHostIntegration();

}  // namespace keldor
