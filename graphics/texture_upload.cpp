// Managed-pool textures from pixel arrays: the glyph atlas and the weapon pictures. The
// managed pool keeps them alive across the game's device resets.

#include <algorithm>
#include <cstring>

#include "graphics/renderer2d.h"

namespace keldor {

void ReduceMipLevel(std::uint32_t* pixels, std::uint32_t& width, std::uint32_t& height) {
    const std::uint32_t w = width;
    const std::uint32_t h = height;
    const std::uint32_t nw = std::max(w / 2, 1u);
    const std::uint32_t nh = std::max(h / 2, 1u);
    // In place: output texel (x, y) lands at or before every source texel still to be read.
    for (std::uint32_t y = 0; y < nh; ++y) {
        const std::uint32_t y0 = 2 * y;
        const std::uint32_t y1 = std::min(2 * y + 1, h - 1);
        for (std::uint32_t x = 0; x < nw; ++x) {
            const std::uint32_t x0 = 2 * x;
            const std::uint32_t x1 = std::min(2 * x + 1, w - 1);
            const std::uint32_t a = pixels[y0 * w + x0];
            const std::uint32_t b = pixels[y0 * w + x1];
            const std::uint32_t c = pixels[y1 * w + x0];
            const std::uint32_t d = pixels[y1 * w + x1];
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const std::uint32_t sum = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu) +
                                          ((c >> shift) & 0xFFu) + ((d >> shift) & 0xFFu);
                out |= ((sum + 2) / 4) << shift;
            }
            pixels[y * nw + x] = out;
        }
    }
    width = nw;
    height = nh;
}

void ReleasePicture(Picture& picture) {
    picture.texture.Reset();
    picture.width = 0;
    picture.height = 0;
}

bool CreateTextureFromPixels(GpuDevice device, Picture& picture, std::uint32_t width,
                             std::uint32_t height, std::unique_ptr<std::uint32_t[]> pixels,
                             std::uint32_t mipLevels) {
    // `pixels` is freed on every return.
    if (!pixels || width == 0 || height == 0 || device == GpuDevice::None) return false;
    Gpu& gpu = Gfx();
    // Level count 0 would ask Direct3D for a whole chain, which is never filled here.
    std::uint32_t levels = std::max(mipLevels, 1u);
    GpuTexture created = GpuTexture::None;
    HResult result = gpu.CreateTexture(device, width, height, levels, 0,
                                       GpuFormat::A8R8G8B8, GpuPool::Managed, &created);
    if (Failed(result) && levels > 1) {
        // Some drivers refuse the short chain for odd sizes; one level still shows the picture.
        levels = 1;
        created = GpuTexture::None;
        result = gpu.CreateTexture(device, width, height, levels, 0, GpuFormat::A8R8G8B8,
                                   GpuPool::Managed, &created);
    }
    if (Failed(result) || created == GpuTexture::None) return false;

    picture.texture.Reset(created);
    picture.width = width;
    picture.height = height;

    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t level = 0; level < levels; ++level) {
        if (level > 0) ReduceMipLevel(pixels.get(), w, h);
        LockedRect locked;
        if (Failed(gpu.LockRect(created, level, &locked, nullptr, 0)) || locked.bits == nullptr) {
            ReleasePicture(picture);
            return false;
        }
        auto* destination = static_cast<unsigned char*>(locked.bits);
        const std::uint32_t* source = pixels.get();
        for (std::uint32_t row = 0; row < h; ++row) {
            std::memcpy(destination + static_cast<std::size_t>(row) * static_cast<std::uint32_t>(locked.pitch),
                        source + static_cast<std::size_t>(row) * w, static_cast<std::size_t>(w) * 4);
        }
        gpu.UnlockRect(created, level);
    }
    return true;
}

}  // namespace keldor
