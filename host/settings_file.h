#pragma once
// Reading KELDOR.Wheel.ini through the profile-string reader of the platform port. Every
// failure (no file, section, key, or a value that does not parse) yields the default.
// Which keys there are, and their defaults and rules, is the table in host/settings_keys.h.

#include <cstdint>

#include "host/settings.h"
#include "host/settings_keys.h"

namespace keldor {

inline constexpr std::uint32_t SettingsValueCapacity = 64;

struct SettingsFile {
    const wchar_t* path = nullptr;  // full path of the file
};

// The trimmed value of `key` inside `buffer`, or an empty string. A value cut by the reader
// (63 characters returned) counts as missing; ';' starts a comment.
const wchar_t* ReadString(const SettingsFile& file, const wchar_t* section, const wchar_t* key,
                          wchar_t (&buffer)[SettingsValueCapacity]);
// "1", "on", "true" / "0", "off", "false" in any case; anything else gives `fallback`.
bool ReadBool(const SettingsFile& file, const wchar_t* section, const wchar_t* key,
              bool fallback);
// Decimal, or hexadecimal after "0x"; no sign, no trailing characters, no overflow of 32 bits.
std::uint32_t ReadInt(const SettingsFile& file, const wchar_t* section, const wchar_t* key,
                      std::uint32_t fallback);

// The value rules on their own (the text already trimmed).
bool ParseBool(const wchar_t* text, bool fallback);
std::uint32_t ParseInt(const wchar_t* text, std::uint32_t fallback);
// A decimal number, as the C runtime's wcstod reads it, in single precision: one optional
// sign, decimal or "0x" hexadecimal, nothing left over; anything else gives `fallback`.
// The range is the key's rule, applied when the value is stored.
float ParseDecimal(const wchar_t* text, float fallback);

// One key of the table into the record its row names, by the row's rule. A row of the
// other record reads nothing.
void ReadKey(const SettingsFile& file, const SettingKey& key, Settings& settings);
void ReadKey(const SettingsFile& file, const SettingKey& key, HudSettings& hud);

// Every key from [WeaponWheel] ShowControlHint to [Gameplay] SlowMotionScale, in the order
// start-up reads them, with the clamps and derived fields applied. [General] Enabled and
// [WeaponWheel] Enabled are read by start-up itself, before and after.
void ReadSettings(const SettingsFile& file, Settings& settings);

// [HUD] Enabled first: false leaves every other field as it was and reads nothing more.
// Otherwise TextSupportOpacity, ClockTransitionMs, Pulse and WantedBlinkCycleMs. Returns
// Enabled.
bool ReadHudSettings(const SettingsFile& file, HudSettings& hud);
// ReactiveClock, Money and WantedStars, which the HUD reads only once it has recognised the
// game's HUD routine.
void ReadHudElementSwitches(const SettingsFile& file, HudSettings& hud);

}  // namespace keldor
