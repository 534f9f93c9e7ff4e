// The gamepad on the real plug-in: XInput asked once per 300 ms while unplugged, the chord
// and the right stick, the right trigger with GInput's pad (hold opens, letting go equips, a
// tap puts the weapon away), the second controller, missing XInput entry points, and
// GInput's pad fetched late, missing, or given back at unload.
//
// Whether the wheel is open is read from the device: an open wheel draws more than a
// closed frame does.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;
constexpr std::uint16_t DefaultChord = 0x0180;  // LEFT_SHOULDER + RIGHT_THUMB, the default
constexpr std::uint16_t ButtonCircle = 0x2000;
constexpr std::uint16_t PadKeyRightTrigger = 0x5807;
constexpr std::uint16_t KeystrokeKeyUp = 0x0002;
constexpr std::uint32_t SearchSystem32 = 0x0800;

// Draw calls of one frame.
std::uint32_t Draws(Sim& sim, IDirect3DDevice9* device) {
    const DeviceApi& api = sim.Device();
    const std::uint32_t from = api.callCount(device);
    sim.Frames(1);
    const std::uint32_t total = api.callCount(device);
    const std::uint32_t oldest = total > SimD3D_LogCapacity ? total - SimD3D_LogCapacity : 0;
    std::uint32_t n = 0;
    SimCall call;
    for (std::uint32_t i = from > oldest ? from : oldest; i < total; ++i)
        if (api.getCall(device, i, &call) && call.method == SimMethod_DeviceDrawPrimitiveUP) ++n;
    return n;
}

// Every XInput library the plug-in loaded is still mapped, was pinned by the plug-in and was
// never freed by it. (Another scenario of the run may have loaded them already, so being
// mapped alone would prove nothing.)
void ExpectXInputKept(Sim& sim, const char* when) {
    const ScriptedPlatform& p = sim.platform;
    sim.Check(!p.librariesLoaded.empty(), "%s: the plug-in loaded no XInput library", when);
    for (HMODULE library : p.librariesLoaded) {
        unsigned frees = 0, pins = 0;
        for (HMODULE freed : p.librariesFreed) frees += freed == library ? 1 : 0;
        for (HMODULE pinned : p.modulesPinned) pins += pinned == library ? 1 : 0;
        MEMORY_BASIC_INFORMATION info{};
        const bool mapped = VirtualQuery(library, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
                            info.Type == MEM_IMAGE && info.AllocationBase == library;
        wchar_t name[MAX_PATH] = L"?";
        GetModuleFileNameW(library, name, MAX_PATH);
        sim.Check(mapped && frees == 0 && pins > 0, "%s: %ls is %s, freed %u times and pinned %u times by the plug-in",
                  when, name, mapped ? "mapped" : "not mapped", frees, pins);
    }
}

// A device whose pixels are not drawn, the plug-in loaded and its graphics warmed up while
// the wheel is closed.
struct Rig {
    IDirect3DDevice9* device = nullptr;
    std::uint32_t closedDraws = 0;
    bool ok = false;

    bool Open(Sim& sim) { return Draws(sim, device) > closedDraws; }
    // Frames in which the wheel stays closed, of `count`.
    std::uint32_t ClosedFrames(Sim& sim, std::uint32_t count) {
        std::uint32_t closed = 0;
        for (std::uint32_t i = 0; i < count; ++i) closed += Open(sim) ? 0 : 1;
        return closed;
    }
};

Rig Prepare(Sim& sim, IDirect3DDevice9* device, const char* ini = nullptr) {
    Rig rig;
    rig.device = device;
    if (!device || !sim.Load(ini)) return rig;
    sim.Frames(20);
    rig.closedDraws = Draws(sim, device);
    rig.ok = true;
    return rig;
}

IDirect3DDevice9* QuietDevice(Sim& sim) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (device) sim.Rasterise(false);
    return device;
}

void StickAtPistols(ScriptedPlatform& p) {
    p.thumbRX = 30000;  // up and to the right: sector 1
    p.thumbRY = 30000;
}

void SetMouseMove(HostScript& script, float x, float y) {
    std::memcpy(script.mouse + 0x0C, &x, 4);
    std::memcpy(script.mouse + 0x10, &y, 4);
}

// The game's weapon-slot routine switches the player's current slot.
ByteRange WeaponSwitched() { return {PlayerRecord + player::CurrentSlot, 1}; }

bool SwitchedTo(Sim& sim, std::uint32_t calls, std::uint32_t slot) {
    const HostObservations& s = sim.game.seen;
    return s.setWeaponSlot.calls == calls && s.setWeaponSlotArgs.size() == calls &&
           (calls == 0 || s.setWeaponSlotArgs.back() == slot);
}

// Holds the trigger at `value`: closed for 24 frames (384 ms), open in the 25th (400 ms).
void ExpectHoldOpens(Sim& sim, Rig& rig, std::uint8_t value, const char* when) {
    sim.platform.rightTrigger = value;
    const std::uint32_t closed = rig.ClosedFrames(sim, 25);
    sim.Check(closed == 25, "%s: the wheel opened within 384 ms of the pull (%u of 25 frames closed)", when, closed);
    sim.Check(rig.Open(sim), "%s: the wheel did not open 400 ms after the trigger was pulled to %u", when, value);
}

}  // namespace

SIM_SCENARIO(gamepad_unplugged_is_asked_once_per_300ms) {
    if (!sim.Load()) return;
    sim.Frames(62);  // 992 ms
    const std::vector<std::uint64_t>& polls = sim.platform.padPollTimes;
    sim.Check(polls.size() == 4, "an unplugged pad was asked %u times in 992 ms (4 expected)",
              static_cast<unsigned>(polls.size()));
    for (std::size_t i = 1; i < polls.size(); ++i)
        sim.Check(polls[i] - polls[i - 1] >= 300 && polls[i] - polls[i - 1] < 316,
                  "XInputGetState asked again after %llu ms", static_cast<unsigned long long>(polls[i] - polls[i - 1]));
    sim.Check(sim.platform.stateLookups == 1, "XInputGetState was looked up %u times", sim.platform.stateLookups);
    // Plugged in: the next due poll finds it, and from then on every frame asks.
    sim.platform.padConnected = true;
    sim.Frames(20);
    const std::size_t asked = polls.size();
    sim.Frames(10);
    sim.Check(polls.size() == asked + 10, "a plugged-in pad was asked %u times in 10 frames",
              static_cast<unsigned>(polls.size() - asked));
    sim.Check(sim.platform.lastPadIndexAsked == 0, "XInput was asked for pad %u", sim.platform.lastPadIndexAsked);
    sim.platform.padConnected = false;
    sim.Frames(10);
    sim.Check(polls.size() == asked + 11, "after the unplug the pad was asked %u times in 160 ms (once expected)",
              static_cast<unsigned>(polls.size() - asked - 10));
    sim.Unload();
}

SIM_SCENARIO(gamepad_chord_opens_the_stick_selects_and_letting_go_equips) {
    IDirect3DDevice9* device = QuietDevice(sim);
    const Image before = sim.Snapshot();
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    ScriptedPlatform& p = sim.platform;

    p.padButtons = DefaultChord;
    sim.Check(rig.Open(sim), "the chord did not open the wheel");
    StickAtPistols(p);
    sim.Check(rig.ClosedFrames(sim, 4) == 0, "the wheel closed while the chord was held");
    p.thumbRX = p.thumbRY = 0;  // letting the stick go keeps the choice
    rig.Open(sim);
    sim.Check(SwitchedTo(sim, 0, 0), "the weapon was switched while the chord was held");
    p.padButtons = 0;
    sim.Frames(1);
    sim.Check(SwitchedTo(sim, 1, 2) && sim.game.seen.setWeaponSlot.ecx == PlayerRecord,
              "letting the chord go on the pistols: %u weapon-slot calls, the last for slot %u (slot 2 expected)",
              sim.game.seen.setWeaponSlot.calls, sim.game.seen.setWeaponSlot.args[0]);
    sim.Frames(10);

    // B cancels a wheel opened from the pad: nothing is equipped.
    p.padButtons = DefaultChord;
    sim.Check(rig.Open(sim), "the chord did not open the wheel again");
    StickAtPistols(p);
    sim.Frames(3);
    p.padButtons = DefaultChord | ButtonCircle;
    sim.Frames(1);
    p.padButtons = 0;
    sim.Frames(10);
    sim.Check(SwitchedTo(sim, 1, 2), "B switched the weapon (%u weapon-slot calls)", sim.game.seen.setWeaponSlot.calls);
    sim.Check(sim.platform.keystrokeLibraryLoads == 1 && sim.platform.keystrokeLibraryFlags == SearchSystem32,
              "XInput1_4.dll was loaded %u times with flags 0x%X (once, 0x800 expected)",
              sim.platform.keystrokeLibraryLoads, sim.platform.keystrokeLibraryFlags);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload", {WeaponSwitched()});
}

SIM_SCENARIO(gamepad_trigger_hold_opens_and_letting_go_equips) {
    IDirect3DDevice9* device = QuietDevice(sim);
    GinputLog* log = LoadGinput(sim);
    if (!log) return;
    const Image before = sim.Snapshot();
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    ScriptedPlatform& p = sim.platform;

    ExpectHoldOpens(sim, rig, 70, "pulled to 70");
    StickAtPistols(p);
    sim.Frames(3);
    p.rightTrigger = 30;  // above the release point: still held
    sim.Check(rig.ClosedFrames(sim, 3) == 0, "the wheel closed with the trigger at 30");
    sim.Check(SwitchedTo(sim, 0, 0), "the weapon was switched while the trigger was held");
    p.rightTrigger = 24;
    sim.Frames(1);
    sim.Check(SwitchedTo(sim, 1, 2), "letting the trigger go to 24 on the pistols: %u weapon-slot calls, the last "
              "for slot %u (slot 2 expected)", sim.game.seen.setWeaponSlot.calls, sim.game.seen.setWeaponSlot.args[0]);

    // GInput's pad was fetched once and every method called with the object in ECX.
    sim.Check(log->interfaceCalls == 1 && log->padObject != 0, "GInput's export was called %u times",
              log->interfaceCalls);
    for (std::uint32_t slot : {1u, 2u, 5u})
        sim.Check(log->slotCalls[slot] > 0 && log->slotEcx[slot] == log->padObject,
                  "slot %u of GInput's pad: %u calls, ECX 0x%08X (the object is 0x%08X)", slot, log->slotCalls[slot],
                  log->slotEcx[slot], log->padObject);
    sim.Check(log->slotCalls[0] == 0, "GInput's destructor was called");
    sim.Check(log->lastEvent == 7 && log->lastEventSize == 40, "GInput got event %u with a record of size %u",
              log->lastEvent, log->lastEventSize);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload", {WeaponSwitched()});
}

SIM_SCENARIO(gamepad_trigger_tap_puts_the_weapon_away) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!LoadGinput(sim)) return;
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    ScriptedPlatform& p = sim.platform;

    // Fists in hand: a tap has nothing to put away.
    p.rightTrigger = 90;
    sim.Frames(6);
    p.rightTrigger = 0;
    sim.Frames(2);
    sim.Check(SwitchedTo(sim, 0, 0), "a tap with fists in hand switched the weapon");

    // The sniper rifle in the game's sniper mode with the plain camera: the tap puts it away.
    const std::uint32_t rifle = PlayerRecord + player::WeaponSlots + 6 * player::WeaponSlotSize;
    At<std::int32_t>(rifle) = 34;
    At<std::uint32_t>(rifle + 8) = 5;
    At<std::uint32_t>(rifle + 12) = 20;
    At<std::uint8_t>(PlayerRecord + player::CurrentSlot) = 6;
    At<std::uint32_t>(PlayerRecord + player::State) = 12;
    sim.Frames(2);
    p.rightTrigger = 90;
    sim.Frames(6);
    sim.Check(SwitchedTo(sim, 0, 0), "the weapon was switched while the trigger was still pulled");
    p.rightTrigger = 0;
    sim.Frames(1);
    sim.Check(SwitchedTo(sim, 1, 0), "a tap in sniper mode: %u weapon-slot calls, the last for slot %u (slot 0 expected)",
              sim.game.seen.setWeaponSlot.calls, sim.game.seen.setWeaponSlot.args[0]);
    sim.Check(rig.ClosedFrames(sim, 3) == 3, "the tap opened the wheel");
    sim.Unload();
}

SIM_SCENARIO(gamepad_trigger_pull_begun_while_not_ready_waits_for_its_release) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!LoadGinput(sim)) return;
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    At<std::uint16_t>(PadRecord + pad::DisablePlayerControls) = 1;  // the game has the player's pad disabled
    sim.platform.rightTrigger = 90;
    sim.Frames(3);
    At<std::uint16_t>(PadRecord + pad::DisablePlayerControls) = 0;  // ready again during the pull
    sim.Check(rig.ClosedFrames(sim, 40) == 40, "a pull begun while not ready opened the wheel");
    sim.platform.rightTrigger = 0;
    sim.Frames(1);
    ExpectHoldOpens(sim, rig, 90, "a fresh pull");
    sim.platform.rightTrigger = 0;
    sim.Frames(10);
    sim.Unload();
}

SIM_SCENARIO(gamepad_trigger_held_at_load_waits_for_its_release) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!LoadGinput(sim)) return;
    sim.platform.padConnected = true;
    sim.platform.rightTrigger = 200;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    sim.Check(rig.ClosedFrames(sim, 40) == 40, "a trigger held since the load opened the wheel");
    sim.platform.rightTrigger = 0;
    sim.Frames(1);
    ExpectHoldOpens(sim, rig, 200, "a fresh pull");
    sim.platform.rightTrigger = 0;
    sim.Frames(10);
    sim.Unload();
}

SIM_SCENARIO(gamepad_unplugged_while_open_closes_the_wheel_at_once) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!LoadGinput(sim)) return;
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    ExpectHoldOpens(sim, rig, 90, "before the unplug");
    StickAtPistols(sim.platform);
    sim.Frames(3);
    sim.platform.padConnected = false;
    // No fade-out: the very next frame draws as a closed one, and nothing is equipped.
    sim.Check(!rig.Open(sim), "the wheel was still drawn in the frame the pad was unplugged");
    sim.Check(SwitchedTo(sim, 0, 0), "unplugging equipped a weapon");
    // Plugged in again with the trigger still held: it must be let go first.
    sim.platform.padConnected = true;
    sim.Check(rig.ClosedFrames(sim, 40) == 40, "the wheel reopened from the trigger held through the unplug");
    sim.Unload();
}

SIM_SCENARIO(gamepad_second_controller_chord_works_trigger_never) {
    IDirect3DDevice9* device = QuietDevice(sim);
    GinputLog* log = LoadGinput(sim);
    if (!log) return;
    sim.platform.padConnected = true;
    sim.platform.padIndex = 1;
    Rig rig = Prepare(sim, device, "[Input]\r\nGamepadIndex=1\r\n");
    if (!rig.ok) return;
    sim.platform.rightTrigger = 200;
    sim.Check(rig.ClosedFrames(sim, 40) == 40, "the trigger opened the wheel on the second controller");
    sim.Check(log->interfaceCalls == 0 && log->eventCalls == 0,
              "GInput was asked on the second controller (%u export calls, %u events)", log->interfaceCalls,
              log->eventCalls);
    sim.platform.rightTrigger = 0;
    sim.Frames(1);
    sim.platform.padButtons = DefaultChord;
    sim.Check(rig.Open(sim), "the chord on the second controller did not open the wheel");
    sim.Check(sim.platform.lastPadIndexAsked == 1, "XInput was asked for pad %u", sim.platform.lastPadIndexAsked);
    sim.platform.padButtons = 0;
    sim.Frames(10);
    sim.Unload();
}

SIM_SCENARIO(gamepad_keystrokes_end_a_pull_and_those_before_the_load_are_dropped) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!LoadGinput(sim)) return;
    ScriptedPlatform& p = sim.platform;
    p.padConnected = true;
    p.keystrokes.push_back({PadKeyRightTrigger, KeystrokeKeyUp});  // from before the plug-in
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    sim.Check(p.keystrokes.empty() && p.keystrokeCalls > 0, "the keystroke queue was not read (%u calls)",
              p.keystrokeCalls);
    ExpectHoldOpens(sim, rig, 90, "with keystrokes");
    StickAtPistols(p);
    sim.Frames(3);
    // At 40 the trigger still counts as held (above the release point 24) ...
    p.rightTrigger = 40;
    sim.Check(rig.ClosedFrames(sim, 2) == 0, "the wheel closed with the trigger at 40");
    sim.Check(SwitchedTo(sim, 0, 0), "the weapon was switched with the trigger at 40");
    // ... until XInput reports it let go.
    p.keystrokes.push_back({PadKeyRightTrigger, KeystrokeKeyUp});
    sim.Frames(1);
    sim.Check(SwitchedTo(sim, 1, 2), "the key-up keystroke did not end the hold (%u weapon-slot calls)",
              sim.game.seen.setWeaponSlot.calls);
    p.rightTrigger = 0;
    sim.Frames(10);
    sim.Unload();
}

SIM_SCENARIO(gamepad_without_xinput1_4_only_keystrokes_are_off) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!LoadGinput(sim)) return;
    ScriptedPlatform& p = sim.platform;
    p.padConnected = true;
    p.keystrokeLibraryMissing = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    ExpectHoldOpens(sim, rig, 90, "without XInput1_4.dll");
    StickAtPistols(p);
    sim.Frames(3);
    p.rightTrigger = 10;
    sim.Frames(1);
    sim.Check(SwitchedTo(sim, 1, 2), "letting the trigger go did not equip (%u weapon-slot calls)",
              sim.game.seen.setWeaponSlot.calls);
    sim.Check(p.keystrokeLibraryLoads == 1 && p.keystrokeLookups == 0 && p.keystrokeCalls == 0,
              "XInput1_4.dll: %u loads, %u lookups, %u keystroke calls (1, 0, 0 expected)", p.keystrokeLibraryLoads,
              p.keystrokeLookups, p.keystrokeCalls);
    sim.Unload();
}

SIM_SCENARIO(gamepad_without_xinputgetstate_keyboard_and_mouse_still_work) {
    IDirect3DDevice9* device = QuietDevice(sim);
    ScriptedPlatform& p = sim.platform;
    p.padConnected = true;
    p.stateEntryMissing = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    p.padButtons = DefaultChord;
    sim.Check(rig.ClosedFrames(sim, 10) == 10, "the chord opened the wheel without XInputGetState");
    p.padButtons = 0;
    sim.Check(p.padCalls == 0 && p.stateLookups == 1, "XInputGetState: %u lookups, %u calls", p.stateLookups,
              p.padCalls);
    p.keyDown[KeyF6] = true;
    sim.Check(rig.Open(sim), "F6 did not open the wheel");
    SetMouseMove(sim.game.script, 3.0f, -3.0f);
    sim.Frames(6);
    SetMouseMove(sim.game.script, 0.0f, 0.0f);
    p.keyDown[KeyF6] = false;
    sim.Frames(1);
    sim.Check(SwitchedTo(sim, 1, 2), "releasing F6 on the pistols: %u weapon-slot calls",
              sim.game.seen.setWeaponSlot.calls);
    sim.Unload();
}

SIM_SCENARIO(ginput_without_its_pad_export_leaves_the_trigger_off) {
    IDirect3DDevice9* device = QuietDevice(sim);
    GinputLog* log = LoadGinput(sim, "ginput_without_pad\\GInputSA.asi");
    if (!log) return;
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    sim.platform.rightTrigger = 90;
    sim.Check(rig.ClosedFrames(sim, 40) == 40, "the trigger opened the wheel without GInput's pad");
    sim.platform.rightTrigger = 0;
    sim.Frames(1);
    sim.platform.padButtons = DefaultChord;
    sim.Check(rig.Open(sim), "the chord did not open the wheel");
    sim.platform.padButtons = 0;
    sim.Frames(10);
    sim.Unload();
}

SIM_SCENARIO(ginput_pad_export_answering_null_leaves_the_trigger_off) {
    IDirect3DDevice9* device = QuietDevice(sim);
    GinputLog* log = LoadGinput(sim);
    if (!log) return;
    log->returnNullPad = true;
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    sim.platform.rightTrigger = 90;
    sim.Check(rig.ClosedFrames(sim, 40) == 40, "the trigger opened the wheel with no pad from GInput");
    sim.Check(log->interfaceCalls == 1, "GInput's export was called %u times (once expected)", log->interfaceCalls);
    std::uint32_t slotCalls = 0;
    for (std::uint32_t calls : log->slotCalls) slotCalls += calls;
    sim.Check(slotCalls == 0, "GInput's pad methods were called %u times", slotCalls);
    sim.platform.rightTrigger = 0;
    sim.Frames(2);
    sim.Unload();
}

SIM_SCENARIO(ginput_loaded_late_is_picked_up_on_the_first_due_frame) {
    IDirect3DDevice9* device = QuietDevice(sim);
    sim.platform.padConnected = true;
    Rig rig = Prepare(sim, device);
    if (!rig.ok) return;
    sim.platform.rightTrigger = 90;
    sim.Check(rig.ClosedFrames(sim, 30) == 30, "the trigger opened the wheel before GInput was loaded");
    sim.platform.rightTrigger = 0;
    sim.Frames(1);
    GinputLog* log = LoadGinput(sim);
    if (!log) return;
    sim.Frames(1);
    sim.Check(log->interfaceCalls == 1 && log->eventCalls == 1,
              "in the first frame after GInput was loaded: %u export calls, %u events (1 and 1 expected)",
              log->interfaceCalls, log->eventCalls);
    ExpectHoldOpens(sim, rig, 90, "after GInput was loaded");
    sim.platform.rightTrigger = 0;
    sim.Frames(10);
    sim.Unload();
}

// GInput's reference goes back at unload. XInput's libraries stay: Wine's XInput crashes
// when it is unloaded while its update thread signals its end, and the game never loads
// XInput itself, so the plug-in's reference would be the last.
SIM_SCENARIO(ginput_is_given_back_and_xinput_kept_at_unload) {
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    sim.platform.padConnected = true;
    if (!sim.Load()) return;
    sim.Frames(3);
    if (!sim.Check(log->interfaceCalls == 1, "GInput's pad was not fetched (%u export calls)", log->interfaceCalls))
        return;
    // Our own reference goes: the plug-in's keeps GInput loaded ...
    FreeLibrary(ginput.module);
    sim.Check(GetModuleHandleW(L"GInputSA.asi") != nullptr, "GInput was unloaded under the plug-in that uses its pad");
    sim.Frames(2);
    sim.Unload();
    // ... until the plug-in is unloaded.
    sim.Check(GetModuleHandleW(L"GInputSA.asi") == nullptr, "GInput stayed loaded after the plug-in was unloaded");
    const ScriptedPlatform& p = sim.platform;
    sim.Check(p.librariesLoaded.size() == 2, "the plug-in loaded %u libraries (the two XInput ones expected)",
              static_cast<unsigned>(p.librariesLoaded.size()));
    ExpectXInputKept(sim, "after unload");
}

// Five loads and unloads, each reading the pad: XInput is loaded once for all of them and is
// still mapped after every unload, and an unloaded copy calls it no more.
SIM_SCENARIO(gamepad_xinput_stays_mapped_over_five_loads_and_unloads) {
    IDirect3DDevice9* device = QuietDevice(sim);
    if (!device) return;
    ScriptedPlatform& p = sim.platform;
    p.padConnected = true;
    char folder[16];
    for (unsigned cycle = 1; cycle <= 5; ++cycle) {
        char when[32];
        std::snprintf(when, sizeof when, "cycle %u", cycle);
        std::snprintf(folder, sizeof folder, "cycle%u", cycle);
        const std::uint32_t polls = p.padCalls, keystrokes = p.keystrokeCalls;
        if (!sim.Load(nullptr, folder)) return;
        sim.Frames(40);
        sim.Check(p.padCalls > polls && p.keystrokeCalls > keystrokes,
                  "%s: the pad was read %u times and its keystrokes %u times", when, p.padCalls - polls,
                  p.keystrokeCalls - keystrokes);
        // The chord still opens the wheel: the pad's state reaches the plug-in.
        const std::uint32_t closed = Draws(sim, device);
        p.padButtons = DefaultChord;
        sim.Frames(4);
        sim.Check(Draws(sim, device) > closed, "%s: the chord did not open the wheel", when);
        p.padButtons = 0;
        sim.Frames(10);
        sim.Unload();
        ExpectXInputKept(sim, when);
        const std::uint32_t afterUnload = p.padCalls;
        sim.Frames(5);
        sim.Check(p.padCalls == afterUnload, "%s: XInput was asked %u times after the unload", when,
                  p.padCalls - afterUnload);
    }
    // Loaded by the first copy; the later ones found them loaded and kept.
    sim.Check(p.librariesLoaded.size() == 10, "%u XInput loads in five cycles (two each expected)",
              static_cast<unsigned>(p.librariesLoaded.size()));
}
