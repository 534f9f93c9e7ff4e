/*
 * Holds three program-wide snapshots, each a function-local static, so that input can be taken
 * from the game for one frame step and put back afterwards. The save and suppress calls read bytes
 * out of game memory and write zeros over them. The restore calls write the copies back and mark
 * their snapshot empty, and RestoreHostInput runs all three. A nonzero pad address, or the saved
 * flag for the Esc words, marks a held snapshot, so a restore without a save writes nothing.
 */
#include "input/pad_suppression.h"

#include "host/ports.h"

namespace keldor {

namespace {

constexpr std::uint8_t kZeros[PadRecord::statesSize] = {};
// One zero buffer serves every blank; the assert keeps it at least as large as a mouse record as
// well as the pad states.
static_assert(sizeof kZeros >= sizeof(HostMouseState));

// Copies `size` bytes at `address` into `copy`, then zeroes them in the game.
void TakeAndBlank(HostAddr address, std::uint8_t* copy, std::size_t size) {
    // The read must come before the write, or the copy would hold the zeros.
    Memory().Read(address, copy, size);
    Memory().Write(address, kZeros, size);
}

}  // namespace

PadSnapshot& CurrentPadSnapshot() {
    static PadSnapshot snapshot;
    return snapshot;
}

CameraWordSnapshot& CurrentCameraWordSnapshot() {
    static CameraWordSnapshot snapshot;
    return snapshot;
}

BWordSnapshot& CurrentBWordSnapshot() {
    static BWordSnapshot snapshot;
    return snapshot;
}

void SavePadData(HostAddr pad) {
    if (pad == 0) return;
    PadSnapshot& snapshot = CurrentPadSnapshot();
    snapshot.pad = pad;
    TakeAndBlank(pad, snapshot.padStates, sizeof snapshot.padStates);
    TakeAndBlank(HostPadNewMouseControllerState, snapshot.mouseNew, sizeof snapshot.mouseNew);
    TakeAndBlank(HostPadOldMouseControllerState, snapshot.mouseOld, sizeof snapshot.mouseOld);
}

void RestorePadData() {
    PadSnapshot& snapshot = CurrentPadSnapshot();
    if (snapshot.pad == 0) return;
    Memory().Write(snapshot.pad, snapshot.padStates, sizeof snapshot.padStates);
    Memory().Write(HostPadNewMouseControllerState, snapshot.mouseNew, sizeof snapshot.mouseNew);
    Memory().Write(HostPadOldMouseControllerState, snapshot.mouseOld, sizeof snapshot.mouseOld);
    // Clearing the address makes a second restore write nothing.
    snapshot.pad = 0;
}

void SuppressCameraWords() {
    CameraWordSnapshot& snapshot = CurrentCameraWordSnapshot();
    if (snapshot.saved) return;
    snapshot.saved = true;
    snapshot.words[0] = ReadHost<std::uint16_t>(Memory(), HostPadTempKeyStateEsc);
    snapshot.words[1] = ReadHost<std::uint16_t>(Memory(), HostPadNewKeyStateEsc);
    WriteHost<std::uint16_t>(Memory(), HostPadTempKeyStateEsc, 0);
    WriteHost<std::uint16_t>(Memory(), HostPadNewKeyStateEsc, 0);
}

void RestoreCameraWords() {
    CameraWordSnapshot& snapshot = CurrentCameraWordSnapshot();
    if (!snapshot.saved) return;
    WriteHost(Memory(), HostPadTempKeyStateEsc, snapshot.words[0]);
    WriteHost(Memory(), HostPadNewKeyStateEsc, snapshot.words[1]);
    snapshot.saved = false;
}

void SuppressBWords(HostAddr pad) {
    BWordSnapshot& snapshot = CurrentBWordSnapshot();
    // A held pad makes later calls return, so the zeros written here are never copied over the
    // saved words.
    if (pad == 0 || snapshot.pad != 0) return;
    snapshot.pad = pad;
    snapshot.words[0] = ReadHost<std::uint16_t>(Memory(), pad + PadRecord::ButtonCircle);
    snapshot.words[1] = ReadHost<std::uint16_t>(Memory(), pad + PadRecord::OldButtonCircle);
    WriteHost<std::uint16_t>(Memory(), pad + PadRecord::ButtonCircle, 0);
    WriteHost<std::uint16_t>(Memory(), pad + PadRecord::OldButtonCircle, 0);
}

void RestoreBWords() {
    BWordSnapshot& snapshot = CurrentBWordSnapshot();
    if (snapshot.pad == 0) return;
    WriteHost(Memory(), snapshot.pad + PadRecord::ButtonCircle, snapshot.words[0]);
    WriteHost(Memory(), snapshot.pad + PadRecord::OldButtonCircle, snapshot.words[1]);
    snapshot.pad = 0;
}

void RestoreHostInput() {
    RestorePadData();
    RestoreCameraWords();
    RestoreBWords();
}

}  // namespace keldor
