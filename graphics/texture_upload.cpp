// Managed-pool textures from pixel arrays: the wheel's glyph atlas and weapon pictures, the
// HUD's pictures and atlases.

#include <algorithm>
#include <cstring>

#include "graphics/texture_upload.h"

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

HResult UploadTexture(GpuDevice device, GpuRef<GpuTexture>& slot, std::uint32_t width,
                      std::uint32_t height, std::uint32_t* pixels, std::uint32_t levels) {
    Gpu& gpu = Gfx();
    // Level count 0 would ask Direct3D for a whole chain, which is never filled here.
    levels = std::max(levels, 1u);
    HResult result = gpu.CreateTexture(device, width, height, levels, 0, GpuFormat::A8R8G8B8,
                                       GpuPool::Managed, slot.Receive());
    if (Failed(result) && levels > 1) {
        // Some drivers refuse the short chain for odd sizes; one level still shows the picture.
        levels = 1;
        result = gpu.CreateTexture(device, width, height, levels, 0, GpuFormat::A8R8G8B8,
                                   GpuPool::Managed, slot.Receive());
    }
    if (Failed(result)) {
        slot.Reset();
        return result;
    }
    if (!slot) return kErrorFail;  // a success without a texture is no texture

    std::uint32_t w = width;
    std::uint32_t h = height;
    for (std::uint32_t level = 0; level < levels; ++level) {
        if (level > 0) ReduceMipLevel(pixels, w, h);
        LockedRect locked;
        result = gpu.LockRect(slot.Get(), level, &locked, nullptr, 0);
        if (Succeeded(result) && locked.bits == nullptr) {
            gpu.UnlockRect(slot.Get(), level);
            result = kErrorFail;
        }
        if (Failed(result)) {
            slot.Reset();
            return result;
        }
        auto* rows = static_cast<unsigned char*>(locked.bits);
        for (std::uint32_t row = 0; row < h; ++row) {
            std::memcpy(rows + static_cast<std::size_t>(row) * static_cast<std::uint32_t>(locked.pitch),
                        pixels + static_cast<std::size_t>(row) * w, static_cast<std::size_t>(w) * 4);
        }
        gpu.UnlockRect(slot.Get(), level);
    }
    return kD3dOk;
}

bool CreateTextureFromPixels(GpuDevice device, Picture& picture, std::uint32_t width,
                             std::uint32_t height, std::unique_ptr<std::uint32_t[]> pixels,
                             std::uint32_t mipLevels) {
    // `pixels` is freed on every return.
    if (!pixels || width == 0 || height == 0 || device == GpuDevice::None) return false;
    GpuRef<GpuTexture> made;
    if (Failed(UploadTexture(device, made, width, height, pixels.get(), mipLevels))) return false;
    picture.texture = std::move(made);
    picture.width = width;
    picture.height = height;
    return true;
}

}  // namespace keldor
