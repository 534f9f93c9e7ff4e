// Instruction counts of whole wheel frames, for scripts/bench.sh --callgrind, beside a peer:
// the same open wheel (same shapes and strings) built with Dear ImGui's ImDrawList.
//
//   wheel_frames <side> <frames>
//
// Sides: open (nothing changes between frames), selection (the highlighted weapon changes
// every frame), transition (the selection bar is growing), opening and closing (a fade in
// progress), ammo (the snapshot's rounds change every frame), closed, imgui.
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

#include "graphics/draw_context.h"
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

enum class Side { Open, Selection, Transition, Opening, Closing, Ammo, Closed, ImGui };

struct SideName {
    const char* name;
    Side side;
};
constexpr SideName kSides[] = {
    {"open", Side::Open},       {"selection", Side::Selection}, {"transition", Side::Transition},
    {"opening", Side::Opening}, {"closing", Side::Closing},     {"ammo", Side::Ammo},
    {"closed", Side::Closed},   {"imgui", Side::ImGui},
};

// What the draw hook asks of the wheel's graphics on a frame while the wheel is closed.
bool ClosedFrame() {
    EnsureWheelGraphics(WheelRenderer(), fakes::RecordingGpu::kDevice, kSceneModuleDir);
    return WheelGraphicsReady(WheelRenderer(), fakes::RecordingGpu::kDevice);
}

// Frame `n` of a side: the open wheel at rest, or with one of its inputs different from the
// frame before (the clocks run in whole milliseconds, as the game's tick count does).
bool SideFrame(Side side, WheelScene& scene, std::uint32_t n) {
    constexpr std::uint64_t kStart = 1'000'000;
    constexpr std::size_t kPistolSlot = 2;
    constexpr std::size_t kRifleSlot = 5;
    switch (side) {
        case Side::Selection: {
            // Pistol and M4 in turn, each frame the first after its change.
            const bool rifle = (n & 1u) != 0;
            scene.frame.selectedCategory = rifle ? WeaponCategory::AssaultRifles : WeaponCategory::Pistols;
            scene.frame.selectedEntry = scene.frame.snapshot.entries[rifle ? kRifleSlot : kPistolSlot];
            return scene.Frame(1.0f, 1.0f, 25, 0.0f);
        }
        case Side::Transition:
            return scene.Frame(1.0f, 1.0f, 25, SelectionProgress(kStart + 1 + n % 79, kStart));
        case Side::Opening: {
            const WheelFade fade = OpeningFade(kStart + 1 + n % 134, kStart);
            return scene.Frame(fade.opacity, fade.scaleFactor, 25);
        }
        case Side::Closing: {
            WheelFade fade;
            ClosingFade(kStart + 1 + n % 104, kStart, fade);
            return scene.Frame(fade.opacity, fade.scaleFactor, 25);
        }
        case Side::Ammo: {
            // A round fired every frame: the clip runs down and is refilled.
            WeaponEntry& pistol = scene.frame.snapshot.entries[kPistolSlot];
            pistol.loaded = 1 + n % 17;
            pistol.total = 85 + pistol.loaded;
            scene.frame.selectedEntry = pistol;
            return scene.Frame(1.0f, 1.0f, 25);
        }
        default:
            return scene.Frame(1.0f, 1.0f, 25);
    }
}

bool OneFrame(Side side, WheelScene& scene, [[maybe_unused]] void* peer, std::uint32_t n) {
    switch (side) {
        case Side::Closed:
            return ClosedFrame();
        case Side::ImGui:
#ifdef KELDOR_HAVE_IMGUI
            return BuildImGuiWheel(*static_cast<ImGuiWheel*>(peer), scene);
#else
            return false;
#endif
        default:
            return SideFrame(side, scene, n);
    }
}

}  // namespace

// The counted region: callgrind's --toggle-collect names this function.
[[gnu::noinline]] int MeasuredFrames(Side side, WheelScene& scene, void* peer, int frames,
                                     std::uint32_t& n) {
    int drawn = 0;
    for (int i = 0; i < frames; ++i) drawn += OneFrame(side, scene, peer, n++) ? 1 : 0;
    return drawn;
}

}  // namespace keldor::bench

int main(int argc, char** argv) {
    using namespace keldor;
    using namespace keldor::bench;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <side> <frames>\n", argv[0]);
        return 2;
    }
    const SideName* chosen = nullptr;
    for (const SideName& s : kSides) {
        if (std::strcmp(argv[1], s.name) == 0) chosen = &s;
    }
    if (chosen == nullptr) return 2;
    const Side side = chosen->side;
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
    std::uint32_t n = 0;
    if (side != Side::ImGui) OneFrame(side, scene, peer, n++);
    scene.gpu.ClearLog();
    bool ok = false;
    if (side == Side::ImGui) {
#ifdef KELDOR_HAVE_IMGUI
        ok = BuildImGuiWheel(imgui, scene);
        scene.gpu.ClearLog();
        ok = ok && SubmitImGuiWheel(imgui);
#endif
    } else {
        ok = OneFrame(side, scene, peer, n++);
    }
    const std::size_t draws = scene.gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP);
    const std::size_t ports = scene.gpu.Calls().size();
    // The frame's vertices to the last bit (FNV-1a), so that a faster way of making them can be
    // seen to make the same ones.
    std::uint64_t hash = 0xCBF29CE484222325u;
    std::size_t vertices = 0;
    for (const fakes::GpuCall& draw : scene.gpu.CallsOf(fakes::GpuOp::DrawPrimitiveUP)) {
        const std::vector<Vertex2D> v = scene.gpu.Vertices(draw);
        vertices += v.size();
        const auto* bytes = reinterpret_cast<const unsigned char*>(v.data());
        for (std::size_t i = 0; i < v.size() * sizeof(Vertex2D); ++i) {
            hash = (hash ^ bytes[i]) * 0x100000001B3u;
        }
    }
    if (!ok && side != Side::Closed) {
        std::fprintf(stderr, "the frame was not drawn\n");
        return 1;
    }
    std::printf("draws %zu ports %zu frames %d vertices %zu hash %016llx\n", draws, ports, frames,
                vertices, static_cast<unsigned long long>(hash));

    static NullGpu nullGpu;
    CurrentPorts().gpu = &nullGpu;
    for (int i = 0; i < 3; ++i) OneFrame(side, scene, peer, n++);  // warm-up, not counted
    const int drawn = MeasuredFrames(side, scene, peer, frames, n);
    CurrentPorts().gpu = &scene.gpu;
    return drawn == frames || side == Side::Closed ? 0 : 1;
}
