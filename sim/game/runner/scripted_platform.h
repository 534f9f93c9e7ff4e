#pragma once
// The platform as a scenario scripts it: clock, keyboard, window focus, gamepad, and page
// protection changes that fail on demand. After the plug-in is loaded its import address
// table entries for these functions are pointed at scripted versions, so every run sees
// exactly the same time and input. (Start-up runs inside LoadLibrary, before this.)

#include <windows.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

struct PadKeystroke {
    std::uint16_t virtualKey = 0;
    std::uint16_t flags = 0;  // XINPUT_KEYSTROKE_KEYDOWN 1, KEYUP 2, REPEAT 4
};

struct ScriptedPlatform {
    std::uint64_t now = 1000000;  // GetTickCount64
    bool focused = true;          // the game's window is the foreground window
    bool keyDown[256] = {};
    bool padConnected = false;
    std::uint32_t padIndex = 0;
    std::uint32_t padPacket = 0;
    std::uint16_t padButtons = 0;
    std::uint8_t leftTrigger = 0, rightTrigger = 0;
    std::int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
    std::deque<PadKeystroke> keystrokes;  // for XInputGetKeystroke
    // The XInput entry points as the plug-in finds them: XInputGetState is looked up by name
    // (missing: GetProcAddress answers null), XInput1_4.dll is loaded with LoadLibraryExW
    // (missing: the load fails).
    bool stateEntryMissing = false;
    bool keystrokeLibraryMissing = false;
    std::vector<std::uint64_t> padPollTimes;   // `now` at every XInputGetState call
    std::uint32_t lastPadIndexAsked = 0xFFFFFFFF;
    std::uint32_t stateLookups = 0, keystrokeLookups = 0, keystrokeCalls = 0;
    std::uint32_t keystrokeLibraryLoads = 0;   // LoadLibraryExW(L"XInput1_4.dll", ...) calls
    std::uint32_t keystrokeLibraryFlags = 0;   // the flags of the last one
    // Libraries the plug-in loaded with LoadLibraryExW and freed with FreeLibrary, in order.
    std::vector<HMODULE> librariesLoaded, librariesFreed;
    // Modules the plug-in pinned with GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_PIN), in
    // order; the call itself goes to the system.
    std::vector<HMODULE> modulesPinned;
    // VirtualProtect calls whose range covers this address fail (0: none fail).
    std::uint32_t failProtectAt = 0;
    std::uint32_t protectCalls = 0, protectFailures = 0;

    std::uint32_t tickCalls = 0, keyCalls = 0, focusCalls = 0, padCalls = 0;
};

ScriptedPlatform& Platform();

// Points the module's imports of the scripted functions at the scripted versions.
// Returns how many entries were changed.
std::uint32_t ScriptImports(HMODULE module);

}  // namespace sim
