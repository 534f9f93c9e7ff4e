// Stand-in for the SA widescreen fix (GTASA.WidescreenFix.asi) as its source behaves near our
// sites: nothing at load; its HUD work waits for the game's initialisation event, which comes
// after our start-up. Then, for each of the HUD's width-scale reads it knows (a float operand
// whose pointer sits 2 bytes into the instruction), it reads the game's float through the
// pointer and writes a pointer to a float of its own: that value scaled from a 4:3 screen to
// the screen's aspect. Its pointers stay for the rest of the game.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"

namespace {

using namespace sim;

WidescreenLog wideLog;

void WritePointer(std::uint32_t address, const void* target) {
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    const std::uint32_t value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
    DWORD protection, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &protection);
    std::memcpy(at, &value, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, protection, &scratch);
}

}  // namespace

extern "C" {

__declspec(dllexport) bool SimWidescreenGameInit(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return false;
    const float aspect = float(width) / float(height);
    for (std::uint32_t i = 0; i < 11; ++i) {
        const std::uint32_t operand = game::HudScaleReads[i] + 2;
        std::uint32_t pointer;
        std::memcpy(&pointer, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(operand)), 4);
        if (pointer == 0) return false;
        float value;
        std::memcpy(&value, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(pointer)), 4);
        wideLog.gameValues[i] = value;
        wideLog.scales[i] = value * (4.0f / 3.0f) / aspect;
        WritePointer(operand, &wideLog.scales[i]);
    }
    ++wideLog.initCalls;
    return true;
}

__declspec(dllexport) WidescreenLog* SimWidescreenLog() { return &wideLog; }

}  // extern "C"
