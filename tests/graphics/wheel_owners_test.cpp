// The wheel's text atlas and pictures as device resource owners: registered by
// RegisterWheelGraphicsOwners, they give their managed textures back on unload and on a
// change of device, keep them across Reset, and a second release is harmless.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "graphics/weapon_art.h"
#include "graphics/wheel_text.h"
#include "tests/fakes/fake_image_decoder.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_rasteriser.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordingGpu;

constexpr wchar_t kModuleDir[] = L"C:\\Games\\GTA SA\\";
constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00E0E0E0u);

std::wstring ArtPath(int id) {
    return std::wstring(kModuleDir) + L"KELDOR.Wheel.Art\\" + std::to_wstring(id) + L".png";
}

// The program-wide wheel graphics loaded on the recording device with two pictures (29 has
// a variant), and the wheel's owners registered.
class WheelOwnersTest : public ::testing::Test {
protected:
    WheelOwnersTest() : port_(gpu) {
        saved_ = CurrentPorts();
        CurrentPorts().glyphs = &rasteriser;
        CurrentPorts().images = &decoder;
        CurrentPorts().platform = &platform;
        WheelRenderer() = Renderer2D{};
        ClearDeviceResourceOwners();
        RegisterWheelGraphicsOwners();
        for (const int id : {22, 29}) {
            decoder.AddSolid(ArtPath(id), 8, 8, 0xFF80A0C0u);
            platform.existingFiles.insert(ArtPath(id));
        }
    }
    ~WheelOwnersTest() override {
        ClearDeviceResourceOwners();
        WheelRenderer() = Renderer2D{};  // textures go back while the device port is installed
        CurrentPorts() = saved_;
    }

    void Load(GpuDevice device = RecordingGpu::kDevice) {
        EnsureWheelGraphics(WheelRenderer(), device, kModuleDir);
        ASSERT_TRUE(WheelGraphicsReady(WheelRenderer(), device));
    }

    // Every texture the owners hold, in the order their release gives them back: the
    // pictures, the variant, then the atlas.
    std::vector<std::uintptr_t> HeldTextures() const {
        const Renderer2D& r = WheelRenderer();
        return {Handle(r.art.pictures[22]), Handle(r.art.pictures[29]),
                Handle(r.art.variantPictures[0]), Handle(r.text.textAtlas)};
    }
    static std::uintptr_t Handle(const Picture& picture) {
        return static_cast<std::uintptr_t>(picture.texture.Get());
    }
    std::vector<std::uintptr_t> Released() const {
        std::vector<std::uintptr_t> objects;
        for (const fakes::GpuCall& call : gpu.CallsOf(GpuOp::Release)) {
            objects.push_back(call.object);
        }
        return objects;
    }

    RecordingGpu gpu;
    fakes::FakeRasteriser rasteriser;
    fakes::FakeImageDecoder decoder;
    fakes::FakePlatform platform;

private:
    fakes::ScopedGpuPort port_;
    Ports saved_;
};

TEST_F(WheelOwnersTest, RegisteringTwiceListsEachOwnerOnce) {
    // The text atlas, the art and the wheel pass's state blocks.
    EXPECT_EQ(DeviceResourceOwnerCount(), 3);
    RegisterWheelGraphicsOwners();
    EXPECT_EQ(DeviceResourceOwnerCount(), 3);
}

TEST_F(WheelOwnersTest, ManagedTexturesGoOnUnloadAndDeviceChangeButStayAcrossReset) {
    struct Case {
        const char* walk;
        std::function<void()> run;
        bool released;
    };
    const Case cases[] = {
        {"unload", [] { ReleaseAllDeviceResources(); }, true},
        {"another device", [] { NotifyDeviceChanged(RecordingGpu::kDevice, kOtherDevice); }, true},
        {"before reset", [] { ReleaseBeforeReset(RecordingGpu::kDevice); }, false},
        // The art loading already moved to this device: what it made there stays.
        {"back to the bound device",
         [] { NotifyDeviceChanged(kOtherDevice, RecordingGpu::kDevice); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walk);
        WheelRenderer() = Renderer2D{};
        Load();
        const std::vector<std::uintptr_t> held = HeldTextures();
        for (const std::uintptr_t texture : held) ASSERT_NE(texture, 0u);
        gpu.ClearLog();

        c.run();
        const Renderer2D& r = WheelRenderer();
        if (c.released) {
            EXPECT_EQ(Released(), held);
            for (const std::uintptr_t texture : held) EXPECT_EQ(gpu.Refs(texture), 0);
            EXPECT_EQ(HeldTextures(), (std::vector<std::uintptr_t>{0, 0, 0, 0}));
            EXPECT_EQ(r.art.device, GpuDevice::None);
            EXPECT_FALSE(WheelGraphicsReady(r, RecordingGpu::kDevice));
        } else {
            EXPECT_TRUE(gpu.Calls().empty());
            EXPECT_EQ(HeldTextures(), held);
            for (const std::uintptr_t texture : held) EXPECT_EQ(gpu.Refs(texture), 1);
            EXPECT_TRUE(WheelGraphicsReady(r, RecordingGpu::kDevice));
        }
    }
    EXPECT_EQ(gpu.overReleases, 0);
}

TEST_F(WheelOwnersTest, ReleasingTwiceIsHarmlessAndTheNextDeviceLoadsAfresh) {
    Load();
    const std::vector<std::uintptr_t> first = HeldTextures();
    const float width = MeasureText(WheelRenderer().text, "EMPTY", WheelFont::Label);
    ASSERT_GT(width, 0.0f);
    ReleaseAllDeviceResources();
    gpu.ClearLog();
    ReleaseAllDeviceResources();
    NotifyDeviceChanged(RecordingGpu::kDevice, kOtherDevice);
    EXPECT_TRUE(gpu.Calls().empty());
    EXPECT_EQ(gpu.overReleases, 0);

    // The glyph tables outlive the release, so text still measures while the atlas is gone.
    EXPECT_EQ(MeasureText(WheelRenderer().text, "EMPTY", WheelFont::Label), width);

    Load(kOtherDevice);
    const std::vector<std::uintptr_t> second = HeldTextures();
    for (const std::uintptr_t texture : second) EXPECT_EQ(gpu.Refs(texture), 1);
    for (const fakes::GpuCall& create : gpu.CallsOf(GpuOp::CreateTexture)) {
        EXPECT_EQ(create.device, kOtherDevice);
    }
    EXPECT_EQ(gpu.LiveCreatedObjects(), 4);
    for (const std::uintptr_t texture : first) EXPECT_EQ(gpu.Refs(texture), 0);
}

TEST_F(WheelOwnersTest, TrackingANewDeviceReleasesWhatTheOldOneHeld) {
    TrackGameDevice(RecordingGpu::kDevice);
    Load();
    const std::vector<std::uintptr_t> held = HeldTextures();
    TrackGameDevice(RecordingGpu::kDevice);
    for (const std::uintptr_t texture : held) EXPECT_EQ(gpu.Refs(texture), 1);

    TrackGameDevice(kOtherDevice);
    for (const std::uintptr_t texture : held) EXPECT_EQ(gpu.Refs(texture), 0);
    EXPECT_FALSE(WheelGraphicsReady(WheelRenderer(), RecordingGpu::kDevice));
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
}

}  // namespace
}  // namespace keldor
