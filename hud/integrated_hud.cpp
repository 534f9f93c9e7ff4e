#include "hud/integrated_hud.h"

#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/settings_file.h"
#include "hud/hud_resources.h"
#include "hud/hud_sites.h"

namespace keldor {

namespace {

void TakeSettings(IntegratedHud& hud, const HudSettings& settings) {
    hud.textSupportOpacity = settings.TextSupportOpacity;
    hud.clockTransitionMs = settings.ClockTransitionMs;
    hud.pulse = settings.Pulse;
    hud.wantedBlinkCycleMs = settings.WantedBlinkCycleMs;
}

}  // namespace

IntegratedHud& Hud() {
    static IntegratedHud hud;
    return hud;
}

void StartIntegratedHud(const wchar_t* iniPath, HudLogSink logSink, bool diagnostics,
                        bool nativeWeaponHudShown) {
    const SettingsFile file{iniPath};
    HudSettings settings;
    if (!ReadHudSettings(file, settings)) return;  // switched off: nothing kept, nothing said
    IntegratedHud& hud = Hud();
    hud.logSink = logSink;
    hud.diagnostics = diagnostics;
    hud.nativeWeaponHudShown = nativeWeaponHudShown;
    TakeSettings(hud, settings);

    // The replacements were made for this one HUD routine; another build keeps its HUD.
    if (ReadHost<std::uint32_t>(Memory(), HostHudDrawPlayerInfo) != HostHudDrawPlayerInfoWord) {
        if (hud.logSink) hud.logSink("Integrated HUD disabled: unrecognized native HUD routine");
        return;
    }
    ReadHudElementSwitches(file, settings);

    // Each element on its own: a site that fails leaves only that element to the game.
    const bool clock = settings.ReactiveClock && InstallClockSite();
    const bool money = settings.Money && InstallMoneySite();
    const bool wanted = settings.WantedStars && InstallStarSites();
    if (wanted && hud.wantedBlinkCycleMs != 0) PatchBlinkPredicates();
    if (hud.logSink) {
        hud.logSink("Integrated HUD hooks: clock=%d money=%d wanted=%d native blink predicates=%u",
                    clock ? 1 : 0, money ? 1 : 0, wanted ? 1 : 0, hud.blinkPatchCount);
    }
}

void ShutdownIntegratedHud() {
    // Reverse of installation: blink tests, star row, star print, money, clock.
    UnpatchBlinkPredicates();
    RemoveStarSites();
    RemoveMoneySite();
    RemoveClockSite();
    ReleaseHudResources(Hud());
}

void KeepRoomForWeaponDisplay() { Hud().nativeWeaponHudShown = true; }

void LogHudReady(IntegratedHud& hud) {
    if (!hud.diagnostics || hud.preparations == hud.lastLoggedPreparations) return;
    hud.lastLoggedPreparations = hud.preparations;
    if (hud.logSink) {
        hud.logSink("HUD ready in Wheel: scale=%.3f cachedBytes=%u preparations=%u",
                    static_cast<double>(hud.scale), hud.cachedBytes, hud.preparations);
    }
}

void ResetIntegratedHud() {
    ReleaseHudResources(Hud());
    Hud() = IntegratedHud{};
    ForgetHudSites();
}

}  // namespace keldor
