// The Integrated HUD: the sites it takes in the game's HUD code, the game's own clock, money
// and stars whenever it cannot draw, and its drawing on the game's device, checked at pixels
// worked out from its layout on screens of three sizes.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

SIM_SCENARIO(hud_takes_its_sites_at_load) {
    if (!sim.Load()) return;
    sim.Check(sim.CallsPlugin(SiteClock) && sim.CallsPlugin(SiteMoney), "clock or money print not taken");
    sim.Check(sim.CallsPlugin(SiteStarRoutine) && sim.CallsPlugin(SiteStarPrint), "star routine or star print not taken");
    for (std::uint32_t site : SiteBlink) {
        const std::uint32_t operand = At<std::uint32_t>(site + 2);
        sim.Check(sim.InPlugin(operand) && At<std::uint8_t>(site) == 0xF6 && At<std::uint8_t>(site + 1) == 0x05 &&
                      At<std::uint8_t>(site + 6) == 0x04,
                  "blink test at 0x%06X reads 0x%08X, not a byte of the plug-in", site, operand);
    }
}

SIM_SCENARIO(hud_without_a_device_leaves_the_game_its_own_stars_and_blink) {
    if (!sim.Load()) return;
    HostGame& g = sim.game;
    g.script.litStars = 3;
    // Not wanted: the game prints no stars.
    sim.Frames(2);
    sim.Check(g.seen.prints.size() == 2 && g.seen.blinkShown.empty(),
              "not wanted, the game printed %u strings and ran %u blink tests", unsigned(g.seen.prints.size()),
              unsigned(g.seen.blinkShown.size()));
    At<std::uint32_t>(WantedRecord + WantedLevelOffset) = 3;
    for (std::uint32_t frame = 0; frame < 8; ++frame) {
        sim.Frames(1);
        const HostObservations& s = g.seen;
        const bool bit = (At<std::uint32_t>(HostTimerFrameCounter) & 4) != 0;
        sim.Check(s.blinkShown.size() == 6 && s.blinkShown[0] == bit && s.blinkShown[5] == bit,
                  "frame counter %u: the blink test read %s, the counter's bit 2 is %d", At<std::uint32_t>(HostTimerFrameCounter),
                  s.blinkShown.empty() ? "nothing" : (s.blinkShown[0] ? "set" : "clear"), bit);
        std::uint32_t stars = 0, lit = 0;
        for (const PrintCall& p : s.prints)
            if (p.text == "]") {
                ++stars;
                lit += (p.colour & 0xFFFFFF) != 0;
            }
        sim.Check(stars == 6 && lit == 3, "frame %u: %u stars printed, %u lit (6 and 3 expected)", frame, stars, lit);
    }
}

// ---- The HUD on the game's device -------------------------------------------------------------
//
// Positions worked out from the HUD's layout, on back buffers of three sizes. The HUD scale
// is min(width / 1440, height / 1080) limited to 0.5..2. The game puts its clock, money and
// star row on its own rows of the screen's height (GameClockY, GameMoneyY, GameStarY: 22, 89
// and 114 of 448, the last two 12 rows higher with the short health bar of a maximum health
// of 100); their x is scripted.

namespace {

struct HudScreen {
    std::uint32_t width, height;
    float scale;
    float clockX, moneyX;
};

// The game right-aligns its clock and money at GameHudRightX.
constexpr HudScreen Screen720{1280, 720, 1280.0f / 1920.0f, GameHudRightX(1280), GameHudRightX(1280)};
constexpr HudScreen Screen1080{1920, 1080, 1.0f, GameHudRightX(1920), GameHudRightX(1920)};
constexpr HudScreen Screen2160{3840, 2160, 2.0f, GameHudRightX(3840), GameHudRightX(3840)};
constexpr std::uint32_t MaxHealth = 100;  // the game's start: the short health bar

float ClockY(const HudScreen& screen) { return GameClockY(screen.height); }
float MoneyY(const HudScreen& screen) { return GameMoneyY(screen.height, MaxHealth); }

constexpr std::uint32_t Scene = 0xFF5A6B78u;  // what the game drew before its HUD
constexpr std::uint32_t ClockRgb = 0xF5F8FF, MoneyRgb = 0x65D88B, DebtRgb = 0xFF8C86;

void PlaceHud(HostGame& g, const HudScreen& screen) {
    g.script.clockX = screen.clockX;
    g.script.moneyX = screen.moneyX;
    g.script.screenHeight = screen.height;
}

void SetWanted(std::uint32_t level) { At<std::uint32_t>(WantedRecord + WantedLevelOffset) = level; }

void SetText(char* to, std::size_t size, const char* text) { std::snprintf(to, size, "%s", text); }

int Channel(std::uint32_t c, int shift) { return int(c >> shift & 0xFF); }

bool Near(std::uint32_t argb, std::uint32_t rgb, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(Channel(argb, shift) - Channel(rgb, shift)) > tolerance) return false;
    return true;
}

long Lround(double v) { return long(std::floor(std::fabs(v) + 0.5)) * (v < 0 ? -1 : 1); }

// ---- The badge picture, worked out from its shape ----

struct Pt {
    double x, y;
};
const Pt BadgeShape[6] = {{12, 0}, {172, 0}, {178, 6}, {166, 52}, {4, 52}, {0, 46}};

double BadgeDistance(double x, double y) {
    double best = 1e8;
    for (int i = 0; i < 6; ++i) {
        const Pt a = BadgeShape[i], b = BadgeShape[(i + 1) % 6];
        const double ex = b.x - a.x, ey = b.y - a.y;
        double t = ((x - a.x) * ex + (y - a.y) * ey) / (ex * ex + ey * ey);
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::min(best, std::hypot(x - (a.x + t * ex), y - (a.y + t * ey)));
    }
    return best;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Premultiplied red, green, blue and alpha (0..1) of texel (tx, ty) of the badge picture of
// width x height pixels: 16 samples of a thin line in a red-silver-blue gradient on a dark
// band with a faint glow.
void BadgeTexel(std::uint32_t width, std::uint32_t height, int tx, int ty, double out[4]) {
    const double ppuX = width / 194.0, ppuY = height / 68.0;
    for (int k = 0; k < 4; ++k) out[k] = 0;
    for (int t = 0; t < 4; ++t) {
        for (int s = 0; s < 4; ++s) {
            const double x = (tx + (s + 0.5) * 0.25) / ppuX - 8, y = (ty + (t + 0.5) * 0.25) / ppuY - 8;
            const double d = BadgeDistance(x, y);
            const double g = Clamp01(x / 178);
            double c[3];
            if (g < 0.5) {
                c[0] = 1 - 0.6 * g, c[1] = 0.12 + 1.24 * g, c[2] = 0.22 + 1.14 * g;
            } else {
                const double h = 2 * (g - 0.5);
                c[0] = 0.7 - 0.62 * h, c[1] = 0.74 - 0.29 * h, c[2] = 0.79 + 0.21 * h;
            }
            const double glow = std::exp(-d * d / 10) * 0.22, band = Clamp01(3.5 - d) * 0.99;
            const double dark[3] = {0.024, 0.035, 0.056};
            const double line = Clamp01(1.65 - d);
            for (int k = 0; k < 3; ++k) {
                const double layer = (1 - band) * glow * c[k] + band * dark[k];
                out[k] += ((1 - line) * layer + line * c[k]) / 16;
            }
            out[3] += ((1 - line) * ((1 - band) * glow + band) + line) / 16;
        }
    }
}

// What the screen shows where the badge texel lands at opacity b (0..255) over `below`.
std::uint32_t BadgeOver(const double texel[4], std::uint32_t b, std::uint32_t below) {
    std::uint32_t out = 0xFF000000u;
    const double opacity = b / 255.0;
    for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        const double v = Lround(Clamp01(texel[k]) * 255) * opacity +
                         Channel(below, shift) * (1 - Lround(Clamp01(texel[3]) * 255) / 255.0 * opacity);
        out |= std::uint32_t(Lround(std::min(v, 255.0))) << shift;
    }
    return out;
}

// ---- Frames and pixels ----

struct HudShot {
    Sim& sim;
    IDirect3DDevice9* device;
    std::string label;

    std::uint32_t At(int x, int y) const {
        return sim.Device().readPixel(device, std::uint32_t(x), std::uint32_t(y));
    }
    void Expect(int x, int y, std::uint32_t rgb, int tolerance, const char* what) const {
        const std::uint32_t seen = At(x, y);
        sim.Check(Near(seen, rgb, tolerance), "%s: %s at pixel (%d, %d) is %06X, %06X expected", label.c_str(), what,
                  x, y, seen & 0xFFFFFFu, rgb);
    }
    // How many pixels of the box (inclusive) are near the colour.
    int Count(int x0, int y0, int x1, int y1, std::uint32_t rgb, int tolerance) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += Near(At(x, y), rgb, tolerance);
        return n;
    }
};

// One frame drawn into a back buffer of the scene's colour, checked to give the device state
// back, and kept as <scenario>.<label>.png.
HudShot ShootHud(Sim& sim, IDirect3DDevice9* device, const char* label, std::uint32_t frameMs = 16,
                 std::uint32_t background = Scene) {
    const DeviceApi& api = sim.Device();
    api.clearBackBuffer(device, background);
    SimDeviceState before{}, after{};
    api.getState(device, &before);
    sim.Rasterise(true);
    sim.Frames(1, frameMs);
    sim.Rasterise(false);
    api.getState(device, &after);
    char diff[256] = "";
    const std::uint32_t changed = api.diffStates(&before, &after, diff, sizeof diff);
    sim.Check(changed == 0, "%s: %u device states differ after the frame: %s", label, changed, diff);
    sim.Screenshot(label);
    return HudShot{sim, device, label};
}

// Textures of the HUD's sizes at scale s made from call number `from` on: star pair, badge,
// plate and the two atlases.
std::uint32_t HudTexturesSince(Sim& sim, IDirect3DDevice9* device, std::uint32_t from, double s) {
    const DeviceApi& api = sim.Device();
    const std::uint32_t cell = std::uint32_t(Lround(54 * s)), atlas = s <= 1.25 ? 256 : 512;
    const std::uint32_t sizes[4][2] = {
        {2 * cell, cell}, {std::uint32_t(Lround(194 * s)), std::uint32_t(Lround(68 * s))}, {128, 48}, {512, atlas}};
    const std::uint32_t total = api.callCount(device);
    std::uint32_t n = 0;
    SimCall call;
    for (std::uint32_t i = from; i < total; ++i) {
        if (!api.getCall(device, i, &call) || call.method != SimMethod_DeviceCreateTexture) continue;
        for (const auto& size : sizes) n += call.args[0] == size[0] && call.args[1] == size[1];
    }
    return n;
}

// The game's printer was given this text at this place in the last frame.
bool GamePrinted(Sim& sim, const char* text, float x, float y) {
    for (const PrintCall& p : sim.game.seen.prints)
        if (p.text == text && p.x == x && p.y == y) return true;
    return false;
}

std::uint32_t StarsPrinted(Sim& sim) {
    std::uint32_t n = 0;
    for (const PrintCall& p : sim.game.seen.prints) n += p.text == "]";
    return n;
}

// ---- Where the HUD puts things ----

struct BadgePlace {
    int left, top;  // screen pixel of texel (0, 0)
    std::uint32_t width, height;
};

// The badge quad: (x - 178 s - 8 s, y - 5 s - 8 s), 194 s x 68 s, its corner on a whole pixel.
BadgePlace BadgeOf(const HudScreen& screen) {
    const double s = screen.scale;
    return {int(Lround(screen.clockX - 186 * s)), int(Lround(ClockY(screen) - 13 * s)),
            std::uint32_t(Lround(194 * s)), std::uint32_t(Lround(68 * s))};
}

// Texel row of the badge's top edge, and the column of a point `units` from the shape's left.
int TopEdgeRow(const BadgePlace& b) { return int(std::floor(8 * b.height / 68.0)); }
int BadgeColumn(const BadgePlace& b, double units) { return int(std::floor((units + 8) * b.width / 194.0)); }

// The stars: the row anchored to the clock when the HUD drew it in the same frame, else to
// (viewport right - 64 s, the game's clock row); k = (viewport right - anchor x) / 32 limited
// to s..3 s; slot 5 at anchor x + 3 k - 18 s, the others 18 k apart to its left; centred 15 s
// below the game's star row, whichever the anchor.
struct StarRow {
    double rightX, spacing, centreY;
    std::uint32_t cell;
};

StarRow StarsOf(const HudScreen& screen, bool clockDrawn = true) {
    const double s = screen.scale;
    const double anchorX = clockDrawn ? screen.clockX : screen.width - 64 * s;
    double k = (screen.width - anchorX) * 0.03125;
    k = std::min(std::max(k, s), 3 * s);
    return {anchorX + 3 * k - 18 * s, 18 * k, GameStarY(screen.height, MaxHealth) + 15 * s,
            std::uint32_t(Lround(54 * s))};
}

// The pixel of a star quad that shows texel (tx, ty) of its cell.
int StarLeft(const StarRow& row, int slot) {
    return int(Lround(row.rightX - (5 - slot) * row.spacing - row.cell / 2.0));
}
int StarTop(const StarRow& row) { return int(Lround(row.centreY - row.cell / 2.0)); }

// Checks the star row: `count` stars in the rightmost slots, the first `lit` of them (from the
// right) lit. The centre of a star is its dark backing; a lit star's outline glows red on its
// right point, an unlit star's is silver.
void ExpectStars(const HudShot& shot, const HudScreen& screen, std::uint32_t count, std::uint32_t lit,
                 bool clockDrawn = true) {
    const StarRow row = StarsOf(screen, clockDrawn);
    const int top = StarTop(row);
    const int half = int(row.cell / 2);
    std::uint32_t seen = 0;
    for (int slot = 0; slot < 6; ++slot) {
        const bool present = 5 - slot < int(count);
        const int left = StarLeft(row, slot);
        const std::uint32_t centre = shot.At(left + half, top + half);
        const bool dark = Channel(centre, 16) < 40 && Channel(centre, 8) < 40 && Channel(centre, 0) < 48;
        seen += dark;
        shot.sim.Check(dark == present, "%s: slot %d centre (%d, %d) is %06X: %s expected", shot.label.c_str(), slot,
                       left + half, top + half, centre & 0xFFFFFFu, present ? "a star" : "no star");
        if (!present) {
            shot.sim.Check(Near(centre, Scene, 2), "%s: empty slot %d shows %06X, the scene expected",
                           shot.label.c_str(), slot, centre & 0xFFFFFFu);
            continue;
        }
        // Star point 2 (upper right): 42.55 x 21.95 units of the 54-unit cell. Around it a lit
        // star glows red; an unlit one is silver there.
        const bool isLit = 5 - slot < int(lit);
        int reddest = -255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::uint32_t c =
                    shot.At(left + int(42.55 * row.cell / 54) + dx, top + int(21.95 * row.cell / 54) + dy);
                reddest = std::max(reddest, Channel(c, 16) - Channel(c, 0));
            }
        shot.sim.Check(isLit ? reddest > 60 : reddest < 20, "%s: slot %d's right point is %s (red - blue %d)",
                       shot.label.c_str(), slot, isLit ? "not red for a lit star" : "red for an unlit star",
                       reddest);
    }
    shot.sim.Check(seen == count, "%s: %u stars seen, %u expected", shot.label.c_str(), seen, count);
}

// The clock's digits around their anchor (x - 72 s, y + 21 s), the money's right-aligned at x
// and centred on y + 18 s.
void ExpectClockDigits(const HudShot& shot, const HudScreen& screen) {
    const double s = screen.scale;
    const int ax = int(screen.clockX - 72 * s), ay = int(ClockY(screen) + 21 * s);
    const int found = shot.Count(ax - int(80 * s), ay - int(20 * s), ax + int(80 * s), ay + int(20 * s), ClockRgb, 3);
    shot.sim.Check(found > int(20 * s * s), "%s: %d pixels of the clock's colour near (%d, %d)", shot.label.c_str(),
                   found, ax, ay);
}

void ExpectMoney(const HudShot& shot, const HudScreen& screen, std::uint32_t rgb) {
    const double s = screen.scale;
    const int x = int(screen.moneyX), y = int(MoneyY(screen) + 18 * s);
    const int inside = shot.Count(x - int(40 * s), y - int(16 * s), x, y + int(16 * s), rgb, 3);
    const int beyond = shot.Count(x + 3, y - int(16 * s), x + int(40 * s), y + int(16 * s), rgb, 3);
    shot.sim.Check(inside > int(10 * s * s) && beyond == 0,
                   "%s: the money's colour %06X: %d pixels in its last digits, %d right of x = %d", shot.label.c_str(),
                   rgb, inside, beyond, x);
}

// The badge's top edge, left of the digits: the line's colour at opacity b over the scene.
void ExpectBadgeEdge(const HudShot& shot, const HudScreen& screen, std::uint32_t b) {
    const BadgePlace badge = BadgeOf(screen);
    const int ty = TopEdgeRow(badge);
    for (double units : {16.0, 24.0}) {
        const int tx = BadgeColumn(badge, units);
        double texel[4];
        BadgeTexel(badge.width, badge.height, tx, ty, texel);
        char what[64];
        std::snprintf(what, sizeof what, "the badge's top edge %.0f units in, opacity %u", units, b);
        shot.Expect(badge.left + tx, badge.top + ty, BadgeOver(texel, b, Scene), 3, what);
    }
}

// Rasterised frames of the HUD on one screen: the clock and money, the badge fading in, money
// of both signs and nought, and 0, 1, 3 and 6 stars.
void HudScreenshots(Sim& sim, const HudScreen& screen, BackBuffer kind = BackBuffer::Plain) {
    IDirect3DDevice9* device = sim.CreateDevice(BackBufferDesc(screen.width, screen.height, kind));
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    PlaceHud(g, screen);
    SetText(g.script.clockText, sizeof g.script.clockText, "21:47");
    SetText(g.script.moneyText, sizeof g.script.moneyText, "$00012345");
    g.script.stars = 0;
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    const std::uint32_t start = sim.Device().callCount(device);
    sim.Frames(3);
    sim.Check(HudTexturesSince(sim, device, start, screen.scale) == 5,
              "the HUD made %u of its five textures (failed device calls: %s)",
              HudTexturesSince(sim, device, start, screen.scale), FailedDeviceCalls(sim.Device(), device).c_str());

    {
        const HudShot shot = ShootHud(sim, device, "clock_money_no_stars");
        sim.Check(g.seen.prints.empty(), "%s: the game printed %u strings", shot.label.c_str(), unsigned(g.seen.prints.size()));
        ExpectClockDigits(shot, screen);
        ExpectMoney(shot, screen, MoneyRgb);
        ExpectStars(shot, screen, 0, 0);
        ExpectBadgeEdge(shot, screen, 0);  // not wanted: no badge
    }

    // Wanted: the badge appears at opacity 0 and eases in over 140 ms; 70 ms in it is at
    // lround(255 x 0.75) = 191.
    SetWanted(2);
    g.script.stars = 1;
    g.script.litStars = 1;
    ExpectBadgeEdge(ShootHud(sim, device, "badge_fade_start"), screen, 0);
    ExpectBadgeEdge(ShootHud(sim, device, "badge_fade_70ms", 70), screen, 191);
    {
        const HudShot shot = ShootHud(sim, device, "badge_one_star", 70);
        ExpectBadgeEdge(shot, screen, 255);
        ExpectClockDigits(shot, screen);
        ExpectStars(shot, screen, 1, 1);
    }

    SetText(g.script.moneyText, sizeof g.script.moneyText, "-$0004321");
    g.script.stars = 3;
    g.script.litStars = 2;
    {
        const HudShot shot = ShootHud(sim, device, "debt_three_stars");
        ExpectMoney(shot, screen, DebtRgb);
        ExpectStars(shot, screen, 3, 2);
    }

    SetText(g.script.moneyText, sizeof g.script.moneyText, "$00000000");
    g.script.stars = 6;
    g.script.litStars = 4;
    {
        const HudShot shot = ShootHud(sim, device, "nought_six_stars");
        ExpectMoney(shot, screen, MoneyRgb);
        ExpectStars(shot, screen, 6, 4);
        sim.Check(StarsPrinted(sim) == 0, "%s: the game printed %u stars", shot.label.c_str(), StarsPrinted(sim));
    }

    sim.Unload();
    sim.ExpectSameImage(before, "after unload", {{WantedRecord + WantedLevelOffset, 4}});
}

// With the HUD's clock off (the game prints its own) the stars keep the game's row: anchored
// at the height the game prints its clock, they sit 25 of its rows below the money line, not
// on it. The money stays readable above them.
void StarsWithoutTheClock(Sim& sim, const HudScreen& screen, const char* label) {
    IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    PlaceHud(g, screen);
    SetWanted(3);
    g.script.stars = 6;
    g.script.litStars = 3;
    if (!sim.Load("[HUD]\r\nReactiveClock=0\r\n")) return;
    sim.Frames(3);
    const HudShot shot = ShootHud(sim, device, label);
    sim.Check(GamePrinted(sim, g.script.clockText, screen.clockX, ClockY(screen)),
              "%s: the game did not print its clock", label);
    ExpectStars(shot, screen, 6, 3, false);
    ExpectMoney(shot, screen, MoneyRgb);
    const StarRow row = StarsOf(screen, false);
    const double moneyBottom = MoneyY(screen) + 34 * screen.scale;  // the digits' foot and more
    sim.Check(StarTop(row) > moneyBottom, "%s: the stars' top at y = %d reaches the money (%.1f)", label,
              StarTop(row), moneyBottom);
    sim.Unload();
}

}  // namespace

SIM_SCENARIO(hud_stars_without_the_clock_sit_under_the_money_at_1280x720) {
    StarsWithoutTheClock(sim, Screen720, "stars_no_clock_720");
}
SIM_SCENARIO(hud_stars_without_the_clock_sit_under_the_money_at_1920x1080) {
    StarsWithoutTheClock(sim, Screen1080, "stars_no_clock_1080");
}

SIM_SCENARIO(hud_screenshots_at_1280x720) { HudScreenshots(sim, Screen720); }
SIM_SCENARIO(hud_screenshots_at_1920x1080) { HudScreenshots(sim, Screen1080); }
SIM_SCENARIO(hud_screenshots_at_3840x2160) { HudScreenshots(sim, Screen2160); }
SIM_SCENARIO(hud_screenshots_at_1920x1080_multisampled) { HudScreenshots(sim, Screen1080, BackBuffer::FourSamples); }
SIM_SCENARIO(hud_screenshots_at_1920x1080_on_a8r8g8b8) { HudScreenshots(sim, Screen1080, BackBuffer::WithAlpha); }

// The plate behind the numbers is as opaque as TextSupportOpacity says: at one pixel of the
// clock's plate (above the digits, where nothing else is drawn) the darkening at 45 is
// 115 / 71 of that at 28, and at 0 there is no plate.
SIM_SCENARIO(hud_plate_opacity_follows_the_setting) {
    const HudScreen& screen = Screen1080;
    const std::uint32_t white = 0xFFFFFFFFu;
    int x = int(screen.clockX - 72), y = -1;
    int darkening[3] = {};
    const char* inis[3] = {"[HUD]\r\nTextSupportOpacity=45\r\n", "[HUD]\r\nTextSupportOpacity=28\r\n",
                           "[HUD]\r\nTextSupportOpacity=0\r\n"};
    for (int run = 0; run < 3; ++run) {
        sim.game.LayDown();
        PlaceHud(sim.game, screen);
        IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
        if (!device) return;
        sim.Rasterise(false);
        if (!sim.Load(inis[run])) return;
        sim.Frames(2);
        const HudShot shot = ShootHud(sim, device, run == 0 ? "plate_45" : (run == 1 ? "plate_28" : "plate_0"), 16, white);
        if (run == 0) {
            // The plate's top: the first row, going down the anchor's column, darker than white.
            for (int row = int(ClockY(screen) - 30); row < int(ClockY(screen) + 21) && y < 0; ++row)
                if (Channel(shot.At(x, row), 0) < 250) y = row + 1;
            if (!sim.Check(y > 0, "no plate above the clock's anchor")) return;
        }
        darkening[run] = 255 - Channel(shot.At(x, y), 0);
        sim.Unload();
    }
    sim.Check(darkening[2] == 0, "with TextSupportOpacity=0 the plate darkens (%d, %d) by %d", x, y, darkening[2]);
    const double ratio = darkening[1] > 0 ? double(darkening[0]) / darkening[1] : 0;
    sim.Check(darkening[1] >= 8 && ratio > 1.45 && ratio < 1.80,
              "the plate at (%d, %d) darkens by %d at 45 and %d at 28 (ratio %.2f, 115 / 71 = 1.62 expected)", x, y,
              darkening[0], darkening[1], ratio);
}

// With the game's weapon display on screen (HideNativeWeaponHud=0) the badge leaves it room:
// its left edge lies 56 s further right, the picture squeezed into 138 s; the weapon display's
// calls reach the game. With the default the gates keep the display away, HUD or not.
SIM_SCENARIO(hud_clock_badge_makes_room_for_the_weapon_display) {
    const HudScreen& screen = Screen1080;
    int edge[2] = {-1, -1};
    const char* inis[2] = {nullptr, "[Visual]\r\nHideNativeWeaponHud=0\r\n"};
    for (int run = 0; run < 2; ++run) {
        sim.game.LayDown();
        PlaceHud(sim.game, screen);
        SetWanted(3);
        IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
        if (!device) return;
        sim.Rasterise(false);
        if (!sim.Load(inis[run])) return;
        sim.Frames(15);
        const RoutineLog icons = sim.game.seen.weaponIconDraw, ammo = sim.game.seen.weaponAmmoDraw;
        const HudShot shot = ShootHud(sim, device, run == 0 ? "weapon_display_hidden" : "weapon_display_shown");
        const std::uint32_t iconCalls = sim.game.seen.weaponIconDraw.calls - icons.calls;
        const std::uint32_t ammoCalls = sim.game.seen.weaponAmmoDraw.calls - ammo.calls;
        sim.Check(run == 0 ? iconCalls + ammoCalls == 0 : iconCalls == 2 && ammoCalls == 2,
                  "%s: the weapon display's routines were called %u and %u times in the frame", shot.label.c_str(),
                  iconCalls, ammoCalls);
        // The badge's left edge, halfway down: the first bright red pixel of the row.
        const BadgePlace badge = BadgeOf(screen);
        const int row = badge.top + int(34 * badge.height / 68.0);
        for (int x = badge.left - 4; x < badge.left + 120 && edge[run] < 0; ++x) {
            const std::uint32_t c = shot.At(x, row);
            if (Channel(c, 16) > 180 && Channel(c, 8) < 130) edge[run] = x;
        }
        sim.Unload();
    }
    // Unsqueezed the edge (5.2 units from the shape's left, 13.2 from the picture's) is found
    // near left + 13.2 - 1.65; squeezed 56 further right, its distance from the quad's edge
    // scaled by 138 / 194.
    const BadgePlace badge = BadgeOf(screen);
    sim.Check(edge[0] >= badge.left + 10 && edge[0] <= badge.left + 13, "the badge's left edge at x = %d, %d..%d expected",
              edge[0], badge.left + 10, badge.left + 13);
    sim.Check(edge[1] - edge[0] >= 51 && edge[1] - edge[0] <= 55,
              "with the weapon display shown the badge's left edge moved by %d pixels, 51..55 expected",
              edge[1] - edge[0]);
}

// The blink tests read the plug-in's byte: bit 2 set for the first half of every 800 ms
// cycle, which starts again when the wanted level changes, at any frame rate.
SIM_SCENARIO(hud_stars_blink_on_the_millisecond_clock) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    SetWanted(2);
    if (!sim.Load()) return;
    sim.Frames(5);
    SetWanted(3);
    sim.Frames(1, 23);
    const std::uint64_t start = sim.platform.now;
    std::uint32_t wrong = 0, shownFrames = 0;
    for (std::uint32_t i = 0; i < 90; ++i) {
        sim.Frames(1, i % 3 == 0 ? 9 : 23);  // an uneven frame rate
        const bool expected = (sim.platform.now - start) % 800 < 400;
        const bool all = g.seen.blinkShown.size() == 6 &&
                         std::all_of(g.seen.blinkShown.begin(), g.seen.blinkShown.end(),
                                     [&](bool b) { return b == expected; });
        wrong += !all;
        shownFrames += expected;
        if (!all && wrong == 1)
            sim.Check(false, "%u ms into the cycle the blink test saw bit 2 %s", unsigned(sim.platform.now - start),
                      g.seen.blinkShown.empty() ? "nowhere" : (g.seen.blinkShown[0] ? "set" : "clear"));
        // The counter's own bit would give another pattern.
    }
    sim.Check(wrong == 0, "%u of 90 frames blinked off the 800 ms cycle", wrong);
    sim.Check(shownFrames > 20 && shownFrames < 70, "the stars were shown in %u of 90 frames", shownFrames);
    sim.Check(StarsPrinted(sim) == 0, "the game printed its own stars");
    sim.Unload();
}

// WantedBlinkCycleMs=0 leaves the blink tests reading the frame counter.
SIM_SCENARIO(hud_blink_cycle_0_leaves_the_games_blink) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    SetWanted(1);
    if (!sim.Load("[HUD]\r\nWantedBlinkCycleMs=0\r\n")) return;
    for (std::uint32_t site : SiteBlink)
        sim.Check(At<std::uint32_t>(site + 2) == HostTimerFrameCounter, "the blink test at 0x%06X reads 0x%08X", site,
                  At<std::uint32_t>(site + 2));
    sim.Check(sim.CallsPlugin(SiteStarRoutine) && sim.CallsPlugin(SiteStarPrint), "the stars were not taken");
    for (int i = 0; i < 8; ++i) {
        sim.Frames(1);
        const bool bit = (At<std::uint32_t>(HostTimerFrameCounter) & 4) != 0;
        sim.Check(!sim.game.seen.blinkShown.empty() && sim.game.seen.blinkShown[0] == bit,
                  "frame %d: the blink test did not see the counter's bit", i);
    }
    sim.Unload();
}

// The pulse: the stars' opacity is sin(2 pi (t mod 1200) / 1200) x 0.04 + 0.96 of the game's.
// An unlit star's centre texel is (6, 10, 15) at alpha 252; over white, at full opacity it
// shows (9, 13, 18), at 0.92 (alpha 235) (28, 32, 37).
SIM_SCENARIO(hud_stars_pulse) {
    const HudScreen& screen = Screen1080;
    IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    PlaceHud(g, screen);
    SetWanted(1);
    g.script.stars = 1;
    g.script.litStars = 0;
    if (!sim.Load("[HUD]\r\nPulse=1\r\n")) return;
    sim.Frames(3);
    const StarRow row = StarsOf(screen);
    const int x = StarLeft(row, 5) + int(row.cell / 2), y = StarTop(row) + int(row.cell / 2);
    const struct {
        std::uint32_t phase;
        std::uint32_t rgb;
        const char* label;
    } cases[] = {{300, 0x090D12, "pulse_full"}, {900, 0x1C2025, "pulse_low"}, {0, 0x13171B, "pulse_middle"}};
    for (const auto& c : cases) {
        // The next frame's clock lands on the phase.
        const std::uint64_t next = (sim.platform.now / 1200 + 1) * 1200 + c.phase;
        const HudShot shot = ShootHud(sim, device, c.label, std::uint32_t(next - sim.platform.now), 0xFFFFFFFFu);
        shot.Expect(x, y, c.rgb, 3, "the star's centre");
    }
    sim.Unload();
}

// Whenever the HUD cannot draw, the game prints: a clock that is not HH:MM, money with a
// character the HUD has no glyph for, a lost device (stars too). After the game's Reset the
// managed textures are still there; a Reset to another size rebuilds them at the new scale.
SIM_SCENARIO(hud_falls_back_to_the_games_printer) {
    const HudScreen& screen = Screen1080;
    IDirect3DDevice9* device = sim.CreateDevice(screen.width, screen.height);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    PlaceHud(g, screen);
    SetWanted(1);
    g.script.stars = 6;
    if (!sim.Load()) return;
    sim.Frames(3);
    const DeviceApi& api = sim.Device();
    sim.Check(g.seen.prints.empty(), "the game printed %u strings while the HUD draws", unsigned(g.seen.prints.size()));

    SetText(g.script.clockText, sizeof g.script.clockText, "9:05");
    SetText(g.script.moneyText, sizeof g.script.moneyText, "$1,000");
    sim.Frames(1);
    sim.Check(GamePrinted(sim, "9:05", screen.clockX, ClockY(screen)), "the game did not print the clock \"9:05\"");
    sim.Check(GamePrinted(sim, "$1,000", screen.moneyX, MoneyY(screen)), "the game did not print the money \"$1,000\"");
    sim.Check(StarsPrinted(sim) == 0, "the stars were printed though the HUD can draw them");

    SetText(g.script.clockText, sizeof g.script.clockText, "12:34");
    SetText(g.script.moneyText, sizeof g.script.moneyText, "$00001234");
    const std::uint32_t built = api.callCount(device);
    api.setCooperativeLevel(device, static_cast<std::int32_t>(0x88760868u));  // lost
    sim.Frames(1);
    sim.Check(GamePrinted(sim, "12:34", screen.clockX, ClockY(screen)) &&
                  GamePrinted(sim, "$00001234", screen.moneyX, MoneyY(screen)) && StarsPrinted(sim) == 6,
              "with the device lost the game printed %u strings (%u stars)", unsigned(g.seen.prints.size()), StarsPrinted(sim));
    const bool bit = (At<std::uint32_t>(HostTimerFrameCounter) & 4) != 0;
    sim.Check(g.seen.blinkShown.size() == 6 && g.seen.blinkShown[0] == bit,
              "with the device lost the blink test did not see the frame counter's bit");
    api.setCooperativeLevel(device, static_cast<std::int32_t>(0x88760869u));  // not reset
    sim.Frames(1);
    sim.Check(StarsPrinted(sim) == 6, "before the Reset the game printed %u stars", StarsPrinted(sim));
    sim.Check(api.reset(device, 0, 0) == 0, "the game's Reset failed (failed device calls: %s)",
              FailedDeviceCalls(api, device).c_str());
    sim.Frames(2);
    sim.Check(g.seen.prints.empty(), "after the Reset the game still printed %u strings", unsigned(g.seen.prints.size()));
    sim.Check(HudTexturesSince(sim, device, built, 1.0) == 0,
              "the HUD made %u textures again after a Reset of the same size",
              HudTexturesSince(sim, device, built, 1.0));

    // Another resolution: a new build at scale 2 (five textures), and the stars drawn there.
    const std::uint32_t resized = api.callCount(device);
    sim.Check(api.reset(device, 3840, 2160) == 0, "the Reset to 3840 x 2160 failed");
    PlaceHud(g, Screen2160);
    sim.Frames(1);
    sim.Check(HudTexturesSince(sim, device, resized, 2.0) == 5,
              "after a Reset to 3840 x 2160 the HUD made %u textures of its sizes at scale 2, 5 expected",
              HudTexturesSince(sim, device, resized, 2.0));
    sim.Check(g.seen.prints.empty(), "at 3840 x 2160 the game printed %u strings", unsigned(g.seen.prints.size()));
    sim.Unload();
}
