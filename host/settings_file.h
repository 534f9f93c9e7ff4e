#pragma once
// Reading KELDOR.Wheel.ini through the profile-string reader of the platform port. Every
// failure (no file, section, key, or a value that does not parse) yields the default.
// The [HUD] keys are read with the same readers by the Integrated HUD.

#include <cstdint>

#include "host/settings.h"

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
// SlowMotionScale: a finite number 0.15 <= value < 1.0 in single precision, else 0.3.
float ParseSlowMotionScale(const wchar_t* text);

// Every key from [WeaponWheel] ShowControlHint to [Gameplay] SlowMotionScale, in the order
// start-up reads them, with the clamps and derived fields applied. [General] Enabled and
// [WeaponWheel] Enabled are read by start-up itself, before and after.
void ReadSettings(const SettingsFile& file, Settings& settings);

}  // namespace keldor
