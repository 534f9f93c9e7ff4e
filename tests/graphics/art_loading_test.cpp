// Weapon art loading on the recording device: picture slots, mip levels, the variants of 29
// and 35, COM's answers, the device binding, and the one-second retry on the platform clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/weapon_art.h"
#include "graphics/wheel_text.h"
#include "host/settings.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

using fakes::FakeImageDecoder;
using fakes::FakePlatform;
using fakes::FakeRasteriser;
using fakes::GpuOp;
using fakes::RecordingGpu;

// Module directory handed to EnsureWheelGraphics; ArtPath builds every picture path under it, so
// the binding and the tests look in the same folder.
constexpr wchar_t kModuleDir[] = L"C:\\Games\\GTA SA\\";
// A second device handle, distinct from RecordingGpu::kDevice, used to check that a change of
// device drops and rebuilds everything.
constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00E0E0E0u);

// For id 29 this gives kModuleDir + "KELDOR.Wheel.Art\29.png"; the same string keys the decoder's
// images and the platform's existing files, so both must be built through here to match.
std::wstring ArtPath(int id) {
    return std::wstring(kModuleDir) + L"KELDOR.Wheel.Art\\" + std::to_wstring(id) + L".png";
}

// Installs the fake rasteriser, decoder and platform as ports for the test's lifetime and restores
// the previous ports afterwards.
class ArtTest : public ::testing::Test {
protected:
    // port_ may take gpu here because gpu is declared before port_ and is therefore already
    // constructed.
    ArtTest() : port_(gpu) {
        saved_ = CurrentPorts();
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        CurrentPorts().platform = &platform;
        // The renderer starts bound to the recording device, so LoadPicture can create textures
        // without a binding step.
        renderer = std::make_unique<Renderer2D>();
        renderer->art.device = RecordingGpu::kDevice;
    }
    // After this body, members are destroyed in reverse declaration order, so port_ goes before
    // the gpu it refers to.
    ~ArtTest() override {
        renderer.reset();  // textures go back while the device port is installed
        CurrentPorts() = saved_;
    }

    // A file on disk that the decoder can open.
    void AddArt(int id, std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
        // Registers both a decodable image and an existing file; a test can drop either half to
        // simulate a missing or unreadable file.
        decoder.AddSolid(ArtPath(id), w, h, argb);
        platform.existingFiles.insert(ArtPath(id));
    }
    // LoadPicture inside a loading step, as the binding runs it.
    void Load(int id) {
        // The factory is held only for this one call, so a test can assert that nothing is left
        // held afterwards.
        decoder.CreateFactory();
        LoadPicture(renderer->art, ArtPath(id).c_str(), renderer->art.pictures[id], id);
        decoder.ReleaseFactory();
    }
    void Ensure(GpuDevice device = RecordingGpu::kDevice) {
        EnsureWheelGraphics(*renderer, device, kModuleDir);
    }
    // Answers 0 when the recording device knows no such texture, which matches the 0 the size
    // table uses for a rejected picture.
    std::uint32_t LevelsOf(const Picture& p) const {
        const auto* object = gpu.Find(static_cast<std::uintptr_t>(p.texture.Get()));
        return object != nullptr ? object->levels : 0;
    }

    RecordingGpu gpu;
    FakeRasteriser rasteriser;
    FakeImageDecoder decoder;
    FakePlatform platform;
    std::unique_ptr<Renderer2D> renderer;

private:
    fakes::ScopedGpuPort port_;
    Ports saved_;
};

// --- LoadPicture ---------------------------------------------------------------------------

TEST_F(ArtTest, PictureSizesAndMipLevels) {
    // One row per picture size with its expected mip count.
    struct Case {
        int id;
        std::uint32_t w, h;
        std::uint32_t levels;  // 0: rejected
    };
    // The expected counts grow by one per doubling of a small side (1x1 gives 1, 2x2 gives 2, 4x4
    // gives 3) and stop at 4 for 300x40 and 1024x1024; 1025 on either side is refused.
    const Case cases[] = {{1, 1024, 1024, 4}, {2, 1, 1, 1},  {3, 2, 2, 2},     {4, 4, 4, 3},
                          {5, 300, 40, 4},    {6, 1025, 16, 0}, {7, 16, 1025, 0}};
    for (const Case& c : cases) {
        AddArt(c.id, c.w, c.h, 0xFF336699u);
        Load(c.id);
        const Picture& p = renderer->art.pictures[c.id];
        if (c.levels == 0) {
            EXPECT_FALSE(p.texture) << c.w << "x" << c.h;
            continue;
        }
        ASSERT_TRUE(p.texture) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        EXPECT_EQ(LevelsOf(p), c.levels) << c.w << "x" << c.h;
    }
    // Rejected sizes still open the image, so all seven loads must close it.
    EXPECT_EQ(decoder.closeCount, 7) << "every opened image is closed";
    EXPECT_FALSE(decoder.imageOpen);
}

TEST_F(ArtTest, TextureHoldsCleanedPremultipliedPixels) {
    FakeImageDecoder::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {0x80FF8000u, 0x05FFFFFFu, 0x28C86464u, 0xFF102030u};
    decoder.images[ArtPath(22)] = image;
    Load(22);
    const Picture& p = renderer->art.pictures[22];
    ASSERT_TRUE(p.texture);
    const auto level = gpu.LevelPixels(p.texture.Get(), 0);
    ASSERT_EQ(level.size(), 4u);
    // Premultiplied at alpha 0x80: 0xFF*128/255 rounds to 0x80 and 0x80*128/255 to 0x40.
    EXPECT_EQ(level[0], 0x80804000u);
    // A pixel with alpha 5 is cleared to all zeros, colour included.
    EXPECT_EQ(level[1], 0u);
    // With alpha halved to 0x14, red 200*20/255 rounds to 16 (0x10) and green and blue 100*20/255
    // round to 8.
    EXPECT_EQ(level[2], 0x14100808u);  // the reddish edge fades from 40 to 20
    // At full alpha the pixel passes through unchanged.
    EXPECT_EQ(level[3], 0xFF102030u);
}

TEST_F(ArtTest, FullyTransparentOrUnreadablePicturesLeaveTheSlotEmpty) {
    // Four ways to fail: only near-invisible pixels, a failed pixel copy, a failed open, and a
    // zero size.
    AddArt(24, 8, 8, 0x05FFFFFFu);
    AddArt(25, 8, 8, 0xFFFFFFFFu);
    decoder.images[ArtPath(25)].failCopy = true;
    AddArt(26, 8, 8, 0xFFFFFFFFu);
    decoder.images[ArtPath(26)].failOpen = true;
    AddArt(27, 0, 0, 0xFFFFFFFFu);
    for (int id : {24, 25, 26, 27}) Load(id);
    for (int id : {24, 25, 26, 27}) {
        EXPECT_FALSE(renderer->art.pictures[id].texture) << id;
        EXPECT_FALSE(PictureFor(renderer->art, id).texture) << id;
    }
    // None of the four failures reaches the device, so the checks run before any texture is
    // created.
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
    EXPECT_EQ(decoder.closeCount, 4);
}

TEST_F(ArtTest, VariantsOf29And35AreBrightenedAndPreferred) {
    AddArt(29, 4, 4, 0xFF404040u);
    AddArt(35, 4, 4, 0xFF808080u);
    // Id 30 has the same colour but no variant slot, which shows that brightening depends on the
    // id alone.
    AddArt(30, 4, 4, 0xFF404040u);
    for (int id : {29, 30, 35}) Load(id);
    ASSERT_TRUE(renderer->art.pictures[29].texture);
    ASSERT_TRUE(renderer->art.variantPictures[0].texture);
    ASSERT_TRUE(renderer->art.variantPictures[1].texture);
    EXPECT_EQ(&PictureFor(renderer->art, 29), &renderer->art.variantPictures[0]);
    EXPECT_EQ(&PictureFor(renderer->art, 35), &renderer->art.variantPictures[1]);
    EXPECT_EQ(&PictureFor(renderer->art, 30), &renderer->art.pictures[30]);
    // The variant gets the same mip count as its base picture.
    EXPECT_EQ(LevelsOf(renderer->art.variantPictures[0]), LevelsOf(renderer->art.pictures[29]));
    // T[0x40] = 105 = 0x69, T[0x80] = 164 = 0xA4.
    EXPECT_EQ(gpu.LevelPixels(renderer->art.variantPictures[0].texture.Get(), 0)[0], 0xFF696969u);
    EXPECT_EQ(gpu.LevelPixels(renderer->art.variantPictures[1].texture.Get(), 0)[0], 0xFFA4A4A4u);
    // The base texture keeps the original pixels; the brightened copy lives only in the variant.
    EXPECT_EQ(gpu.LevelPixels(renderer->art.pictures[29].texture.Get(), 0)[0], 0xFF404040u);
}

TEST_F(ArtTest, PictureForFallsBackWithoutVariantAndRefusesBadIds) {
    AddArt(29, 4, 4, 0xFF404040u);
    Load(29);
    // Every texture creation fails from here on, so 35 gets neither its base picture nor a
    // variant.
    gpu.FailEvery(GpuOp::CreateTexture);
    AddArt(35, 4, 4, 0xFF404040u);
    Load(35);
    EXPECT_EQ(&PictureFor(renderer->art, 35), &renderer->art.pictures[35]);
    EXPECT_FALSE(PictureFor(renderer->art, 35).texture);
    // Ids outside the table give a picture with no texture rather than failing.
    EXPECT_FALSE(PictureFor(renderer->art, -1).texture);
    EXPECT_FALSE(PictureFor(renderer->art, 47).texture);
}

// --- EnsureWheelGraphics -------------------------------------------------------------------

TEST_F(ArtTest, BindingLoadsTextAndEveryNamedWeaponsPicture) {
    // Unbound at first, so Ensure must perform the whole binding.
    renderer->art.device = GpuDevice::None;
    AddArt(1, 8, 8, 0xFFFFFFFFu);
    AddArt(31, 8, 8, 0xFFFFFFFFu);
    for (int id : {19, 20, 21}) AddArt(id, 8, 8, 0xFFFFFFFFu);  // no name: never looked for
    Ensure();
    EXPECT_EQ(renderer->art.device, RecordingGpu::kDevice);
    EXPECT_TRUE(renderer->art.artReady);
    EXPECT_TRUE(WheelGraphicsReady(*renderer, RecordingGpu::kDevice));
    EXPECT_TRUE(renderer->text.textAtlas.texture);
    EXPECT_FLOAT_EQ(renderer->text.textScale, 1.0f);  // 1920 x 1080
    EXPECT_TRUE(renderer->art.pictures[1].texture);
    EXPECT_TRUE(renderer->art.pictures[31].texture);
    for (int id : {19, 20, 21}) EXPECT_FALSE(renderer->art.pictures[id].texture);
    // Only ids 1 and 31 are opened, in that order; ids without a name are skipped even though
    // their files exist.
    EXPECT_EQ(decoder.openedPaths, (std::vector<std::wstring>{ArtPath(1), ArtPath(31)}));
    // COM is started and stopped once around the whole loading step, and the factory is given
    // back.
    EXPECT_EQ(decoder.startComCount, 1);
    EXPECT_EQ(decoder.stopComCount, 1);
    EXPECT_EQ(decoder.releaseFactoryCount, 1);
    EXPECT_FALSE(decoder.factoryHeld);
}

// Once artReady is set, a repeat call must touch neither the device, the rasteriser nor COM.
TEST_F(ArtTest, ReadyBindingReturnsAtOnce) {
    Ensure();
    ASSERT_TRUE(renderer->art.artReady);
    gpu.ClearLog();
    const int rasteriserCalls = rasteriser.TotalCalls();
    Ensure();
    EXPECT_TRUE(gpu.Calls().empty());
    EXPECT_EQ(rasteriser.TotalCalls(), rasteriserCalls);
    EXPECT_EQ(decoder.startComCount, 1);
}

// pictureLoaded is the expected outcome for picture 3; stops is the expected number of COM
// shutdowns.
struct ComCase {
    const char* name;
    ComStartResult com;
    bool factory;
    bool pictureLoaded;
    int stops;
};

class ArtComTest : public ArtTest, public ::testing::WithParamInterface<ComCase> {};

TEST_P(ArtComTest, ComAnswersDecideLoadingAndUninitialise) {
    const ComCase& c = GetParam();
    decoder.comResult = c.com;
    decoder.factoryAvailable = c.factory;
    AddArt(3, 8, 8, 0xFFFFFFFFu);
    Ensure();
    EXPECT_TRUE(renderer->art.artReady) << "missing imaging is not retried";
    EXPECT_EQ(static_cast<bool>(renderer->art.pictures[3].texture), c.pictureLoaded);
    EXPECT_EQ(decoder.stopComCount, c.stops);
    if (c.com == ComStartResult::Failed) {
        EXPECT_EQ(decoder.createFactoryCount, 0);
    }
}

// A COM start that only changed mode still loads but is not stopped; a failed start never asks for
// a factory; without a factory nothing loads, yet a started COM is still stopped.
INSTANTIATE_TEST_SUITE_P(
    Answers, ArtComTest,
    ::testing::Values(ComCase{"started", ComStartResult::Started, true, true, 1},
                      ComCase{"changed_mode", ComStartResult::ChangedMode, true, true, 0},
                      ComCase{"failed", ComStartResult::Failed, true, false, 0},
                      ComCase{"no_factory", ComStartResult::Started, false, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A device that needs a reset is neither bound nor used to build text.
TEST_F(ArtTest, LostDeviceIsNeitherBoundNorLoaded) {
    renderer->art.device = GpuDevice::None;
    gpu.cooperativeLevel = kD3dErrDeviceNotReset;
    Ensure();
    EXPECT_EQ(renderer->art.device, GpuDevice::None);
    EXPECT_FALSE(renderer->art.artReady);
    EXPECT_EQ(rasteriser.TotalCalls(), 0);
    gpu.cooperativeLevel = kD3dOk;
    // Once the device reports OK, the next call succeeds with the clock unchanged.
    Ensure();
    EXPECT_TRUE(renderer->art.artReady);
}

// A missing font family makes text fail; pictures are not tried without text, and the next attempt
// is set one second ahead, 50000 + 1000.
TEST_F(ArtTest, FailedAttemptRetriesAfterOneSecondOnThePlatformClock) {
    rasteriser.installedFamily = L"Missing";
    AddArt(5, 8, 8, 0xFFFFFFFFu);
    platform.now = 50'000;
    Ensure();
    EXPECT_FALSE(renderer->art.artReady);
    EXPECT_EQ(renderer->art.nextArtAttempt, 51'000u);
    EXPECT_EQ(decoder.startComCount, 0) << "no pictures without text";

    const int rasteriserCalls = rasteriser.TotalCalls();
    rasteriser.installedFamily = L"Segoe UI";
    // One millisecond early: nothing is attempted, not even the viewport read.
    platform.now = 50'999;
    gpu.ClearLog();
    Ensure();
    EXPECT_FALSE(renderer->art.artReady);
    EXPECT_EQ(rasteriser.TotalCalls(), rasteriserCalls);
    EXPECT_EQ(decoder.startComCount, 0);
    EXPECT_EQ(gpu.CountOf(GpuOp::GetViewport), 0u);

    // Exactly at the retry time the whole binding runs again and now succeeds.
    platform.now = 51'000;
    Ensure();
    EXPECT_TRUE(renderer->art.artReady);
    EXPECT_TRUE(renderer->art.pictures[5].texture);
}

// A failed viewport read arms the same one-second retry, 7000 to 8000.
TEST_F(ArtTest, UnreadableViewportAndOversizedScaleAreRetriedToo) {
    gpu.FailCall(GpuOp::GetViewport);
    platform.now = 7'000;
    Ensure();
    EXPECT_FALSE(renderer->art.artReady);
    EXPECT_EQ(renderer->art.nextArtAttempt, 8'000u);

    gpu.viewport.width = 5120;  // base scale min(3.58, 2.67) is above 2: no atlas
    gpu.viewport.height = 2880;
    // The oversized scale fails too and re-arms the retry, 8000 to 9000.
    platform.now = 8'000;
    Ensure();
    EXPECT_FALSE(renderer->art.artReady);
    EXPECT_EQ(renderer->art.nextArtAttempt, 9'000u);
    EXPECT_FALSE(renderer->text.textAtlas.texture);
}

TEST_F(ArtTest, AnotherDeviceReleasesEverythingAndLoadsAgain) {
    AddArt(29, 4, 4, 0xFF404040u);
    Ensure();
    ASSERT_TRUE(renderer->art.artReady);
    const GpuTexture oldAtlas = renderer->text.textAtlas.texture.Get();
    const GpuTexture oldPicture = renderer->art.pictures[29].texture.Get();
    const GpuTexture oldVariant = renderer->art.variantPictures[0].texture.Get();
    // Cleared so that no stored retry time can hold back the rebind.
    renderer->art.nextArtAttempt = 0;

    Ensure(kOtherDevice);
    EXPECT_EQ(renderer->art.device, kOtherDevice);
    EXPECT_TRUE(renderer->art.artReady);
    EXPECT_FALSE(WheelGraphicsReady(*renderer, RecordingGpu::kDevice));
    EXPECT_TRUE(WheelGraphicsReady(*renderer, kOtherDevice));
    // No references remain on any old texture, so the old device's atlas, picture and variant are
    // fully released.
    EXPECT_EQ(gpu.Refs(oldAtlas), 0);
    EXPECT_EQ(gpu.Refs(oldPicture), 0);
    EXPECT_EQ(gpu.Refs(oldVariant), 0);
    ASSERT_TRUE(renderer->art.pictures[29].texture);
    EXPECT_NE(renderer->art.pictures[29].texture.Get(), oldPicture);
    const auto creates = gpu.CallsOf(GpuOp::CreateTexture);
    // The most recent texture creation went to the new device.
    EXPECT_EQ(creates.back().device, kOtherDevice);
}

// A lost device on the new handle leaves the old binding in place, and the atlas keeps its single
// reference.
TEST_F(ArtTest, RebindingLostDeviceKeepsTheOldGraphics) {
    Ensure();
    const GpuTexture atlas = renderer->text.textAtlas.texture.Get();
    gpu.cooperativeLevel = kD3dErrDeviceLost;
    Ensure(kOtherDevice);
    EXPECT_EQ(renderer->art.device, RecordingGpu::kDevice);
    EXPECT_EQ(renderer->text.textAtlas.texture.Get(), atlas);
    EXPECT_EQ(gpu.Refs(atlas), 1);
}

// --- PreloadWheelGraphics ------------------------------------------------------------------

int gPrepareCalls = 0;
bool gPrepareResult = true;
// Counts its calls and answers with gPrepareResult, so tests can see whether the capture was asked
// for and what it answered.
bool PrepareCapture(GpuDevice) {
    ++gPrepareCalls;
    return gPrepareResult;
}

// Without a device Preload answers false and builds no text.
TEST_F(ArtTest, PreloadAnswersWithTheBackgroundCaptureWhenBothEffectsAreOn) {
    gPrepareCalls = 0;
    Settings settings;
    EXPECT_FALSE(PreloadWheelGraphics(*renderer, GpuDevice::None, kModuleDir, settings,
                                      PrepareCapture));
    EXPECT_EQ(rasteriser.TotalCalls(), 0);

    gPrepareResult = false;
    // Graphics are built and the capture prepared, but the capture's false answer is what Preload
    // returns.
    EXPECT_FALSE(PreloadWheelGraphics(*renderer, RecordingGpu::kDevice, kModuleDir, settings,
                                      PrepareCapture));
    EXPECT_EQ(gPrepareCalls, 1);
    EXPECT_TRUE(renderer->art.artReady);

    // Already ready: false at once, nothing prepared.
    gPrepareResult = true;
    EXPECT_FALSE(PreloadWheelGraphics(*renderer, RecordingGpu::kDevice, kModuleDir, settings,
                                      PrepareCapture));
    EXPECT_EQ(gPrepareCalls, 1);

    renderer->art.artReady = false;
    // Ready cleared and the capture answering true: Preload prepares again and returns true.
    EXPECT_TRUE(PreloadWheelGraphics(*renderer, RecordingGpu::kDevice, kModuleDir, settings,
                                     PrepareCapture));
    EXPECT_EQ(gPrepareCalls, 2);
}

TEST_F(ArtTest, PreloadSkipsTheCaptureWhenAnEffectIsOffOrTextIsMissing) {
    gPrepareCalls = 0;
    gPrepareResult = true;
    for (int which = 0; which < 2; ++which) {
        Settings settings;
        (which == 0 ? settings.BackgroundEffect : settings.WorldSoftFocus) = false;
        renderer->art.artReady = false;
        EXPECT_FALSE(PreloadWheelGraphics(*renderer, RecordingGpu::kDevice, kModuleDir,
                                          settings, PrepareCapture));
        EXPECT_TRUE(renderer->art.artReady);
    }
    Settings settings;
    rasteriser.installedFamily = L"Missing";
    renderer->art.artReady = false;
    // The atlas is dropped and the font is missing, so text must be rebuilt and fails; the clock
    // moves well past any retry time so the attempt really runs.
    renderer->text.textAtlas.texture.Reset();
    platform.now += 5000;
    EXPECT_FALSE(PreloadWheelGraphics(*renderer, RecordingGpu::kDevice, kModuleDir, settings,
                                      PrepareCapture));
    EXPECT_EQ(gPrepareCalls, 0);
}

}  // namespace
}  // namespace keldor
