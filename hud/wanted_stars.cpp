#include "hud/wanted_stars.h"

#include <algorithm>
#include <cmath>

#include "graphics/device_resources.h"
#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "hud/hud_draw.h"
#include "hud/hud_game.h"
#include "hud/hud_resources.h"

namespace keldor {

namespace {

constexpr std::uint8_t kBlinkShown = 4;  // bit 2, the bit the game's tests look at

}  // namespace

void UpdateBlinkByte(IntegratedHud& hud, bool capturing, std::uint64_t now,
                     std::uint32_t frame) {
    if (hud.blinkPatchCount == 0) return;
    const HostAddr player = Routines().FindPlayer(-1);
    const HostAddr record = WantedRecordOf(player);
    if (!capturing) {
        hud.NativeBlinkByte = static_cast<std::uint8_t>(frame);
        return;
    }
    const std::uint32_t level = WantedLevelOf(record);
    const std::uint32_t extra = WantedExtraOf(record);
    BlinkPhase& b = hud.blink;
    // A new level, a change of the second wanted value, a new player, a counter that went
    // back or a long gap starts the cycle again, in its shown half.
    const bool keep = b.valid && player == b.lastPlayer && level == b.lastLevel &&
                      extra == b.lastExtra && frame >= b.lastFrame && now >= b.lastTick &&
                      now - b.lastTick <= kBlinkGapMs;
    if (!keep) b.phaseStart = now;
    b.lastPlayer = player;
    b.lastExtra = extra;
    b.valid = true;
    b.lastTick = now;
    b.lastLevel = level;
    b.lastFrame = frame;
    const std::uint64_t cycle = hud.wantedBlinkCycleMs;
    hud.NativeBlinkByte =
        cycle == 0 || (now - b.phaseStart) % cycle < cycle / 2 ? kBlinkShown : 0;
}

float PulseFactor(std::uint64_t now) {
    const float angle =
        static_cast<float>(now % kPulsePeriodMs) * 6.2831855f / static_cast<float>(kPulsePeriodMs);
    return static_cast<float>(std::sin(static_cast<double>(angle)) * 0.04 + 0.96);
}

namespace {

// DrawWantedStars once PrepareHud has answered true in this hook.
bool DrawPreparedStars(IntegratedHud& hud, GpuDevice device, float rightX, float centreY,
                       float spacing, const CapturedStar (&slots)[kStarSlotCount]) {
    HudPass pass(hud, device);
    if (!pass.Open()) return false;
    BindHudTexture(hud, device, hud.starPair.Get());

    const float size = static_cast<float>(hud.starCell);
    Vertex2D quads[kStarSlotCount * kQuadVertices];
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < kStarSlotCount; ++i) {
        const CapturedStar& star = slots[i];
        if (!star.present) continue;
        const std::uint32_t a =
            RoundOpacity(std::clamp(star.alpha, 0.0f, 1.0f) * 255.0f);
        // The lit star is the left cell of the pair, the unlit one the right.
        const float uMin = star.lit ? 0.0f : 0.5f;
        BuildHudQuad(quads + count * kQuadVertices,
                     rightX - static_cast<float>(5 - i) * spacing - size / 2.0f,
                     centreY - size / 2.0f, size, size, a * 0x01010101u, uMin, 0.0f,
                     uMin + 0.5f, 1.0f);
        ++count;
    }
    if (count == 0) return true;
    return Succeeded(DrawHudQuads(hud, device, quads, count));
}

}  // namespace

bool DrawWantedStars(IntegratedHud& hud, GpuDevice device, float rightX, float centreY,
                     float spacing, const CapturedStar (&slots)[kStarSlotCount]) {
    return PrepareHud(hud, device) &&
           DrawPreparedStars(hud, device, rightX, centreY, spacing, slots);
}

void WantedStarsHook() {
    if (PassingThrough()) return Routines().DrawStarRow();
    IntegratedHud& hud = Hud();
    const std::uint64_t now = Os().TickCount();
    const GpuDevice device = GameDevice();
    const std::uint32_t frame = GameFrameCounter();
    for (CapturedStar& slot : hud.slots) slot = CapturedStar{};

    TrackGameDevice(device);
    Viewport viewport;
    // The viewport PrepareHud read serves the row's placement below.
    hud.captureEnabled = PrepareHud(hud, device, &viewport);
    UpdateBlinkByte(hud, hud.captureEnabled, now, frame);

    Routines().DrawStarRow();

    const bool wasCapturing = hud.captureEnabled;
    hud.captureEnabled = false;
    if (!wasCapturing) return;  // the game has drawn its own stars
    const bool anyStar = std::any_of(std::begin(hud.slots), std::end(hud.slots),
                                     [](const CapturedStar& s) { return s.present; });
    if (!anyStar) return;

    const float s = hud.scale;
    const float viewportRight = static_cast<float>(viewport.x + viewport.width);
    // Next to the clock when it was drawn in this frame, else in the top right corner at the
    // height the game prints its clock: 22 of its 448 rows, so the row lands where the game
    // would put it on any screen.
    float anchorX = viewportRight - 64.0f * s;
    float anchorY = static_cast<float>(viewport.height) * kClockRow / kGameRows;
    if (hud.clock.lastFrame == frame) {
        anchorX = hud.clock.lastX;
        anchorY = hud.clock.lastY;
    }
    const float k = std::clamp((viewportRight - anchorX) * 0.03125f, s, 3.0f * s);
    const std::uint8_t rowMode = ReadHost<std::uint8_t>(Memory(), HostWorldPlayerInFocus);
    const float centreY =
        Routines().StarRowY(rowMode, anchorY * kStarRow / kClockRow, kStarRowOffset) + 15.0f * s;
    if (hud.pulse) {
        const float factor = PulseFactor(now);
        for (CapturedStar& slot : hud.slots) slot.alpha *= factor;
    }
    DrawPreparedStars(hud, device, anchorX + 3.0f * k - 18.0f * s, centreY, 18.0f * k,
                      hud.slots);
    LogHudReady(hud);
}

void StarCaptureHook(float x, float y, HostAddr text, std::uint32_t index) {
    IntegratedHud& hud = Hud();
    if (PassingThrough() || !hud.captureEnabled || index >= kStarSlotCount) {
        Routines().PrintString(x, y, text);
        return;
    }
    const std::uint32_t colour = GameTextColour();
    CapturedStar& slot = hud.slots[kStarSlotCount - 1 - index];
    slot.present = true;
    slot.lit = (colour & 0xFFFFFFu) != 0;  // the game prints an unlit star in black
    slot.alpha = static_cast<float>(colour >> 24) / 255.0f;
}

}  // namespace keldor
