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

// III.VC.SA.WindowedMode.asi: replaces a device's Reset entry and forwards to the old one.
struct WindowedLog {
    std::uint32_t resetCalls = 0;
    std::uint32_t previousReset = 0;
    std::int32_t lastResult = 0;
};
using WindowedHookResetFn = bool (*)(void* device);  // export "SimWindowedHookReset"
using WindowedLogFn = WindowedLog* (*)();            // export "SimWindowedLog"

}  // namespace sim
