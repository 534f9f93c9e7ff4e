// Instruction counts of whole wheel frames, for scripts/bench.sh --callgrind, beside a peer:
// the same open wheel (same shapes and strings) built with Dear ImGui's ImDrawList.
//
//   wheel_frames <side> <frames>     side: open, closing, closed, imgui
//
// It prints the side's draw calls and gpu-port calls of one frame (counted on the recording
// gpu), then draws <frames> more frames inside MeasuredFrames on the null gpu, after warm-up
// frames, so that callgrind run with --toggle-collect=MeasuredFrames counts the steady state
// only. The peer's port calls are those of submitting its draw list through the same port
// and pass bracket as the wheel (state capture, pipeline, one draw per command, restore).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/renderer2d.h"
#include "graphics/weapon_art.h"
#include "tests/bench/null_gpu.h"
#include "tests/bench/wheel_scene.h"
#include "wheel/wheel_animation.h"

#ifdef KELDOR_HAVE_IMGUI
#include "tests/bench/imgui_wheel.h"
#endif

namespace keldor::bench {
namespace {

enum class Side { Open, Closing, Closed, ImGui };

struct FrameArgs {
    float opacity = 1.0f;
    float scaleFactor = 1.0f;
};

FrameArgs ArgsOf(Side side) {
    if (side != Side::Closing) return {};
    WheelFade fade;
    ClosingFade(1'000'050, 1'000'000, fade);  // half way through the close fade
    return {fade.opacity, fade.scaleFactor};
}

// What the draw hook asks of the wheel's graphics on a frame while the wheel is closed.
bool ClosedFrame() {
    EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, kSceneModuleDir);
    return WheelGraphicsReady(WheelRenderer(), fakes::RecordingGpu::kDevice);
}

bool OneFrame(Side side, WheelScene& scene, [[maybe_unused]] void* peer) {
    switch (side) {
        case Side::Closed:
            return ClosedFrame();
        case Side::ImGui:
#ifdef KELDOR_HAVE_IMGUI
            return BuildImGuiWheel(*static_cast<ImGuiWheel*>(peer), scene);
#else
            return false;
#endif
        default: {
            const FrameArgs args = ArgsOf(side);
            return scene.Frame(args.opacity, args.scaleFactor, 25);
        }
    }
}

}  // namespace

// The counted region: callgrind's --toggle-collect names this function.
[[gnu::noinline]] int MeasuredFrames(Side side, WheelScene& scene, void* peer, int frames) {
    int drawn = 0;
    for (int i = 0; i < frames; ++i) drawn += OneFrame(side, scene, peer) ? 1 : 0;
    return drawn;
}

}  // namespace keldor::bench

int main(int argc, char** argv) {
    using namespace keldor;
    using namespace keldor::bench;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s open|closing|closed|imgui <frames>\n", argv[0]);
        return 2;
    }
    Side side;
    if (std::strcmp(argv[1], "open") == 0) side = Side::Open;
    else if (std::strcmp(argv[1], "closing") == 0) side = Side::Closing;
    else if (std::strcmp(argv[1], "closed") == 0) side = Side::Closed;
    else if (std::strcmp(argv[1], "imgui") == 0) side = Side::ImGui;
    else return 2;
    const int frames = std::atoi(argv[2]);

    WheelScene scene;
    void* peer = nullptr;
#ifdef KELDOR_HAVE_IMGUI
    ImGuiWheel imgui;
    peer = &imgui;
#else
    if (side == Side::ImGui) {
        std::printf("unavailable\n");
        return 3;
    }
#endif

    // One frame on the recording gpu for the counts, a few more to warm up. The counted frame
    // is not the first: the first records the pass's state blocks, once per device.
    if (side != Side::ImGui) OneFrame(side, scene, peer);
    scene.gpu.ClearLog();
    bool ok = false;
    if (side == Side::ImGui) {
#ifdef KELDOR_HAVE_IMGUI
        ok = BuildImGuiWheel(imgui, scene);
        scene.gpu.ClearLog();
        ok = ok && SubmitImGuiWheel(imgui);
#endif
    } else {
        ok = OneFrame(side, scene, peer);
    }
    const std::size_t draws = scene.gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP);
    const std::size_t ports = scene.gpu.Calls().size();
    if (!ok && side != Side::Closed) {
        std::fprintf(stderr, "the frame was not drawn\n");
        return 1;
    }
    std::printf("draws %zu ports %zu frames %d\n", draws, ports, frames);

    static NullGpu nullGpu;
    CurrentPorts().gpu = &nullGpu;
    for (int i = 0; i < 3; ++i) OneFrame(side, scene, peer);  // warm-up, not counted
    const int drawn = MeasuredFrames(side, scene, peer, frames);
    CurrentPorts().gpu = &scene.gpu;
    return drawn == frames || side == Side::Closed ? 0 : 1;
}
