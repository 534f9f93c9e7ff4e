#pragma once
// What the stand-ins of the other parties' plug-ins record, and the extra exports through
// which a scenario drives them. The stand-ins carry exactly the module names, export
// ordinals, routine offsets and code bytes that the plug-in relies on; everything here is
// the simulation's own addition on top.

#include <cstdint>

namespace sim {

// GInputSA.asi: pad routines at base + 0x39B0 and + 0x3A10, the weapon routine at
// base + 0x3770, and the pad interface returned by its export with ordinal 1.
struct GinputLog {
    std::uint32_t padACalls = 0, padBCalls = 0, guardCalls = 0;
    std::uint32_t padAEcx = 0, padBEcx = 0, guardEcx = 0, guardArg = 0;
    std::uint8_t padAResult = 0x5A;      // what GInput's pad routines answer
    std::uint8_t padBResult = 0x5B;
    std::int32_t guardResult = 0x6A;     // what GInput's weapon routine answers
    std::uint32_t interfaceCalls = 0;    // calls of the ordinal-1 export
    bool returnNullPad = false;          // the export answers null instead of its pad
    std::uint32_t padObject = 0;         // the pad object the export handed out
    std::uint8_t slot1Result = 0;        // pad interface slot 1 (settings available)
    std::uint8_t slot2Result = 0;        // pad interface slot 2 (trigger claimed)
    std::uint8_t controlsSet = 0;        // low nibble of byte 4 of the event-7 record
    std::uint32_t eventCalls = 0;
    std::uint32_t lastEvent = 0;
    std::uint32_t lastEventSize = 0;     // first 32-bit field of the last event record
    std::uint32_t slotCalls[6] = {};     // calls of each method-table slot
    std::uint32_t slotEcx[6] = {};       // ECX at the last call of each slot
};
using GinputRedirectSitesFn = bool (*)();  // export "SimGinputRedirectSites"
using GinputLogFn = GinputLog* (*)();      // export "SimGinputLog"

// CLEO.asi: its frame routine at base + 0xE430 calls the game's frame step.
struct CleoLog {
    std::uint32_t calls = 0;
    std::uint32_t lastReturnAddress = 0;  // who called CLEO's routine
    std::uint32_t frameStepReturns = 0;   // the game's frame step came back into CLEO
};
using CleoRedirectFrameSiteFn = bool (*)();  // export "SimCleoRedirectFrameSite"
using CleoLogFn = CleoLog* (*)();            // export "SimCleoLog"
// A CLEO 4 build (cleo4\CLEO.asi, cleo4_other\CLEO.asi): takes 0x53E981 as it loads, its
// routine at another place in each build; export "SimCleoRoutine" gives that routine.
using CleoRoutineFn = std::uint32_t (*)();
// CLEO 5 (cleo5\CLEO.asi): takes 0x53E981 at the first script start and calls what the site
// held (export "SimCleo5Previous" gives it); its routine logs in CleoLog, frameStepReturns
// counting the returns of that callee.
using Cleo5ScriptStartFn = bool (*)();       // export "SimCleo5ScriptStart"
using Cleo5PreviousFn = std::uint32_t (*)(); // export "SimCleo5Previous"

// HudEvents.asi: a plug-in on the common framework with a HUD and a per-frame event; at
// load it takes 0x53E4FF and 0x53E981 and calls what each held.
struct SdkEventsLog {
    std::uint32_t hudRoutine = 0, frameRoutine = 0;    // its routines the sites now call
    std::uint32_t hudPrevious = 0, framePrevious = 0;  // what the sites called before
    std::uint32_t hudCalls = 0, hudReturns = 0, hudReturnAddress = 0;
    std::uint32_t frameCalls = 0, frameReturns = 0, frameReturnAddress = 0;
};
using SdkEventsLogFn = SdkEventsLog* (*)();  // export "SimSdkEventsLog"

// III.VC.SA.WindowedMode.asi: writes the game's device's Reset entry with its own routine
// (right after the device is made, and again at each switch or resize), recording the
// entry's first routine only, and forwards to that one with the game's device.
struct WindowedLog {
    std::uint32_t resetCalls = 0;
    std::uint32_t previousReset = 0;  // the routine recorded at the first write
    std::int32_t lastResult = 0;
    std::uint32_t entryWrites = 0;
    std::uint32_t lastDevice = 0;     // the device its last forwarded Reset was given
};
// Export "SimWindowedHookReset": one write of the entry, as after the device is made or at a
// switch; `device` must be the game's (the stand-in uses the one at 0xC97C28).
using WindowedHookResetFn = bool (*)(void* device);
using WindowedLogFn = WindowedLog* (*)();            // export "SimWindowedLog"

// SilentPatchSA.asi: patches at load, more when the game calls 0x74872D (its delayed
// patches); its routines call what the sites called before.
struct SilentPatchLog {
    std::uint32_t delayedPatches = 0;   // times its delayed patches were applied
    bool keyboardHooked = false;        // 0x541DEB reached the game's code, so it took it
    std::uint32_t keyboardCalls = 0, weaponInfoCalls = 0, lightsCalls = 0, cursorClips = 0;
    std::uint32_t delayedRoutine = 0, keyboardRoutine = 0, weaponInfoRoutine = 0, lightsRoutine = 0;
    std::uint32_t showRasterRoutine = 0;
};
using SilentPatchLogFn = SilentPatchLog* (*)();  // export "SimSilentPatchLog"

// GTASA.WidescreenFix.asi: nothing near our sites at load; at the game's initialisation event
// it points each of the HUD's eleven width-scale reads (game::HudScaleReads, pointer at +2)
// at a float of its own, the game's value there scaled from 4:3 to the screen's aspect.
struct WidescreenLog {
    std::uint32_t initCalls = 0;
    float gameValues[11] = {};          // what each pointer showed before
    float scales[11] = {};              // its own floats, which the pointers now show
    // With the text outline: its routines at the clock's and money's print calls, what those
    // called before, and its routines' calls.
    std::uint32_t printRoutines[2] = {}, printPrevious[2] = {}, printCalls[2] = {};
};
// Export "SimWidescreenGameInit": the game's initialisation event on a screen of that size,
// with the text outline on or off.
using WidescreenGameInitFn = bool (*)(std::uint32_t width, std::uint32_t height, bool outline);
using WidescreenLogFn = WidescreenLog* (*)();  // export "SimWidescreenLog"

}  // namespace sim
