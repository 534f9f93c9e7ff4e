// Players everywhere: the plug-in in a game folder named in Cyrillic, Polish and Chinese
// finds its settings, pictures and words there; a folder past the game's path limit, or
// files that cannot be read, switch off only what needs them; and the wheel in Russian and
// Polish from the shipped sample files, at two screen sizes, next to the same wheel in
// English.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/common/png_writer.h"
#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr int KeyF7 = 0x76;
constexpr std::uint32_t PistolPicture = 0xFFE0A030u;
constexpr double Pi = 3.14159265358979323846;
constexpr int Pistols = 1;

// Where the wheel lands on a back buffer (its centre at half the width and 0.456 of the
// height, one layout unit min(width / 1430, height / 1080) pixels).
struct Screen {
    std::uint32_t width, height;
    double Scale() const {
        const double w = double(width) / 1430.0, h = double(height) / 1080.0;
        return w < h ? w : h;
    }
    int PixelX(double x) const { return int(std::floor(Scale() * x + width * 0.5)); }
    int PixelY(double y) const { return int(std::floor(Scale() * y + height * 0.456)); }
};

double PanelX(int sector) { return std::sin(sector * Pi / 4) * 288.0; }
double PanelY(int sector) { return -std::cos(sector * Pi / 4) * 285.0; }

bool Near(std::uint32_t argb, std::uint32_t rgb, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int(argb >> shift & 0xFF), b = int(rgb >> shift & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

bool CopyInto(const std::string& from, const std::string& to) {
    return CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), FALSE) != 0;
}

// A 64 x 24 picture of one colour, written where the PNG writer can and copied into place.
bool PlacePicture(Sim& sim, const std::string& path, std::uint32_t argb) {
    constexpr int w = 64, h = 24;
    std::vector<std::uint32_t> pixels(w * h, argb);
    const std::string staging = sim.PluginFolder("staging") + "\\picture.png";
    return simd3d::WritePngFile(staging.c_str(), pixels.data(), w, h, w) && CopyInto(staging, path);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = _wfopen(Utf8ToWide(path).c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Loads the plug-in from `folder` and lets its graphics load while the wheel is closed;
// the draw calls of a closed frame, or -1.
long LoadFrom(Sim& sim, IDirect3DDevice9* device, const char* ini, const std::string& folder) {
    if (!sim.Load(ini, folder)) return -1;
    sim.Frames(20);
    return CheckedFrame(sim, device, "closed");
}

// Holds `key` for a frame: whether the wheel drew more than a closed frame.
bool Opens(Sim& sim, IDirect3DDevice9* device, int key, std::uint32_t closedDraws) {
    sim.platform.keyDown[key] = true;
    const std::uint32_t draws = CheckedFrame(sim, device, "opening frame");
    return draws > closedDraws;
}

void PointAtPistols(Sim& sim, IDirect3DDevice9* device) {
    const float right = 3.0f, up = -3.0f;
    std::memcpy(sim.game.script.mouse + 0x0C, &right, 4);
    std::memcpy(sim.game.script.mouse + 0x10, &up, 4);
    for (int i = 0; i < 6; ++i) CheckedFrame(sim, device, "pointing at the pistols");
    std::memset(sim.game.script.mouse + 0x0C, 0, 8);
    sim.Frames(9);  // past the fade-in and the selection's growth
}

// One rasterised frame over a plain scene, written as <scenario>.<label>.png.
void Shoot(Sim& sim, IDirect3DDevice9* device, const char* label) {
    sim.Device().clearBackBuffer(device, 0xFF5A6B78u);
    sim.Rasterise(true);
    CheckedFrame(sim, device, label);
    sim.Rasterise(false);
    sim.Screenshot(label);
}

std::uint32_t PixelAt(Sim& sim, IDirect3DDevice9* device, const Screen& screen, double x, double y) {
    return sim.Device().readPixel(device, std::uint32_t(screen.PixelX(x)), std::uint32_t(screen.PixelY(y)));
}

// Pixels of the box (layout units) that differ between the picture on the device and `before`.
struct Box {
    double x0, y0, x1, y1;
};
std::vector<std::uint32_t> Pixels(Sim& sim, IDirect3DDevice9* device, const Screen& screen, const Box& box) {
    std::vector<std::uint32_t> pixels;
    for (int py = screen.PixelY(box.y0); py <= screen.PixelY(box.y1); ++py)
        for (int px = screen.PixelX(box.x0); px <= screen.PixelX(box.x1); ++px)
            pixels.push_back(sim.Device().readPixel(device, std::uint32_t(px), std::uint32_t(py)));
    return pixels;
}
std::size_t Differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    return n;
}

// A folder whose path, with its closing backslash, is `chars` UTF-16 units long, made of
// Cyrillic names (one unit a letter) under the scenario's folder "deep".
std::string FolderOfLength(Sim& sim, std::size_t chars) {
    std::string folder = "deep";
    std::size_t length = Utf8ToWide(sim.PluginFolder(folder)).size() + 1;
    while (length < chars) {
        const std::size_t room = chars - length;  // each level adds its name and a backslash
        const std::size_t letters = room - 1 < 120 ? room - 1 : 120;
        if (room < 2) break;
        folder += "\\";
        for (std::size_t i = 0; i < letters; ++i) folder += "д";
        length += letters + 1;
    }
    return folder;
}

}  // namespace

SIM_SCENARIO(players_folder_in_cyrillic_polish_and_chinese_holds_settings_pictures_and_words) {
    const Screen screen{1280, 720};
    IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
    if (!device) return;
    sim.Rasterise(false);
    const std::string folder = "Игры\\Zażółć gęślą jaźń\\侠盗猎车手 圣安地列斯";
    const std::string dir = sim.PluginFolder(folder);
    CreateDirectoryW(Utf8ToWide(dir + "\\KELDOR.Wheel.Art").c_str(), nullptr);
    sim.Check(PlacePicture(sim, dir + "\\KELDOR.Wheel.Art\\22.png", PistolPicture),
              "cannot place the 9mm's picture in %s", dir.c_str());
    sim.Check(CopyInto(sim.StandInDir() + "\\labels\\KELDOR.Wheel.Labels.ru.ini", dir + "\\KELDOR.Wheel.Labels.ini"),
              "cannot place the Russian words in %s", dir.c_str());
    // F7 instead of F6: the wheel opening on F7 shows the settings file was read from there.
    const long closed = LoadFrom(sim, device, "[Input]\r\nHoldKey=118\r\n", folder);
    if (closed < 0) return;
    const auto closedDraws = std::uint32_t(closed);
    sim.Check(!Opens(sim, device, KeyF6, closedDraws), "F6 opened the wheel: the settings file was not read");
    sim.platform.keyDown[KeyF6] = false;
    sim.Check(Opens(sim, device, KeyF7, closedDraws), "F7 did not open the wheel");
    PointAtPistols(sim, device);
    Shoot(sim, device, "open");
    const std::uint32_t centre = PixelAt(sim, device, screen, 0.0, -72.0);
    sim.Check(Near(centre, PistolPicture, 3), "the 9mm's picture is not in the centre (%06X there)",
              centre & 0xFFFFFFu);
    sim.platform.keyDown[KeyF7] = false;
    sim.Frames(10);
    sim.Unload();
}

SIM_SCENARIO(players_paths_past_the_limit_or_unreadable_files_switch_off_only_their_part) {
    const Screen screen{1280, 720};
    IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();

    // The plug-in's own path is 266 characters: it cannot know its folder and stays off.
    {
        const std::string folder = FolderOfLength(sim, 250);
        if (!sim.Load("[Input]\r\nHoldKey=118\r\n", folder)) return;
        sim.platform.keyDown[KeyF7] = true;
        sim.Frames(10);
        sim.platform.keyDown[KeyF7] = false;
        sim.ExpectSameImage(before, "the plug-in from a folder past the path limit");
        sim.Unload();
    }

    // Its folder fits (240 characters: the settings file's path is 256) but a picture's or
    // the words' path would not: the settings are used, the pictures and words are not.
    {
        const std::string folder = FolderOfLength(sim, 240);
        const std::string dir = sim.PluginFolder(folder);
        CreateDirectoryW(Utf8ToWide(dir + "\\KELDOR.Wheel.Art").c_str(), nullptr);
        PlacePicture(sim, dir + "\\KELDOR.Wheel.Art\\22.png", PistolPicture);  // may fail: too long
        const long closed = LoadFrom(sim, device, "[Input]\r\nHoldKey=118\r\n", folder);
        if (closed < 0) return;
        sim.Check(Opens(sim, device, KeyF7, std::uint32_t(closed)), "F7 did not open the wheel");
        PointAtPistols(sim, device);
        Shoot(sim, device, "long_folder");
        const std::uint32_t centre = PixelAt(sim, device, screen, 0.0, -72.0);
        sim.Check(!Near(centre, PistolPicture, 3), "a picture past the path limit was drawn");
        sim.platform.keyDown[KeyF7] = false;
        sim.Frames(10);
        sim.Unload();
    }

    // Files that cannot be read: the settings file and the words are folders, the 9mm's
    // picture is noise. The wheel opens on F6 with the built-in settings and words.
    {
        const std::string folder = "Nieczytelne pliki";
        const std::string dir = sim.PluginFolder(folder);
        CreateDirectoryW(Utf8ToWide(dir + "\\KELDOR.Wheel.Labels.ini").c_str(), nullptr);
        CreateDirectoryW(Utf8ToWide(dir + "\\KELDOR.Wheel.Art").c_str(), nullptr);
        std::string noise(5000, '\0');
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 7919 >> 3);
        noise.replace(0, 8, "\x89PNG\r\n\x1a\n");
        sim.Check(WriteBytes(dir + "\\KELDOR.Wheel.Art\\22.png", noise), "cannot write the noise picture");
        CreateDirectoryW(Utf8ToWide(dir + "\\KELDOR.Wheel.ini").c_str(), nullptr);
        if (!sim.Load(nullptr, folder)) return;
        sim.Frames(20);
        const std::uint32_t closed = CheckedFrame(sim, device, "closed");
        sim.Check(Opens(sim, device, KeyF6, closed), "F6 did not open the wheel with unreadable files");
        PointAtPistols(sim, device);
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(10);
        sim.Unload();
    }
}

namespace {

// The wheel with the 9mm chosen, first in English, then with a sample file's words: the
// words change the text on the panels and in the centre and nothing else.
void LanguageShots(Sim& sim, const Screen& screen, const char* sample, const char* label) {
    IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
    if (!device) return;
    sim.Rasterise(false);
    SetWeapon(5, 31, 30, 120);
    SetWeapon(9, 41, 500, 500);
    SetWeapon(12, 40, 0, 0);
    const Box labelBand{PanelX(Pistols) - 84.0, PanelY(Pistols) - 2.0, PanelX(Pistols) + 84.0,
                        PanelY(Pistols) + 48.0};
    const Box ring{176.0, -6.0, 190.0, 6.0};
    std::vector<std::uint32_t> english[2];
    for (int pass = 0; pass < 2; ++pass) {
        const std::string folder = pass == 0 ? "english" : label;
        if (pass == 1) {
            const std::string dir = sim.PluginFolder(folder);
            sim.Check(CopyInto(sim.StandInDir() + "\\labels\\" + sample, dir + "\\KELDOR.Wheel.Labels.ini"),
                      "cannot place %s", sample);
        }
        const long closed = LoadFrom(sim, device, "[WeaponWheel]\r\nShowControlHint=1\r\n", folder);
        if (closed < 0) return;
        sim.Check(Opens(sim, device, KeyF6, std::uint32_t(closed)), "F6 did not open the wheel");
        PointAtPistols(sim, device);
        Shoot(sim, device, pass == 0 ? "english" : "pistol_selected");
        if (pass == 0) {
            english[0] = Pixels(sim, device, screen, labelBand);
            english[1] = Pixels(sim, device, screen, ring);
        } else {
            const std::size_t text = Differences(english[0], Pixels(sim, device, screen, labelBand));
            const std::size_t shapes = Differences(english[1], Pixels(sim, device, screen, ring));
            sim.Check(text > 40, "the pistols' panel reads as in English (%u pixels differ)", unsigned(text));
            sim.Check(shapes == 0, "the ring changed with the words (%u pixels)", unsigned(shapes));
        }
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(10);
        sim.Unload();
    }
}

}  // namespace

SIM_SCENARIO(labels_screenshot_russian_at_1920x1080) {
    LanguageShots(sim, Screen{1920, 1080}, "KELDOR.Wheel.Labels.ru.ini", "ru");
}
SIM_SCENARIO(labels_screenshot_russian_at_1280x720) {
    LanguageShots(sim, Screen{1280, 720}, "KELDOR.Wheel.Labels.ru.ini", "ru");
}
// The largest text: the Russian letters need a 2048 atlas here, which the device offers.
SIM_SCENARIO(labels_screenshot_russian_at_3840x2160) {
    LanguageShots(sim, Screen{3840, 2160}, "KELDOR.Wheel.Labels.ru.ini", "ru");
}
SIM_SCENARIO(labels_screenshot_polish_at_1920x1080) {
    LanguageShots(sim, Screen{1920, 1080}, "KELDOR.Wheel.Labels.pl.ini", "pl");
}
SIM_SCENARIO(labels_screenshot_polish_at_1280x720) {
    LanguageShots(sim, Screen{1280, 720}, "KELDOR.Wheel.Labels.pl.ini", "pl");
}
