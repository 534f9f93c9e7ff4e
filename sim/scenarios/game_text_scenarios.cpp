// The game's own text with the wheel. The game only queues what it prints; the queue is
// drawn when it fills and by DrawFonts at the end of the 2D step. Here the HUD queues a
// zone's name and a help text, and the 2D step a subtitle after the HUD, as the game's
// messages come after it; the pictures show what lies over what.

#include <cstring>
#include <string>
#include <vector>

#include "host/game_text.h"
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
        sim.Check(r.size() == 1 && r[0].returnAddress == DrawFonts + 5 &&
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

    // Open, past the fade-in: the game still draws its queue at the end of the 2D step.
    sim.platform.keyDown[KeyF6] = true;
    sim.Frames(10);
    const std::uint32_t from = sim.Device().callCount(device);
    CheckedFrame(sim, device, "open");
    {
        const std::vector<FontRender>& r = sim.game.seen.fontRenders;
        sim.Check(CallsSince(sim, device, from, SimMethod_DeviceDrawPrimitiveUP) > 0, "open: the wheel was not drawn");
        sim.Check(!r.empty() && r.back().returnAddress == DrawFonts + 5 && r.back().texts.back() == Subtitle,
                  "open: the subtitle was not in the game's last drawing of its queue (%s)",
                  r.empty() ? "none" : Texts(r.back()).c_str());
    }
    Shot(sim, device, "open");
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(10);
    sim.Unload();
}

}  // namespace

SIM_SCENARIO(wheel_screenshot_with_the_games_text_at_1920x1080) { GameTextShots(sim, 1920, 1080); }
