#pragma once
// Every key of KELDOR.Wheel.ini in one table: its section and name, who reads it, the field
// it fills, its default as written in the file, its range and its rule. The readers, the
// initial values of the records and the shipped file are all held to this table.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <variant>

#include "host/settings.h"

namespace keldor {

// Range of an integer key that is stored as read (its rule, if any, does the rest).
inline constexpr std::uint32_t AnyValueLow = 0;
inline constexpr std::uint32_t AnyValueHigh = 0xFFFFFFFFu;

constexpr std::uint32_t ClampValue(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// ---- Kinds of key ------------------------------------------------------------------------

// "1"/"on"/"true" or "0"/"off"/"false".
template <class Record>
struct FlagKey {
    bool Record::*field;
    bool fallback;
};

template <class Record>
struct CountKey;

template <class Record>
constexpr std::uint32_t ClampToRange(std::uint32_t value, const CountKey<Record>& key, Record&);

// An unsigned integer clamped to low..high, unless the key has a rule of its own.
template <class Record>
struct CountKey {
    // The value to store, from the value as read; it may also set fields derived from it.
    // Always set, to the plain clamp by default: under the sanitizers GCC cannot compare a
    // function's address with null at compile time.
    using Rule = std::uint32_t (*)(std::uint32_t value, const CountKey& key, Record& record);
    std::uint32_t Record::*field;
    std::uint32_t fallback;
    std::uint32_t low;
    std::uint32_t high;
    Rule rule = ClampToRange<Record>;
};

template <class Record>
constexpr std::uint32_t ClampToRange(std::uint32_t value, const CountKey<Record>& key, Record&) {
    return ClampValue(value, key.low, key.high);
}

// An unsigned percentage clamped to low..high, stored divided by 100 in single precision.
template <class Record>
struct PercentKey {
    float Record::*field;
    std::uint32_t fallback;
    std::uint32_t low;
    std::uint32_t high;
};

// A decimal number taken only when it lies in low..high; anything else gives the default.
template <class Record>
struct DecimalKey {
    float Record::*field;
    float fallback;
    float low;
    float high;
};

// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class Record>
FlagKey(bool Record::*, bool) -> FlagKey<Record>;
template <class Record>
CountKey(std::uint32_t Record::*, std::uint32_t, std::uint32_t, std::uint32_t) -> CountKey<Record>;
template <class Record, class Rule>
CountKey(std::uint32_t Record::*, std::uint32_t, std::uint32_t, std::uint32_t, Rule)
    -> CountKey<Record>;
template <class Record>
PercentKey(float Record::*, std::uint32_t, std::uint32_t, std::uint32_t) -> PercentKey<Record>;
template <class Record>
DecimalKey(float Record::*, float, float, float) -> DecimalKey<Record>;

template <class... Records>
using KeyKindOf = std::variant<FlagKey<Records>..., CountKey<Records>..., PercentKey<Records>...,
                               DecimalKey<Records>...>;
using KeyKind = KeyKindOf<Settings, HudSettings>;

// Who reads a key, and so when. The table lists the keys in the order they are read.
enum class ReadBy : std::uint8_t {
    StartUp,       // start-up itself: [General] Enabled first, [WeaponWheel] Enabled last
    ReadSettings,  // between the two, all at once
    HudStart,      // ReadHudSettings: [HUD] Enabled, then the look of the HUD
    HudElements,   // ReadHudElementSwitches: only once the game's HUD routine is recognised
};

struct SettingKey {
    const wchar_t* section;
    const wchar_t* key;
    ReadBy readBy;
    KeyKind kind;
};

// ---- Rules beyond a clamp ----------------------------------------------------------------

// HoldKey is kept as written; the keyboard hold works only for a key code in range other
// than Esc.
constexpr std::uint32_t HoldKeyRule(std::uint32_t value, const CountKey<Settings>& key,
                                    Settings& settings) {
    settings.HoldKeyValid = value >= key.low && value <= key.high && value != 27;
    return value;
}

// The release threshold stays below the press threshold, which is already clamped.
constexpr std::uint32_t BelowTriggerPress(std::uint32_t value, const CountKey<Settings>& key,
                                          Settings& settings) {
    const std::uint32_t below = settings.GamepadTriggerPress - 1;
    return ClampValue(value, key.low, below < key.high ? below : key.high);
}

// 0x0400 and 0x0800 are no button; B (0x2000) cancels and START (0x0010) closes the wheel,
// so a chord holding either (or no button at all) switches the gamepad off.
constexpr std::uint32_t ButtonChord(std::uint32_t value, const CountKey<Settings>&,
                                    Settings& settings) {
    const std::uint32_t chord = value & 0xF3FFu;
    if (chord == 0 || (chord & 0x2010u) != 0) settings.Gamepad = false;
    return chord;
}

// 0 leaves the game's own blink alone; any other period is clamped.
constexpr std::uint32_t ZeroOrClamp(std::uint32_t value, const CountKey<HudSettings>& key,
                                    HudSettings&) {
    return value == 0 ? 0 : ClampValue(value, key.low, key.high);
}

// ---- The table ---------------------------------------------------------------------------

inline constexpr SettingKey SettingKeys[] = {
    {L"General", L"Enabled", ReadBy::StartUp, FlagKey{&Settings::Enabled, true}},

    {L"WeaponWheel", L"ShowControlHint", ReadBy::ReadSettings,
     FlagKey{&Settings::ShowControlHint, false}},
    {L"Input", L"HoldKey", ReadBy::ReadSettings,
     CountKey{&Settings::HoldKey, 117, 1, 254, HoldKeyRule}},
    {L"Input", L"Gamepad", ReadBy::ReadSettings, FlagKey{&Settings::Gamepad, true}},
    {L"Input", L"GamepadIndex", ReadBy::ReadSettings, CountKey{&Settings::GamepadIndex, 0, 0, 3}},
    {L"Input", L"GamepadR2Hold", ReadBy::ReadSettings, FlagKey{&Settings::GamepadR2Hold, true}},
    {L"Input", L"GamepadR2TapUnarmed", ReadBy::ReadSettings,
     FlagKey{&Settings::GamepadR2TapUnarmed, true}},
    {L"Input", L"GamepadHoldMs", ReadBy::ReadSettings,
     CountKey{&Settings::GamepadHoldMs, 400, 200, 1500}},
    {L"Input", L"GamepadTriggerPress", ReadBy::ReadSettings,
     CountKey{&Settings::GamepadTriggerPress, 64, 32, 220}},
    // The highest press is 220, so the highest release is 219.
    {L"Input", L"GamepadTriggerRelease", ReadBy::ReadSettings,
     CountKey{&Settings::GamepadTriggerRelease, 24, 1, 219, BelowTriggerPress}},
    {L"Input", L"StickDeadzone", ReadBy::ReadSettings,
     PercentKey{&Settings::StickDeadzone, 30, 20, 45}},
    {L"Input", L"GamepadChord", ReadBy::ReadSettings,
     CountKey{&Settings::GamepadChord, 0x0180, AnyValueLow, AnyValueHigh, ButtonChord}},

    {L"Visual", L"Vignette", ReadBy::ReadSettings, CountKey{&Settings::Vignette, 22, 0, 40}},
    {L"Visual", L"BackgroundEffect", ReadBy::ReadSettings,
     FlagKey{&Settings::BackgroundEffect, true}},
    {L"Visual", L"PoliceReactive", ReadBy::ReadSettings, FlagKey{&Settings::PoliceReactive, true}},
    {L"Visual", L"WorldSoftFocus", ReadBy::ReadSettings, FlagKey{&Settings::WorldSoftFocus, true}},
    {L"Visual", L"WorldSoftFocusStrength", ReadBy::ReadSettings,
     PercentKey{&Settings::WorldSoftFocusStrength, 100, 0, 100}},
    {L"Visual", L"BackgroundIntensity", ReadBy::ReadSettings,
     PercentKey{&Settings::BackgroundIntensity, 12, 0, 25}},
    {L"Visual", L"PoliceIntensity", ReadBy::ReadSettings,
     PercentKey{&Settings::PoliceIntensity, 60, 0, 70}},
    {L"Visual", L"PolicePulseMs", ReadBy::ReadSettings,
     CountKey{&Settings::PolicePulseMs, 1200, 900, 1800}},
    {L"Visual", L"HideNativeWeaponHud", ReadBy::ReadSettings,
     FlagKey{&Settings::HideNativeWeaponHud, true}},

    {L"Gameplay", L"SlowMotion", ReadBy::ReadSettings, FlagKey{&Settings::SlowMotion, true}},
    // Up to the largest single-precision value below 1.0.
    {L"Gameplay", L"SlowMotionScale", ReadBy::ReadSettings,
     DecimalKey{&Settings::SlowMotionScale, 0.3f, 0.15f, 0.99999994f}},

    {L"WeaponWheel", L"Enabled", ReadBy::StartUp, FlagKey{&Settings::WeaponWheelEnabled, true}},

    {L"HUD", L"Enabled", ReadBy::HudStart, FlagKey{&HudSettings::Enabled, true}},
    {L"HUD", L"TextSupportOpacity", ReadBy::HudStart,
     PercentKey{&HudSettings::TextSupportOpacity, 28, 0, 45}},
    {L"HUD", L"ClockTransitionMs", ReadBy::HudStart,
     CountKey{&HudSettings::ClockTransitionMs, 140, 0, 250}},
    {L"HUD", L"Pulse", ReadBy::HudStart, FlagKey{&HudSettings::Pulse, false}},
    {L"HUD", L"WantedBlinkCycleMs", ReadBy::HudStart,
     CountKey{&HudSettings::WantedBlinkCycleMs, 800, 400, 1600, ZeroOrClamp}},
    {L"HUD", L"ReactiveClock", ReadBy::HudElements, FlagKey{&HudSettings::ReactiveClock, true}},
    {L"HUD", L"Money", ReadBy::HudElements, FlagKey{&HudSettings::Money, true}},
    {L"HUD", L"WantedStars", ReadBy::HudElements, FlagKey{&HudSettings::WantedStars, true}},
};

// ---- Rows read on their own --------------------------------------------------------------

constexpr bool SameName(const wchar_t* a, const wchar_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The row of [section] key. For a name the table lacks the search runs off the end of the
// table, which does not compile.
consteval const SettingKey& RowOf(const wchar_t* section, const wchar_t* key) {
    for (std::size_t i = 0;; ++i) {
        const SettingKey& row = SettingKeys[i];
        if (SameName(row.section, section) && SameName(row.key, key)) return row;
    }
}

inline constexpr const SettingKey& GeneralEnabledKey = RowOf(L"General", L"Enabled");
inline constexpr const SettingKey& WheelEnabledKey = RowOf(L"WeaponWheel", L"Enabled");
inline constexpr const SettingKey& HudEnabledKey = RowOf(L"HUD", L"Enabled");

// ---- Storing a value by its row's rule ---------------------------------------------------

template <class Record>
constexpr void StoreValue(const FlagKey<Record>& key, bool value, Record& record) {
    record.*key.field = value;
}

template <class Record>
constexpr void StoreValue(const CountKey<Record>& key, std::uint32_t value, Record& record) {
    record.*key.field = key.rule(value, key, record);
}

template <class Record>
constexpr void StoreValue(const PercentKey<Record>& key, std::uint32_t value, Record& record) {
    record.*key.field = static_cast<float>(ClampValue(value, key.low, key.high)) / 100.0f;
}

// Not a number and the infinities fail the comparisons.
template <class Record>
constexpr void StoreValue(const DecimalKey<Record>& key, float value, Record& record) {
    record.*key.field = value >= key.low && value <= key.high ? value : key.fallback;
}

// ---- The records' initial values are the table's defaults --------------------------------

template <class Record>
constexpr Record DefaultsOfTable() {
    Record record{};
    for (const SettingKey& row : SettingKeys) {
        std::visit(
            [&record](const auto& key) {
                if constexpr (requires { StoreValue(key, key.fallback, record); })
                    StoreValue(key, key.fallback, record);
            },
            row.kind);
    }
    return record;
}

static_assert(DefaultsOfTable<Settings>() == Settings{},
              "an initial value of Settings differs from its key's default in SettingKeys");
static_assert(DefaultsOfTable<HudSettings>() == HudSettings{},
              "an initial value of HudSettings differs from its key's default in SettingKeys");

}  // namespace keldor
