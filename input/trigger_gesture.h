#pragma once
// The right-trigger gesture's verdict for one controller frame.

#include <cstdint>

namespace keldor {

enum class GestureAction : std::int32_t {
    None = 0,
    HoldOpen = 1,  // held long enough: open the wheel in trigger-hold mode
    Release = 2,   // let go after a hold: equip
    Abort = 3,     // the gesture stopped being allowed while holding
    Tap = 4,       // a short pull and release: put the weapon away
};

}  // namespace keldor
