#pragma once
// Keeping the player's input from the game while the wheel has it. After the game has read
// its devices for a frame, the controller copies the player's two pad states and both mouse
// records and blanks them, so the rest of the frame step sees no input; once the step has
// ended the frame hook writes the copies back, so the game's own record of the previous
// input stays true. After a cancel the Esc words or the pad's B words are withheld the same
// way, one frame step at a time, until the key or button is let go.
//
// Every record here is filled inside a frame step and empty again when the step has ended.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/host_memory.h"

namespace keldor {

// The pad states and mouse records taken from the game for one frame step.
struct PadSnapshot {
    HostAddr pad = 0;  // whose states are held; 0: nothing to put back
    std::uint8_t padStates[PadRecord::statesSize] = {};
    std::uint8_t mouseNew[sizeof(HostMouseState)] = {};
    std::uint8_t mouseOld[sizeof(HostMouseState)] = {};
};

// The two words Esc drives (this frame's and the previous frame's key state).
struct CameraWordSnapshot {
    bool saved = false;
    std::uint16_t words[2] = {};  // from HostPadTempKeyStateEsc, HostPadNewKeyStateEsc
};

// The B (circle) word of both controller states of one pad.
struct BWordSnapshot {
    HostAddr pad = 0;  // whose words are held; 0: nothing to put back
    std::uint16_t words[2] = {};  // from pad + buttonB, pad + buttonBOld
};

// The program-wide records.
PadSnapshot& CurrentPadSnapshot();
CameraWordSnapshot& CurrentCameraWordSnapshot();
BWordSnapshot& CurrentBWordSnapshot();

// Copies the 96 pad-state bytes of `pad` and both mouse records, then zeroes them. The
// controller saves at most once per frame step: a second save would copy the zeros. Without
// a pad nothing is taken, since nothing could be put back.
void SavePadData(HostAddr pad);
void RestorePadData();

// Copies both Esc words and zeroes them; once per frame step, later calls do nothing.
void SuppressCameraWords();
void RestoreCameraWords();

// Copies the pad's two B words and zeroes them; once per frame step, later calls and a
// missing pad do nothing.
void SuppressBWords(HostAddr pad);
void RestoreBWords();

// After the game's frame step: the pad and mouse data, the Esc words, the B words, in that
// order (the B words were zeroed before the pad states were copied, so they go back last).
void RestoreHostInput();

}  // namespace keldor
