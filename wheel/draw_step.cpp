// The draw hook at 0x53E4FF: runs after the entry stub has let the game draw its HUD, and
// draws the wheel over it while the wheel is open or fading out. The HUD's text is only
// queued by then (the game draws its queue at the end of the 2D step, after this hook), so
// the queue is drawn first, as the game does when it fills: the zone's name, the help text
// and the rest of the HUD's text then lie under the wheel like the HUD itself. What the game
// prints after the HUD (subtitles, timers, messages) still comes over the wheel.

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "host/settings.h"
#include "input/input_frame.h"
#include "wheel/frame_hooks.h"
#include "wheel/wheel_animation.h"
#include "wheel/wheel_frame.h"
#include "wheel/wheel_links.h"
#include "wheel/wheel_state.h"

namespace keldor {

void DrawStep() {
    if (PassingThrough()) return;  // the stub has let the game draw its HUD already
    WheelState& wheel = CurrentWheel();
    const WheelLinks& links = CurrentWheelLinks();
    const HostMemory& memory = Memory();
    const HostAddr device = ReadHost<std::uint32_t>(memory, HostDevicePointer);
    // The HUD and the background have drawn this frame: nothing of theirs outlives it unless
    // the device's Reset still reaches our routine.
    if (device != 0) links.keepOnlyWhatResetReleases(device);

    if (!wheel.isOpen && !wheel.isClosing) {
        // Idle: load the graphics while nothing is shown.
        if (device == 0 || links.graphicsReady(device) || AnyHostBlockFlag() ||
            !ForegroundCheck() || Routines().FindPlayer(0) == 0)
            return;
        links.preloadWheelGraphics(device);
        return;
    }

    if (!ForegroundCheck() || AnyHostBlockFlag() || Routines().FindPlayer(0) != wheel.openPlayer ||
        ReadHost<std::uint32_t>(memory, HostGameCurrArea) != wheel.openArea) {
        if (wheel.isOpen) CurrentControllerFlags().reopenBlock = true;
        ForceCloseWheel();
        return;
    }

    const std::uint64_t now = Os().TickCount();
    WheelFade fade;
    if (wheel.isOpen) {
        fade = OpeningFade(now, wheel.openTime);
    } else if (!ClosingFade(now, wheel.closeTime, fade)) {
        wheel.isClosing = false;
        wheel.openPlayer = 0;
        return;
    }
    // The background effect has darkened this frame already: no backdrop of our own.
    const std::uint32_t frameCounter = ReadHost<std::uint32_t>(memory, HostTimerFrameCounter);
    const bool backgroundDrawn = links.backgroundFrame() == std::int32_t(frameCounter);

    WheelFrame frame;
    frame.snapshot = wheel.snapshot;
    frame.selectedCategory = wheel.selection.category;
    frame.selectedEntry = wheel.selection.entry;
    frame.openedByGamepad = wheel.openedByGamepad;
    frame.showControlHint = CurrentSettings().ShowControlHint;
    frame.opacity = fade.opacity;
    frame.scaleFactor = fade.scaleFactor;
    frame.selectionProgress = SelectionProgress(now, wheel.selectionTime);
    frame.dimPercent = backgroundDrawn ? 0 : CurrentSettings().Vignette;
    if (device != 0) Routines().RenderFontBuffer();
    const bool drawn = links.drawWheel(device, frame);
    if (!drawn)
        CloseWheel(false, kCloseRendererUnavailable);
    else if (wheel.isOpen)
        links.slowMotionStep(now);
    else
        links.endSlowMotion();
}

}  // namespace keldor
