// The simulated game's runner.
//
//   keldor_sim test <plug-in .asi> <work folder> [name filter] [--twice]
//       runs every scenario (whose name holds the filter, or one of its comma-separated
//       parts) in this one process; one line per failure or skip, then
//       "N passed, M failed, K skipped"; exit status 1 on any failure. --twice runs them all again
//       and fails when the second run prints anything different.
//   keldor_sim bench <plug-in .asi> <work folder> [frames] [runs] [width height]
//       the plug-in's CPU time per frame: the same frames with it loaded and not loaded
//       (scripts/bench-real.sh runs it on Wine's own Direct3D or DXVK's).
//   keldor_sim fills <plug-in .asi> <work folder> [width height]
//       the pixels each of the plug-in's passes writes per frame, on the stand-in
//       (scripts/bench-fills.sh).
//   keldor_sim demo <plug-in .asi> <work folder> [settings file] [--screenshots <folder>]
//       loads the plug-in with those settings (none: every default), runs frames,
//       unloads it and tells in plain words what happened to the game; with --screenshots,
//       then runs the screenshot scenarios (wheel_screenshot_*) with their PNG files in
//       that folder.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "game/runner/bench.h"
#include "game/runner/demo.h"
#include "game/runner/preview.h"
#include "game/runner/scenario.h"

namespace {

const char* currentScenario = "(start-up)";
int passed = 0, failed = 0;

// A crash in the plug-in or the game ends the run; it still ends with the summary line.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::printf("FAIL %s: crashed with exception 0x%08lX at 0x%08X\n", currentScenario,
                info->ExceptionRecord->ExceptionCode,
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress)));
    std::printf("%d passed, %d failed\n", passed, failed + 1);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 2);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::string ExeDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of('\\'));
}

std::uint32_t UnavailableControlCalls(const sim::DeviceApi& device) {
    return device.unavailableControlCalls ? device.unavailableControlCalls() : 0;
}

// One pass over the scenarios: the failure lines in order, and the counts.
struct Pass {
    std::vector<std::string> lines;
    int passed = 0, failed = 0, skipped = 0;
};

// Whether a scenario's name holds the filter, or one of its comma-separated parts.
bool MatchesFilter(const char* name, const char* filter) {
    if (!filter) return true;
    const std::string_view all(filter);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(',', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view part = all.substr(start, end - start);
        if (!part.empty() && std::string_view(name).find(part) != std::string_view::npos) return true;
        start = end + 1;
    }
    return false;
}

Pass RunPass(const std::string& plugin, const std::string& work, const char* filter) {
    std::vector<sim::ScenarioEntry> list = sim::Scenarios();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    const bool verbose = GetEnvironmentVariableA("SIM_VERBOSE", nullptr, 0) > 0;
    Pass pass;
    for (const sim::ScenarioEntry& entry : list) {
        if (!MatchesFilter(entry.name, filter)) continue;
        currentScenario = entry.name;
        if (verbose) std::fprintf(stderr, "-- %s\n", entry.name);
        std::vector<std::string> failures;
        std::string skipped;
        {
            const sim::DeviceApi& device = sim::LoadDeviceApi(ExeDir().c_str());
            const std::uint32_t unavailable = UnavailableControlCalls(device);
            sim::Sim sim(entry.name, plugin, work, ExeDir());
            entry.run(sim);
            sim.CheckDeviceThreads();
            failures = sim.Failures();
            skipped = sim.Skipped();
            // A control the device does not have did nothing: the scenario proved nothing.
            if (skipped.empty() && UnavailableControlCalls(device) != unavailable)
                failures.push_back(std::string("drives failure injection or a pure device on the ") + device.Name() +
                                   " device without NeedsStandInDevice");
        }
        for (const std::string& f : failures) pass.lines.push_back("FAIL " + std::string(entry.name) + ": " + f);
        if (failures.empty() && !skipped.empty()) {
            pass.lines.push_back("SKIP " + std::string(entry.name) + ": " + skipped);
            ++pass.skipped;
            continue;
        }
        (failures.empty() ? pass.passed : pass.failed) += 1;
        (failures.empty() ? passed : failed) += 1;  // for the crash report
    }
    return pass;
}

// With `twice`, every scenario runs a second time in the same process and must print
// exactly what it printed the first time: nothing may depend on real time or leftovers.
int RunScenarios(const std::string& plugin, const std::string& work, const char* filter, bool twice) {
    const std::string chosen = sim::ChosenDevice();
    if (chosen != "standin") {
        const sim::DeviceApi& device = sim::LoadDeviceApi(ExeDir().c_str());
        const std::string missing = chosen + " asked for, but " + chosen + "\\d3d9.dll is missing or incomplete";
        std::printf("device: %s\n", device.Loaded() ? device.Name() : missing.c_str());
        std::fflush(stdout);
        if (!device.Loaded()) {
            std::printf("0 passed, 1 failed, 0 skipped\n");
            return 1;
        }
    }
    Pass first = RunPass(plugin, work, filter);
    for (const std::string& line : first.lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (twice) {
        passed = first.passed;
        failed = first.failed;
        // Its own folder: a copy of the plug-in that kept itself mapped at unload (another
        // module still led into it) holds its file until the process ends.
        const Pass second = RunPass(plugin, work + "\\second", filter);
        if (second.lines != first.lines || second.passed != first.passed) {
            std::size_t i = 0;
            while (i < first.lines.size() && i < second.lines.size() && first.lines[i] == second.lines[i]) ++i;
            std::printf("FAIL determinism: the second run printed \"%s\" where the first printed \"%s\"\n",
                        i < second.lines.size() ? second.lines[i].c_str() : "(nothing)",
                        i < first.lines.size() ? first.lines[i].c_str() : "(nothing)");
            ++first.failed;
        }
    }
    std::printf("%d passed, %d failed, %d skipped\n", first.passed, first.failed, first.skipped);
    return first.failed == 0 && first.passed > 0 ? 0 : 1;
}

// The scenarios that leave pictures of the open wheel, for a person to look at.
int RunScreenshots(const std::string& plugin, const std::string& folder) {
    CreateDirectoryA(folder.c_str(), nullptr);
    Pass pass = RunPass(plugin, folder, "wheel_screenshot_");
    std::printf("Screenshots of the open wheel at 1920 x 1080 are in %s (%d scenario%s, %d with problems).\n",
                folder.c_str(), pass.passed + pass.failed, pass.passed + pass.failed == 1 ? "" : "s", pass.failed);
    for (const std::string& line : pass.lines) std::printf("problem: %s\n", line.c_str());
    return pass.failed == 0 && pass.passed > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    SetUnhandledExceptionFilter(ReportCrash);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc >= 4 && std::strcmp(argv[1], "test") == 0) {
        const bool twice = argc >= 5 && std::strcmp(argv[argc - 1], "--twice") == 0;
        const int rest = argc - (twice ? 1 : 0);
        return RunScenarios(argv[2], argv[3], rest >= 5 ? argv[4] : nullptr, twice);
    }
    if (argc >= 4 && argc <= 8 && std::strcmp(argv[1], "bench") == 0) {
        const unsigned long frames = argc >= 5 ? std::strtoul(argv[4], nullptr, 10) : 300;
        const unsigned long runs = argc >= 6 ? std::strtoul(argv[5], nullptr, 10) : 3;
        const unsigned long width = argc >= 8 ? std::strtoul(argv[6], nullptr, 10) : 1920;
        const unsigned long height = argc >= 8 ? std::strtoul(argv[7], nullptr, 10) : 1080;
        if (width < 640 || height < 360 || width > 7680 || height > 4320) {
            std::fprintf(stderr, "bench: the screen must be from 640x360 to 7680x4320\n");
            return 2;
        }
        return sim::RunBench(argv[2], argv[3], ExeDir(), frames ? frames : 300, runs ? runs : 3, width, height);
    }
    if ((argc == 4 || argc == 6) && std::strcmp(argv[1], "fills") == 0) {
        const unsigned long width = argc == 6 ? std::strtoul(argv[4], nullptr, 10) : 1920;
        const unsigned long height = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 1080;
        if (width < 640 || height < 360 || width > 7680 || height > 4320) {
            std::fprintf(stderr, "fills: the screen must be from 640x360 to 7680x4320\n");
            return 2;
        }
        return sim::RunFills(argv[2], argv[3], ExeDir(), width, height);
    }
    if (argc >= 4 && std::strcmp(argv[1], "demo") == 0) {
        const char* screenshots = nullptr;
        if (argc >= 6 && std::strcmp(argv[argc - 2], "--screenshots") == 0) {
            screenshots = argv[argc - 1];
            argc -= 2;
        }
        int status = sim::RunDemo(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr, ExeDir());
        if (screenshots) status |= RunScreenshots(argv[2], screenshots);
        return status;
    }
    if ((argc == 7 || argc == 8) && std::strcmp(argv[1], "preview") == 0) {
        const char* settings = std::strcmp(argv[4], "-") == 0 ? nullptr : argv[4];
        const unsigned long width = std::strtoul(argv[5], nullptr, 10), height = std::strtoul(argv[6], nullptr, 10);
        if (width < 640 || height < 480 || width > 7680 || height > 4320) {
            std::fprintf(stderr, "preview: the screen must be from 640x480 to 7680x4320\n");
            return 2;
        }
        return sim::RunPreview(argv[2], argv[3], settings, width, height, ExeDir(),
                               argc == 8 ? argv[7] : nullptr);
    }
    std::fprintf(stderr,
                 "usage: keldor_sim test|demo <plug-in .asi> <work folder> [filter | settings] [--twice]\n"
                 "       keldor_sim bench <plug-in .asi> <work folder> [frames] [runs] [width height]\n"
                 "       keldor_sim fills <plug-in .asi> <work folder> [width height]\n"
                 "       keldor_sim preview <plug-in .asi> <work folder> <settings | -> <width> <height> [labels]\n");
    return 2;
}
