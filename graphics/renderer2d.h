#pragma once
// The wheel's graphics on the game's own Direct3D 9 device: the drawing context and the
// records that live on the device between frames (their steps are in wheel_text.h,
// weapon_art.h and pass_state.h), in one program-wide instance.

#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/glyph_atlas.h"
#include "graphics/gpu.h"
#include "graphics/pass_state.h"
#include "graphics/texture_upload.h"

namespace keldor {

inline constexpr int kWeaponPictureCount = 47;   // host weapon ids 0..46
inline constexpr int kVariantPictureCount = 2;   // weapon ids 29 and 35

// The weapon pictures, managed textures made for the bound device, and the state of their
// loading. Released when the device changes and at unload, kept across Reset.
struct WheelArt {
    GpuDevice device = GpuDevice::None;  // borrowed; null until the art loading binds one
    Picture pictures[kWeaponPictureCount];
    Picture variantPictures[kVariantPictureCount];
    bool artReady = false;                // text and pictures loaded for the bound device
    std::uint32_t loads = 0;              // times the pictures were loaded: a new set each time
    std::uint64_t nextArtAttempt = 0;     // tick before which a failed load is not retried
};

// The wheel's graphics: the drawing context and the two owners of what lives on the device
// between frames. One program-wide instance (WheelRenderer), zero at load, touched only on
// the game's render thread.
struct Renderer2D {
    DrawContext context;
    WheelArt art;
    GlyphAtlas text;
    PassStateBlocks passState;
    // Each shape and string as its own draw with its own states, as the wheel drew before it
    // had its stream: the reference the stream has to match pixel for pixel.
    bool drawOneByOne = false;
    // The stream recording (DrawStream::recording) that holds the wheel's last frame; 0: none.
    std::uint32_t keptRecording = 0;
};

Renderer2D& WheelRenderer();

}  // namespace keldor
