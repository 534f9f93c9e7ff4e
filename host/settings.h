#pragma once
// The program-wide settings record: one field per key of KELDOR.Wheel.ini, named as the key,
// filled once at start-up (ReadSettings) and read-only afterwards. Percentages are stored
// already divided by 100. The keys, their defaults and their rules are listed once in
// host/settings_keys.h; the initial values here must be those defaults (checked there).

#include <cstdint>

namespace keldor {

struct Settings {
    // [General]
    bool Enabled = true;
    // [WeaponWheel]
    bool ShowControlHint = false;
    // [Input]
    std::uint32_t HoldKey = 117;  // F6
    bool HoldKeyValid = true;     // 1..254 and not Esc
    bool Gamepad = true;
    std::uint32_t GamepadIndex = 0;
    bool GamepadR2Hold = true;
    bool GamepadR2TapUnarmed = true;
    std::uint32_t GamepadHoldMs = 400;
    std::uint32_t GamepadTriggerPress = 64;
    std::uint32_t GamepadTriggerRelease = 24;
    float StickDeadzone = 0.30f;
    std::uint32_t GamepadChord = 0x0180;  // LEFT_SHOULDER + RIGHT_THUMB
    // [Visual]
    std::uint32_t Vignette = 22;
    bool BackgroundEffect = true;
    bool PoliceReactive = true;
    bool WorldSoftFocus = true;
    float WorldSoftFocusStrength = 1.00f;
    float BackgroundIntensity = 0.12f;
    float PoliceIntensity = 0.60f;
    std::uint32_t PolicePulseMs = 1200;
    bool HideNativeWeaponHud = true;
    // [Gameplay]
    bool SlowMotion = true;
    float SlowMotionScale = 0.3f;
    // [WeaponWheel] Enabled, read last (after the host check): false runs the HUD alone.
    // Named apart from [General] Enabled, which has the field name of the key.
    bool WeaponWheelEnabled = true;

    bool operator==(const Settings&) const = default;
};

// The [HUD] keys, read by the Integrated HUD when it starts. Kept apart from `Settings`
// because the HUD keeps nothing at all when [HUD] Enabled is off.
struct HudSettings {
    bool Enabled = true;
    float TextSupportOpacity = 0.28f;  // opacity of the plate behind the HUD's numbers
    std::uint32_t ClockTransitionMs = 140;
    bool Pulse = false;
    std::uint32_t WantedBlinkCycleMs = 800;  // 0 leaves the game's own blink
    // Which elements the HUD draws in place of the game's.
    bool ReactiveClock = true;
    bool Money = true;
    bool WantedStars = true;

    bool operator==(const HudSettings&) const = default;
};

// The program-wide record.
Settings& CurrentSettings();

}  // namespace keldor
