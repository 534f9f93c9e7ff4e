#pragma once
// The scenario API: each scenario gets a freshly laid-down game, loads the real plug-in
// (and stand-ins of other plug-ins) as often as it needs, drives frames with scripted
// time and input, and checks what the plug-in did to the game.
//
//   SIM_SCENARIO(startup_unload_restores_image) {
//       const Image before = sim.Snapshot();
//       sim.Load();
//       sim.Frames(3);
//       sim.Unload();
//       sim.ExpectSameImage(before, "after unload");
//   }

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/host/host_game.h"
#include "game/runner/device.h"
#include "game/runner/scripted_platform.h"
#include "mods/standin_api.h"

namespace sim {

using Image = std::vector<std::uint8_t>;

struct ByteRange {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// Ranges where two images of the game differ. The bytes the game itself rewrites every
// frame (its frame counter and current text colour) are not counted.
std::vector<ByteRange> ImageChanges(const Image& before, const Image& after);
std::string Describe(const std::vector<ByteRange>& ranges);

// A path held as UTF-8 (the scenarios' folders may be named in any script), for the wide
// file functions.
std::wstring Utf8ToWide(const std::string& utf8);

// A stand-in plug-in of another party, loaded from the simulator's folder.
struct StandIn {
    HMODULE module = nullptr;
    std::uint32_t Base() const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(module)); }
    template <typename Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

class Sim {
public:
    Sim(const std::string& name, const std::string& pluginPath, const std::string& workDir,
        const std::string& standInDir);
    ~Sim();

    // ---- checks: each failed one becomes one "FAIL" line ----
    bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const std::vector<std::string>& Failures() const { return failures_; }
    // Fails the scenario when a device it made was called from a thread other than the game's
    // (the devices are made without D3DCREATE_MULTITHREADED). The runner calls it after each
    // scenario.
    void CheckDeviceThreads();
    // The scenario is about a feature the plug-in does not have yet: reported as skipped
    // (with the reason), neither passed nor failed.
    void Skip(const char* why) { skipped_ = why; }
    const std::string& Skipped() const { return skipped_; }
    // The scenario drives controls only the stand-in device has (failure injection, a pure
    // device). On Wine's device it is reported as skipped, with `why`, and this is false.
    bool NeedsStandInDevice(const char* why);

    // ---- the plug-in ----
    // Copies the plug-in into work/<folder>/, writes `ini` beside it as KELDOR.Wheel.ini
    // (no file at all when `ini` is null) and loads it. Its clock, keyboard, focus and
    // gamepad imports are then scripted. Returns the module or null.
    HMODULE Load(const char* ini = nullptr, const std::string& folder = "main");
    // The folder Load copies the plug-in into (work/<scenario>.<folder>), made if missing, so
    // that files can be put beside the plug-in before it is loaded.
    std::string PluginFolder(const std::string& folder = "main");
    // The simulator's own folder: the stand-ins and the sample files the build copies there.
    const std::string& StandInDir() const { return standInDir_; }
    // Unloads the most recently loaded copy (a dynamic FreeLibrary).
    void Unload();
    HMODULE Plugin() const { return loaded_.empty() ? nullptr : loaded_.front(); }
    bool InModule(HMODULE module, std::uint32_t address) const;
    bool InPlugin(std::uint32_t address) const { return InModule(Plugin(), address); }
    // The E8 at `site` calls into the first loaded copy of the plug-in.
    bool CallsPlugin(std::uint32_t site) const { return InPlugin(CallTarget(site)); }

    // ---- other parties' plug-ins ----
    StandIn LoadStandIn(const char* fileName);
    // A stand-in copied from the simulator's folder (`builtPath`, relative to it) into the
    // scenario's `folder` (as PluginFolder makes it) and loaded from there, as the ASI loader
    // loads a plug-in from the folder it sits in.
    StandIn LoadStandInAt(const char* builtPath, const std::string& folder);

    // ---- the game's Direct3D device (the stand-in d3d9.dll) ----
    // Creates a device with that back buffer and puts it where the game keeps its device;
    // it is released when the scenario ends. Null (and a failure) without the stand-in.
    IDirect3DDevice9* CreateDevice(std::uint32_t width = 1920, std::uint32_t height = 1080);
    // The same with a full description (format, multisampling, viewport).
    IDirect3DDevice9* CreateDevice(const SimDeviceDesc& desc);
    const DeviceApi& Device() const { return LoadDeviceApi(standInDir_.c_str()); }
    // The back buffer of the last created device as <work>\<scenario>.<label>.png.
    bool Screenshot(const char* label);
    // Pixels are written only while this is on (it is on for a new device); drawing a
    // large back buffer is slow, so scenarios switch it on for the frames they look at.
    void Rasterise(bool on);

    // ---- frames ----
    // Each frame advances the scripted clock by `frameMs`, then runs one game frame.
    void Frames(std::uint32_t count, std::uint32_t frameMs = 16);

    Image Snapshot() const { return game.Snapshot(); }
    // The image equals `before` except in `allowed` ranges (each changed range must lie
    // inside one of them).
    bool ExpectSameImage(const Image& before, const char* when,
                         const std::vector<ByteRange>& allowed = {});

    HostGame& game;
    ScriptedPlatform& platform;
    const std::string name;

private:
    std::string pluginPath_, workDir_, standInDir_;
    std::vector<HMODULE> loaded_;
    std::vector<HMODULE> standIns_;
    std::vector<IDirect3DDevice9*> devices_;
    std::vector<std::string> failures_;
    std::string skipped_;
};

using ScenarioFn = void (*)(Sim& sim);

struct ScenarioEntry {
    const char* name;
    ScenarioFn run;
};

std::vector<ScenarioEntry>& Scenarios();

struct ScenarioRegistration {
    ScenarioRegistration(const char* name, ScenarioFn run) { Scenarios().push_back({name, run}); }
};

#define SIM_SCENARIO(id)                                                  \
    static void Scenario_##id(::sim::Sim& sim);                           \
    static ::sim::ScenarioRegistration registration_##id(#id, &Scenario_##id); \
    static void Scenario_##id(::sim::Sim& sim)

// The five-byte E8 call at `site` as a range, for the allowed changes of an image.
inline ByteRange CallSiteRange(std::uint32_t site) { return {site, 5}; }

}  // namespace sim
