// A player's settings file in the simulated game with the real plug-in: the lines of the
// file the plug-in cannot use as written, then pictures of what those settings give on a
// screen of the player's size: the HUD over the world, and the open wheel with a sample
// inventory over the same world while wanted by the police.

#include "game/runner/preview.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <string>

#include "graphics/glyph_rasteriser.h"
#include "graphics/wheel_text.h"
#include "game/host/game_layout.h"
#include "host/ports.h"
#include "presentation/wheel_labels.h"
#include "host/settings_report.h"
#include "host/system_ports.h"
#include "game/runner/scenario.h"

namespace sim {

namespace {

using namespace sim::game;

constexpr int KeyF6 = 0x75;
constexpr std::uint32_t WorldStripe = 48;

std::string ReadWholeFile(const char* path, bool* found) {
    std::string text;
    FILE* file = std::fopen(path, "rb");
    *found = file != nullptr;
    if (!file) return text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return text;
}

std::wstring WidePath(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    return wide;
}

// The game right-aligns its clock and money 32 of its 640 columns from the right edge; their
// rows follow the screen's height (the game's own layout).
void PlaceHud(HostGame& g, std::uint32_t width, std::uint32_t height) {
    g.script.clockX = g.script.moneyX = GameHudRightX(width);
    g.script.screenHeight = height;
    std::snprintf(g.script.clockText, sizeof g.script.clockText, "21:47");
    std::snprintf(g.script.moneyText, sizeof g.script.moneyText, "$00012345");
}

// One rasterised frame over the striped world, written as <work>\preview.<label>.png.
bool Picture(Sim& sim, const char* label) {
    sim.game.script.worldStripe = WorldStripe;
    sim.Rasterise(true);
    sim.Frames(1);
    sim.Rasterise(false);
    const bool written = sim.Screenshot(label);
    sim.game.script.worldStripe = 0;
    return written;
}

// The lines of the file the plug-in read, judged by the plug-in's own readers and rules over
// the same Windows profile functions.
void PrintSettingProblems(const std::string& iniPath) {
    keldor::CurrentPorts().platform = &keldor::SystemPlatform();
    const std::wstring path = WidePath(iniPath);
    keldor::SettingProblems problems;
    keldor::FindSettingProblems(keldor::SettingsFile{path.c_str()}, problems);
    for (std::size_t i = 0; i < problems.count; ++i) {
        char line[200];
        keldor::DescribeSettingProblem(problems.items[i], line, sizeof line);
        std::printf("setting: %s\n", line);
    }
    std::printf("%u setting%s not used as written.\n", unsigned(problems.count), problems.count == 1 ? "" : "s");
    keldor::CurrentPorts().platform = nullptr;
}

// Every word of the labels file the plug-in will not draw, and why: judged by the plug-in's
// reader, then against an atlas built by its own builder at this screen's scale.
void PrintLabelProblems(const std::string& bytes, std::uint32_t width, std::uint32_t height) {
    keldor::CurrentPorts().glyphs = &keldor::SystemGlyphRasteriser();
    static keldor::LabelSet labels;
    static keldor::LabelProblems problems;
    static keldor::GlyphAtlas atlas;
    problems = keldor::LabelProblems{};
    keldor::ParseLabels(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), labels, &problems);
    const float scale = std::min(float(width) / 1430.0f, float(height) / 1080.0f);
    atlas.extras = keldor::ExtraGlyphs{};
    atlas.extras.count = labels.extraCount;
    std::copy(labels.extraCodes, labels.extraCodes + labels.extraCount, atlas.extras.codes);
    std::vector<std::uint32_t> pixels(keldor::kTextAtlasSize * keldor::kTextAtlasSize);
    if (keldor::BuildGlyphAtlas(scale, atlas.fonts, pixels.data(), &atlas.extras)) {
        atlas.textScale = scale;
        keldor::JudgeLabelsForAtlas(atlas, labels, &problems);
    } else if (labels.any) {
        std::printf("label: the wheel's font could not be rasterised at %ux%u; no word was judged\n", width, height);
    }
    for (std::size_t i = 0; i < problems.count; ++i) {
        char line[200];
        keldor::DescribeLabelProblem(problems.items[i], line, sizeof line);
        std::printf("label: %s\n", line);
    }
    std::printf("%u label%s not used.\n", unsigned(problems.total), problems.total == 1 ? "" : "s");
    keldor::CurrentPorts().glyphs = nullptr;
}

}  // namespace

int RunPreview(const std::string& plugin, const std::string& work, const char* settingsFile,
               std::uint32_t width, std::uint32_t height, const std::string& standInDir,
               const char* labelsFile) {
    std::string labelBytes;
    if (labelsFile) {
        bool found = false;
        labelBytes = ReadWholeFile(labelsFile, &found);
        if (!found) {
            std::printf("Preview: cannot read the labels file %s.\n", labelsFile);
            return 1;
        }
    }
    std::string settings;
    if (settingsFile) {
        bool found = false;
        settings = ReadWholeFile(settingsFile, &found);
        if (!found) {
            std::printf("Preview: cannot read the settings file %s.\n", settingsFile);
            return 1;
        }
    }
    Sim sim("preview", plugin, work, standInDir);
    IDirect3DDevice9* device = sim.CreateDevice(width, height);
    if (!device) {
        std::printf("Preview: no %ux%u device.\n", width, height);
        return 1;
    }
    sim.Rasterise(false);
    HostGame& g = sim.game;
    PlaceHud(g, width, height);
    At<std::uint32_t>(WantedRecord + WantedLevelOffset) = 2;
    g.script.stars = 2;
    // Besides the fists, the 9mm and the shotgun: an M4, a spray can and a Detonator with no
    // charge placed.
    SetWeapon(5, 31, 30, 120);
    SetWeapon(9, 41, 500, 500);
    SetWeapon(12, 40, 0, 0);

    if (labelsFile) {
        const std::string placed = sim.PluginFolder() + "\\KELDOR.Wheel.Labels.ini";
        FILE* out = std::fopen(placed.c_str(), "wb");
        const bool written = out && std::fwrite(labelBytes.data(), 1, labelBytes.size(), out) == labelBytes.size();
        if (out) std::fclose(out);
        if (!written) {
            std::printf("Preview: cannot place the labels file beside the plug-in.\n");
            return 1;
        }
    }
    if (!sim.Load(settingsFile ? settings.c_str() : nullptr)) {
        std::printf("Preview: the plug-in could not be loaded.\n");
        return 1;
    }
    PrintSettingProblems(sim.PluginFolder() + "\\KELDOR.Wheel.ini");
    if (labelsFile) PrintLabelProblems(labelBytes, width, height);
    sim.Frames(20);  // the graphics load while the wheel is closed
    int pictures = Picture(sim, "hud") ? 1 : 0;
    sim.platform.keyDown[KeyF6] = true;
    sim.Frames(12);  // past the fade-in and the slow-motion ramp
    pictures += Picture(sim, "wheel") ? 1 : 0;
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(10);
    sim.Unload();
    for (const std::string& f : sim.Failures()) std::printf("problem: %s\n", f.c_str());
    std::printf("Preview: %d pictures at %ux%u in %s (preview.hud.png, preview.wheel.png).\n", pictures, width,
                height, work.c_str());
    return pictures == 2 && sim.Failures().empty() ? 0 : 1;
}

}  // namespace sim
