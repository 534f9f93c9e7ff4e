#include <gtest/gtest.h>

#include "graphics/device_resources.h"
#include "graphics/gpu.h"
#include "graphics/weapon_art.h"
#include "host/lifecycle.h"
#include "graphics/renderer2d.h"
#include "tests/fakes/fake_game.h"
#include "tests/fakes/recording_gpu.h"
#include "program/program.h"

namespace keldor {
namespace {

constexpr HostAddr kDevice = 0x02380000;

class ProgramLinksTest : public ::testing::Test {
protected:
    ProgramLinksTest() {
        CurrentPorts().gpu = &gpu;
        savedRenderer = WheelRenderer().art.device;
        savedArt = WheelRenderer().art.artReady;
    }
    ~ProgramLinksTest() override {
        WheelRenderer().art.device = savedRenderer;
        WheelRenderer().art.artReady = savedArt;
    }
    fakes::FakeGame game;
    fakes::RecordingGpu gpu;
    WheelLinks links = ProgramWheelLinks();
    GpuDevice savedRenderer{};
    bool savedArt = false;
};

TEST_F(ProgramLinksTest, GraphicsAreReadyOnlyForTheBoundDeviceWithArt) {
    WheelRenderer().art.device = GpuDevice(kDevice);
    WheelRenderer().art.artReady = false;
    EXPECT_FALSE(links.graphicsReady(kDevice));
    WheelRenderer().art.artReady = true;
    EXPECT_TRUE(links.graphicsReady(kDevice));
    EXPECT_FALSE(links.graphicsReady(kDevice + 0x100));
    EXPECT_FALSE(links.graphicsReady(0));
}

TEST_F(ProgramLinksTest, DeviceIsOperationalOnlyWhenCooperative) {
    gpu.cooperativeLevel = kD3dOk;
    EXPECT_TRUE(links.deviceOperational(kDevice));
    gpu.cooperativeLevel = kD3dErrDeviceLost;
    EXPECT_FALSE(links.deviceOperational(kDevice));
    gpu.cooperativeLevel = kD3dErrDeviceNotReset;
    EXPECT_FALSE(links.deviceOperational(kDevice));
}

}  // namespace
}  // namespace keldor

#include "tests/presentation/wheel_frame_fixture.h"
#include "wheel/wheel_frame.h"

namespace keldor {
namespace {

class ProgramDrawLinkTest : public WheelFrameTest {};

TEST_F(ProgramDrawLinkTest, DrawsTheWheelFrameOnTheBoundDevice) {
    LoadGraphics();
    WheelFrame frame;
    Carry(frame, HeldWeapon(22, 17, 34));
    Select(frame, WeaponCategory::Pistols, HeldWeapon(22, 17, 34));
    const HostAddr device = HostAddr(fakes::RecordingGpu::kDevice);
    EXPECT_TRUE(ProgramWheelLinks().drawWheel(device, frame));
    EXPECT_FALSE(Draws().empty());
    gpu.ClearLog();
    // A lost device: not drawn, so the controller closes the wheel.
    gpu.cooperativeLevel = kD3dErrDeviceLost;
    EXPECT_FALSE(ProgramWheelLinks().drawWheel(device, frame));
    EXPECT_TRUE(Draws().empty());
}

// The unload sequence gives the wheel's pictures and text atlas back to the device.
TEST_F(ProgramDrawLinkTest, UnloadGivesTheWheelsTexturesBack) {
    RegisterWheelGraphicsOwners();
    LoadGraphics();
    ASSERT_GT(gpu.LiveCreatedObjects(), 0);
    CurrentFeatures() = ProgramFeatureList();
    Shutdown();
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    EXPECT_FALSE(WheelGraphicsReady(WheelRenderer(), fakes::RecordingGpu::kDevice));
    CurrentFeatures() = ProgramFeatures{};
    ClearDeviceResourceOwners();
}

}  // namespace
}  // namespace keldor
