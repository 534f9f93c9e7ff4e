// Thousands of frames of random play on the real plug-in: the hold key, Esc and other keys,
// mouse motion and buttons, the gamepad's chord, stick, trigger (through GInput's pad) and
// B, focus losses and area changes, with the wheel opening and closing hundreds of times.
// After every frame the game runs at normal speed unless the wheel has the input, and the
// game holds its own pad, mouse and Esc bytes again; nothing grows from the early frames to
// the last ones (handles, the device's textures and surfaces, heap in use); unload leaves the
// game as it was.
//
// The suite plays the short form with a fixed seed. KELDOR_RANDOM_PLAY_SEED (hex or decimal)
// and KELDOR_RANDOM_PLAY_FRAMES play another seed or length (scripts/random-play.sh plays
// 20,000 frames).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr int KeyEscape = 0x1B;
constexpr std::uint16_t DefaultChord = 0x0180;  // left shoulder + right thumb
constexpr std::uint16_t PadKeyRightTrigger = 0x5807;
constexpr std::uint32_t DefaultSeed = 0x5EED2026u;
constexpr std::uint32_t DefaultFrames = 2000;
// Where the early sample is taken; shorter plays take it half-way.
constexpr std::uint32_t EarlyFrame = 1000;
// Heap in use may differ by what the simulator's own records round up to; the plug-in
// allocating every frame would show as far more over thousands of frames.
constexpr std::uint64_t HeapTolerance = 64 * 1024;
// Wine opens a handle of its own now and then (a thread's event, a registry key).
constexpr DWORD HandleTolerance = 4;
// Failures worth reading in full; the rest are only counted.
constexpr std::uint32_t ReportedFailures = 5;

// Keys a player presses beside the wheel's: W, space, Tab, Enter, F, the arrows.
constexpr int OtherKeys[] = {0x57, 0x20, 0x09, 0x0D, 0x46, 0x25, 0x26, 0x27, 0x28};

std::uint32_t Setting(const char* name, std::uint32_t fallback) {
    char text[32];
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0 || n >= sizeof text) return fallback;
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

struct Random {
    std::uint32_t state;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    bool Chance(std::uint32_t percent) { return Next() % 100u < percent; }
    float Move() { return static_cast<float>(static_cast<std::int32_t>(Next() % 121u) - 60); }
};

// Bytes in use in every heap of the process.
std::uint64_t HeapInUse() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    std::uint64_t busy = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return busy;
}

// Open handles of the process. Wine's GetProcessHandleCount answers 0; there the handle
// values, which it hands out in steps of 4, are probed one by one.
DWORD OpenHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    count = 0;
    DWORD flags = 0;
    for (std::uintptr_t h = 4; h < 0x10000; h += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++count;
    return count;
}

struct Usage {
    DWORD handles = 0;
    std::uint32_t deviceObjects = 0;  // textures and surfaces
    std::uint64_t heap = 0;
};

Usage Measure(Sim& sim, IDirect3DDevice9* device) {
    Usage u;
    u.handles = OpenHandles();
    SimObjectCounts counts{};
    sim.Device().countObjects(device, &counts);
    u.deviceObjects = counts.textures + counts.surfaces;
    u.heap = HeapInUse();
    return u;
}

// The game's own input after its read in a frame: this frame's pad state and mouse record
// with last frame's behind them, and the Esc words its keyboard code wrote.
struct GameInput {
    Bytes pad = Bytes(pad::StatesSize);
    Bytes mouse = Bytes(2 * MouseSize);  // the new record, then the old one
    std::uint16_t escape[2] = {};
};

GameInput HeldByGame() {
    GameInput g;
    g.pad = Read(PadRecord, pad::StatesSize);
    g.mouse = Read(HostPadNewMouseControllerState, MouseSize);
    const Bytes old = Read(HostPadOldMouseControllerState, MouseSize);
    g.mouse.insert(g.mouse.end(), old.begin(), old.end());
    g.escape[0] = At<std::uint16_t>(HostPadTempKeyStateEsc);
    g.escape[1] = At<std::uint16_t>(HostPadNewKeyStateEsc);
    return g;
}

bool operator==(const GameInput& a, const GameInput& b) {
    return a.pad == b.pad && a.mouse == b.mouse && a.escape[0] == b.escape[0] && a.escape[1] == b.escape[1];
}

// Collects the broken rules of the play: the first few in full, the rest counted.
struct Failures {
    Sim& sim;
    std::uint32_t count = 0;
    void Add(bool ok, std::uint32_t frame, const char* what) {
        if (ok) return;
        if (++count <= ReportedFailures) sim.Check(false, "frame %u: %s", frame, what);
    }
};

}  // namespace

SIM_SCENARIO(random_play_thousands_of_frames_keep_the_game_whole) {
    const std::uint32_t seed = Setting("KELDOR_RANDOM_PLAY_SEED", DefaultSeed);
    const std::uint32_t frames = Setting("KELDOR_RANDOM_PLAY_FRAMES", DefaultFrames);
    std::printf("random play seed: 0x%08X, %u frames\n", seed, frames);
    const ULONGLONG started = GetTickCount64();  // the real clock, for the figures only
    GinputLog* ginput = LoadGinput(sim);
    if (!ginput) return;
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    HostGame& g = sim.game;
    ScriptedPlatform& p = sim.platform;
    const std::uint32_t area = At<std::uint32_t>(HostGameCurrArea);
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    p.padConnected = true;

    Random random{seed ? seed : DefaultSeed};
    Failures failures{sim};
    GameInput last = HeldByGame();
    bool hold = false, wasBlanked = false;
    std::uint32_t openings = 0, slowed = 0;
    const std::uint32_t early = frames >= 2 * EarlyFrame ? EarlyFrame : frames / 2;
    Usage atEarly;
    for (std::uint32_t frame = 1; frame <= frames; ++frame) {
        Random& r = random;
        // Keyboard: the hold key toggles now and then, Esc and other keys come and go. The
        // game's keyboard code writes the Esc words itself before the frame step.
        if (r.Chance(8)) hold = !hold;
        p.keyDown[KeyF6] = hold;
        const bool escape = r.Chance(3);
        p.keyDown[KeyEscape] = escape;
        for (int key : OtherKeys) p.keyDown[key] = r.Chance(4);
        At<std::uint16_t>(HostPadNewKeyStateEsc) = At<std::uint16_t>(HostPadTempKeyStateEsc);
        At<std::uint16_t>(HostPadTempKeyStateEsc) = escape ? 0xFF : 0;

        // The game's input read: a random pad state (never all zero, so blanking shows) and
        // a mouse record with random buttons and motion.
        for (std::uint32_t i = 0; i < pad::StateSize; ++i) g.script.padStates[i] = static_cast<std::uint8_t>(r.Next());
        g.script.padStates[0] |= 1;
        if (r.Chance(5)) g.script.padStates[pad::ButtonCircle] = 0xFF;
        for (int i = 0; i < 7; ++i) g.script.mouse[i] = r.Chance(10) ? 1 : 0;
        const float moveX = r.Move(), moveY = r.Move();
        std::memcpy(g.script.mouse + 0x0C, &moveX, 4);
        std::memcpy(g.script.mouse + 0x10, &moveY, 4);

        // The gamepad: the chord, random buttons (B among them), the right stick, the
        // trigger with its keystrokes, now and then unplugged.
        const std::uint16_t buttons = r.Chance(4)    ? DefaultChord
                                      : r.Chance(8)  ? static_cast<std::uint16_t>(r.Next())
                                      : r.Chance(60) ? p.padButtons
                                                     : 0;
        if (buttons != p.padButtons) ++p.padPacket;
        p.padButtons = buttons;
        p.thumbRX = static_cast<std::int16_t>(r.Next());
        p.thumbRY = static_cast<std::int16_t>(r.Next());
        const std::uint8_t trigger = r.Chance(70)   ? p.rightTrigger
                                     : r.Chance(50) ? static_cast<std::uint8_t>(r.Next())
                                                    : 0;
        if (trigger != p.rightTrigger) {
            ++p.padPacket;
            if (r.Chance(50)) p.keystrokes.push_back({PadKeyRightTrigger, static_cast<std::uint16_t>(trigger ? 1 : 2)});
        }
        p.rightTrigger = trigger;
        if (r.Chance(1)) p.padConnected = !p.padConnected;

        // Focus lost and back, the player going indoors and out.
        if (r.Chance(2)) p.focused = r.Chance(70);
        if (r.Chance(1)) At<std::uint32_t>(HostGameCurrArea) = r.Next() % 3u;

        GameInput expected;
        std::memcpy(expected.pad.data(), g.script.padStates, pad::StateSize);
        std::memcpy(expected.pad.data() + pad::StateSize, last.pad.data(), pad::StateSize);
        std::memcpy(expected.mouse.data(), g.script.mouse, MouseSize);
        std::memcpy(expected.mouse.data() + MouseSize, last.mouse.data(), MouseSize);
        expected.escape[0] = At<std::uint16_t>(HostPadTempKeyStateEsc);
        expected.escape[1] = At<std::uint16_t>(HostPadNewKeyStateEsc);

        sim.Frames(1, 5 + r.Next() % 60u);
        g.seen.setWeaponSlotArgs.clear();  // the simulator's own record; it would grow
        p.padPollTimes.clear();

        // The wheel has the input in a frame whose step saw the pad blanked.
        const bool blanked = AllZero(g.seen.stepPadStates, pad::StatesSize);
        const float scale = At<float>(HostTimerTimeScale);
        char slowedWhy[96];
        std::snprintf(slowedWhy, sizeof slowedWhy, "the wheel does not have the input, yet the time scale is %.4f",
                      scale);
        failures.Add(blanked || scale == 1.0f, frame, slowedWhy);
        failures.Add(HeldByGame() == expected, frame,
                     "the game does not hold its own pad, mouse and Esc bytes after the frame");
        openings += blanked && !wasBlanked ? 1 : 0;
        slowed += scale < 1.0f ? 1 : 0;
        wasBlanked = blanked;
        last = expected;
        if (frame == early) atEarly = Measure(sim, device);
    }
    const Usage atEnd = Measure(sim, device);
    std::printf("random play: handles %lu -> %lu, device textures and surfaces %u -> %u, heap in use %llu -> %llu "
                "bytes (frame %u -> %u)\n",
                static_cast<unsigned long>(atEarly.handles), static_cast<unsigned long>(atEnd.handles),
                atEarly.deviceObjects, atEnd.deviceObjects, static_cast<unsigned long long>(atEarly.heap),
                static_cast<unsigned long long>(atEnd.heap), early, frames);
    failures.Add(atEnd.handles <= atEarly.handles + HandleTolerance, frames, "the process holds more handles");
    failures.Add(atEnd.deviceObjects <= atEarly.deviceObjects, frames, "the device holds more textures and surfaces");
    failures.Add(atEnd.heap <= atEarly.heap + HeapTolerance, frames, "more heap is in use");
    failures.Add(atEarly.handles > 0 && atEarly.heap > 0 && atEarly.deviceObjects > 0, early,
                 "handles, heap or device objects could not be counted");
    // The play must have given the checks work.
    sim.Check(openings * 40 >= frames && slowed * 20 >= frames && ginput->padObject != 0,
              "the play opened the wheel %u times and slowed %u frames in %u frames (GInput's pad 0x%08X)", openings,
              slowed, frames, ginput->padObject);

    // Everything let go, the player outdoors again, then unload.
    std::memset(p.keyDown, 0, sizeof p.keyDown);
    p.padButtons = 0;
    p.rightTrigger = 0;
    p.focused = true;
    At<std::uint32_t>(HostGameCurrArea) = area;
    sim.Frames(8, 50);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload",
                        {{PadRecord, pad::StatesSize}, {HostPadNewMouseControllerState, 2 * MouseSize}, {HostPadTempKeyStateEsc, 2}, {HostPadNewKeyStateEsc, 2},
                         {PlayerRecord + player::CurrentSlot, 1}});
    std::printf("random play seed: 0x%08X, %u frames, %u openings, %u frames slowed, %u invariant failures "
                "(%llu s)\n",
                seed, frames, openings, slowed, failures.count,
                static_cast<unsigned long long>((GetTickCount64() - started) / 1000));
}

namespace {

// Growth of the process over load and unload cycles of the plug-in with `ini` beside it, the
// wheel opened each time when `open`, from the second unload (the first may fill caches of
// the system's own libraries) to the fifth.
struct CycleGrowth {
    long handles = 0;
    long long heap = 0;
    long deviceObjects = 0;
};

CycleGrowth LoadUnloadCycles(Sim& sim, IDirect3DDevice9* device, const char* name, const char* ini, bool open) {
    Usage second{};
    char folder[32];
    for (std::uint32_t cycle = 0; cycle < 5; ++cycle) {
        std::snprintf(folder, sizeof folder, "%s%u", name, cycle);
        if (!sim.Load(ini, folder)) return {};
        sim.Frames(20);
        sim.platform.keyDown[KeyF6] = open;
        sim.Frames(10, 30);
        sim.platform.keyDown[KeyF6] = false;
        sim.Frames(5, 60);
        sim.Unload();
        if (cycle == 1) second = Measure(sim, device);
    }
    const Usage last = Measure(sim, device);
    CycleGrowth g;
    g.handles = static_cast<long>(last.handles) - static_cast<long>(second.handles);
    g.heap = static_cast<long long>(last.heap) - static_cast<long long>(second.heap);
    g.deviceObjects = static_cast<long>(last.deviceObjects) - static_cast<long>(second.deviceObjects);
    std::printf("load and unload, %s: handles %+ld, heap %+lld bytes, device objects %+ld over three cycles\n", name,
                g.handles, g.heap, g.deviceObjects);
    return g;
}

}  // namespace

// Under Wine every LoadLibrary and FreeLibrary of a new copy of a module keeps two handles
// and about 19 KiB, whatever the module does, so the plug-in's own part is what it adds to
// a copy of itself that is switched off and does nothing: it must add nothing, though it
// opens its fonts, pictures, device objects and system libraries each time.
SIM_SCENARIO(load_and_unload_cycles_keep_nothing_beyond_what_the_loader_keeps) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    const CycleGrowth off = LoadUnloadCycles(sim, device, "off", "[General]\nEnabled=0\n", false);
    const CycleGrowth on = LoadUnloadCycles(sim, device, "on", nullptr, true);
    sim.Check(on.handles <= off.handles, "the plug-in at work kept %ld handles more than a copy switched off",
              on.handles - off.handles);
    sim.Check(on.heap <= off.heap + static_cast<long long>(HeapTolerance / 4),
              "the plug-in at work kept %lld bytes of heap more than a copy switched off", on.heap - off.heap);
    sim.Check(on.deviceObjects == 0, "the plug-in at work kept %ld device objects", on.deviceObjects);
}
