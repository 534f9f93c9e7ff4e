/*
 * Gathers the plug-in's static state into one ordered list of program records, each giving its
 * source file, its object's name and the name of the feature whose unload step it belongs to, or
 * none. ResetProgramRecords walks this list from front to back and resets each record, so the list
 * order is the reset order: state holding device references or game changes first, then plain
 * state, then the wiring and the ports. A second, constant list names objects left out of the
 * reset because they hold no state the plug-in needs restored.
 */
#include "program/program_records.h"

#include "graphics/device_resources.h"
#include "graphics/draw_stream.h"
#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/soft_focus_capture.h"
#include "host/lifecycle.h"
#include "host/patch_table.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "hud/hud_sites.h"
#include "hud/integrated_hud.h"
#include "input/call_site_table.h"
#include "input/gamepad.h"
#include "input/ginput.h"
#include "input/input_frame.h"
#include "input/pad_hooks.h"
#include "input/pad_suppression.h"
#include "presentation/background_effect.h"
#include "presentation/background_site.h"
#include "presentation/wheel_drawing.h"
#include "weapons/labels.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/selection.h"
#include "wheel/slow_motion.h"
#include "wheel/slow_motion_sites.h"
#include "wheel/wheel_links.h"
#include "wheel/wheel_state.h"

namespace keldor {

namespace {

// The unload steps, by their names in the program's feature list.
constexpr char kWords[] = "wheel words";
// Each name must match a name in program.cpp's feature list character for character. One name can
// cover several records: the gamepad step covers both the gamepad and the GInput records, and the
// HUD step covers the HUD and its four sites.
constexpr char kGamepad[] = "gamepad";
constexpr char kCallSites[] = "call-site table";
constexpr char kGuard[] = "empty-weapon guard";
constexpr char kSlowMotion[] = "slow motion";
constexpr char kBackground[] = "background effect";
constexpr char kDeviceResources[] = "device resources";
constexpr char kHud[] = "integrated HUD";

// The pad-hook and controller link records take these inert links as their starting value, not the
// program's links, which only WireProgram installs.
PadHookLinks InitialPadHookLinks() { return InertPadHookLinks(); }
WheelLinks InitialWheelLinks() { return InertWheelLinks(); }

// Made on first use: some records are reached only through their files' own functions.
const ProgramRecord* MakeList(std::uint32_t& count) {
    // C++ builds this array once, on the first call, with thread-safe initialisation. Every later
    // call returns the same storage, so the pointer handed out stays valid until the process ends.
    static const ProgramRecord kRecords[] = {
        // What holds device references or game changes, while the ports are still there.
        RecordOf<WheelRenderer>("graphics/renderer2d.cpp", "gWheelRenderer", kDeviceResources),
        RecordOf<Hud>("hud/integrated_hud.cpp", "Hud", kHud),
        RecordOf<BackgroundEffect>("presentation/background_effect.cpp", "BackgroundEffect",
                                   kBackground),
        ResetHookLinkRecord(),
        RecordOf<ClockSite>("hud/hud_sites.cpp", "ClockSite", kHud),
        RecordOf<MoneySite>("hud/hud_sites.cpp", "MoneySite", kHud),
        RecordOf<StarSites>("hud/hud_sites.cpp", "StarSites", kHud),
        RecordOf<BlinkSites>("hud/hud_sites.cpp", "BlinkSites", kHud),
        RecordOf<BackgroundSite>("presentation/background_site.cpp", "BackgroundSite", kBackground),
        RecordOf<CallSites>("input/call_site_table.cpp", "CallSites", kCallSites),
        RecordOf<CurrentGuard>("wheel/empty_weapon_guard.cpp", "CurrentGuard", kGuard),
        RecordOf<CurrentGuardPatches>("wheel/empty_weapon_guard.cpp", "CurrentGuardPatches",
                                      kGuard),
        RecordOf<SlowMotionSites>("wheel/slow_motion_sites.cpp", "SlowMotionSites", kSlowMotion),
        RecordOf<CurrentTimeScaleControl>("wheel/slow_motion.cpp", "CurrentTimeScaleControl",
                                          kSlowMotion),
        RecordOf<CurrentGamepad>("input/gamepad.cpp", "CurrentGamepad", kGamepad),
        RecordOf<CurrentGinput>("input/ginput.cpp", "CurrentGinput", kGamepad),
        GinputPluginRecord(),
        RecordOf<CurrentLabels>("weapons/labels.cpp", "CurrentLabels", kWords),
        RecordOf<FrameSites>("host/lifecycle.cpp", "FrameSites", kFrameSitesStep),
        RecordOf<Lifecycle>("host/lifecycle.cpp", "Lifecycle", kFrameSitesStep),
        // Plain state of the plug-in's own.
        RecordOf<CurrentWheel>("wheel/wheel_state.cpp", "CurrentWheel", nullptr),
        RecordOf<CurrentControllerFlags>("wheel/wheel_state.cpp", "CurrentControllerFlags",
                                         nullptr),
        RecordOf<CurrentScrollMemory>("wheel/selection.cpp", "CurrentScrollMemory", nullptr),
        RecordOf<CurrentKeyboardHistory>("input/input_frame.cpp", "CurrentKeyboardHistory",
                                         nullptr),
        RecordOf<CurrentPadSnapshot>("input/pad_suppression.cpp", "CurrentPadSnapshot", nullptr),
        RecordOf<CurrentCameraWordSnapshot>("input/pad_suppression.cpp",
                                            "CurrentCameraWordSnapshot", nullptr),
        RecordOf<CurrentBWordSnapshot>("input/pad_suppression.cpp", "CurrentBWordSnapshot",
                                       nullptr),
        BackgroundFrameRecord(),
        KeptFrameRecord(),
        KeptTargetRecord(),
        RecordOf<WheelStream>("graphics/renderer2d.cpp", "gWheelStream", nullptr),
        RecordOf<CurrentSettings>("host/settings.cpp", "CurrentSettings", nullptr),
        StepsLeftInGameRecord(),
        // The wiring, last: the ports come after everything that gives references back
        // through them.
        RecordOf<CurrentFeatures>("host/lifecycle.cpp", "CurrentFeatures", nullptr),
        RecordOf<CurrentPadHookLinks, InitialPadHookLinks>(
            "input/pad_hooks.cpp", "CurrentPadHookLinks", nullptr),
        RecordOf<CurrentWheelLinks, InitialWheelLinks>("wheel/wheel_links.cpp", "CurrentWheelLinks",
                                                       nullptr),
        ResetCoveredRecord(),
        DeviceResourceOwnersRecord(),
        RecordOf<OurRoutines>("host/program_routines.cpp", "OurRoutines", nullptr),
        RecordOf<CurrentPorts>("host/ports.cpp", "CurrentPorts", nullptr),
    };
    // The count comes from the array itself, so adding or removing a record needs no other change.
    // It is written on every call, not only the first.
    count = std::uint32_t(sizeof kRecords / sizeof kRecords[0]);
    return kRecords;
}

// File and object pairs that hold nothing the reset should restore. ResetProgramRecords never
// reaches them, and StatelessObjectList only hands this list out.
constexpr StatelessObject kStateless[] = {
    // Stand-ins without state.
    {"input/ginput.cpp", "gNoPlugin"},
    {"input/ginput.cpp", "_GInput_SafeMode"},
    // A buffer that holds the labels file only while one call parses it.
    {"weapons/labels.cpp", "LoadLabelsFile"},
    // The system's adapters: stateless, or holding only what they loaded from the system
    // (XInput's entry points, the WIC and DirectWrite factories) until the process ends.
    {"graphics/gpu_win32.cpp", "gAdapter"},
    {"graphics/image_decoder_win32.cpp", "SystemImageDecoder"},
    {"graphics/glyph_rasteriser_win32.cpp", "SystemGlyphRasteriser"},
    {"host/host_memory_win32.cpp", "gMemory"},
    {"host/host_routines_win32.cpp", "gRoutines"},
    {"host/platform_win32.cpp", "gPlatform"},
    {"input/ginput_win32.cpp", "gPlugin"},
    // The words the assembly stubs jump through: the game's addresses, and the guard stub's
    // return address, written and read within one call.
    {"presentation/background_stub_win32.cpp", "keldorHostRender2dStuff"},
    {"hud/weapon_hud_gate_win32.cpp", "keldorWeaponIconDraw"},
    {"hud/weapon_hud_gate_win32.cpp", "keldorWeaponAmmoDraw"},
    {"wheel/empty_weapon_guard_win32.cpp", "keldorGuardSwitchCheck"},
    {"wheel/empty_weapon_guard_win32.cpp", "keldorGuardJumpTaken"},
    {"wheel/empty_weapon_guard_win32.cpp", "keldorGuardJumpNotTaken"},
    {"wheel/empty_weapon_guard_win32.cpp", "keldorGuardStubCContinue"},
    {"wheel/slow_motion_win32.cpp", "keldorHostSlowMotionQuery"},
    {"wheel/frame_stubs_win32.cpp", "keldorHostUpdatePads"},
};

}  // namespace

// The first call here builds the record array. Every call returns the same pointer and count.
ProgramRecords ProgramRecordList() {
    ProgramRecords records;
    records.list = MakeList(records.count);
    return records;
}

// Resets run in list order, front to back. So the device and game-change records go before the
// plain state, and the ports go last, after every record that gives references back through them.
// Calling this again resets each record again from the same array.
void ResetProgramRecords() {
    const ProgramRecords records = ProgramRecordList();
    for (std::uint32_t i = 0; i < records.count; ++i) records.list[i].reset();
}

// The count comes from the array, as with the records. This list is constant and fixed at compile
// time.
StatelessObjects StatelessObjectList() {
    return StatelessObjects{kStateless, std::uint32_t(sizeof kStateless / sizeof kStateless[0])};
}

}  // namespace keldor
