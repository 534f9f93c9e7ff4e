/*
 * Replaces the game's clock print. ClockHook gathers the frame counter, tick, player and wanted
 * level. UpdateClockTransition stores them in hud.clock, where the star row later finds the
 * clock's position and frame, and returns the badge's fade progress. DrawClock checks the "HH:MM"
 * text and draws the plate, then the badge while the player is wanted, then the digits. A false
 * answer from DrawClock sends the original call to the game's printer.
 */
#include "hud/reactive_clock.h"

#include <algorithm>
#include <cmath>

#include "graphics/device_resources.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "hud/hud_draw.h"
#include "hud/hud_game.h"
#include "hud/hud_resources.h"

namespace keldor {

namespace {

constexpr std::uint32_t kClockTextLength = 5;   // "HH:MM"
constexpr std::uint32_t kClockRgb = 0xF5F8FFu;  // a cool white
constexpr float kBadgeShapeWidth = 178.0f;      // the band, without the picture's margin
constexpr float kBadgeMargin = 8.0f;
constexpr float kWeaponDisplayRoom = 56.0f;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly five characters are checked; the hook's buffer holds only those five and a terminator.
bool IsClockText(const char* text) {
    return IsDigit(text[0]) && IsDigit(text[1]) && text[2] == ':' && IsDigit(text[3]) &&
           IsDigit(text[4]);
}

}  // namespace

float UpdateClockTransition(IntegratedHud& hud, float x, float y, std::uint32_t frame,
                            HostAddr player, std::uint64_t now, std::uint32_t wanted) {
    ClockTransition& c = hud.clock;
    // A new player, a frame counter that went back, a long absence or a fresh wanted state.
    if (player != c.lastPlayer || frame < c.lastFrame || now - c.lastTick > kClockGapMs ||
        (c.lastWanted == 0 && wanted != 0)) {
        c.transitionStart = now;
    }
    c.lastX = x;
    c.lastY = y;
    c.lastFrame = frame;
    c.lastPlayer = player;
    c.lastTick = now;
    c.lastWanted = wanted;
    float m = 1.0f;
    // With clockTransitionMs at 0, m stays 1 and the badge shows fully at once.
    if (hud.clockTransitionMs != 0) {
        m = std::min(static_cast<float>(now - c.transitionStart) /
                         static_cast<float>(hud.clockTransitionMs),
                     1.0f);
    }
    // This is an ease-out curve: m 0.5 gives 0.75, and m 1 gives 1.
    return (2.0f - m) * m;
}

bool DrawClock(IntegratedHud& hud, GpuDevice device, float x, float y, const char* text,
               float badgeProgress, bool wanted, std::uint32_t alpha, bool nativeWeaponHudShown) {
    if (!PrepareHud(hud, device)) return false;
    if (!IsClockText(text)) return false;
    HudPass pass(hud, device);
    if (!pass.Open()) return false;

    const float s = hud.scale;
    // The game's x is the clock's right edge. At scale 1 the badge starts 178 pixels left of it,
    // and the digits are anchored at x - 72, y + 21.
    const float left = x - kBadgeShapeWidth * s;
    const float top = y - 5.0f * s;
    const float anchorX = left + 106.0f * s;
    const float anchorY = top + 26.0f * s;
    if (!DrawTextSupport(hud, device, text, kClockTextLength, ClockGlyphs, anchorX, anchorY,
                         false, static_cast<float>(alpha) / 255.0f)) {
        return false;
    }

    // The game's alpha is scaled by the progress; alpha 255 at progress 0.75 gives about 191.
    const std::uint32_t b =
        RoundOpacity(static_cast<float>(alpha) * std::clamp(badgeProgress, 0.0f, 1.0f));
    // With the game's weapon display on screen the badge is squeezed to leave it room.
    const float shift = nativeWeaponHudShown ? kWeaponDisplayRoom * s : 0.0f;
    Vertex2D badge[kQuadVertices];
    // The shift moves the left edge right and narrows the width by the same amount, so the badge's
    // right edge stays put.
    BuildHudQuad(badge, left - kBadgeMargin * s + shift, top - kBadgeMargin * s,
                 static_cast<float>(hud.badgeWidth) - shift, static_cast<float>(hud.badgeHeight),
                 b * 0x01010101u, 0.0f, 0.0f, 1.0f, 1.0f);
    // When the player is not wanted, the plate and digits are still drawn, but the badge is not.
    if (wanted) {
        BindHudTexture(hud, device, hud.badge.Get());
        // A failed badge draw gives up the whole clock, so the game prints it instead.
        if (Failed(DrawHudQuads(hud, device, badge, 1))) return false;
    }

    return DrawHudText(hud, device, text, kClockTextLength, ClockGlyphs, anchorX, anchorY, false,
                       alpha << 24 | kClockRgb);
}

void ClockHook(float x, float y, HostAddr text) {
    if (PassingThrough()) return Routines().PrintString(x, y, text);
    IntegratedHud& hud = Hud();
    const std::uint32_t frame = GameFrameCounter();
    const std::uint64_t now = Os().TickCount();
    const HostAddr player = Routines().FindPlayer(-1);
    const std::uint32_t wanted = WantedLevelOf(WantedRecordOf(player));
    const float badgeProgress = UpdateClockTransition(hud, x, y, frame, player, now, wanted);
    const std::uint32_t alpha = GameTextColour() >> 24;

    char clock[kClockTextLength + 1];
    ReadGameText(text, clock, sizeof clock);
    const GpuDevice device = GameDevice();
    TrackGameDevice(device);
    // A false answer means nothing usable was drawn, so the game's printer gets the untouched
    // arguments.
    if (!DrawClock(hud, device, x, y, clock, badgeProgress, wanted != 0, alpha,
                   hud.nativeWeaponHudShown)) {
        Routines().PrintString(x, y, text);
    }
    LogHudReady(hud);
}

}  // namespace keldor
