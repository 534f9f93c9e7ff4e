// The list of device resource owners: the order of its three walks, what registration
// refuses, the device tracking that starts the device-changed walk, and the silence of
// every walk once the process is ending (no gpu port).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "tests/fakes/recording_gpu.h"

namespace keldor {
namespace {

constexpr GpuDevice kFirst = static_cast<GpuDevice>(1);
constexpr GpuDevice kSecond = static_cast<GpuDevice>(2);

std::vector<std::string> gVisits;

std::string Number(GpuDevice device) { return std::to_string(static_cast<HostAddr>(device)); }

// An owner that writes each step it is asked for into gVisits, e.g. "B changed 1 2".
template <char Id>
struct RecordingOwner {
    static constexpr char kName[] = {Id, '\0'};
    static void Release() { gVisits.push_back(std::string(kName) + " release"); }
    static void DeviceChanged(GpuDevice old, GpuDevice now) {
        gVisits.push_back(std::string(kName) + " changed " + Number(old) + " " + Number(now));
    }
    static void BeforeReset(GpuDevice device) {
        gVisits.push_back(std::string(kName) + " reset " + Number(device));
    }
    // All three steps, or a managed-pool owner's: release and device change only.
    static DeviceResourceOwner Full() { return {kName, Release, DeviceChanged, BeforeReset}; }
    static DeviceResourceOwner Managed() { return {kName, Release, DeviceChanged, nullptr}; }
};

class DeviceResourcesTest : public ::testing::Test {
protected:
    DeviceResourcesTest() {
        ClearDeviceResourceOwners();
        gVisits.clear();
    }
    ~DeviceResourcesTest() override { ClearDeviceResourceOwners(); }

    fakes::RecordingGpu gpu;
    fakes::ScopedGpuPort port{gpu};
};

using Strings = std::vector<std::string>;

TEST_F(DeviceResourcesTest, EveryWalkVisitsTheOwnersNewestFirstAndSkipsMissingSteps) {
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'A'>::Full()));
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'B'>::Managed()));
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'C'>::Full()));
    ASSERT_EQ(DeviceResourceOwnerCount(), 3);

    struct Case {
        const char* walk;
        std::function<void()> run;
        Strings visits;
    };
    const Case cases[] = {
        {"release", [] { ReleaseAllDeviceResources(); },
         {"C release", "B release", "A release"}},
        {"device changed", [] { NotifyDeviceChanged(kFirst, kSecond); },
         {"C changed 1 2", "B changed 1 2", "A changed 1 2"}},
        // B holds only managed textures, which survive Reset.
        {"before reset", [] { ReleaseBeforeReset(kSecond); }, {"C reset 2", "A reset 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walk);
        gVisits.clear();
        c.run();
        EXPECT_EQ(gVisits, c.visits);
    }
}

TEST_F(DeviceResourcesTest, ARepeatedNameKeepsTheFirstRegistrationAndItsPlace) {
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'A'>::Full()));
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'B'>::Full()));
    // Another record under A's name (with B's steps), and A itself once more.
    DeviceResourceOwner impostor = RecordingOwner<'B'>::Full();
    impostor.name = "A";
    EXPECT_FALSE(RegisterDeviceResourceOwner(impostor));
    EXPECT_FALSE(RegisterDeviceResourceOwner(RecordingOwner<'A'>::Full()));
    EXPECT_EQ(DeviceResourceOwnerCount(), 2);

    ReleaseAllDeviceResources();
    EXPECT_EQ(gVisits, (Strings{"B release", "A release"}));
}

TEST_F(DeviceResourcesTest, OwnersWithoutNameOrReleaseAndOwnersBeyondTheCapacityAreRefused) {
    DeviceResourceOwner nameless = RecordingOwner<'A'>::Full();
    nameless.name = nullptr;
    DeviceResourceOwner keepsEverything = RecordingOwner<'A'>::Full();
    keepsEverything.release = nullptr;
    EXPECT_FALSE(RegisterDeviceResourceOwner(nameless));
    EXPECT_FALSE(RegisterDeviceResourceOwner(keepsEverything));
    EXPECT_EQ(DeviceResourceOwnerCount(), 0);

    static const char* const kNames[kMaxDeviceResourceOwners + 1] = {"0", "1", "2", "3", "4",
                                                                     "5", "6", "7", "8"};
    for (int i = 0; i < kMaxDeviceResourceOwners; ++i) {
        DeviceResourceOwner owner = RecordingOwner<'A'>::Managed();
        owner.name = kNames[i];
        EXPECT_TRUE(RegisterDeviceResourceOwner(owner)) << i;
    }
    DeviceResourceOwner extra = RecordingOwner<'Z'>::Full();
    extra.name = kNames[kMaxDeviceResourceOwners];
    EXPECT_FALSE(RegisterDeviceResourceOwner(extra));
    EXPECT_EQ(DeviceResourceOwnerCount(), kMaxDeviceResourceOwners);
    ReleaseAllDeviceResources();
    EXPECT_EQ(gVisits.size(), static_cast<std::size_t>(kMaxDeviceResourceOwners));
    EXPECT_EQ(std::count(gVisits.begin(), gVisits.end(), "Z release"), 0);
}

TEST_F(DeviceResourcesTest, TrackingWalksOnlyWhenAnotherDeviceAppears) {
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'A'>::Full()));
    struct Step {
        GpuDevice seen;
        Strings visits;
    };
    const Step steps[] = {
        {GpuDevice::None, {}},            // no device yet: nothing to compare
        {kFirst, {"A changed 0 1"}},      // the first device replaces "none"
        {kFirst, {}},                     // same device: one comparison, no walk
        {GpuDevice::None, {}},            // a frame without a device is not a change
        {kFirst, {}},                     // ... so the same device afterwards is none either
        {kSecond, {"A changed 1 2"}},
        {kFirst, {"A changed 2 1"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        gVisits.clear();
        TrackGameDevice(steps[i].seen);
        EXPECT_EQ(gVisits, steps[i].visits);
    }
}

TEST_F(DeviceResourcesTest, WithoutAGpuPortNoWalkCallsAnyOwner) {
    ASSERT_TRUE(RegisterDeviceResourceOwner(RecordingOwner<'A'>::Full()));
    CurrentPorts().gpu = nullptr;  // what the entry routine does when the process ends
    ReleaseAllDeviceResources();
    NotifyDeviceChanged(kFirst, kSecond);
    ReleaseBeforeReset(kFirst);
    TrackGameDevice(kSecond);
    CurrentPorts().gpu = &gpu;
    EXPECT_TRUE(gVisits.empty());
}

}  // namespace
}  // namespace keldor
