#include "graphics/weapon_art.h"

#include <cmath>
#include <new>

#include "graphics/device_resources.h"
#include "graphics/draw_stream.h"
#include "graphics/image_decoder.h"
#include "graphics/pass_state.h"
#include "graphics/wheel_text.h"
#include "host/settings.h"
#include "weapons/weapon_catalogue.h"

namespace keldor {

namespace {

constexpr wchar_t kArtExtension[] = L".png";

// Alpha below this is noise from the painting tools, not part of the picture.
constexpr std::uint32_t kAlphaFloor = 6;
// Faint pixels whose red clearly leads green and blue are the halo of a reddish matte.
constexpr std::uint32_t kEdgeAlphaLimit = 80;
constexpr std::uint32_t kEdgeRedLead = 26;

std::uint32_t Premultiply(std::uint32_t alpha, std::uint32_t r, std::uint32_t g,
                          std::uint32_t b) {
    return alpha << 24 | ((r * alpha + 127) / 255) << 16 | ((g * alpha + 127) / 255) << 8 |
           ((b * alpha + 127) / 255);
}

// The variant slot of a weapon id, or -1.
int VariantSlotOf(std::int32_t weaponId) {
    for (int slot = 0; slot < kVariantPictureCount; ++slot) {
        if (kVariantWeaponIds[slot] == weaponId) return slot;
    }
    return -1;
}

// The decoder's open image, closed (converter, frame, decoder) on every path.
struct OpenImageScope {
    ImageDecoder& decoder;
    ~OpenImageScope() { decoder.CloseImage(); }
};

void LoadAllPictures(WheelArt& art, const wchar_t* moduleDir) {
    ImageDecoder& decoder = Images();
    const ComStartResult com = decoder.StartCom();
    if (com == ComStartResult::Failed) return;
    if (decoder.CreateFactory()) {
        for (std::int32_t id = 0; id < kWeaponPictureCount; ++id) {
            if (!HasName(id)) continue;
            wchar_t path[kArtPathCapacity];
            if (!FormatArtPath(moduleDir, static_cast<std::uint32_t>(id), path)) continue;
            if (!Os().FileExists(path)) continue;
            LoadPicture(art, path, art.pictures[id], id);
        }
        decoder.ReleaseFactory();
    }
    // Only an initialisation of our own is undone; a thread already in another apartment
    // keeps it.
    if (com == ComStartResult::Started) decoder.StopCom();
}

}  // namespace

ToneTable MakeVariantToneTable() {
    ToneTable table{};
    for (int i = 0; i < 256; ++i) {
        const float level = static_cast<float>(i) / 255.0f;
        const double toned = 255.0 * std::pow(static_cast<double>(level), 0.64);
        table.values[i] = static_cast<std::uint8_t>(std::lround(toned));
    }
    return table;
}

bool CleanPicturePixels(std::uint32_t* pixels, std::uint32_t count, std::uint32_t* variant,
                        const ToneTable* tone) {
    bool visible = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint32_t b = p & 0xFFu;
        const std::uint32_t g = (p >> 8) & 0xFFu;
        const std::uint32_t r = (p >> 16) & 0xFFu;
        std::uint32_t a = p >> 24;
        if (a < kAlphaFloor) {
            a = 0;
        } else if (a < kEdgeAlphaLimit && r > g + kEdgeRedLead && r > b + kEdgeRedLead) {
            a = (a * a + 40) / 80;
        }
        if (a != 0) visible = true;
        pixels[i] = Premultiply(a, r, g, b);
        if (variant != nullptr && tone != nullptr) {
            variant[i] = Premultiply(a, tone->values[r], tone->values[g], tone->values[b]);
        }
    }
    return visible;
}

std::uint32_t PictureMipLevels(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    std::uint32_t m = width > height ? width : height;
    while (levels < kMaxPictureMipLevels && m > 1) {
        m /= 2;
        ++levels;
    }
    return levels;
}

bool FormatArtPath(const wchar_t* moduleDir, std::uint32_t weaponId,
                   wchar_t (&path)[kArtPathCapacity]) {
    path[0] = L'\0';
    if (moduleDir == nullptr) return false;
    // The decimal id, most significant digit first.
    wchar_t digits[10];
    std::uint32_t digitCount = 0;
    do {
        digits[digitCount++] = static_cast<wchar_t>(L'0' + weaponId % 10);
        weaponId /= 10;
    } while (weaponId != 0);

    std::uint32_t length = 0;
    const auto append = [&](wchar_t c) {
        if (length + 1 >= kArtPathCapacity) return false;  // keep room for the terminator
        path[length++] = c;
        return true;
    };
    bool fits = true;
    for (const wchar_t* p = moduleDir; fits && *p != L'\0'; ++p) fits = append(*p);
    for (const wchar_t* p = kArtFolderName; fits && *p != L'\0'; ++p) fits = append(*p);
    while (fits && digitCount != 0) fits = append(digits[--digitCount]);
    for (const wchar_t* p = kArtExtension; fits && *p != L'\0'; ++p) fits = append(*p);
    if (!fits) {
        path[0] = L'\0';
        return false;
    }
    path[length] = L'\0';
    return true;
}

void LoadPicture(WheelArt& art, const wchar_t* path, Picture& picture, std::int32_t weaponId) {
    ImageDecoder& decoder = Images();
    OpenImageScope scope{decoder};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!decoder.OpenImage(path, &width, &height)) return;
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return;

    const std::uint32_t count = width * height;
    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count]());
    if (!pixels || !decoder.CopyBgraPixels(pixels.get(), width, height)) return;

    const int variantSlot = VariantSlotOf(weaponId);
    std::unique_ptr<std::uint32_t[]> variant;
    ToneTable tone{};
    if (variantSlot >= 0) {
        variant.reset(new (std::nothrow) std::uint32_t[count]());
        tone = MakeVariantToneTable();
    }
    if (!CleanPicturePixels(pixels.get(), count, variant.get(), &tone)) return;

    const std::uint32_t levels = PictureMipLevels(width, height);
    CreateTextureFromPixels(art.device, picture, width, height, std::move(pixels), levels);
    if (variant) {
        CreateTextureFromPixels(art.device, art.variantPictures[variantSlot], width, height,
                                std::move(variant), levels);
    }
}

const Picture& PictureFor(const WheelArt& art, std::int32_t weaponId) {
    static const Picture kNoPicture;
    if (weaponId < 0 || weaponId >= kWeaponPictureCount) return kNoPicture;
    const int slot = VariantSlotOf(weaponId);
    if (slot >= 0 && art.variantPictures[slot].texture) return art.variantPictures[slot];
    return art.pictures[weaponId];
}

void EnsureWheelGraphics(Renderer2D& renderer, GpuDevice device, const wchar_t* moduleDir) {
    WheelArt& art = renderer.art;
    if (device == GpuDevice::None) return;
    if (device == art.device && art.artReady) return;
    if (Gfx().TestCooperativeLevel(device) != kD3dOk) return;  // lost: try again later

    if (device != art.device) {
        // Textures belong to the device that made them; start over on the new one.
        ReleaseWheelArt(art);
        ReleaseGlyphAtlas(renderer.text);
        art.device = device;
    }

    const std::uint64_t now = Os().TickCount();
    if (now < art.nextArtAttempt) return;

    Viewport viewport;
    if (Succeeded(Gfx().GetViewport(device, &viewport)) &&
        PrepareText(renderer.text, device, WheelBaseScale(viewport))) {
        LoadAllPictures(art, moduleDir);
        // Ready even with no pictures: missing art or imaging is not retried.
        art.artReady = true;
        ++art.loads;
    }
    if (!art.artReady) art.nextArtAttempt = now + kArtRetryMs;
}

bool WheelGraphicsReady(const Renderer2D& renderer, GpuDevice device) {
    return device != GpuDevice::None && renderer.art.device == device && renderer.art.artReady;
}

bool PreloadWheelGraphics(Renderer2D& renderer, GpuDevice device, const wchar_t* moduleDir,
                          const Settings& settings, PrepareBackgroundCaptureFn prepareCapture) {
    if (device == GpuDevice::None) return false;
    if (renderer.art.device == device && renderer.art.artReady) return false;
    EnsureWheelGraphics(renderer, device, moduleDir);
    if (!renderer.art.artReady || !renderer.text.textAtlas.texture) return false;
    if (!settings.BackgroundEffect || !settings.WorldSoftFocus) return false;
    // The background capture's render targets and Reset hook, made ahead of the first frame
    // that needs them.
    return prepareCapture != nullptr && prepareCapture(device);
}

void ReleaseWheelArt(WheelArt& art) {
    for (Picture& picture : art.pictures) ReleasePicture(picture);
    for (Picture& picture : art.variantPictures) ReleasePicture(picture);
    art.device = GpuDevice::None;
    art.artReady = false;
    art.nextArtAttempt = 0;
}

void WheelArtDeviceChanged(WheelArt& art, GpuDevice now) {
    // Art already bound to the new device (the art loading got there first) stays.
    if (art.device != now) ReleaseWheelArt(art);
}

namespace {

// The owners' steps on the program-wide record.
void ReleaseProgramTextAtlas() { ReleaseGlyphAtlas(WheelRenderer().text); }
void ProgramTextAtlasDeviceChanged(GpuDevice, GpuDevice now) {
    GlyphAtlasDeviceChanged(WheelRenderer().text, now);
}
void ReleaseProgramWheelArt() { ReleaseWheelArt(WheelRenderer().art); }
void ProgramWheelArtDeviceChanged(GpuDevice, GpuDevice now) {
    WheelArtDeviceChanged(WheelRenderer().art, now);
}

// State blocks are device objects that Direct3D 9 wants gone before Reset; they are
// recorded again on the next frame. The draws the wheel's stream keeps go with them: they
// name the device's textures, and a reset device may draw to a screen of another size.
void ReleaseProgramPassState() {
    ReleasePassStateBlocks(WheelRenderer().passState);
    ForgetStream(WheelStream());
}
void ProgramPassStateDeviceChanged(GpuDevice, GpuDevice) { ReleaseProgramPassState(); }
void ProgramPassStateBeforeReset(GpuDevice) { ReleaseProgramPassState(); }

}  // namespace

void RegisterWheelGraphicsOwners() {
    // Managed textures survive Reset, so neither texture owner has a step before it.
    RegisterDeviceResourceOwner(
        {"wheel text atlas", ReleaseProgramTextAtlas, ProgramTextAtlasDeviceChanged, nullptr});
    RegisterDeviceResourceOwner(
        {"wheel art", ReleaseProgramWheelArt, ProgramWheelArtDeviceChanged, nullptr});
    RegisterDeviceResourceOwner({"wheel pass state", ReleaseProgramPassState,
                                 ProgramPassStateDeviceChanged, ProgramPassStateBeforeReset});
}

}  // namespace keldor
