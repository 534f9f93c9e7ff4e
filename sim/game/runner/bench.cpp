/*
 * Measures the plug-in's per-frame cost by running fresh simulated games with and without it and
 * taking the differences. RunBench alternates Measure runs for each cost case. Each run builds a
 * Sim, warms it through StartGame, takes Clocks before and after a fixed number of frames, and
 * reduces the pair to per-frame figures; the Medians over the rounds then go to PrintCost.
 * RunFills instead counts two frames per case on the "standin" device, walking the device's call
 * log to sum pixels and calls, and keeps the last back buffer. It then subtracts cases from one
 * another to isolate each pass.
 */
#include "game/runner/bench.h"

#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "game/runner/scenario.h"

namespace sim {

namespace {

// Index into sim.platform.keyDown: StartGame holds it down for the whole run when a case wants the
// wheel open, and EndGame releases it.
constexpr int KeyF6 = 0x75;
// Used only by PrintCost to show the extra process CPU as a share of one 60 Hz frame: 1000/60 ≈
// 16.667 ms, so 0.5 ms extra prints as 3.0%.
constexpr double FrameBudgetMs = 1000.0 / 60.0;

// One measured situation: name labels the output row and the Sim, ini is the settings text handed
// to Sim::Load, and the two flags choose what StartGame sets up.
struct Case {
    const char* name;
    const char* ini;  // the plug-in's settings: each case leaves on only what it measures
    bool wheelOpen;
    bool wanted;      // the HUD shows its stars and badge; the background its police glows
};

// Everything so far: CPU time of the whole process (the game's thread, the device's threads:
// Wine's command stream, DXVK's submission, Mesa's rasteriser) and of the game's thread alone;
// the game thread's clock in time-stamp ticks, and the part of them spent in the device's
// calls; the performance counter, which converts the ticks.
struct Clocks {
    // Cumulative totals, meaningful only as the difference between two Now calls.
    double processMs = 0, threadMs = 0;
    // PerFrame converts deviceTicks with the ms-per-tick rate it measures for ticks, so both must
    // count in the same time-stamp unit.
    std::uint64_t ticks = 0, deviceTicks = 0;
    // Raw QueryPerformanceCounter value; its difference gives wall-clock time without relying on
    // the time-stamp rate.
    std::int64_t counter = 0;
};

// Joins each FILETIME's two halves into a 64-bit count of 100 ns units, adds kernel and user, and
// divides by 10,000 for milliseconds: 25,000,000 units in all give 2500 ms.
double Ms(const FILETIME& kernel, const FILETIME& user) {
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 10000.0;
}

// If GetProcessTimes or GetThreadTimes fails, that field stays 0. GetCurrentThread makes threadMs
// the calling thread's time only.
Clocks Now(const DeviceApi& api, IDirect3DDevice9* device) {
    FILETIME created, exited, kernel, user;
    Clocks t;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) t.processMs = Ms(kernel, user);
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) t.threadMs = Ms(kernel, user);
    t.deviceTicks = api.ticksInCalls(device);
    t.ticks = __rdtsc();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    t.counter = counter.QuadPart;
    return t;
}

// Per frame: CPU time of the process and of the game's thread; the game thread's time (wall
// clock) and its part inside the device's calls.
struct Sample {
    double processMs = 0, threadMs = 0, frameMs = 0, deviceMs = 0;
};

// Wall time comes from the performance counter, and the time-stamp rate is calibrated over the
// same interval to turn device ticks into milliseconds. For example, 500 ms over 1.5e9 ticks gives
// 3.33e-7 ms per tick, and 3e8 device ticks over 300 frames then give 0.333 ms per frame. frames
// must not be 0; main replaces a 0 by 300.
Sample PerFrame(const Clocks& start, const Clocks& end, std::uint32_t frames) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double elapsedMs = double(end.counter - start.counter) * 1000.0 / double(frequency.QuadPart);
    // If the time-stamp counter did not advance, the rate is 0 and deviceMs comes out 0 instead of
    // dividing by zero.
    const double msPerTick = end.ticks > start.ticks ? elapsedMs / double(end.ticks - start.ticks) : 0;
    Sample s;
    s.processMs = (end.processMs - start.processMs) / frames;
    s.threadMs = (end.threadMs - start.threadMs) / frames;
    s.frameMs = elapsedMs / frames;
    s.deviceMs = double(end.deviceTicks - start.deviceTicks) * msPerTick / frames;
    return s;
}

// A fresh game with its striped world on a device of that size, the plug-in loaded or not,
// warmed up (past the fade-in, the preloading and the first uploads), with the case's scene.
IDirect3DDevice9* StartGame(Sim& sim, const Case& c, bool withPlugin, std::uint32_t width, std::uint32_t height) {
    IDirect3DDevice9* device = sim.CreateDevice(width, height);
    if (!device) return nullptr;
    // Cost runs leave rasterising off; CountFill turns it on before it counts.
    sim.Rasterise(false);
    sim.game.script.worldStripe = 48;
    if (c.wanted) {
        // The game's wanted record and the script's star counts are set to the same level 2.
        At<std::uint32_t>(game::WantedRecord + game::WantedLevelOffset) = 2;
        sim.game.script.stars = 2;
        sim.game.script.litStars = 2;
    }
    // The plug-in loads after the scene is set and before the warm-up frames. A failed load
    // returns null, which both callers treat as a run with an empty result.
    if (withPlugin && !sim.Load(c.ini)) return nullptr;
    // Holding the key from here on keeps the wheel open through warm-up and measurement alike.
    sim.platform.keyDown[KeyF6] = c.wheelOpen;
    sim.Frames(24);  // 400 ms: the opening fade takes 135
    return device;
}

// Releases the wheel key and runs 10 more frames before the unload. The Sim's failures are printed
// under its name; they do not stop the bench.
void EndGame(Sim& sim, bool withPlugin) {
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(10);
    if (withPlugin) sim.Unload();
    for (const std::string& f : sim.Failures()) std::printf("problem: %s: %s\n", sim.name.c_str(), f.c_str());
}

// One measured run: `frames` frames of a warmed-up game.
Sample Measure(const Case& c, bool withPlugin, const std::string& plugin, const std::string& work,
               const std::string& standInDir, std::uint32_t frames, std::uint32_t width, std::uint32_t height) {
    // A new Sim per run, named by case and variant, so each run starts from a fresh game.
    Sim sim(std::string("bench_") + c.name + (withPlugin ? "_with" : "_without"), plugin, work, standInDir);
    Sample s;
    IDirect3DDevice9* device = StartGame(sim, c, withPlugin, width, height);
    // A failed start returns an all-zero Sample, which still enters the medians like any other
    // run.
    if (!device) return s;
    const DeviceApi& api = sim.Device();
    // Only the frames between the two snapshots count; the warm-up and EndGame lie outside them.
    const Clocks start = Now(api, device);
    sim.Frames(frames);
    const Clocks end = Now(api, device);
    s = PerFrame(start, end, frames);
    EndGame(sim, withPlugin);
    return s;
}

// Sorts a copy, since v is taken by value. With an even count it returns the upper middle element,
// so {1,2,3,4} gives 3; an empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The medians of each figure over the runs.
Sample Medians(const std::vector<Sample>& runs) {
    // Gathers one field from every run through a pointer to member, so each figure's median is
    // taken on its own and the four may come from different runs.
    const auto median = [&](double Sample::*field) {
        std::vector<double> v;
        for (const Sample& s : runs) v.push_back(s.*field);
        return Median(v);
    };
    Sample m;
    m.processMs = median(&Sample::processMs);
    m.threadMs = median(&Sample::threadMs);
    m.frameMs = median(&Sample::frameMs);
    m.deviceMs = median(&Sample::deviceMs);
    return m;
}

// Prints one row of differences, with minus without. cost is the process CPU, thread the game
// thread's CPU, ours the game thread's wall time outside device calls, runtime the time inside
// them, and others the process CPU less the game thread's. With 4.0/3.0 ms process/thread without
// the plug-in and 4.6/3.3 with it, the row shows cost 0.6 (3.6%), thread 0.3 and others 0.3.
void PrintCost(const char* name, const Sample& without, const Sample& with) {
    const double cost = with.processMs - without.processMs;
    const double thread = with.threadMs - without.threadMs;
    const double ours = (with.frameMs - with.deviceMs) - (without.frameMs - without.deviceMs);
    const double runtime = with.deviceMs - without.deviceMs;
    const double others = (with.processMs - with.threadMs) - (without.processMs - without.threadMs);
    std::printf("%-32s %9.3f %9.3f %9.3f %7.1f%% %9.3f %9.3f %9.3f %9.3f\n", name, without.processMs,
                with.processMs, cost, 100.0 * cost / FrameBudgetMs, thread, ours, runtime, others);
    std::fflush(stdout);
}

// The first three rows turn the HUD off and differ only in wheelOpen and BackgroundEffect. The
// last turns the wheel off and sets the wanted scene.
const Case kCostCases[] = {
    {"wheel closed", "[HUD]\r\nEnabled=0\r\n", false, false},
    {"wheel open", "[HUD]\r\nEnabled=0\r\n[Visual]\r\nBackgroundEffect=0\r\n", true, false},
    {"wheel open with the background", "[HUD]\r\nEnabled=0\r\n", true, false},
    {"HUD (clock, money, two stars)", "[WeaponWheel]\r\nEnabled=0\r\n", false, true},
};

// ---- Fill counts (the stand-in's rasteriser)

// What one frame wrote, on average: pixels of draws, pixels StretchRect read and wrote; and
// its calls: draws, state and texture settings, state blocks captured or applied.
struct Fill {
    double drawn = 0, copyRead = 0, copyWritten = 0;
    double draws = 0, stateSets = 0, blockCalls = 0;
    std::vector<std::uint32_t> picture;  // the back buffer after the last frame
};

// Counts from the device's call log. Indices first to last cover exactly the measured frames, and
// calls with a negative result are left out. Draws give their pixels in args[6]; StretchRect gives
// pixels read in args[5] and written in args[6].
Fill CountFill(Sim& sim, IDirect3DDevice9* device, std::uint32_t frames) {
    const DeviceApi& api = sim.Device();
    sim.Rasterise(true);
    sim.Frames(1);  // the back buffer drawn once before the copies read it
    const std::uint32_t first = api.callCount(device);
    sim.Frames(frames);
    const std::uint32_t last = api.callCount(device);
    Fill f;
    SimCall call;
    // Any index getCall cannot return is skipped, so the counts cover only calls the log still
    // holds.
    for (std::uint32_t i = first; i < last; ++i) {
        if (!api.getCall(device, i, &call) || call.result < 0) continue;
        if (call.method == SimMethod_DeviceDrawPrimitiveUP || call.method == SimMethod_DeviceDrawPrimitive) {
            f.drawn += double(call.args[6]);
            ++f.draws;
        }
        // Each matching call adds a bool, that is 1, to the double; the four setters are counted
        // together.
        f.stateSets += call.method == SimMethod_DeviceSetRenderState ||
                       call.method == SimMethod_DeviceSetTextureStageState ||
                       call.method == SimMethod_DeviceSetSamplerState || call.method == SimMethod_DeviceSetTexture;
        f.blockCalls += call.method == SimMethod_StateBlockCapture || call.method == SimMethod_StateBlockApply;
        if (call.method == SimMethod_DeviceStretchRect) {
            f.copyRead += double(call.args[5]);
            f.copyWritten += double(call.args[6]);
        }
    }
    // Every counter becomes an average over the measured frames; picture alone stays the last
    // frame's.
    for (double* v : {&f.drawn, &f.copyRead, &f.copyWritten, &f.draws, &f.stateSets, &f.blockCalls}) *v /= frames;
    std::uint32_t w = 0, h = 0;
    api.backBufferSize(device, &w, &h);
    // One readPixel call per pixel, row by row, so the pixel at (x, y) sits at index y*w + x; a
    // size of 0 leaves picture empty.
    f.picture.reserve(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) f.picture.push_back(api.readPixel(device, x, y));
    return f;
}

// Starts and ends like Measure but counts two frames with rasterising on. If the game cannot start
// it returns an empty Fill, whose picture is empty too.
Fill MeasureFill(const Case& c, bool withPlugin, const std::string& plugin, const std::string& work,
                 const std::string& standInDir, std::uint32_t width, std::uint32_t height) {
    Sim sim(std::string("fills_") + c.name + (withPlugin ? "_with" : "_without"), plugin, work, standInDir);
    Fill f;
    IDirect3DDevice9* device = StartGame(sim, c, withPlugin, width, height);
    if (!device) return f;
    f = CountFill(sim, device, 2);
    EndGame(sim, withPlugin);
    return f;
}

// Pixels that differ between two pictures: what a pass shows.
double Shown(const Fill& a, const Fill& b) {
    // Pictures of different sizes, such as an empty one from a failed start, count as 0 changed
    // pixels, as do two empty ones.
    if (a.picture.size() != b.picture.size()) return 0;
    double n = 0;
    for (std::size_t i = 0; i < a.picture.size(); ++i) n += a.picture[i] != b.picture[i];
    return n;
}

// The plug-in's part of a case: what its frames wrote beyond the game's own, and what changed.
struct CaseFill {
    // Each is with minus without, so any of them can be negative.
    double drawn = 0, copyRead = 0, copyWritten = 0, shown = 0;
    double draws = 0, stateSets = 0, blockCalls = 0;
    Fill with;  // the frame with the plug-in, to set beside another case's
};

// Runs the case in two fresh games, first without and then with the plug-in, and subtracts; shown
// compares the two last pictures pixel by pixel.
CaseFill PluginFill(const Case& c, const std::string& plugin, const std::string& work, const std::string& standInDir,
                    std::uint32_t width, std::uint32_t height) {
    const Fill without = MeasureFill(c, false, plugin, work, standInDir, width, height);
    const Fill with = MeasureFill(c, true, plugin, work, standInDir, width, height);
    return CaseFill{with.drawn - without.drawn,         with.copyRead - without.copyRead,
                    with.copyWritten - without.copyWritten, Shown(with, without),
                    with.draws - without.draws,           with.stateSets - without.stateSets,
                    with.blockCalls - without.blockCalls, with};
}

// screens is pixels divided by the screen's pixel count: 3,110,400 pixels at 1920 x 1080 print
// 1.500.
void PrintFillRow(const char* pass, double pixels, double screen, const char* note) {
    std::printf("%-46s %12.0f %8.3f  %s\n", pass, pixels, pixels / screen, note);
}

}  // namespace

// LoadDeviceApi loads at most once per process, so the named device is the one every run uses.
// Always returns 0: failed runs show only as zero rows or as problem lines.
int RunBench(const std::string& plugin, const std::string& work, const std::string& standInDir,
             std::uint32_t frames, std::uint32_t rounds, std::uint32_t width, std::uint32_t height) {
    // The result is not checked, so a folder that already exists is fine.
    CreateDirectoryA(work.c_str(), nullptr);
    std::printf("device: %s; %u frames at %u x %u per run, median of %u runs; ms per frame\n",
                LoadDeviceApi(standInDir.c_str()).Name(), frames, width, height, rounds);
    std::printf("process CPU without and with the plug-in, its extra and share of 16.7 ms; the extra split:\n"
                "game thread CPU; game thread outside the device's calls (our code) and inside them (runtime),\n"
                "wall clock; CPU of the other threads (rasteriser, command stream)\n");
    std::printf("%-32s %9s %9s %9s %8s %9s %9s %9s %9s\n", "case", "without", "with", "plug-in", "of 16.7",
                "game thr.", "our code", "runtime", "others");
    for (const Case& c : kCostCases) {
        std::vector<Sample> without, with;
        for (std::uint32_t r = 0; r < rounds; ++r) {  // alternated, so that drift hits both alike
            without.push_back(Measure(c, false, plugin, work, standInDir, frames, width, height));
            with.push_back(Measure(c, true, plugin, work, standInDir, frames, width, height));
        }
        // Without and with take their medians separately, so each column is a difference of
        // medians.
        PrintCost(c.name, Medians(without), Medians(with));
    }
    std::printf("bench done\n");
    return 0;
}

// Isolates each pass by subtracting cases that differ in a setting. Bare from wheel gives the
// backdrop, shade from blur the blur, and bare from shade the shade; blur from police gives the
// police glows. Returns 2 when the loaded device is not "standin".
int RunFills(const std::string& plugin, const std::string& work, const std::string& standInDir,
             std::uint32_t width, std::uint32_t height) {
    CreateDirectoryA(work.c_str(), nullptr);
    // LoadDeviceApi keeps its first result, so this check sees the device every later call gets.
    if (!LoadDeviceApi(standInDir.c_str()).StandIn()) {
        std::printf("fills need the stand-in device, whose draws count their pixels\nfills done\n");
        return 2;
    }
    const Case wheel{"wheel", "[HUD]\r\nEnabled=0\r\n[Visual]\r\nBackgroundEffect=0\r\n", true, false};
    // With the background on, the wheel leaves its own backdrop out.
    const Case bare{"bare", "[HUD]\r\nEnabled=0\r\n[Visual]\r\nBackgroundEffect=0\r\nVignette=0\r\n", true, false};
    const Case shade{"shade", "[HUD]\r\nEnabled=0\r\n[Visual]\r\nWorldSoftFocus=0\r\n", true, false};
    const Case blur{"blur", "[HUD]\r\nEnabled=0\r\n", true, false};
    const Case police{"police", "[HUD]\r\nEnabled=0\r\n", true, true};
    const Case hud{"hud", "[WeaponWheel]\r\nEnabled=0\r\n", false, true};
    // Six cases, each run twice. Every CaseFill keeps its with-plug-in picture for the comparisons
    // between cases below.
    const CaseFill w = PluginFill(wheel, plugin, work, standInDir, width, height);
    const CaseFill n = PluginFill(bare, plugin, work, standInDir, width, height);
    const CaseFill s = PluginFill(shade, plugin, work, standInDir, width, height);
    const CaseFill b = PluginFill(blur, plugin, work, standInDir, width, height);
    const CaseFill p = PluginFill(police, plugin, work, standInDir, width, height);
    const CaseFill h = PluginFill(hud, plugin, work, standInDir, width, height);

    // Pixels of one screen, the unit of the screens column.
    const double screen = double(width) * height;
    std::printf("fills at %u x %u on the stand-in: pixels the plug-in's passes write per frame, in screens\n",
                width, height);
    std::printf("%-46s %12s %8s\n", "pass", "pixels", "screens");
    PrintFillRow("wheel: its draws", w.drawn, screen, "(without the background)");
    PrintFillRow("wheel: pixels it changes", w.shown, screen, "(the least it must write)");
    PrintFillRow("wheel: its backdrop (no background)", w.drawn - n.drawn, screen, "");
    PrintFillRow("wheel without its backdrop: its draws", n.drawn, screen, "(with the background)");
    PrintFillRow("wheel without its backdrop: pixels it changes", n.shown, screen, "");
    PrintFillRow("background: downsample copies, read", b.copyRead, screen, "(StretchRect)");
    PrintFillRow("background: downsample copies, written", b.copyWritten, screen, "(StretchRect)");
    PrintFillRow("background: blur stretched back", b.drawn - s.drawn, screen, "");
    PrintFillRow("background: blur, pixels it changes", Shown(b.with, s.with), screen, "");
    PrintFillRow("background: shade", s.drawn - n.drawn, screen, "");
    PrintFillRow("background: shade, pixels it changes", Shown(s.with, n.with), screen, "");
    PrintFillRow("background: police glows (wanted)", p.drawn - b.drawn, screen, "");
    PrintFillRow("background: police glows, pixels they change", Shown(p.with, b.with), screen, "");
    // The background's draws beyond the bare wheel, plus what its downsample copies write.
    PrintFillRow("background with blur: all written", b.drawn - n.drawn + b.copyWritten, screen,
                 "(the least: 1 written, 1 read)");
    PrintFillRow("background, wanted: all written", p.drawn - n.drawn + p.copyWritten, screen, "");
    PrintFillRow("HUD: its draws beyond the game's", h.drawn, screen, "");
    PrintFillRow("HUD: pixels it changes", h.shown, screen, "");
    std::printf("the plug-in's device calls per frame: draws, state and texture settings, state-block calls\n");
    // Holds references to the CaseFills above; it is used only within this function, while they
    // live.
    const struct {
        const char* name;
        const CaseFill& fill;
    } calls[] = {{"wheel", w}, {"wheel without its backdrop", n}, {"wheel, shade", s}, {"wheel, blur and shade", b}, {"wheel, background wanted", p},
                 {"HUD", h}};
    for (const auto& c : calls)
        std::printf("%-46s %6.0f %6.0f %6.0f\n", c.name, c.fill.draws, c.fill.stateSets, c.fill.blockCalls);
    std::printf("fills done\n");
    return 0;
}

}  // namespace sim
