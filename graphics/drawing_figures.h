// Two figures all of the plug-in's drawing rests on. A fault build (CMake option KELDOR_FAULT)
// compiles the plug-in with one of them changed, so that the screenshot comparison can be
// shown to see a small drawing fault; the product never changes them. They stay compile-time
// constants: the vertex loops of the rounded shapes and the glyphs fold them in.
#pragma once

namespace keldor {

// Direct3D 9 puts pixel centres on integer coordinates: a pre-transformed vertex at a pixel's
// edge lies half a pixel before it, which also maps each texel of a one-to-one quad onto one
// pixel. Every screen position of a vertex subtracts this.
#ifdef KELDOR_FAULT_PIXEL_CENTRE_OFFSET
inline constexpr float kPixelCentreOffset = KELDOR_FAULT_PIXEL_CENTRE_OFFSET;
#else
inline constexpr float kPixelCentreOffset = 0.5f;
#endif

// The antialiasing feather of rounded shapes: pixels on each side of the nominal edge over
// which the colour fades out.
#ifdef KELDOR_FAULT_FEATHER_PIXELS
inline constexpr float kFeatherPixels = KELDOR_FAULT_FEATHER_PIXELS;
#else
inline constexpr float kFeatherPixels = 0.65f;
#endif

}  // namespace keldor
