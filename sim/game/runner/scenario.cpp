#include "game/runner/scenario.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

std::wstring Widen(const std::string& text) { return Utf8ToWide(text); }

// True for the four bytes of the frame counter and the four bytes of the text colour, which
// ImageChanges ignores.
bool IsFrameState(std::uint32_t address) {
    const auto within = [address](std::uint32_t start, std::uint32_t size) {
        return address >= start && address < start + size;
    };
    return within(game::HostTimerFrameCounter, 4) || within(game::HostTextColour, 4);
}

// Writes the text up to its first NUL, with no terminator; the fclose result counts too, since
// buffered bytes are written at close.
bool WriteTextFile(const std::string& path, const char* text) {
    FILE* f = _wfopen(Widen(path).c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(text, 1, std::strlen(text), f) == std::strlen(text);
    return std::fclose(f) == 0 && ok;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
    // With length -1 the count n includes the terminating NUL, so the string is sized n-1 and the
    // second call's NUL lands on the string's own terminator; a failed or empty conversion gives
    // an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? std::size_t(n - 1) : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    return wide;
}

std::vector<ByteRange> ImageChanges(const Image& before, const Image& after) {
    std::vector<ByteRange> ranges;
    // Only the common prefix is compared; bytes past the shorter image are never reported.
    const std::size_t n = before.size() < after.size() ? before.size() : after.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (before[i] == after[i]) continue;
        const std::uint32_t address = game::ImageStart + static_cast<std::uint32_t>(i);
        if (IsFrameState(address)) continue;
        // A byte right after the last range extends it: differences at ImageStart+0x10, +0x11 and
        // +0x13 give {+0x10,2} and {+0x13,1}; a skipped frame-state byte also splits a run.
        if (!ranges.empty() && ranges.back().start + ranges.back().size == address)
            ++ranges.back().size;
        else
            ranges.push_back({address, 1});
    }
    return ranges;
}

std::string Describe(const std::vector<ByteRange>& ranges) {
    std::string text;
    char buffer[48];
    // At most 12 ranges are listed, then ", ..."; {0x401000,5} prints as 0x401000+5, and no ranges
    // print as "none".
    for (std::size_t i = 0; i < ranges.size() && i < 12; ++i) {
        std::snprintf(buffer, sizeof buffer, "%s0x%06X+%u", i ? ", " : "", ranges[i].start, ranges[i].size);
        text += buffer;
    }
    if (ranges.size() > 12) text += ", ...";
    return text.empty() ? "none" : text;
}

Sim::Sim(const std::string& scenarioName, const std::string& pluginPath, const std::string& workDir,
         const std::string& standInDir)
    : game(Host()), platform(Platform()), name(scenarioName), pluginPath_(pluginPath),
      workDir_(workDir), standInDir_(standInDir) {
    // Host() and Platform() are shared objects, so the image is laid down again and the platform
    // reset, and a scenario sees no clock or keys left by the previous one.
    game.LayDown();
    platform = ScriptedPlatform{};
}

Sim::~Sim() {
    // Whatever a scenario left loaded goes now, so the next one starts clean.
    while (!loaded_.empty()) Unload();
    // Plug-in copies go first, newest first; the game's device pointer is cleared before the
    // devices are released, so the image never holds a released device.
    At<std::uint32_t>(game::HostDevicePointer) = 0;
    for (IDirect3DDevice9* device : devices_) ReleaseDevice(device);
    for (auto it = standIns_.rbegin(); it != standIns_.rend(); ++it)
        for (int i = 0; i < 8 && FreeLibrary(*it); ++i) {
            // The plug-in may hold a reference of its own (GetModuleHandleEx).
        }
}

void Sim::CheckDeviceThreads() {
    for (IDirect3DDevice9* device : devices_) {
        std::uint32_t first = 0;
        // Each device reports how many of its calls came from another thread, and through first
        // which method was called first.
        const std::uint32_t calls = Device().foreignThreadCalls(device, &first);
        Check(calls == 0, "%u device call(s) came from a thread other than the game's, the first %s", calls,
              Device().methodName(first));
    }
}

// Formats only on failure, truncating to 511 characters, and returns ok so it can guard an early
// return.
bool Sim::Check(bool ok, const char* format, ...) {
    if (ok) return true;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    failures_.push_back(buffer);
    return false;
}

bool Sim::NeedsStandInDevice(const char* why) {
    // Also true when no device library is loaded; CreateDevice's own check then reports that.
    if (!Device().Loaded() || Device().StandIn()) return true;
    Skip((std::string("needs the stand-in device: ") + why).c_str());
    return false;
}

std::string Sim::PluginFolder(const std::string& folder) {
    const std::string dir = workDir_ + "\\" + name + "." + folder;
    CreateDirectoryW(Widen(workDir_).c_str(), nullptr);
    // A folder given as a path makes each of its levels.
    for (std::size_t cut = dir.find('\\', workDir_.size() + 1); cut != std::string::npos;
         cut = dir.find('\\', cut + 1)) {
        CreateDirectoryW(Widen(dir.substr(0, cut)).c_str(), nullptr);
    }
    CreateDirectoryW(Widen(dir).c_str(), nullptr);
    return dir;
}

HMODULE Sim::Load(const char* ini, const std::string& folder) {
    const std::string dir = PluginFolder(folder);
    const std::string asi = dir + "\\KELDOR.Wheel.asi";
    const std::string iniPath = dir + "\\KELDOR.Wheel.ini";
    // FALSE lets a copy from an earlier Load be overwritten.
    if (!CopyFileW(Widen(pluginPath_).c_str(), Widen(asi).c_str(), FALSE)) {
        Check(false, "cannot copy the plug-in from %s to %s (error %lu)", pluginPath_.c_str(),
              asi.c_str(), GetLastError());
        return nullptr;
    }
    // Deleted first so that a null ini really means no file, even if an earlier Load in this
    // folder wrote one.
    DeleteFileW(Widen(iniPath).c_str());
    if (ini && !WriteTextFile(iniPath, ini)) {
        Check(false, "cannot write %s", iniPath.c_str());
        return nullptr;
    }
    HMODULE module = LoadLibraryW(Widen(asi).c_str());
    if (!Check(module != nullptr, "LoadLibrary(%s) failed with error %lu", asi.c_str(), GetLastError()))
        return nullptr;
    ScriptImports(module);
    // loaded_ is a stack: Unload pops the newest copy, while Plugin() answers the first.
    loaded_.push_back(module);
    return module;
}

void Sim::Unload() {
    if (loaded_.empty()) return;
    HMODULE module = loaded_.back();
    loaded_.pop_back();
    Check(FreeLibrary(module) != 0, "FreeLibrary of the plug-in failed");
}

bool Sim::InModule(HMODULE module, std::uint32_t address) const {
    // An address inside a loaded image has that image's base, the module handle, as its allocation
    // base.
    if (!module || !address) return false;
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), &info, sizeof info))
        return false;
    return info.AllocationBase == module;
}

StandIn Sim::LoadStandIn(const char* fileName) {
    StandIn standIn;
    const std::string path = standInDir_ + "\\" + fileName;
    standIn.module = LoadLibraryW(Widen(path).c_str());
    // Only a handle that loaded is recorded, so the destructor frees nothing null.
    if (Check(standIn.module != nullptr, "cannot load the stand-in %s (error %lu)", path.c_str(),
              GetLastError()))
        standIns_.push_back(standIn.module);
    return standIn;
}

StandIn Sim::LoadStandInAt(const char* builtPath, const std::string& folder) {
    StandIn standIn;
    const std::string built = standInDir_ + "\\" + builtPath;
    // The cut keeps the file name with its leading backslash, so "mods\x.asi" lands as
    // <folder>\x.asi.
    const std::size_t cut = built.find_last_of('\\');
    const std::string path = PluginFolder(folder) + built.substr(cut);
    if (!Check(CopyFileW(Widen(built).c_str(), Widen(path).c_str(), FALSE) != 0,
               "cannot copy the stand-in %s to %s (error %lu)", built.c_str(), path.c_str(), GetLastError()))
        return standIn;
    standIn.module = LoadLibraryW(Widen(path).c_str());
    if (Check(standIn.module != nullptr, "cannot load the stand-in %s (error %lu)", path.c_str(), GetLastError()))
        standIns_.push_back(standIn.module);
    return standIn;
}

IDirect3DDevice9* Sim::CreateDevice(std::uint32_t width, std::uint32_t height) {
    SimDeviceDesc desc{};
    desc.backBufferWidth = width;
    desc.backBufferHeight = height;
    return CreateDevice(desc);
}

IDirect3DDevice9* Sim::CreateDevice(const SimDeviceDesc& desc) {
    const DeviceApi& api = Device();
    if (!Check(api.Loaded(), "the stand-in d3d9.dll is missing or incomplete")) return nullptr;
    IDirect3DDevice9* device = api.createDevice(&desc);
    if (!Check(device != nullptr, "the stand-in device could not be created")) return nullptr;
    devices_.push_back(device);
    // The game lays its HUD out on its screen, the back buffer.
    if (desc.backBufferHeight != 0) game.script.screenHeight = desc.backBufferHeight;
    if (desc.backBufferWidth != 0) {
        game.script.screenWidth = desc.backBufferWidth;
        game.script.clockX = game.script.moneyX = GameHudRightX(desc.backBufferWidth);
    }
    game.deviceCallCount = [](void* d) { return LoadDeviceApi(nullptr).callCount(static_cast<IDirect3DDevice9*>(d)); };
    // The game image keeps the device as a 32-bit value.
    At<std::uint32_t>(game::HostDevicePointer) = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(device));
    return device;
}

bool Sim::Screenshot(const char* label) {
    // Always the most recent device; label "hud" in scenario "preview" gives preview.hud.png.
    if (!Check(!devices_.empty(), "a screenshot without a device")) return false;
    const std::string path = workDir_ + "\\" + name + "." + label + ".png";
    return Check(Device().writePng(devices_.back(), path.c_str()) != 0, "cannot write %s", path.c_str());
}

void Sim::Rasterise(bool on) {
    // Without a device or a device library lacking setRasterisation, nothing happens.
    if (!devices_.empty() && Device().setRasterisation) Device().setRasterisation(devices_.back(), on ? 1 : 0);
}

void Sim::Frames(std::uint32_t count, std::uint32_t frameMs) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The clock moves before each frame: Frames(20) at 16 ms adds 320 ms.
        platform.now += frameMs;
        game.RunFrame();
    }
}

bool Sim::ExpectSameImage(const Image& before, const char* when, const std::vector<ByteRange>& allowed) {
    std::vector<ByteRange> unexpected;
    for (const ByteRange& r : ImageChanges(before, Snapshot())) {
        bool inside = false;
        for (const ByteRange& a : allowed)
            inside |= r.start >= a.start && r.start + r.size <= a.start + a.size;
        if (!inside) unexpected.push_back(r);
    }
    return Check(unexpected.empty(), "%s the game image differs at %s", when, Describe(unexpected).c_str());
}

std::vector<ScenarioEntry>& Scenarios() {
    // A function-local static, so registrations from static initialisers in other files find it
    // constructed whatever the initialisation order.
    static std::vector<ScenarioEntry> entries;
    return entries;
}

}  // namespace sim
