#pragma once
// The ports the core reaches the world through, installed once: by the entry routine in the
// game, by a fixture in native tests. Subsystems that need further ports (gpu, glyph
// rasteriser, image decoder) add them here.

#include "host/host_memory.h"
#include "host/host_routines.h"
#include "host/platform.h"

namespace keldor {

class Gpu;  // graphics/gpu.h
class GlyphRasteriser;  // graphics/glyph_rasteriser.h
class ImageDecoder;     // graphics/image_decoder.h

struct Ports {
    HostMemory* memory = nullptr;
    HostRoutines* routines = nullptr;
    Platform* platform = nullptr;
    Gpu* gpu = nullptr;
    GlyphRasteriser* glyphs = nullptr;
    ImageDecoder* images = nullptr;
};

// The program-wide ports; all null until installed.
Ports& CurrentPorts();

inline HostMemory& Memory() { return *CurrentPorts().memory; }
inline HostRoutines& Routines() { return *CurrentPorts().routines; }
inline Platform& Os() { return *CurrentPorts().platform; }
inline GlyphRasteriser& Glyphs() { return *CurrentPorts().glyphs; }
inline ImageDecoder& Images() { return *CurrentPorts().images; }

}  // namespace keldor
