// The wheel in use on the game's device: F6 opens it once its graphics are loaded, the
// mouse moves the highlight, releasing F6 equips the highlighted weapon through the game's
// weapon-slot routine, Esc cancels, and every frame leaves the device state as it found it.
// The screenshots are checked at pixels worked out from the wheel's layout: its states at
// 1920 x 1080, and its lines kept on their panels at five screen shapes.

#include <cmath>
#include <cstdlib>

#include "devices/common/png_writer.h"
#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr int KeyEscape = 0x1B;

void SetMouseMove(HostScript& script, float x, float y) {
    std::memcpy(script.mouse + 0x0C, &x, 4);
    std::memcpy(script.mouse + 0x10, &y, 4);
}

float MouseMoveX(const std::uint8_t* mouse) {
    float x;
    std::memcpy(&x, mouse + 0x0C, 4);
    return x;
}

// The game's weapon-slot routine switches the player's current slot.
ByteRange WeaponSwitched() { return {PlayerRecord + player::CurrentSlot, 1}; }

// Frames with the mouse moving by (x, y) each; each must draw more than a closed frame.
void MoveMouse(Sim& sim, IDirect3DDevice9* device, float x, float y, std::uint32_t frames,
               std::uint32_t closedDraws, const char* when) {
    SetMouseMove(sim.game.script, x, y);
    std::uint32_t undrawn = 0;
    for (std::uint32_t i = 0; i < frames; ++i)
        if (CheckedFrame(sim, device, when) <= closedDraws) ++undrawn;
    SetMouseMove(sim.game.script, 0.0f, 0.0f);
    sim.Check(undrawn == 0, "%s: the wheel was not drawn in %u of %u frames", when, undrawn, frames);
}

// Loads the plug-in on a device whose pixels are not drawn and lets its graphics load while
// the wheel is closed. Returns the draw calls of one closed frame, or -1 when it could not
// be loaded.
long LoadAndWarmUp(Sim& sim, IDirect3DDevice9* device, const char* ini = nullptr) {
    if (!sim.Load(ini)) return -1;
    const std::uint32_t start = sim.Device().callCount(device);
    sim.Frames(20);
    sim.Check(CallsSince(sim, device, start, SimMethod_DeviceCreateTexture) > 0,
              "no texture was made on the device in 20 closed frames: the wheel's graphics are not "
              "loaded (failed device calls: %s)",
              FailedDeviceCalls(sim.Device(), device).c_str());
    return CheckedFrame(sim, device, "closed");
}

// Holds F6 for one frame and checks that the wheel was drawn in it.
void Open(Sim& sim, IDirect3DDevice9* device, std::uint32_t closedDraws) {
    sim.platform.keyDown[KeyF6] = true;
    const std::uint32_t draws = CheckedFrame(sim, device, "opening frame");
    sim.Check(draws > closedDraws,
              "F6 did not open the wheel: %u draw calls in its frame, %u in a closed frame (failed device "
              "calls: %s)",
              draws, closedDraws, FailedDeviceCalls(sim.Device(), device).c_str());
}

// After the close the wheel fades out within 105 ms; then frames draw no more than closed ones.
void ExpectFadedOut(Sim& sim, IDirect3DDevice9* device, std::uint32_t closedDraws, const char* when) {
    for (int i = 0; i < 7; ++i) CheckedFrame(sim, device, when);
    const std::uint32_t draws = CheckedFrame(sim, device, when);
    sim.Check(draws <= closedDraws, "%s: %u draw calls 128 ms after the close, %u in a closed frame", when,
              draws, closedDraws);
}

}  // namespace

SIM_SCENARIO(wheel_f6_opens_and_releasing_it_equips_the_weapon_the_mouse_points_at) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);  // nothing here looks at pixels
    const Image before = sim.Snapshot();
    HostGame& g = sim.game;
    SetMouseMove(g.script, 3.0f, 0.0f);
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);
    sim.Check(MouseMoveX(g.seen.stepMouse) == 3.0f, "with the wheel closed the frame step saw mouse x %.1f",
              MouseMoveX(g.seen.stepMouse));
    sim.Check(sim.platform.keyCalls > 0 && sim.platform.focusCalls > 0 && sim.platform.tickCalls > 0,
              "the plug-in did not ask the scripted keyboard, focus and clock (%u, %u, %u calls)",
              sim.platform.keyCalls, sim.platform.focusCalls, sim.platform.tickCalls);
    SetMouseMove(g.script, 0.0f, 0.0f);
    CheckedFrame(sim, device, "closed");

    // Up and to the right is the pistols' sector; the player carries the 9mm in slot 2.
    Open(sim, device, closedDraws);
    MoveMouse(sim, device, 3.0f, -3.0f, 6, closedDraws, "pointing at the pistols");
    CheckedFrame(sim, device, "holding still");
    sim.Check(g.seen.setWeaponSlot.calls == 0, "the weapon was switched while F6 was held");
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, "release frame");
    sim.Check(g.seen.setWeaponSlot.calls == 1 && g.seen.setWeaponSlotArgs.size() == 1 &&
                  g.seen.setWeaponSlotArgs[0] == 2 && g.seen.setWeaponSlot.ecx == PlayerRecord,
              "releasing F6 on the pistols: %u weapon-slot calls, the last for slot %u with ECX 0x%08X "
              "(slot 2 of player 0x%08X expected)",
              g.seen.setWeaponSlot.calls, g.seen.setWeaponSlot.args[0], g.seen.setWeaponSlot.ecx, PlayerRecord);
    ExpectFadedOut(sim, device, closedDraws, "after the release");

    // Down and to the right is the shotguns' sector: the shotgun in slot 3.
    Open(sim, device, closedDraws);
    MoveMouse(sim, device, 3.0f, 3.0f, 6, closedDraws, "pointing at the shotguns");
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, "release frame");
    sim.Check(g.seen.setWeaponSlot.calls == 2 && g.seen.setWeaponSlotArgs.size() == 2 &&
                  g.seen.setWeaponSlotArgs[1] == 3,
              "releasing F6 on the shotguns: %u weapon-slot calls, the last for slot %u (slot 3 expected)",
              g.seen.setWeaponSlot.calls, g.seen.setWeaponSlot.args[0]);
    ExpectFadedOut(sim, device, closedDraws, "after the second release");

    // Opened and let go without moving the mouse: nothing is highlighted, nothing is equipped.
    Open(sim, device, closedDraws);
    CheckedFrame(sim, device, "open");
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, "release frame");
    sim.Check(g.seen.setWeaponSlot.calls == 2, "releasing with nothing highlighted switched the weapon");
    ExpectFadedOut(sim, device, closedDraws, "after the third release");

    sim.Unload();
    sim.ExpectSameImage(before, "after unload", {WeaponSwitched()});
}

SIM_SCENARIO(wheel_esc_cancels_without_equipping) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const Image before = sim.Snapshot();
    HostGame& g = sim.game;
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);

    Open(sim, device, closedDraws);
    MoveMouse(sim, device, 3.0f, -3.0f, 6, closedDraws, "pointing at the pistols");
    sim.platform.keyDown[KeyEscape] = true;
    CheckedFrame(sim, device, "Esc frame");
    sim.Check(g.seen.setWeaponSlot.calls == 0, "Esc switched the weapon");
    // F6 let go after the cancel equips nothing either.
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, "F6 let go after Esc");
    sim.platform.keyDown[KeyEscape] = false;
    ExpectFadedOut(sim, device, closedDraws, "after Esc");
    sim.Check(g.seen.setWeaponSlot.calls == 0, "the cancelled wheel switched the weapon %u times",
              g.seen.setWeaponSlot.calls);

    // Esc is let go: F6 opens the wheel again and equips as usual.
    Open(sim, device, closedDraws);
    MoveMouse(sim, device, 3.0f, -3.0f, 6, closedDraws, "pointing at the pistols again");
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, "release frame");
    sim.Check(g.seen.setWeaponSlot.calls == 1 && !g.seen.setWeaponSlotArgs.empty() &&
                  g.seen.setWeaponSlotArgs.back() == 2,
              "after the cancel a release on the pistols made %u weapon-slot calls", g.seen.setWeaponSlot.calls);
    ExpectFadedOut(sim, device, closedDraws, "after the release");

    sim.Unload();
    sim.ExpectSameImage(before, "after unload", {WeaponSwitched()});
}

// While the wheel is open the game sees neither the pad nor the mouse; at the release it
// gets both back.
SIM_SCENARIO(wheel_open_keeps_input_from_the_game) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    SetMouseMove(g.script, 3.0f, 0.0f);
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    Open(sim, device, static_cast<std::uint32_t>(closed));
    sim.Check(MouseMoveX(g.seen.stepMouse) == 0.0f, "the frame step saw mouse x %.1f in the opening frame",
              MouseMoveX(g.seen.stepMouse));
    sim.Check(MouseMoveX(&At<std::uint8_t>(HostPadNewMouseControllerState)) == 3.0f, "the mouse record holds x %.1f after the frame",
              MouseMoveX(&At<std::uint8_t>(HostPadNewMouseControllerState)));
    sim.Check(g.seen.padQueryASeen == 0 && g.seen.padQueryBSeen == 0, "open wheel: pad queries gave %u and %u",
              g.seen.padQueryASeen, g.seen.padQueryBSeen);
    sim.Frames(10);
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(MouseMoveX(g.seen.stepMouse) == 0.0f, "the frame step saw mouse x %.1f in the release frame",
              MouseMoveX(g.seen.stepMouse));
    sim.Frames(12);  // the fade-out
    sim.Check(g.seen.padQueryASeen == 1, "after the close the game's pad answers are back");
    sim.Check(MouseMoveX(g.seen.stepMouse) == 3.0f, "after the close the frame step saw mouse x %.1f",
              MouseMoveX(g.seen.stepMouse));
}

// While the wheel is open the game runs slowed down; at the release it gets its speed back.
SIM_SCENARIO(wheel_open_slows_the_game) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    const long closed = LoadAndWarmUp(sim, device);
    if (closed < 0) return;
    Open(sim, device, static_cast<std::uint32_t>(closed));
    // The time scale eases down over 120 ms of drawn frames and then holds the setting.
    sim.Frames(10);
    const float scale = At<float>(HostTimerTimeScale);
    sim.Check(scale > 0.2999f && scale < 0.3001f, "time scale %.4f after 160 ms open, 0.3 expected", scale);
    for (std::uint32_t i = 0; i < 5; ++i)
        sim.Check(g.seen.slowMotionSeen[i] == 0, "slow-motion site %u gave %u while the game is slowed", i,
                  g.seen.slowMotionSeen[i]);
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(At<float>(HostTimerTimeScale) == 1.0f, "time scale %.4f after release", At<float>(HostTimerTimeScale));
    sim.Frames(12);  // the fade-out
    sim.Check(g.seen.slowMotionSeen[0] == 1, "after the close the slow-motion sites get the game's answer");
}

// ---- Screenshots at 1920 x 1080 ------------------------------------------------------------

namespace {

constexpr std::uint32_t ShotWidth = 1920, ShotHeight = 1080;
constexpr double Pi = 3.14159265358979323846;

// The wheel's centre and scale on this back buffer: the centre sits at half the width and
// 0.456 of the height; one layout unit is min(width / 1430, height / 1080) pixels.
constexpr double Scale() {
    return double(ShotWidth) / 1430.0 < double(ShotHeight) / 1080.0 ? double(ShotWidth) / 1430.0
                                                                     : double(ShotHeight) / 1080.0;
}
constexpr double OriginX = ShotWidth * 0.5;
constexpr double OriginY = ShotHeight * 0.456;

// The pixel whose centre lies nearest a layout point (the wheel draws at scale x p + origin
// - 0.5, where Direct3D 9 pixel centres lie on whole numbers).
int PixelX(double x) { return int(std::floor(Scale() * x + OriginX)); }
int PixelY(double y) { return int(std::floor(Scale() * y + OriginY)); }

// The centre of the panel of sector s.
double PanelX(int sector) { return std::sin(sector * Pi / 4) * 288.0; }
double PanelY(int sector) { return -std::cos(sector * Pi / 4) * 285.0; }

bool Near(std::uint32_t argb, std::uint32_t rgb, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int(argb >> shift & 0xFF), b = int(rgb >> shift & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// Channel by channel from `from` (t = 0) to `to` (t = 1), as colours are shaded along an edge.
std::uint32_t Mix(std::uint32_t from, std::uint32_t to, double t) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = from >> shift & 0xFF, b = to >> shift & 0xFF;
        out |= std::uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

struct Shot {
    Sim& sim;
    IDirect3DDevice9* device;
    const char* label;

    std::uint32_t At(double x, double y) const {
        return sim.Device().readPixel(device, std::uint32_t(PixelX(x)), std::uint32_t(PixelY(y)));
    }
    // The pixel at a layout point has this colour.
    void Expect(double x, double y, std::uint32_t rgb, int tolerance, const char* what) const {
        const std::uint32_t seen = At(x, y);
        sim.Check(Near(seen, rgb, tolerance), "%s: %s at pixel (%d, %d) is %06X, %06X expected", label, what,
                  PixelX(x), PixelY(y), seen & 0xFFFFFFu, rgb);
    }
    // Some pixel of the layout box from (x0, y0) to (x1, y1) has this colour.
    void ExpectSomewhere(double x0, double y0, double x1, double y1, std::uint32_t rgb, int tolerance,
                         const char* what) const {
        for (int py = PixelY(y0); py <= PixelY(y1); ++py)
            for (int px = PixelX(x0); px <= PixelX(x1); ++px)
                if (Near(sim.Device().readPixel(device, std::uint32_t(px), std::uint32_t(py)), rgb, tolerance))
                    return;
        sim.Check(false, "%s: no pixel of %s between (%d, %d) and (%d, %d) is near %06X", label, what,
                  PixelX(x0), PixelY(y0), PixelX(x1), PixelY(y1), rgb);
    }
};

// The thin ring at radius 182.6 to 184, looked for on its right and at its bottom.
void ExpectRing(const Shot& shot, std::uint32_t rgb) {
    shot.ExpectSomewhere(182.3, -1.0, 184.3, 1.0, rgb, 2, "the ring on the right");
    shot.ExpectSomewhere(-1.0, 182.3, 1.0, 184.3, rgb, 2, "the ring at the bottom");
}

// Inside a panel's fill, clear of its picture, dot, bar and texts (the bottom line may be
// wider than the panel): high on its right side, inside the rounded corner.
void ExpectPanelFill(const Shot& shot, int sector, std::uint32_t rgb, const char* what) {
    shot.Expect(PanelX(sector) + 80.0, PanelY(sector) - 46.0, rgb, 2, what);
}

// The back buffer cleared to a scene colour, one rasterised frame, then the picture file.
Shot TakeShot(Sim& sim, IDirect3DDevice9* device, const char* label) {
    sim.Device().clearBackBuffer(device, 0xFF5A6B78u);
    sim.Rasterise(true);
    CheckedFrame(sim, device, label);
    sim.Rasterise(false);
    sim.Screenshot(label);
    return Shot{sim, device, label};
}

// A weapon picture of one colour, with a transparent margin; 64 x 24 pixels, so it is fitted
// to the height of its box.
bool WritePicture(const std::string& path, std::uint32_t argb) {
    constexpr int w = 64, h = 24, margin = 2;
    std::vector<std::uint32_t> pixels(w * h, 0);
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) pixels[y * w + x] = argb;
    return simd3d::WritePngFile(path.c_str(), pixels.data(), w, h, w);
}

constexpr std::uint32_t PistolPicture = 0xFFE0A030u;
constexpr std::uint32_t RiflePicture = 0xFF3080E0u;

// Colours of the wheel.
constexpr std::uint32_t RingPlain = 0x596F63, RingTools = 0xA4F2CE;
constexpr std::uint32_t DiscRim = 0x182A21, DiscCentre = 0x344A3E;
constexpr std::uint32_t PanelSelected = 0xD9EDE1, PanelFilled = 0x40554A, PanelEmpty = 0x273A30;
constexpr std::uint32_t PillPlain = 0x1D3229, PillTools = 0x264C3D;
constexpr std::uint32_t Warning = 0xF3C38E;

constexpr int Pistols = 1, Smgs = 2, AssaultRifles = 4, Explosives = 7;

}  // namespace

namespace {

void WheelStates(Sim& sim, BackBuffer kind) {
    IDirect3DDevice9* device = sim.CreateDevice(BackBufferDesc(ShotWidth, ShotHeight, kind));
    if (!device) return;
    sim.Rasterise(false);  // only the frames that are looked at are drawn
    // Besides the fists, the 9mm and the shotgun: an M4, a spray can and a Detonator with no
    // charge placed.
    SetWeapon(5, 31, 30, 120);
    SetWeapon(9, 41, 500, 500);
    SetWeapon(12, 40, 0, 0);
    const std::string art = sim.PluginFolder() + "\\KELDOR.Wheel.Art";
    CreateDirectoryA(art.c_str(), nullptr);
    sim.Check(WritePicture(art + "\\22.png", PistolPicture) && WritePicture(art + "\\31.png", RiflePicture),
              "cannot write the weapon pictures into %s", art.c_str());
    const long closed = LoadAndWarmUp(sim, device, "[WeaponWheel]\r\nShowControlHint=1\r\n");
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);
    Open(sim, device, closedDraws);
    sim.Frames(9);  // past the 135 ms fade-in: everything at full opacity

    {
        const Shot shot = TakeShot(sim, device, "nothing_selected");
        ExpectRing(shot, RingPlain);
        // The disc shades from its centre to its rim; 165 units straight down lies on a rim vertex.
        shot.Expect(0.0, 165.0, Mix(DiscCentre, DiscRim, 165.0 / 182.6), 3, "the centre disc");
        shot.Expect(-100.0, 146.0, PillPlain, 2, "the TOOLS pill");
        ExpectPanelFill(shot, Pistols, PanelFilled, "the pistols' panel");
        ExpectPanelFill(shot, Smgs, PanelEmpty, "the empty SMG panel");
        shot.Expect(PanelX(AssaultRifles), PanelY(AssaultRifles) - 22.0, RiflePicture, 3, "the M4's picture");
        shot.ExpectSomewhere(PanelX(Explosives) - 90.0, PanelY(Explosives) + 29.0, PanelX(Explosives) + 90.0,
                             PanelY(Explosives) + 48.0, Warning, 10, "the Detonator's \"UNAVAILABLE\" line");
    }

    MoveMouse(sim, device, 3.0f, -3.0f, 6, closedDraws, "pointing at the pistols");
    {
        const Shot shot = TakeShot(sim, device, "pistol_selected");
        ExpectRing(shot, RingPlain);
        ExpectPanelFill(shot, Pistols, PanelSelected, "the selected pistols' panel");
        // 64 x 24 fitted into 298 x 96 at (0, -72): its middle is the picture's colour.
        shot.Expect(0.0, -72.0, PistolPicture, 3, "the centre picture of the 9mm");
        shot.Expect(PanelX(Pistols), PanelY(Pistols) - 22.0, PistolPicture, 3, "the 9mm's panel picture");
    }

    // Back to the centre, then one scroll step: TOOLS.
    MoveMouse(sim, device, -3.0f, 3.0f, 6, closedDraws, "back to the centre");
    sim.game.script.mouse[4] = 1;
    CheckedFrame(sim, device, "scroll");
    sim.game.script.mouse[4] = 0;
    sim.Frames(6);
    {
        const Shot shot = TakeShot(sim, device, "tools_selected");
        ExpectRing(shot, RingTools);
        shot.Expect(-100.0, 146.0, PillTools, 2, "the TOOLS pill");
        ExpectPanelFill(shot, Pistols, PanelFilled, "the pistols' panel");
    }

    // The 9mm runs dry and is chosen: its name and the centre line turn to the warning colour.
    SetWeapon(2, 22, 0, 0);
    MoveMouse(sim, device, 3.0f, -3.0f, 6, closedDraws, "pointing at the empty pistol");
    {
        const Shot shot = TakeShot(sim, device, "empty_pistol_selected");
        ExpectPanelFill(shot, Pistols, PanelSelected, "the selected pistols' panel");
        shot.Expect(0.0, -72.0, PistolPicture, 3, "the untinted centre picture of the empty 9mm");
        shot.ExpectSomewhere(-90.0, 38.0, 90.0, 56.0, Warning, 10, "the \"PISTOLS / EMPTY\" line");
    }

    // Over the top to the upper left: the explosives, where only the Detonator lies.
    MoveMouse(sim, device, -3.0f, 0.0f, 14, closedDraws, "pointing at the explosives");
    {
        const Shot shot = TakeShot(sim, device, "detonator_selected");
        ExpectPanelFill(shot, Explosives, PanelSelected, "the selected explosives' panel");
        ExpectPanelFill(shot, Pistols, PanelFilled, "the pistols' panel");
    }
    sim.platform.keyDown[KeyF6] = false;
    CheckedFrame(sim, device, "release frame");
    sim.Check(sim.game.seen.setWeaponSlot.calls == 0, "releasing on the unavailable Detonator switched the weapon");
    sim.Unload();
}

}  // namespace

SIM_SCENARIO(wheel_screenshot_states_at_1920x1080) { WheelStates(sim, BackBuffer::Plain); }
SIM_SCENARIO(wheel_screenshot_states_at_1920x1080_multisampled) { WheelStates(sim, BackBuffer::FourSamples); }
SIM_SCENARIO(wheel_screenshot_states_at_1920x1080_on_a8r8g8b8) { WheelStates(sim, BackBuffer::WithAlpha); }

// ---- Labels on their panels at five screen shapes -------------------------------------------

namespace {

// A back buffer and where the wheel lands on it (the same rules as the 1920 x 1080 shots).
struct Screen {
    std::uint32_t width, height;
    const char* label;
    bool png;  // a 4K picture file costs more than its checks

    double Scale() const {
        const double w = double(width) / 1430.0, h = double(height) / 1080.0;
        return w < h ? w : h;
    }
    double OriginX() const { return width * 0.5; }
    double OriginY() const { return height * 0.456; }
    int PixelX(double x) const { return int(std::floor(Scale() * x + OriginX())); }
    int PixelY(double y) const { return int(std::floor(Scale() * y + OriginY())); }
    // The layout point at the centre of a pixel.
    double LayoutX(int px) const { return (px + 0.5 - OriginX()) / Scale(); }
    double LayoutY(int py) const { return (py + 0.5 - OriginY()) / Scale(); }
};

struct ScreenShot {
    Sim& sim;
    IDirect3DDevice9* device;
    const Screen& screen;

    std::uint32_t Pixel(int px, int py) const {
        return sim.Device().readPixel(device, std::uint32_t(px), std::uint32_t(py));
    }
    bool OnScreen(int px, int py) const {
        return px >= 0 && py >= 0 && px < int(screen.width) && py < int(screen.height);
    }
    void Expect(double x, double y, std::uint32_t rgb, int tolerance, const char* what) const {
        const int px = screen.PixelX(x), py = screen.PixelY(y);
        const std::uint32_t seen = OnScreen(px, py) ? Pixel(px, py) : 0xFFFFFFFFu;
        sim.Check(OnScreen(px, py) && Near(seen, rgb, tolerance), "%s: %s at pixel (%d, %d) is %06X, %06X expected",
                  screen.label, what, px, py, seen & 0xFFFFFFu, rgb);
    }
    void ExpectSomewhere(double x0, double y0, double x1, double y1, std::uint32_t rgb, int tolerance,
                         const char* what) const {
        for (int py = screen.PixelY(y0); py <= screen.PixelY(y1); ++py)
            for (int px = screen.PixelX(x0); px <= screen.PixelX(x1); ++px)
                if (OnScreen(px, py) && Near(Pixel(px, py), rgb, tolerance)) return;
        sim.Check(false, "%s: no pixel of %s between (%d, %d) and (%d, %d) is near %06X", screen.label, what,
                  screen.PixelX(x0), screen.PixelY(y0), screen.PixelX(x1), screen.PixelY(y1), rgb);
    }
    // No pixel of a line's ink colour in the strips 3 to 12 units beside a shape centred on cx
    // and `halfWidth` wide, over the rows of its lines. Pixels of the disc are left out where
    // the ink is as dark as the disc.
    void ExpectNoInkBeside(double cx, double halfWidth, double top, double bottom, std::uint32_t ink,
                           bool skipDisc, const char* what) const {
        for (const int side : {-1, 1}) {
            const double inner = cx + side * (halfWidth + 3.0), outer = cx + side * (halfWidth + 12.0);
            const double x0 = inner < outer ? inner : outer, x1 = inner < outer ? outer : inner;
            for (int py = screen.PixelY(top); py <= screen.PixelY(bottom); ++py) {
                for (int px = screen.PixelX(x0); px <= screen.PixelX(x1); ++px) {
                    const double lx = screen.LayoutX(px), ly = screen.LayoutY(py);
                    if (skipDisc && lx * lx + ly * ly < 188.0 * 188.0) continue;
                    if (!OnScreen(px, py) || !Near(Pixel(px, py), ink, 40)) continue;
                    sim.Check(false, "%s: %s: pixel (%d, %d) beside it has its ink %06X (%06X)", screen.label, what,
                              px, py, ink, Pixel(px, py) & 0xFFFFFFu);
                    return;
                }
            }
        }
    }
};

constexpr std::uint32_t Scene = 0x5A6B78;
constexpr std::uint32_t SelectedInk = 0x1B3429, BrightInk = 0xF5FAF7, CaptionInk = 0xD0DED6,
                        TitleInk = 0xA4F2CE;

// Besides the fists, the 9mm and the shotgun, the player carries the Detonator, chosen.
std::uint32_t PanelColour(int sector) {
    if (sector == Explosives) return PanelSelected;
    return sector == 0 || sector == Pistols || sector == 3 ? PanelFilled : PanelEmpty;
}

void CheckLabelsOnTheirPanels(const ScreenShot& shot) {
    const Screen& s = shot.screen;
    // The wheel is centred: its ring right, left, below and above the centre, and the disc's
    // shading straight down.
    shot.ExpectSomewhere(182.3, -1.0, 184.3, 1.0, RingPlain, 2, "the ring on the right");
    shot.ExpectSomewhere(-184.3, -1.0, -182.3, 1.0, RingPlain, 2, "the ring on the left");
    shot.ExpectSomewhere(-1.0, 182.3, 1.0, 184.3, RingPlain, 2, "the ring at the bottom");
    shot.ExpectSomewhere(-1.0, -184.3, 1.0, -182.3, RingPlain, 2, "the ring at the top");
    shot.Expect(0.0, 165.0, Mix(DiscCentre, DiscRim, 165.0 / 182.6), 3, "the centre disc");

    // Everything is on the screen, the outermost panels' far sides included.
    shot.sim.Check(s.PixelX(-382.0) >= 0 && s.PixelX(382.0) < int(s.width) && s.PixelY(-341.0) >= 0 &&
                       s.PixelY(429.0) < int(s.height),
                   "%s: the wheel from (%d, %d) to (%d, %d) does not fit the screen", s.label, s.PixelX(-382.0),
                   s.PixelY(-341.0), s.PixelX(382.0), s.PixelY(429.0));
    for (int sector = 0; sector < 8; ++sector) {
        shot.Expect(PanelX(sector) + 80.0, PanelY(sector) - 46.0, PanelColour(sector), 2, "a panel's fill");
    }
    shot.Expect(PanelX(0) + 60.0, PanelY(0) - 51.0, PanelFilled, 2, "the top of the upper panel");
    shot.Expect(PanelX(2) + 90.0, PanelY(2) + 18.0, PanelEmpty, 2, "the right side of the right panel");
    shot.Expect(PanelX(4) + 60.0, PanelY(4) + 51.0, PanelEmpty, 2, "the bottom of the lower panel");
    shot.Expect(PanelX(6) - 90.0, PanelY(6) + 18.0, PanelEmpty, 2, "the left side of the left panel");
    shot.Expect(-100.0, 146.0, PillPlain, 2, "the TOOLS pill");

    // The long lines are there, narrowed onto their shapes, and no line's ink lies beside them.
    const double ex = PanelX(Explosives), ey = PanelY(Explosives);
    shot.ExpectSomewhere(ex - 84.0, ey + 29.0, ex + 84.0, ey + 52.0, SelectedInk, 10,
                         "the Detonator's \"UNAVAILABLE\" line");
    shot.ExpectSomewhere(-99.0, 125.0, 99.0, 148.0, TitleInk, 10, "the TOOLS line");
    for (int sector = 0; sector < 8; ++sector) {
        const double x = PanelX(sector), y = PanelY(sector);
        if (sector == Explosives) {
            shot.ExpectNoInkBeside(x, 94.0, y - 34.0, y + 54.0, SelectedInk, true, "the explosives' lines");
        } else {
            shot.ExpectNoInkBeside(x, 94.0, y - 34.0, y + 54.0, BrightInk, true, "a panel's label");
            shot.ExpectNoInkBeside(x, 94.0, y - 34.0, y + 54.0, CaptionInk, true, "a panel's weapon name");
        }
    }
    shot.ExpectNoInkBeside(0.0, 111.0, 125.0, 150.0, TitleInk, false, "the TOOLS line");
    shot.ExpectNoInkBeside(0.0, 331.0, 395.0, 429.0, BrightInk, false, "the control hint");
}

}  // namespace

// The unavailable Detonator chosen on a light panel, the fists, 9mm and shotgun on theirs,
// the spray can carried (so the pill says "CYCLE IN CENTER") and the control hint shown:
// every line stays on its panel, pill or bar at 16:9 in two sizes, 21:9, 5:4 and 4:3. One
// load, the device reset to each size in turn; no background effect, shade or HUD, so that
// beside the shapes lies the plain scene.
SIM_SCENARIO(wheel_screenshot_labels_stay_on_their_panels_at_five_screen_shapes) {
    static const Screen screens[] = {
        {1920, 1080, "labels_1920x1080", true}, {2560, 1080, "labels_2560x1080", true},
        {1280, 1024, "labels_1280x1024", true}, {1440, 1080, "labels_1440x1080", true},
        {3840, 2160, "labels_3840x2160", false},
    };
    IDirect3DDevice9* device = sim.CreateDevice(screens[0].width, screens[0].height);
    if (!device) return;
    sim.Rasterise(false);
    SetWeapon(9, 41, 500, 500);
    SetWeapon(12, 40, 0, 0);
    const long closed = LoadAndWarmUp(sim, device,
                                      "[WeaponWheel]\r\nShowControlHint=1\r\n"
                                      "[Visual]\r\nVignette=0\r\nBackgroundEffect=0\r\n"
                                      "[HUD]\r\nEnabled=0\r\n");
    if (closed < 0) return;
    const auto closedDraws = static_cast<std::uint32_t>(closed);
    Open(sim, device, closedDraws);
    sim.Frames(9);
    MoveMouse(sim, device, -3.0f, -3.0f, 6, closedDraws, "pointing at the explosives");

    const DeviceApi& api = sim.Device();
    for (const Screen& screen : screens) {
        if (&screen != &screens[0]) {
            const std::int32_t reset = api.reset(device, screen.width, screen.height);
            sim.Check(reset == 0, "%s: the Reset answered 0x%08X", screen.label, static_cast<unsigned>(reset));
            if (reset != 0) break;
            CheckedFrame(sim, device, screen.label);  // the text is rasterised for the new size
        }
        api.clearBackBuffer(device, 0xFF000000u | Scene);
        sim.Rasterise(true);
        const std::uint32_t draws = CheckedFrame(sim, device, screen.label);
        sim.Rasterise(false);
        sim.Check(draws > closedDraws, "%s: the wheel was not drawn (%u draw calls)", screen.label, draws);
        if (screen.png) sim.Screenshot(screen.label);
        CheckLabelsOnTheirPanels(ScreenShot{sim, device, screen});
    }
    sim.platform.keyDown[KeyEscape] = true;
    CheckedFrame(sim, device, "cancel");
    sim.platform.keyDown[KeyEscape] = false;
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(8);
    sim.Check(sim.game.seen.setWeaponSlot.calls == 0, "the cancelled wheel switched the weapon");
    sim.Unload();
}
