#include "graphics/drawing_figures.h"

// A fault build defines one of these (CMakeLists.txt, KELDOR_FAULT) for the proof that the
// screenshot comparison catches a small change; without it the product's values apply.
#ifndef KELDOR_FAULT_PIXEL_CENTRE_OFFSET
#define KELDOR_FAULT_PIXEL_CENTRE_OFFSET 0.5f
#endif
#ifndef KELDOR_FAULT_FEATHER_PIXELS
#define KELDOR_FAULT_FEATHER_PIXELS 0.65f
#endif

namespace keldor {

const float kPixelCentreOffset = KELDOR_FAULT_PIXEL_CENTRE_OFFSET;
const float kFeatherPixels = KELDOR_FAULT_FEATHER_PIXELS;

}  // namespace keldor
