// Picture files as a player may drop them in the art folder: any size the decoder reports,
// any pixels, for any weapon id (29 and 35 get a variant); and the upload of any pixel array
// at any size and level count. Every texture made is given back, none is over-released.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "graphics/renderer2d.h"
#include "graphics/texture_upload.h"
#include "graphics/weapon_art.h"
#include "host/ports.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/recording_gpu.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace keldor;

// Pixel arrays stay small enough to keep the runs fast.
constexpr std::uint64_t kMaxPixels = 1u << 16;

std::uint32_t Side(fuzz::Input& in) {
    const std::uint16_t raw = in.Word();
    // Mostly small sides, sometimes the limits and beyond.
    return (raw & 0x8000u) != 0 ? raw & 0x7FFFu : raw % 300u;
}

void Fill(fuzz::Input& in, std::uint32_t* pixels, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        pixels[i] = in.Left() >= 4 ? in.Dword() : 0xFF000000u | std::uint32_t(i * 2654435761u);
    }
}

void CheckNothingLeft(const fakes::RecordingGpu& gpu) {
    if (gpu.LiveCreatedObjects() != 0 || gpu.overReleases != 0 || gpu.useAfterRelease != 0 ||
        gpu.referencesHandedOut != gpu.referencesReleased) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in{data, size};
    fakes::RecordingGpu gpu;
    fakes::FakeImageDecoder decoder;
    const Ports saved = CurrentPorts();
    CurrentPorts().gpu = &gpu;
    CurrentPorts().images = &decoder;

    const std::uint8_t mode = in.Byte();
    const std::uint32_t width = Side(in);
    const std::uint32_t height = Side(in);
    if (mode & 1) {
        // The upload straight from pixels, any level count.
        const std::uint32_t levels = in.Byte() % 16u;
        const std::uint64_t count = std::uint64_t(width) * height;
        if (count <= kMaxPixels) {
            std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[count == 0 ? 1 : count]);
            Fill(in, pixels.get(), count);
            Picture picture;
            const bool made = CreateTextureFromPixels(fakes::RecordingGpu::kDevice, picture, width,
                                                      height, std::move(pixels), levels);
            if (made != bool(picture.texture)) std::abort();
            ReleasePicture(picture);
        }
    } else {
        // A decoded picture file: the size the decoder reports, pixels of that size or not.
        const std::int32_t weaponId = std::int32_t(in.Byte() % unsigned(kWeaponPictureCount));
        fakes::FakeImageDecoder::Image image;
        image.width = width;
        image.height = height;
        image.failCopy = (mode & 2) != 0;
        std::uint64_t count = std::uint64_t(width) * height;
        if ((mode & 4) != 0 && count > 0) --count;  // a decoder that gives less
        if (count <= kMaxPixels) {
            image.pixels.resize(count);
            Fill(in, image.pixels.data(), count);
        }
        const std::wstring path = L"C:\\Games\\KELDOR.Wheel.Art\\" + std::to_wstring(weaponId) + L".png";
        decoder.images[path] = std::move(image);
        WheelArt art;
        art.device = fakes::RecordingGpu::kDevice;
        LoadPicture(art, path.c_str(), art.pictures[weaponId], weaponId);
        if (decoder.imageOpen) std::abort();  // every opened image is closed
        ReleaseWheelArt(art);
    }
    CheckNothingLeft(gpu);
    CurrentPorts() = saved;
    return 0;
}
