// What the simulated game's machine must offer the plug-in besides the game: the two font
// families it draws with, found the way it looks for them (DirectWrite's system collection).

#include <dwrite.h>

#include "game/runner/scenario.h"

using namespace sim;

namespace {

bool FamilyInstalled(IDWriteFontCollection* fonts, const wchar_t* family) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    return SUCCEEDED(fonts->FindFamilyName(family, &index, &exists)) && exists;
}

}  // namespace

SIM_SCENARIO(environment_has_the_font_families) {
    IDWriteFactory* factory = nullptr;
    if (!sim.Check(SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                                 reinterpret_cast<IUnknown**>(&factory))),
                   "no DirectWrite factory"))
        return;
    IDWriteFontCollection* fonts = nullptr;
    if (sim.Check(SUCCEEDED(factory->GetSystemFontCollection(&fonts, FALSE)), "no system font collection")) {
        sim.Check(FamilyInstalled(fonts, L"Segoe UI"), "DirectWrite does not find \"Segoe UI\" (scripts/setup-wine.sh)");
        sim.Check(FamilyInstalled(fonts, L"Bahnschrift"), "DirectWrite does not find \"Bahnschrift\" (scripts/setup-wine.sh)");
        fonts->Release();
    }
    factory->Release();
}
