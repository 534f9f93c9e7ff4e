#pragma once
// The addresses of our own routines that game call sites are pointed at. The entry routine
// fills this record with the entry stubs of the *_win32.cpp files; native tests fill it with
// made-up addresses. The core only compares and writes these values.

#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

struct ProgramRoutines {
    HostAddr frameHook = 0;       // replaces the call at 0x53E981
    HostAddr drawHook = 0;        // replaces the call at 0x53E4FF
    HostAddr controller = 0;      // replaces the call at 0x53BEE6
    HostAddr padHookA = 0;        // replaces the call at 0x60D8BF
    HostAddr padHookB = 0;        // replaces the call at 0x60DA7E
    HostAddr weaponHudGateA = 0;  // replaces calls of 0x58D7D0 (0x58F944, 0x58F9B1)
    HostAddr weaponHudGateB = 0;  // replaces calls of 0x5893B0 (0x58FA25, 0x58FABE)
    HostAddr slowMotionWrapper = 0;
    HostAddr guardHookA = 0;      // replaces the call at 0x68628E
    HostAddr guardStubB = 0;      // replaces the call at 0x60F259
    HostAddr guardStubC = 0;      // reached by the jump written at 0x60DA1F
    HostAddr backgroundHook = 0;  // replaces the call at 0x53EB12
    HostAddr resetHook = 0;       // replaces Reset in the game's device method table
    HostAddr clockHook = 0;        // replaces the clock's print at 0x58EC21
    HostAddr moneyHook = 0;        // replaces the money's print at 0x58F607
    HostAddr wantedStarsHook = 0;  // replaces the star routine's call at 0x58FBDB
    HostAddr starCaptureHook = 0;  // replaces the star glyph's print at 0x58DFD3
    // Not a routine: the byte the game's two blink tests read once they are re-pointed.
    HostAddr nativeBlinkByte = 0;
};

// The program-wide record.
ProgramRoutines& OurRoutines();

// One of our routines as the game addresses it (the plug-in is a 32-bit module). For the
// entry stubs' registration in the *_win32.cpp files.
template <class Function>
HostAddr RoutineAddress(Function* routine) {
    return static_cast<HostAddr>(reinterpret_cast<std::uintptr_t>(routine));
}

}  // namespace keldor
