#pragma once
// The Integrated HUD's entry and exit, called by start-up and by the unload sequence.

namespace keldor {

// printf-style receiver of the HUD's diagnostic lines.
using HudLogSink = void (*)(const char* format, ...);

// The part of the HUD record that start-up configures.
struct IntegratedHud {
    HudLogSink logSink = nullptr;
    bool diagnostics = false;
    bool nativeWeaponHudShown = false;
};

// The program-wide record.
IntegratedHud& Hud();

// Reads [HUD] from `iniPath`, checks the game's HUD code and installs what passes.
void StartIntegratedHud(const wchar_t* iniPath, HudLogSink logSink, bool diagnostics,
                        bool nativeWeaponHudShown);
// Takes every HUD change back where the game still holds it.
void ShutdownIntegratedHud();

}  // namespace keldor
