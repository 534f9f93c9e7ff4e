/*
 * Runs the plug-in's start-up and unload on behalf of the library entry routine. Initialise
 * derives the library's folder and settings path, reads the settings, takes a per-process mutex
 * and checks the game image and code words. It then redirects the three frame calls through one
 * PatchTable and starts the program's features. Shutdown goes the other way: pass-through is set
 * first, features unload in reverse order, the frame sites are undone, and the library pins itself
 * when any step could not be given back. All state lives in function-local statics reached through
 * Lifecycle, CurrentFeatures and FrameSites.
 */
#include "host/lifecycle.h"

#include "host/host_addresses.h"
#include "host/module_code.h"
#include "host/patching.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "host/settings_file.h"

namespace keldor {

namespace {

constexpr wchar_t kIniName[] = L"KELDOR.Wheel.ini";
constexpr wchar_t kMutexPrefix[] = L"Local\\KELDOR.WeaponWheel.";

// Appends `text` at `length`; false when it does not fit `capacity` with its terminator.
bool Append(wchar_t* buffer, std::uint32_t capacity, std::uint32_t& length, const wchar_t* text) {
    // One slot is always kept for the terminator: with capacity 4 and length 3 nothing more fits.
    // On false the characters already copied stay without a new terminator, which is why callers
    // clear or abandon the buffer.
    for (; *text; ++text) {
        if (length + 1 >= capacity) return false;
        buffer[length++] = *text;
    }
    buffer[length] = L'\0';
    return true;
}

// Digits are produced least significant first and then reversed; for 4096 the loop gives 6,9,0,4
// and the copy gives 4096. Eleven slots hold the ten digits of any 32-bit value plus the
// terminator, and the do-while still yields "0" for zero.
bool AppendDecimal(wchar_t* buffer, std::uint32_t capacity, std::uint32_t& length,
                   std::uint32_t value) {
    wchar_t digits[11];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    wchar_t text[11];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = L'\0';
    return Append(buffer, capacity, length, text);
}

// moduleDir: the library's path cut after its last backslash.
bool FindModuleDir(std::uintptr_t module, HostLifecycle& state) {
    wchar_t path[MaxPathChars];
    const std::uint32_t length = Os().ModuleFileName(module, path, MaxPathChars);
    // Zero or a full buffer is treated as failure, so a possibly cut path is never used.
    if (length == 0 || length >= MaxPathChars) return false;
    std::uint32_t cut = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        // `cut` ends just after the last backslash; for C:\Game\Lib.dll it is 8, giving C:\Game\.
        if (path[i] == L'\\') cut = i + 1;
    }
    // A path with no backslash has no folder, and start-up stops.
    if (cut == 0) return false;
    // Because cut <= length < MaxPathChars, the terminator at moduleDir[cut] always fits.
    for (std::uint32_t i = 0; i < cut; ++i) state.moduleDir[i] = path[i];
    state.moduleDir[cut] = L'\0';
    return true;
}

bool FormatIniPath(HostLifecycle& state) {
    std::uint32_t length = 0;
    state.iniPath[0] = L'\0';
    if (!Append(state.iniPath, MaxPathChars, length, state.moduleDir) ||
        !Append(state.iniPath, MaxPathChars, length, kIniName) || length == 0) {
        state.iniPath[0] = L'\0';
        return false;
    }
    return true;
}

// One working copy per process: a second copy finds the mutex of the first.
bool TakeInstanceMutex(HostLifecycle& state) {
    // The name is the prefix followed by the process id in decimal, so the mutex only meets copies
    // loaded into the same process.
    wchar_t name[MutexNameChars];
    std::uint32_t length = 0;
    name[0] = L'\0';
    if (!Append(name, MutexNameChars, length, kMutexPrefix) ||
        !AppendDecimal(name, MutexNameChars, length, Os().CurrentProcessId()))
        return false;
    bool alreadyExisted = false;
    const std::uintptr_t handle = Os().CreateNamedMutex(name, &alreadyExisted);
    // Cleared before any outcome, so a failure never leaves an old handle for LibraryEntry to
    // close twice.
    state.instanceMutex = 0;
    if (handle == 0) return false;
    // The handle to an existing mutex is closed at once; only the first copy keeps one.
    if (alreadyExisted) {
        Os().CloseHandle(handle);
        return false;
    }
    state.instanceMutex = handle;
    return true;
}

// Start steps of the features, in list order; with the wheel off only those that run alone.
void StartFeatures(const FeatureStart& context) {
    const ProgramFeatures& features = CurrentFeatures();
    for (std::uint32_t i = 0; i < features.count; ++i) {
        const ProgramFeature& feature = features.list[i];
        if (feature.start != nullptr && (context.wheelRunning || feature.runsWithoutWheel))
            feature.start(context);
    }
}

void UnloadFeatures() {
    const ProgramFeatures& features = CurrentFeatures();
    // Counting down from `count` and indexing i - 1 visits the list in reverse without going below
    // zero, so features unload in the reverse of their start order.
    for (std::uint32_t i = features.count; i > 0; --i) {
        const ProgramFeature& feature = features.list[i - 1];
        if (feature.unload != nullptr) feature.unload();
    }
}

bool CodeWordsMatch() {
    // A single word that differs stops start-up before any site is written.
    for (const CodeWord& word : StartupCodeWords) {
        if (ReadHost<std::uint32_t>(Memory(), word.address) != word.value) return false;
    }
    return true;
}

}  // namespace

bool HostImageMatches() {
    const HostMemory& memory = Memory();
    // The executable must sit at HostImageBase, and the probe address must be committed,
    // executable code of that same allocation.
    if (memory.ModuleBase(nullptr) != HostImageBase) return false;
    RegionInfo region;
    return memory.Query(CodeWordImageProbe, &region) && region.allocationBase == HostImageBase &&
           region.state == kMemCommit && (region.protect & kPageExecuteAny) != 0;
}

void BuildFrameSites(PatchTable& sites) {
    // A site holding neither the game's routine nor another module's code gives 0. The step then
    // expects the game's routine, so its expectation check refuses the site.
    const HostAddr frame = AcceptedCallee(SiteFrameHook, HostGameProcess);
    const HostAddr draw = AcceptedCallee(SiteDrawHook, HostHudDraw);
    const ProgramRoutines& ours = OurRoutines();
    // Cleared first because AddStep only appends; building twice would otherwise add six steps.
    sites = PatchTable{};
    AddStep(sites, CallStep(SiteFrameHook, frame != 0 ? frame : HostGameProcess, ours.frameHook));
    AddStep(sites, CallStep(SiteDrawHook, draw != 0 ? draw : HostHudDraw, ours.drawHook));
    // The controller site is only ever expected to call the game's pad update.
    AddStep(sites, CallStep(SiteController, HostUpdatePads, ours.controller));
}

HostLifecycle& Lifecycle() {
    static HostLifecycle state;
    return state;
}

ProgramFeatures& CurrentFeatures() {
    static ProgramFeatures features;
    return features;
}

PatchTable& FrameSites() {
    static PatchTable table;
    return table;
}

void RunFirstFrameSteps() {
    const ProgramFeatures& features = CurrentFeatures();
    for (std::uint32_t i = 0; i < features.count; ++i) {
        if (features.list[i].firstFrame != nullptr) features.list[i].firstFrame();
    }
}

// Order matters. Only Enabled is read before the mutex, so a disabled copy takes none. The full
// settings are read only by the copy holding the mutex, and the image is checked before any code
// word is read.
bool Initialise(std::uintptr_t module) {
    HostLifecycle& state = Lifecycle();
    Settings& settings = CurrentSettings();
    state.module = module;
    state.passingThrough = false;
    if (!FindModuleDir(module, state) || !FormatIniPath(state)) return false;
    const SettingsFile file{state.iniPath};

    ReadKey(file, GeneralEnabledKey, settings);
    if (!settings.Enabled) return false;
    if (!TakeInstanceMutex(state)) return false;
    ReadSettings(file, settings);
    if (!HostImageMatches()) return false;

    ReadKey(file, WheelEnabledKey, settings);
    if (!settings.WeaponWheelEnabled) {
        // No wheel site is touched; the features that run alone start.
        StartFeatures(FeatureStart{state.iniPath, false, true});
        return true;
    }

    // The frame and HUD calls may already lead into another plug-in that keeps and calls
    // the game's routine; we take them over the same way. The controller's call may not.
    const HostAddr frameTarget = AcceptedCallee(SiteFrameHook, HostGameProcess);
    const HostAddr drawTarget = AcceptedCallee(SiteDrawHook, HostHudDraw);
    // A zero here stops start-up before the table is built or anything is written.
    if (frameTarget == 0 || drawTarget == 0 || !CodeWordsMatch()) return false;
    PatchTable& sites = FrameSites();
    BuildFrameSites(sites);
    // Stored before Apply because the hooks call these once the game reaches them through the
    // redirected sites.
    state.frameHookTarget = frameTarget;
    state.drawHookTarget = drawTarget;
    if (!Apply(sites)) return false;

    // With the wheel on, every feature that has a start step runs; nativeWeaponHudShown is the
    // inverse of HideNativeWeaponHud.
    StartFeatures(FeatureStart{state.iniPath, true, !settings.HideNativeWeaponHud});
    return true;
}

bool PassingThrough() { return Lifecycle().passingThrough; }

void Shutdown() {
    HostLifecycle& state = Lifecycle();
    // Set before anything is taken back, so any routine of ours the game reaches during unload
    // passes straight through.
    state.passingThrough = true;
    // Reset so that only the steps this unload leaves behind decide whether the library pins
    // itself.
    ClearStepsLeftInGame();
    UnloadFeatures();
    Undo(FrameSites());
    // Another module's change over one of our sites may still call our routine, or read our
    // data: the library must stay mapped for it.
    if (StepsLeftInGame() != 0) state.pinned = Os().PinModule(state.module);
}

bool LibraryEntry(std::uintptr_t module, std::uint32_t reason, bool processEnding) {
    HostLifecycle& state = Lifecycle();
    if (reason == ReasonProcessAttach) {
        state.initialized = Initialise(module);
        // Initialise can fail after taking the mutex; the handle is closed here so a failed start
        // keeps nothing.
        if (!state.initialized && state.instanceMutex != 0) {
            Os().CloseHandle(state.instanceMutex);
            state.instanceMutex = 0;
        }
    } else if (reason == ReasonProcessDetach && !processEnding && state.initialized) {
        // A dynamic FreeLibrary; at process exit the game is left as it is.
        Shutdown();
        if (state.instanceMutex != 0) {
            Os().CloseHandle(state.instanceMutex);
            state.instanceMutex = 0;
        }
    }
    return true;
}

void ResetHostIntegration() {
    // Assigning default-constructed records puts every field back, including installedCount, which
    // AddStep and Apply check.
    Lifecycle() = HostLifecycle{};
    FrameSites() = PatchTable{};
}

}  // namespace keldor
