// The game's own text with the wheel. The game only queues what it prints; the queue is
// drawn when it fills and by HostDrawFonts at the end of the 2D step. Here the HUD queues a
// zone's name and a help text, and the 2D step a subtitle after the HUD, as the game's
// messages come after it; the pictures show what lies over what.

#include <cstring>
#include <string>
#include <vector>

#include "game/host/game_text.h"
#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr char Zone[] = "Ganton";
// A long help box, as the game's tutorials show: its last lines reach the wheel's upper left
// panel on a 16:9 screen.
constexpr char Help[] =
    "Hold F6 to open the weapon wheel.~n~Move the mouse toward a weapon~n~and let go of F6 to take it.~n~"
    "Esc puts the wheel away~n~without changing weapons.~n~The game runs slower while the wheel~n~"
    "is open, and the world behind it softens.";
constexpr char Subtitle[] = "Sweet: Grove Street. Home. At least it was before I messed it up.";
constexpr std::uint32_t TextGrey = 0xE1E1E1;  // the help text's and the subtitle's colour

bool InGame(std::uint32_t address) { return address >= ImageStart && address < ImageEnd; }

std::string Texts(const FontRender& render) {
    std::string all;
    for (const std::string& t : render.texts) all += (all.empty() ? "\"" : ", \"") + t + "\"";
    return all.empty() ? "nothing" : all;
}

// The middle of the top-left dot of a left-aligned string starting with "H": where the
// string's colour shows unless something lies over it.
std::uint32_t FirstDot(Sim& sim, IDirect3DDevice9* device, const QueuedText& text, std::uint32_t height) {
    const int half = TextUnit(height, text.size) / 2;
    return sim.Device().readPixel(device, std::uint32_t(int(text.x) + half), std::uint32_t(int(text.y) + half)) &
           0xFFFFFF;
}

const QueuedText* Queued(const std::vector<PrintCall>& prints, const char* text, QueuedText& out) {
    for (const PrintCall& p : prints)
        if (p.text == text) {
            out.x = p.x, out.y = p.y, out.text = p.text, out.size = 1;
            return &out;
        }
    return nullptr;
}

void Shot(Sim& sim, IDirect3DDevice9* device, const char* label) {
    sim.Device().clearBackBuffer(device, 0xFF5A6B78u);
    sim.Rasterise(true);
    CheckedFrame(sim, device, label);
    sim.Rasterise(false);
    sim.Screenshot(label);
}

void GameTextShots(Sim& sim, std::uint32_t width, std::uint32_t height) {
    IDirect3DDevice9* device = sim.CreateDevice(width, height);
    if (!device) return;
    sim.Rasterise(false);
    HostScript& script = sim.game.script;
    std::strcpy(script.zoneName, Zone);
    std::strcpy(script.helpText, Help);
    std::strcpy(script.subtitle, Subtitle);
    script.drawGameText = true;
    SetWeapon(5, 31, 30, 120);
    if (!sim.Load("[WeaponWheel]\r\nShowControlHint=1\r\n")) return;
    sim.Frames(20);

    // Closed: the game draws its whole queue once, at the end of its 2D step.
    CheckedFrame(sim, device, "closed");
    {
        const std::vector<FontRender>& r = sim.game.seen.fontRenders;
        sim.Check(r.size() == 1 && r[0].returnAddress == HostDrawFonts + 5 &&
                      r[0].texts == std::vector<std::string>{Zone, Help, Subtitle},
                  "closed: the queue was drawn %u times, first from 0x%08X with %s", unsigned(r.size()),
                  r.empty() ? 0u : r[0].returnAddress, r.empty() ? "nothing" : Texts(r[0]).c_str());
    }
    Shot(sim, device, "closed");
    QueuedText help;
    if (sim.Check(Queued(sim.game.seen.prints, Help, help) != nullptr, "the help text was not printed")) {
        const std::uint32_t dot = FirstDot(sim, device, help, height);
        sim.Check(dot == TextGrey, "closed: the help text's first dot reads %06X", dot);
    }

    // Open, past the fade-in: the plug-in has the HUD's text drawn once, before the wheel, so
    // that the wheel lies over it; the subtitle, printed after the HUD, comes after the wheel
    // with the game's own drawing of its queue.
    sim.platform.keyDown[KeyF6] = true;
    sim.Frames(10);
    for (int frame = 0; frame < 2; ++frame) {
        const std::uint32_t from = sim.Device().callCount(device);
        CheckedFrame(sim, device, "open");
        const std::vector<FontRender>& r = sim.game.seen.fontRenders;
        std::uint32_t game = 0, ours = 0;
        for (const FontRender& one : r) (InGame(one.returnAddress) ? game : ours) += 1;
        if (!sim.Check(r.size() == 2 && ours == 1 && !InGame(r[0].returnAddress) &&
                           r[1].returnAddress == HostDrawFonts + 5,
                       "open: the queue was drawn %u times by the plug-in and %u by the game (first from "
                       "0x%08X)",
                       ours, game, r.empty() ? 0u : r[0].returnAddress))
            break;
        sim.Check(r[0].texts == std::vector<std::string>{Zone, Help} &&
                      r[1].texts == std::vector<std::string>{Subtitle},
                  "open: the plug-in's drawing of the queue held %s, the game's %s", Texts(r[0]).c_str(),
                  Texts(r[1]).c_str());
        const std::uint32_t before = CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP) -
                                     CallsSince(sim, device, r[0].deviceCalls, SimMethod_DeviceDrawPrimitiveUP);
        const std::uint32_t wheel = CallsSince(sim, device, r[0].deviceCalls, SimMethod_DeviceDrawPrimitiveUP) -
                                    CallsSince(sim, device, r[1].deviceCalls, SimMethod_DeviceDrawPrimitiveUP);
        const std::uint32_t after = CallsSince(sim, device, r[1].deviceCalls, SimMethod_DeviceDrawPrimitiveUP);
        // Before the HUD's text only the background may have drawn (it runs before all 2D
        // drawing); the wheel draws between the two drawings of the queue, nothing after.
        sim.Check(wheel > 0 && after == 0, "open: %u draws before the HUD's text, %u between it and the subtitle, %u after",
                  before, wheel, after);
    }
    Shot(sim, device, "open");
    // The help text's last lines run under the upper left panel: none of its dots shows there.
    std::uint32_t dots = 0;
    for (std::uint32_t y = 268 * height / 1080; y < 290 * height / 1080; ++y)
        for (std::uint32_t x = 700 * width / 1920; x < 820 * width / 1920; ++x)
            dots += (sim.Device().readPixel(device, x, y) & 0xFFFFFF) == TextGrey;
    sim.Check(dots == 0, "open: %u dots of the help text show on the upper left panel", dots);
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(10);
    sim.Unload();
}

}  // namespace

SIM_SCENARIO(wheel_screenshot_with_the_games_text_at_1920x1080) { GameTextShots(sim, 1920, 1080); }
