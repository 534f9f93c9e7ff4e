#include "hud/integrated_hud.h"

#include "host/settings_file.h"

namespace keldor {

IntegratedHud& Hud() {
    static IntegratedHud hud;
    return hud;
}

// Until the HUD's drawing lands it only takes its configuration: [HUD] Enabled decides
// whether anything is stored, and no game byte is touched. The look of the HUD is read but
// nothing draws with it yet.
void StartIntegratedHud(const wchar_t* iniPath, HudLogSink logSink, bool diagnostics,
                        bool nativeWeaponHudShown) {
    const SettingsFile file{iniPath};
    HudSettings settings;
    if (!ReadHudSettings(file, settings)) return;
    IntegratedHud& hud = Hud();
    hud.logSink = logSink;
    hud.diagnostics = diagnostics;
    hud.nativeWeaponHudShown = nativeWeaponHudShown;
}

void ShutdownIntegratedHud() {}

}  // namespace keldor
