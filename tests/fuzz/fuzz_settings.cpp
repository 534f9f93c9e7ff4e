// The settings file as a player may leave it: any bytes, read as UTF-16 after a byte-order
// mark and as 8-bit text otherwise, split the way GetPrivateProfileStringW splits a file
// (sections, keys, the first of repeated keys wins, values trimmed, NULs kept), then every
// reader start-up runs over it. Also the value rules on each raw line.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <set>
#include <string>
#include <utility>

#include "host/ports.h"
#include "host/settings.h"
#include "host/settings_file.h"
#include "tests/fakes/fake_platform.h"

namespace {

using namespace keldor;

std::wstring Decode(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        for (std::size_t i = 2; i + 1 < size; i += 2) text.push_back(wchar_t(data[i] | data[i + 1] << 8));
    } else {
        for (std::size_t i = 0; i < size; ++i) text.push_back(wchar_t(data[i]));
    }
    return text;
}

std::wstring Trim(const std::wstring& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t')) ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t')) --e;
    return s.substr(b, e - b);
}

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towlower(wint_t(c)));
    return s;
}

// A float field must be a number whatever the file said.
void CheckFinite(float value) {
    if (!std::isfinite(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fakes::FakePlatform platform;
    const Ports saved = CurrentPorts();
    CurrentPorts().platform = &platform;

    const std::wstring text = Decode(data, size);
    std::wstring section;
    std::set<std::pair<std::wstring, std::wstring>> seen;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == L'[') {
            const std::size_t close = line.find(L']');
            section = close == std::wstring::npos ? line.substr(1) : line.substr(1, close - 1);
            continue;
        }
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) continue;
        const std::wstring key = Trim(line.substr(0, equals));
        if (!seen.insert({Lower(section), Lower(key)}).second) continue;  // first one wins
        platform.SetProfile(section, key, Trim(line.substr(equals + 1)));

        // The value rules on the raw value, as far as its first NUL.
        const std::wstring value = Trim(line.substr(equals + 1));
        ParseBool(value.c_str(), false);
        ParseInt(value.c_str(), 7);
        CheckFinite(ParseDecimal(value.c_str(), 0.5f));
    }

    const SettingsFile file{L"C:\\Games\\GTA San Andreas\\KELDOR.Wheel.ini"};
    Settings settings;
    ReadSettings(file, settings);
    HudSettings hud;
    if (ReadHudSettings(file, hud)) ReadHudElementSwitches(file, hud);
    for (const float value : {settings.StickDeadzone, settings.WorldSoftFocusStrength,
                              settings.BackgroundIntensity, settings.PoliceIntensity,
                              settings.SlowMotionScale, hud.TextSupportOpacity}) {
        CheckFinite(value);
    }
    // The key's range, 0 to 45 per cent.
    if (!(hud.TextSupportOpacity >= 0.0f && hud.TextSupportOpacity <= 0.4501f)) std::abort();

    CurrentPorts() = saved;
    return 0;
}
