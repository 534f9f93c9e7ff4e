#pragma once
// The wheel's graphics for one device: binding the drawing context to the game's device,
// the text atlas, and the optional weapon pictures from the "KELDOR.Wheel.Art" folder
// beside the plug-in (<id>.png). Pictures are cleaned of stray alpha, premultiplied, given
// up to four mip levels, and weapons 29 and 35 get a brightened variant. A failed load is
// retried at most once a second.

#include <cstdint>

#include "graphics/renderer2d.h"
#include "graphics/texture_upload.h"

namespace keldor {

struct Settings;

inline constexpr std::uint32_t kMaxPictureSide = 1024;
inline constexpr std::uint32_t kMaxPictureMipLevels = 4;
inline constexpr std::uint64_t kArtRetryMs = 1000;
// A 260-character buffer with its terminator.
inline constexpr std::uint32_t kArtPathCapacity = 260;
inline constexpr wchar_t kArtFolderName[] = L"KELDOR.Wheel.Art\\";

// The two weapons with a brightened variant, in variant slot order.
inline constexpr std::int32_t kVariantWeaponIds[kVariantPictureCount] = {29, 35};

// Brightening curve of the variants: T[i] = round(255 * (i / 255)^0.64).
struct ToneTable {
    std::uint8_t values[256];
};
ToneTable MakeVariantToneTable();

// The picture's pixel rules, in place on width * height BGRA pixels: alpha below 6 is
// dropped, faint reddish edge pixels are faded, and colours are premultiplied. When
// `variant` is given it receives the same with the colours brightened through `tone`
// (pixels and variant have the same size). True when any pixel stays visible.
bool CleanPicturePixels(std::uint32_t* pixels, std::uint32_t count, std::uint32_t* variant,
                        const ToneTable* tone);

// 1 level for 1 x 1, one more per halving of the longer side, at most 4.
std::uint32_t PictureMipLevels(std::uint32_t width, std::uint32_t height);

// <moduleDir>KELDOR.Wheel.Art\<id>.png, the id in plain decimal. False when moduleDir is
// missing or the path would not fit the buffer.
bool FormatArtPath(const wchar_t* moduleDir, std::uint32_t weaponId,
                   wchar_t (&path)[kArtPathCapacity]);

// Decodes one file into an empty slot on the art's device (and for ids 29 and 35 into
// their variant slot too). Needs the image decoder's factory. Any failure leaves the slot
// empty.
void LoadPicture(WheelArt& art, const wchar_t* path, Picture& picture, std::int32_t weaponId);

// The picture the wheel draws for a weapon: the variant of 29 and 35 when loaded.
const Picture& PictureFor(const WheelArt& art, std::int32_t weaponId);

// Binds the art to the device (releasing the art and the text atlas made for another
// device) and loads the text atlas and the pictures unless done for this device, not before
// the retry time.
void EnsureWheelGraphics(Renderer2D& renderer, GpuDevice device, const wchar_t* moduleDir);

// Bound to this device with text and pictures loaded.
bool WheelGraphicsReady(const Renderer2D& renderer, GpuDevice device);

// The background capture's preparation for a device (SoftFocusCapture Prepare).
using PrepareBackgroundCaptureFn = bool (*)(GpuDevice device);

// Loads the wheel's graphics ahead of the first opening; false when the device is missing
// or already ready. Once ready, and when the background effect and its soft focus are
// both on, answers whether the background capture could be prepared for this device.
bool PreloadWheelGraphics(Renderer2D& renderer, GpuDevice device, const wchar_t* moduleDir,
                          const Settings& settings, PrepareBackgroundCaptureFn prepareCapture);

// The art as an owner of device resources. Its textures are managed, so a Reset leaves
// them alone. Release gives every picture back and unbinds (the next load starts over); a
// device change does the same unless the art is already bound to the new device.
void ReleaseWheelArt(WheelArt& art);
void WheelArtDeviceChanged(WheelArt& art, GpuDevice now);

// Puts the owners of the program-wide wheel graphics (WheelRenderer) into the device
// resource list (device_resources.h): the text atlas, the wheel art, then the wheel pass's
// state blocks, so the walks give back the blocks first and the pictures before the atlas.
// Called once at start-up by the program's wiring;
// a second call changes nothing.
void RegisterWheelGraphicsOwners();

}  // namespace keldor
