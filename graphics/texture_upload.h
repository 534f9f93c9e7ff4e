#pragma once
// Managed-pool textures from pixel arrays, the one upload of every texture the plug-in
// makes: the wheel's glyph atlas and weapon pictures, the HUD's pictures and atlases. The
// managed pool keeps them alive across the game's device resets.

#include <cstdint>
#include <memory>

#include "graphics/gpu.h"

namespace keldor {

// One texture with its size; owns one reference.
struct Picture {
    GpuRef<GpuTexture> texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A managed A8R8G8B8 texture on `device` with `levels` levels (one when the driver refuses the
// chain), into `slot`, from width * height pixels (rows top to bottom, no padding). Each
// lower level is reduced from the one above it in place (ReduceMipLevel), so with more than
// one level the pixels change. The result of the failing call (kErrorFail for a texture or a
// lock that came back empty), or kD3dOk; `slot` holds no texture after a failure.
HResult UploadTexture(GpuDevice device, GpuRef<GpuTexture>& slot, std::uint32_t width,
                      std::uint32_t height, std::uint32_t* pixels, std::uint32_t levels);

// A managed texture on `device` from width * height ARGB pixels (rows top to bottom, no
// padding) with `mipLevels` levels, into `picture` (UploadTexture). The pixels are consumed
// and freed. False on failure, and nothing is made: `picture` is left as it was.
bool CreateTextureFromPixels(GpuDevice device, Picture& picture, std::uint32_t width,
                             std::uint32_t height, std::unique_ptr<std::uint32_t[]> pixels,
                             std::uint32_t mipLevels);

// Gives the picture's texture back and forgets its size.
void ReleasePicture(Picture& picture);

// Halves a width * height pixel array in place to max(width / 2, 1) * max(height / 2, 1),
// each output texel the rounded average of its 2 x 2 source block (edges clamped).
void ReduceMipLevel(std::uint32_t* pixels, std::uint32_t& width, std::uint32_t& height);

}  // namespace keldor
