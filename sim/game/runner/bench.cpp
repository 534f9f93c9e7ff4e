#include "game/runner/bench.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/runner/scenario.h"

namespace sim {

namespace {

constexpr int KeyF6 = 0x75;
constexpr double FrameBudgetMs = 1000.0 / 60.0;

struct Case {
    const char* name;
    const char* ini;  // the plug-in's settings: each case leaves on only what it measures
    bool wheelOpen;
    bool wanted;      // the HUD shows its stars and badge
};

// CPU time so far: the whole process (the game's thread, Wine's command-stream thread and
// Mesa's rendering threads), and the game's thread alone (the plug-in's own code and
// Direct3D's front end).
struct CpuTime {
    double processMs = 0, threadMs = 0;
};

double Ms(const FILETIME& kernel, const FILETIME& user) {
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 10000.0;
}

CpuTime Now() {
    FILETIME created, exited, kernel, user;
    CpuTime t;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) t.processMs = Ms(kernel, user);
    if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) t.threadMs = Ms(kernel, user);
    return t;
}

struct Sample {
    double processMs = 0, threadMs = 0;  // per frame
};

// One measured run: a fresh game with its striped world on a device of that size, the
// plug-in loaded or not, warmed up, then `frames` frames measured.
Sample Measure(const Case& c, bool withPlugin, const std::string& plugin, const std::string& work,
               const std::string& standInDir, std::uint32_t frames, std::uint32_t width, std::uint32_t height) {
    Sim sim(std::string("bench_") + c.name + (withPlugin ? "_with" : "_without"), plugin, work, standInDir);
    Sample s;
    IDirect3DDevice9* device = sim.CreateDevice(width, height);
    if (!device) return s;
    sim.Rasterise(false);
    sim.game.script.worldStripe = 48;
    if (c.wanted) {
        At<std::uint32_t>(game::WantedRecord + game::WantedLevelOffset) = 2;
        sim.game.script.stars = 2;
        sim.game.script.litStars = 2;
    }
    if (withPlugin && !sim.Load(c.ini)) return s;
    sim.platform.keyDown[KeyF6] = c.wheelOpen;
    sim.Frames(60);  // past the fade-in, the preloading and the first uploads
    const CpuTime start = Now();
    sim.Frames(frames);
    const CpuTime end = Now();
    s.processMs = (end.processMs - start.processMs) / frames;
    s.threadMs = (end.threadMs - start.threadMs) / frames;
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(10);
    if (withPlugin) sim.Unload();
    for (const std::string& f : sim.Failures()) std::printf("problem: %s: %s\n", sim.name.c_str(), f.c_str());
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int RunBench(const std::string& plugin, const std::string& work, const std::string& standInDir,
             std::uint32_t frames, std::uint32_t rounds, std::uint32_t width, std::uint32_t height) {
    const Case cases[] = {
        {"wheel closed", "[HUD]\r\nEnabled=0\r\n", false, false},
        {"wheel open", "[HUD]\r\nEnabled=0\r\n[Visual]\r\nBackgroundEffect=0\r\n", true, false},
        {"wheel open with the background", "[HUD]\r\nEnabled=0\r\n", true, false},
        {"HUD (clock, money, two stars)", "[WeaponWheel]\r\nEnabled=0\r\n", false, true},
    };
    CreateDirectoryA(work.c_str(), nullptr);
    std::printf("device: %s; %u frames at %u x %u per run, median of %u runs; CPU ms per frame\n",
                LoadDeviceApi(standInDir.c_str()).Name(), frames, width, height, rounds);
    std::printf("%-32s %9s %9s %9s %8s %10s %10s\n", "case", "without", "with", "plug-in", "of 16.7", "game thr.",
                "of 16.7");
    for (const Case& c : cases) {
        std::vector<double> without, with, threadWithout, threadWith;
        for (std::uint32_t r = 0; r < rounds; ++r) {  // alternated, so that drift hits both alike
            const Sample a = Measure(c, false, plugin, work, standInDir, frames, width, height);
            const Sample b = Measure(c, true, plugin, work, standInDir, frames, width, height);
            without.push_back(a.processMs), threadWithout.push_back(a.threadMs);
            with.push_back(b.processMs), threadWith.push_back(b.threadMs);
        }
        const double cost = Median(with) - Median(without);
        const double threadCost = Median(threadWith) - Median(threadWithout);
        std::printf("%-32s %9.3f %9.3f %9.3f %7.1f%% %10.3f %9.1f%%\n", c.name, Median(without), Median(with), cost,
                    100.0 * cost / FrameBudgetMs, threadCost, 100.0 * threadCost / FrameBudgetMs);
        std::fflush(stdout);
    }
    std::printf("bench done\n");
    return 0;
}

}  // namespace sim
