// The background hook at 0x53EB12, the game's call of its 2D step (after the 3D scene,
// before all 2D drawing): while the wheel is open or fading out, and the game is in a state
// the wheel may be shown in, the background pass runs before the game's routine (which the
// entry stub calls afterwards, always).

#include "graphics/device_resources.h"
#include "graphics/renderer2d.h"
#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "host/settings.h"
#include "input/input_frame.h"
#include "presentation/background_effect.h"
#include "wheel/wheel_animation.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

// The wheel's own fade, so the background comes and goes with it; 0 once the close fade is
// over.
float WheelOpacity(const WheelState& wheel, std::uint64_t now) {
    if (wheel.isOpen) return OpeningFade(now, wheel.openTime).opacity;
    WheelFade fade;
    return ClosingFade(now, wheel.closeTime, fade) ? fade.opacity : 0.0f;
}

// The wheel is shown for this player, in this area, with its graphics loaded.
bool WheelShownHere(const WheelState& wheel, HostAddr player) {
    const Renderer2D& renderer = WheelRenderer();
    return ForegroundCheck() && !AnyHostBlockFlag() && player == wheel.openPlayer &&
           ReadHost<std::uint32_t>(Memory(), HostGameCurrArea) == wheel.openArea &&
           renderer.art.artReady && renderer.text.textAtlas.texture &&
           PlayerReady(player, Routines().FindPad(0));
}

}  // namespace

void BackgroundHookStep() {
    if (PassingThrough()) return;  // the stub jumps on to the game's routine
    std::int32_t& frame = BackgroundFrame();
    frame = kNoBackgroundFrame;
    const Settings& settings = CurrentSettings();
    const WheelState& wheel = CurrentWheel();
    if (!settings.BackgroundEffect || !(wheel.isOpen || wheel.isClosing)) return;
    const HostAddr player = Routines().FindPlayer(0);
    if (!WheelShownHere(wheel, player)) return;

    const std::uint64_t now = Os().TickCount();
    const float opacity = WheelOpacity(wheel, now);
    const std::uint32_t wantedLevel = ReadWantedLevel(player);
    const HostMemory& memory = Memory();
    const GpuDevice device = GpuDevice(ReadHost<std::uint32_t>(memory, HostDevicePointer));
    TrackGameDevice(device);
    if (opacity > 0.0f && RenderBackgroundEffect(BackgroundEffect(), device, settings, now,
                                                 wheel.openTime, wantedLevel, opacity)) {
        frame = static_cast<std::int32_t>(ReadHost<std::uint32_t>(memory, HostTimerFrameCounter));
    }
}

}  // namespace keldor
