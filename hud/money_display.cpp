/*
 * Replaces the game's print of the money with the HUD's own drawing. MoneyHook copies the game's
 * string and the alpha of its text colour, then DrawMoney checks the text against the HUD's
 * charset, opens a drawing pass and draws the plate and then the coloured digits, right-aligned at
 * x. Any false answer sends the game's original arguments back to its printer, and the hook always
 * ends with LogHudReady.
 */
#include "hud/money_display.h"

#include <cstring>

#include "graphics/device_resources.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "hud/hud_draw.h"
#include "hud/hud_game.h"
#include "hud/hud_resources.h"

namespace keldor {

namespace {

// The game's money strings: digits, '$', '-' and ':'; 23 characters at most.
constexpr std::uint32_t kMaxMoneyLength = kHudMaxTextLength - 1;

// The length of an acceptable money text, or 0.
std::uint32_t MoneyTextLength(const char* text) {
    std::uint32_t n = 0;
    for (; text[n] != '\0'; ++n) {
        // A character outside kHudCharset, or a 24th character, gives 0, so a string longer than
        // 23 characters is refused like an empty or foreign one.
        if (n >= kMaxMoneyLength || HudCharIndex(text[n]) < 0) return 0;
    }
    return n;
}

}  // namespace

bool DrawMoney(IntegratedHud& hud, GpuDevice device, float x, float y, const char* text,
               std::uint32_t alpha, bool negative) {
    if (!PrepareHud(hud, device)) return false;
    const std::uint32_t length = MoneyTextLength(text);
    if (length == 0) return false;
    HudPass pass(hud, device);
    if (!pass.Open()) return false;

    // Both the plate and the digits hang from a baseline 18 reference pixels below the game's y,
    // which is 27 pixels at scale 1.5.
    const float anchorY = y + 18.0f * hud.scale;
    if (!DrawTextSupport(hud, device, text, length, MoneyGlyphs, x, anchorY, true,
                         static_cast<float>(alpha) / 255.0f)) {
        return false;
    }
    const std::uint32_t rgb = negative ? kMoneyNegativeRgb : kMoneyPositiveRgb;
    // The alpha goes into the top byte, so alpha 0x80 with a minus sign gives 0x80FF8C86.
    return DrawHudText(hud, device, text, length, MoneyGlyphs, x, anchorY, true, alpha << 24 | rgb);
}

void MoneyHook(float x, float y, HostAddr text) {
    if (PassingThrough()) return Routines().PrintString(x, y, text);
    IntegratedHud& hud = Hud();
    const std::uint32_t alpha = GameTextColour() >> 24;
    // One more than the longest acceptable text, so that a longer one shows as too long.
    char money[kHudMaxTextLength + 1];
    ReadGameText(text, money, sizeof money);
    // A '-' anywhere in the string selects the red colour.
    const bool negative = std::strchr(money, '-') != nullptr;
    const GpuDevice device = GameDevice();
    TrackGameDevice(device);
    if (!DrawMoney(hud, device, x, y, money, alpha, negative)) {
        Routines().PrintString(x, y, text);
    }
    LogHudReady(hud);
}

}  // namespace keldor
