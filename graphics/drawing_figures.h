// Two figures all of the plug-in's drawing rests on. They live in drawing_figures.cpp, the one
// file a fault build (CMake option KELDOR_FAULT) compiles with another value, so that the
// screenshot comparison can be shown to see a small drawing fault. The product never changes them.
#pragma once

namespace keldor {

// Direct3D 9 puts pixel centres on integer coordinates: a pre-transformed vertex at a pixel's
// edge lies half a pixel before it, which also maps each texel of a one-to-one quad onto one
// pixel. Every screen position of a vertex subtracts this.
extern const float kPixelCentreOffset;

// The antialiasing feather of rounded shapes: pixels on each side of the nominal edge over
// which the colour fades out.
extern const float kFeatherPixels;

}  // namespace keldor
