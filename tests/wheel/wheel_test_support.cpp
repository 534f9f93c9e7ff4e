/*
 * Gives the wheel tests a shared recorder and helpers for arranging state. ResetWheelRecords
 * clears every wheel global, replaces the recorder, and points each wheel link at a stub. Each
 * stub either logs its name in the recorder's call list or answers from a recorder field that the
 * test set beforehand. Tests call it first, as TriggerStepTest's constructor does, and then adjust
 * the recorder or memory. The remaining helpers build inventory entries and write weapon records
 * into fake host memory.
 */
#include "tests/wheel/wheel_test_support.h"

#include <algorithm>

#include "input/call_site_table.h"
#include "input/input_frame.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/selection.h"
#include "wheel/slow_motion.h"
#include "wheel/slow_motion_sites.h"

namespace keldor::wheel_tests {

// The third field is the total capped at 10 and the fourth is the full total: Entry(9, 41, 500)
// carries 10 and 500.
WeaponEntry Entry(std::int32_t slot, std::int32_t id, std::uint32_t total, bool available) {
    return WeaponEntry{slot, id, std::min<std::uint32_t>(total, 10), total, available};
}

InventorySnapshot StockedSnapshot() {
    InventorySnapshot snapshot;
    // One entry for each slot 0 through 9 plus slot 11; slot 10 keeps the snapshot's default
    // entry, and slots 0, 1 and 11 have a total of 0.
    const WeaponEntry stock[] = {Entry(0, 0, 0),   Entry(1, 5, 0),  Entry(2, 22),
                                 Entry(3, 25),     Entry(4, 28),    Entry(5, 30),
                                 Entry(6, 33),     Entry(7, 35, 3), Entry(8, 16, 4),
                                 Entry(9, 41, 500), Entry(11, 46, 0)};
    for (const WeaponEntry& entry : stock) snapshot.entries[entry.slot] = entry;
    snapshot.currentSlot = 0;
    return snapshot;
}

// Counts exact matches of the name among all logged calls, in any order.
int LinkRecorder::Count(const std::string& call) const {
    return int(std::count(calls.begin(), calls.end(), call));
}

LinkRecorder& Recorder() {
    // A function-local static: one recorder for the whole test binary, replaced wholesale by
    // ResetWheelRecords.
    static LinkRecorder recorder;
    return recorder;
}

namespace {

// Copies only the pad fields from the recorder's pad frame and ignores the time, so fields such as
// keyHeld keep what the caller set.
void RecordSampleGamepad(InputFrame& frame, std::uint64_t) {
    const InputFrame& pad = Recorder().pad;
    frame.padConnected = pad.padConnected;
    frame.prevPadConnected = pad.prevPadConnected;
    frame.buttons = pad.buttons;
    frame.newButtons = pad.newButtons;
    frame.chordHeld = pad.chordHeld;
    frame.chordPressed = pad.chordPressed;
    frame.triggerValue = pad.triggerValue;
    frame.thumbRX = pad.thumbRX;
    frame.thumbRY = pad.thumbRY;
}
// Logs the call and returns the outcome the test stored in the recorder, whatever the frame holds.
TriggerOutcome RecordUpdateTrigger(const InputFrame&, HostAddr, HostAddr, std::uint64_t) {
    Recorder().calls.push_back("updateTrigger");
    return Recorder().trigger;
}
void RecordSettleGesture() { Recorder().calls.push_back("settleGesture"); }
void RecordSavePadData(HostAddr) { Recorder().calls.push_back("savePadData"); }
void RecordSuppressCameraWords() { Recorder().calls.push_back("suppressCameraWords"); }
void RecordSuppressBWords(HostAddr) { Recorder().calls.push_back("suppressBWords"); }
void RecordRestoreInput() { Recorder().calls.push_back("restoreInput"); }
// The program's first-frame steps record their results in the controller's flags. The
// wheel's own guard goes in for real; the call-site table only reports.
void RecordFirstFrame() {
    LinkRecorder& recorder = Recorder();
    recorder.calls.push_back("firstFrame");
    // The call-site flag comes from the recorder, while the guard flag comes from a real
    // InstallGuard call.
    CurrentControllerFlags().tableInstalled = recorder.tableInstalled;
    CurrentControllerFlags().guardInstalled = InstallGuard();
}
void RecordResetSlowMotion() { Recorder().calls.push_back("resetSlowMotion"); }
void RecordEndSlowMotion() { Recorder().calls.push_back("endSlowMotion"); }
void RecordSlowMotionStep(std::uint64_t) { Recorder().calls.push_back("slowMotionStep"); }
// Answers without logging, so Count never sees background-frame queries.
std::int32_t RecordBackgroundFrame() { return Recorder().backgroundFrame; }
// A zero device is never ready, whatever the recorder says.
bool RecordGraphicsReady(HostAddr device) { return device != 0 && Recorder().graphicsReady; }
void RecordPreload(HostAddr) { Recorder().calls.push_back("preloadWheelGraphics"); }
bool RecordDeviceOperational(HostAddr) { return Recorder().deviceOperational; }
bool RecordDrawWheel(HostAddr, const WheelFrame& frame) {
    LinkRecorder& recorder = Recorder();
    recorder.calls.push_back("drawWheel");
    // Keeps a copy of the last drawn frame for later assertions.
    recorder.frame = frame;
    return recorder.drawResult;
}

}  // namespace

void ResetWheelRecords() {
    CurrentWheel() = WheelState{};
    CurrentControllerFlags() = ControllerFlags{};
    CurrentKeyboardHistory() = KeyboardHistory{};
    CurrentScrollMemory() = ScrollMemory{};
    CurrentGuard() = EmptyWeaponGuard{};
    CurrentGuardPatches() = GuardPatches{};
    CallSites() = CallSiteTable{};
    SlowMotionSites() = PatchTable{};
    CurrentTimeScaleControl() = TimeScaleControl{};
    // Gives each test an empty call log and fresh canned answers.
    Recorder() = LinkRecorder{};
    // Each link is pointed at its recording stub; the trigger tests' destructor later swaps these
    // for InertWheelLinks().
    WheelLinks& links = CurrentWheelLinks();
    links.sampleGamepad = RecordSampleGamepad;
    links.updateTrigger = RecordUpdateTrigger;
    links.settleGesture = RecordSettleGesture;
    links.savePadData = RecordSavePadData;
    links.suppressCameraWords = RecordSuppressCameraWords;
    links.suppressBWords = RecordSuppressBWords;
    links.restoreInput = RecordRestoreInput;
    links.firstFrame = RecordFirstFrame;
    links.resetSlowMotion = RecordResetSlowMotion;
    links.endSlowMotion = RecordEndSlowMotion;
    links.slowMotionStep = RecordSlowMotionStep;
    links.backgroundFrame = RecordBackgroundFrame;
    links.graphicsReady = RecordGraphicsReady;
    links.preloadWheelGraphics = RecordPreload;
    links.deviceOperational = RecordDeviceOperational;
    links.drawWheel = RecordDrawWheel;
}

void PutWeapon(fakes::FakeHostMemory& memory, HostAddr player, std::int32_t slot,
               std::int32_t id, std::uint32_t total, std::uint32_t clip) {
    // The id goes at the record's start, the clip 8 bytes in and the total 12 bytes in.
    const HostAddr record = PlayerRecord::Slot(player, std::uint32_t(slot));
    memory.Put(record, id);
    memory.Put(record + 8, clip);
    memory.Put(record + 12, total);
}

void SetCurrentSlot(fakes::FakeHostMemory& memory, HostAddr player, std::uint8_t slot) {
    // Stored at std::uint8_t width, the type of the parameter.
    memory.Put(player + PlayerRecord::currentSlot, slot);
}

}  // namespace keldor::wheel_tests
