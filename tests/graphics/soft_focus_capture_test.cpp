// The background capture's render targets: made for the back buffer in three halving steps
// (plus a resolve target when it is multisampled), made once, kept from blocking the game's
// Reset by our routine in the device's Reset entry, and given back on every failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "graphics/soft_focus_capture.h"
#include "tests/graphics/capture_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordingGpu;

// The device that every test prepares and hooks unless it says otherwise. kSecondDevice stands for
// another device whose Reset goes through the same entry.
constexpr GpuDevice kDevice = RecordingGpu::kDevice;

// The capture the Reset walk releases: the test's own, registered as an owner.
SoftFocusCapture* gRegistered = nullptr;
// The owner's release callback. It has no argument, so it acts on whatever gRegistered points to.
// That pointer must be set whenever the resource walk can run, which is why tests that use a fresh
// capture repoint it and then point it back at the fixture's capture.
void ReleaseRegistered() { Release(*gRegistered); }
// The before-Reset callback releases only when the resetting device is the one the capture hooked.
// A Reset of any other device leaves the targets alive, as
// ASecondDeviceOfTheClassPassesThroughUntouched checks.
void RegisteredBeforeReset(GpuDevice device) {
    if (device == gRegistered->hookedDevice) Release(*gRegistered);
}

// Every test starts with the fixture's capture registered as a device resource owner. The
// destructor releases it so no test leaves created objects behind for the next.
class SoftFocusCaptureTest : public CaptureTest {
protected:
    SoftFocusCaptureTest() {
        // Set before registering, so a callback fired by the registration or a later walk never
        // dereferences null.
        gRegistered = &capture;
        RegisterDeviceResourceOwner({"test capture", ReleaseRegistered, nullptr, RegisteredBeforeReset});
    }
    // Released before the pointer is cleared, while the callbacks could still reach it.
    ~SoftFocusCaptureTest() override {
        Release(capture);
        gRegistered = nullptr;
    }

    // A width and height pair with a defaulted ==, so whole vectors of sizes can be compared in
    // one EXPECT_EQ.
    struct Size {
        std::uint32_t width, height;
        bool operator==(const Size&) const = default;
    };
    // Gathers the size of every texture creation in the log, in creation order (half, quarter,
    // eighth). On the way it checks that each one is a single-level render target in the default
    // pool.
    std::vector<Size> TextureSizes() const {
        std::vector<Size> sizes;
        for (const GpuCall& call : gpu.CallsOf(GpuOp::CreateTexture)) {
            EXPECT_EQ(call.count, 1u);  // one level
            EXPECT_EQ(call.usage, kUsageRenderTarget);
            EXPECT_EQ(call.pool, std::uint32_t(GpuPool::Default));
            sizes.push_back({call.width, call.height});
        }
        return sizes;
    }
    // The kinds of every logged call in order, for tests that pin down the exact call sequence.
    std::vector<GpuOp> Ops() const {
        std::vector<GpuOp> ops;
        for (const GpuCall& call : gpu.Calls()) ops.push_back(call.op);
        return ops;
    }
    // Every reference we took is given back.
    void ExpectNothingHeld() {
        // A leak shows up in the first three checks. A double release shows up in the last one,
        // because releases beyond what was handed out are counted separately.
        EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
        EXPECT_EQ(gpu.BlockingResetObjects(), 0);
        EXPECT_EQ(gpu.referencesHandedOut, gpu.referencesReleased);
        EXPECT_EQ(gpu.overReleases, 0);
    }

    // The capture under test. The registered callbacks reach it through gRegistered.
    SoftFocusCapture capture;
};

// ---- Sizes ---------------------------------------------------------------------------------

TEST_F(SoftFocusCaptureTest, TargetsHalveThreeTimesAndAMultisampledBackBufferGetsAResolveTarget) {
    // One back buffer description and what Prepare must make for it, including the byte count it
    // reports.
    struct Case {
        Size backBuffer;
        GpuFormat format;
        std::uint32_t multiSample;
        std::vector<Size> textures;
        std::uint32_t memoryBytes;
    };
    // memoryBytes counts 4 bytes per pixel over the three targets, plus the resolve target at full
    // size when multisampled. For 1920x1080: 960*540 + 480*270 + 240*135 = 680400 pixels, times 4
    // is 2721600. With 4x multisampling, 1920*1080*4 = 8294400 is added, giving 11016000. For 7x3,
    // each halving uses integer division clamped at one pixel, giving 3x1 then 1x1 twice: 5
    // pixels, 20 bytes.
    const Case cases[] = {
        {{1, 1}, GpuFormat::X8R8G8B8, 0, {{1, 1}, {1, 1}, {1, 1}}, 12},
        {{1920, 1080}, GpuFormat::X8R8G8B8, 0, {{960, 540}, {480, 270}, {240, 135}}, 2'721'600},
        {{1920, 1080}, GpuFormat::A8R8G8B8, 4, {{960, 540}, {480, 270}, {240, 135}}, 11'016'000},
        {{3840, 2160}, GpuFormat::X8R8G8B8, 0, {{1920, 1080}, {960, 540}, {480, 270}}, 10'886'400},
        // Odd sizes: integer division, never below one pixel.
        {{7, 3}, GpuFormat::X8R8G8B8, 0, {{3, 1}, {1, 1}, {1, 1}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.backBuffer.width) + "x" + std::to_string(c.backBuffer.height) +
                     " ms " + std::to_string(c.multiSample));
        // Released first so each case prepares from nothing rather than as a change from the
        // previous case.
        Release(capture);
        gpu.SetBackBuffer(c.backBuffer.width, c.backBuffer.height, c.format, c.multiSample);
        // The log is cleared after the back buffer is set, so it holds only this Prepare's calls.
        gpu.ClearLog();
        ASSERT_TRUE(Prepare(capture, kDevice));
        EXPECT_EQ(TextureSizes(), c.textures);
        for (const GpuCall& call : gpu.CallsOf(GpuOp::CreateTexture))
            EXPECT_EQ(call.format, std::uint32_t(c.format));
        // Level 0 of each, in the same order.
        const std::vector<GpuCall> levels = gpu.CallsOf(GpuOp::GetSurfaceLevel);
        ASSERT_EQ(levels.size(), 3u);
        // The level surfaces are fetched in the same order as the textures, one from each.
        EXPECT_EQ(levels[0].object, std::uintptr_t(capture.halfTexture.Get()));
        EXPECT_EQ(levels[1].object, std::uintptr_t(capture.quarterTexture.Get()));
        EXPECT_EQ(levels[2].object, std::uintptr_t(capture.eighthTexture.Get()));
        // The stage field of a GetSurfaceLevel call carries the level that was asked for.
        for (const GpuCall& call : levels) EXPECT_EQ(call.stage, 0u);
        const std::vector<GpuCall> resolve = gpu.CallsOf(GpuOp::CreateRenderTarget);
        // A resolve target is made only for a multisampled back buffer, because StretchRect needs
        // a plain surface to copy from.
        if (c.multiSample == 0) {
            EXPECT_TRUE(resolve.empty());
            EXPECT_FALSE(capture.resolveTarget);
        } else {
            ASSERT_EQ(resolve.size(), 1u);
            EXPECT_EQ(resolve[0].width, c.backBuffer.width);
            EXPECT_EQ(resolve[0].height, c.backBuffer.height);
            EXPECT_EQ(resolve[0].pool, 0u);   // not multisampled
            EXPECT_EQ(resolve[0].value, 0u);  // quality 0
            EXPECT_EQ(resolve[0].usage, 0u);  // not lockable
            EXPECT_EQ(std::uintptr_t(capture.resolveTarget.Get()), resolve[0].object);
        }
        // The back buffer's description is stored so the next Prepare can see whether anything
        // changed.
        EXPECT_EQ(capture.memoryBytes, c.memoryBytes);
        EXPECT_EQ(capture.width, c.backBuffer.width);
        EXPECT_EQ(capture.height, c.backBuffer.height);
        EXPECT_EQ(capture.format, c.format);
        EXPECT_EQ(capture.multiSampleType, c.multiSample);
        // Our textures, their level surfaces and the resolve target: the back buffer's
        // reference from GetRenderTarget went back.
        EXPECT_EQ(gpu.BlockingResetObjects(), c.multiSample == 0 ? 6 : 7);
    }
    // Released last so the full leak check covers all five cases.
    Release(capture);
    ExpectNothingHeld();
}

// A second Prepare against the same back buffer makes nothing. It checks the device, takes the
// render target, reads its description and gives the reference back, in exactly that order.
TEST_F(SoftFocusCaptureTest, AnUnchangedBackBufferIsPreparedOnceAndThenOnlyLookedAt) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    gpu.ClearLog();
    ASSERT_TRUE(Prepare(capture, kDevice));
    EXPECT_EQ(capture.creationCount, 1u);
    // One cooperative-level test, the render target's description, and its reference back.
    EXPECT_EQ(Ops(), (std::vector<GpuOp>{GpuOp::TestCooperativeLevel, GpuOp::GetRenderTarget,
                                         GpuOp::GetDesc, GpuOp::Release}));
}

// Each case differs from the one before it only in the field it names. Any single difference must
// lead to a new creation.
TEST_F(SoftFocusCaptureTest, AChangedBackBufferMakesTheTargetsAgain) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        GpuFormat format;
        std::uint32_t multiSample;
    };
    const Case cases[] = {
        {"width", 1280, 1080, GpuFormat::X8R8G8B8, 0},
        {"height", 1280, 720, GpuFormat::X8R8G8B8, 0},
        {"format", 1280, 720, GpuFormat::A8R8G8B8, 0},
        {"multisampling", 1280, 720, GpuFormat::A8R8G8B8, 2},
    };
    ASSERT_TRUE(Prepare(capture, kDevice));
    // The number creationCount should reach: one for the first Prepare, then one more per case.
    std::uint32_t creations = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept so its reference count can be read after the remake. Zero means the old targets
        // were fully given back.
        const std::uintptr_t oldEighth = std::uintptr_t(capture.eighthTexture.Get());
        gpu.SetBackBuffer(c.width, c.height, c.format, c.multiSample);
        ASSERT_TRUE(Prepare(capture, kDevice));
        EXPECT_EQ(capture.creationCount, ++creations);
        EXPECT_EQ(gpu.Refs(oldEighth), 0);
        EXPECT_EQ(capture.width, c.width);
        EXPECT_EQ(capture.format, c.format);
    }
    Release(capture);
    ExpectNothingHeld();
}

// An unsupported back buffer format is reported as not available, but it is not latched as a
// failure. Two frames in a row both check again, and neither creates anything.
TEST_F(SoftFocusCaptureTest, AnotherBackBufferFormatCreatesNothingAndIsNotAFailure) {
    gpu.SetBackBuffer(1920, 1080, GpuFormat::R5G6B5);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_FALSE(Prepare(capture, kDevice));
        EXPECT_EQ(capture.lastError, kD3dErrNotAvailable);
        EXPECT_FALSE(capture.failed);
        EXPECT_TRUE(capture.hookActive);  // the hook does not depend on the format
    }
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
    EXPECT_EQ(capture.creationCount, 0u);
    ExpectNothingHeld();
}

// ---- The Reset hook ------------------------------------------------------------------------

TEST_F(SoftFocusCaptureTest, TheFirstPrepareHooksResetOverTheDeviceOwnRoutine) {
    // The first successful Prepare writes our routine into the device's Reset entry and records
    // the entry's address and the routine it held, which the hook forwards to.
    ASSERT_TRUE(Prepare(capture, kDevice));
    EXPECT_EQ(ResetEntry(), OurReset());
    EXPECT_TRUE(capture.hookActive);
    EXPECT_EQ(capture.hookedDevice, kDevice);
    EXPECT_EQ(capture.resetSlot, kResetEntry);
    EXPECT_EQ(capture.previousReset, kOwnReset);
    EXPECT_EQ(ResetHookOwner(), &capture);
    // Written with the page made writable only for the swap.
    EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0);
    ASSERT_FALSE(game.memory.ProtectCalls().empty());
    EXPECT_EQ(game.memory.ProtectCalls().front().address, kResetEntry);
    // Later frames find it in place and swap nothing.
    const std::size_t protects = game.memory.ProtectCalls().size();
    ASSERT_TRUE(Prepare(capture, kDevice));
    EXPECT_EQ(game.memory.ProtectCalls().size(), protects);
}

// Reset is hooked only when the routine in the entry belongs to the system d3d9 module or to the
// windowed-mode module. Any other owner, or none, leaves the entry alone, and Prepare fails as not
// available without creating anything.
TEST_F(SoftFocusCaptureTest, ResetIsHookedOnlyOverTheSystemOrTheWindowedModeRoutine) {
    struct Case {
        const char* owner;
        HostAddr routine;
        bool hooked;
    };
    const Case cases[] = {
        {"d3d9.dll", kOwnReset, true},
        {"III.VC.SA.WindowedMode.asi", kWindowedReset, true},
        {"another module", kOverlayReset, false},
        {"no module at all", 0x7A000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        // A fresh capture per case, with gRegistered pointing to it so the release callbacks act
        // on it rather than the fixture's.
        SoftFocusCapture fresh;
        gRegistered = &fresh;
        // The entry is set before the first Prepare, so that routine is what the hook decision
        // sees.
        SetResetEntry(c.routine);
        EXPECT_EQ(Prepare(fresh, kDevice), c.hooked);
        EXPECT_EQ(fresh.hookActive, c.hooked);
        EXPECT_EQ(ResetEntry(), c.hooked ? OurReset() : c.routine);
        EXPECT_EQ(ResetHookOwner(), c.hooked ? &fresh : nullptr);
        if (!c.hooked) {
            EXPECT_EQ(fresh.lastError, kD3dErrNotAvailable);
            EXPECT_EQ(fresh.resetSlot, 0u);
            EXPECT_FALSE(fresh.eighthTexture);
        }
        // Unhook restores the saved routine when it hooked and leaves the entry alone when it did
        // not. Either way the entry ends as it began.
        Unhook(fresh);
        EXPECT_EQ(ResetEntry(), c.routine);
    }
    // Pointed back before the fixture's destructor releases through it.
    gRegistered = &capture;
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
}

// The module is re-added under an upper-case name. Hooking still happens, so the owner lookup
// ignores case.
TEST_F(SoftFocusCaptureTest, TheModuleNameIsComparedWithoutRegardToCase) {
    game.memory.RemoveModule(L"d3d9.dll");
    game.memory.AddModule(L"D3D9.DLL", kD3d9Base, L"C:\\WINDOWS\\SYSTEM32\\");
    EXPECT_TRUE(Prepare(capture, kDevice));
    EXPECT_EQ(ResetEntry(), OurReset());
}

// If the page cannot be made writable, nothing is swapped or created and the hook fields stay
// cleared. This is not latched as a failure, so the next frame tries again.
TEST_F(SoftFocusCaptureTest, ALostSwapLeavesTheEntryAndTheCaptureOff) {
    game.memory.FailProtectAt(kResetEntry);
    EXPECT_FALSE(Prepare(capture, kDevice));
    EXPECT_FALSE(capture.hookActive);
    EXPECT_EQ(capture.lastError, kD3dErrNotAvailable);
    EXPECT_EQ(ResetEntry(), kOwnReset);
    EXPECT_EQ(ResetHookOwner(), nullptr);
    EXPECT_EQ(capture.resetSlot, 0u);
    EXPECT_EQ(capture.hookedDevice, GpuDevice::None);
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
    // Once the page can be written the next frame hooks.
    game.memory.ClearFailures();
    EXPECT_TRUE(Prepare(capture, kDevice));
}

// The hook gives back every target before it forwards. The count logged with CallReset is how many
// of our objects were alive at that moment.
TEST_F(SoftFocusCaptureTest, TheHookReleasesTheTargetsBeforeForwardingReset) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    ASSERT_GT(gpu.BlockingResetObjects(), 0);
    gpu.ClearLog();
    EXPECT_EQ(ResetHook(kDevice, kPresentParameters), kD3dOk);
    const std::vector<GpuCall> resets = gpu.CallsOf(GpuOp::CallReset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].value, kOwnReset);
    EXPECT_EQ(resets[0].device, kDevice);
    EXPECT_EQ(resets[0].object, kPresentParameters);
    EXPECT_EQ(resets[0].count, 0u);  // nothing of ours alive while the device resets
    EXPECT_EQ(capture.resetCount, 1u);
    EXPECT_EQ(capture.lastResetResult, kD3dOk);
    EXPECT_FALSE(capture.eighthTexture);
    // The hook stays; the next frame makes the targets again.
    EXPECT_EQ(ResetEntry(), OurReset());
    // The hook only releases. The targets come back at the next Prepare, which is why
    // creationCount reaches 2.
    EXPECT_TRUE(Prepare(capture, kDevice));
    EXPECT_EQ(capture.creationCount, 2u);
}

// Whatever the forwarded Reset returns, including a lost device, is returned unchanged and stored
// in lastResetResult.
TEST_F(SoftFocusCaptureTest, TheResultOfTheForwardedResetIsPassedBack) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    gpu.resetResult = kD3dErrDeviceLost;
    EXPECT_EQ(ResetHook(kDevice, kPresentParameters), kD3dErrDeviceLost);
    EXPECT_EQ(capture.lastResetResult, kD3dErrDeviceLost);
    EXPECT_EQ(capture.resetCount, 1u);
}

// Each cycle goes lost, then not reset, then through the hooked Reset, then ready again. That
// gives one creation for the first Prepare plus ten, so 11, and with three textures each, 33
// CreateTexture calls. No multisampling means no resolve target.
TEST_F(SoftFocusCaptureTest, TenLossAndResetCyclesLeakNothing) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        gpu.cooperativeLevel = kD3dErrDeviceLost;
        EXPECT_FALSE(Prepare(capture, kDevice));  // lost frames release the targets ...
        EXPECT_FALSE(capture.eighthTexture);
        EXPECT_EQ(ResetEntry(), OurReset());      // ... and keep the hook
        gpu.cooperativeLevel = kD3dErrDeviceNotReset;
        EXPECT_FALSE(Prepare(capture, kDevice));
        ASSERT_EQ(ResetHook(kDevice, kPresentParameters), kD3dOk);
        gpu.cooperativeLevel = kD3dOk;
        ASSERT_TRUE(Prepare(capture, kDevice));
    }
    EXPECT_EQ(capture.creationCount, 11u);
    EXPECT_EQ(capture.resetCount, 10u);
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 33u);
    Release(capture);
    ExpectNothingHeld();
}

// A Reset of a device that was not hooked still goes through our routine to the saved one, but it
// releases nothing and is not counted.
TEST_F(SoftFocusCaptureTest, ASecondDeviceOfTheClassPassesThroughUntouched) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    const std::uintptr_t eighth = std::uintptr_t(capture.eighthTexture.Get());
    gpu.ClearLog();
    EXPECT_EQ(ResetHook(kSecondDevice, kPresentParameters), kD3dOk);
    const std::vector<GpuCall> resets = gpu.CallsOf(GpuOp::CallReset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].device, kSecondDevice);
    EXPECT_EQ(resets[0].value, kOwnReset);
    EXPECT_EQ(gpu.CountOf(GpuOp::Release), 0u);
    EXPECT_EQ(gpu.Refs(eighth), 1);
    EXPECT_EQ(capture.resetCount, 0u);
}

// Preparing with a different device pointer releases the old targets, makes new ones on the new
// device and moves the hook to it. The forward target stays the device's own routine, never our
// routine, which now sits in the entry.
TEST_F(SoftFocusCaptureTest, ANewDevicePointerMovesTheHook) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    const std::uintptr_t eighth = std::uintptr_t(capture.eighthTexture.Get());
    ASSERT_TRUE(Prepare(capture, kSecondDevice));
    EXPECT_EQ(gpu.Refs(eighth), 0);
    EXPECT_EQ(capture.hookedDevice, kSecondDevice);
    EXPECT_EQ(capture.previousReset, kOwnReset);  // never our own routine
    EXPECT_EQ(ResetEntry(), OurReset());
    EXPECT_EQ(capture.creationCount, 2u);
    const std::vector<GpuCall> creations = gpu.CallsOf(GpuOp::CreateTexture);
    ASSERT_EQ(creations.size(), 6u);
    // The first three creations belong to the old device and the last three to the new one.
    for (std::size_t i = 0; i < creations.size(); ++i)
        EXPECT_EQ(creations[i].device, i < 3 ? kDevice : kSecondDevice) << i;
    // The old device's Reset now passes through; the new one's releases.
    gpu.ClearLog();
    // The old device now passes through without counting. Only the newly hooked device's Reset
    // releases.
    EXPECT_EQ(ResetHook(kDevice, kPresentParameters), kD3dOk);
    EXPECT_EQ(capture.resetCount, 0u);
    EXPECT_EQ(ResetHook(kSecondDevice, kPresentParameters), kD3dOk);
    EXPECT_EQ(capture.resetCount, 1u);
    EXPECT_FALSE(capture.eighthTexture);
}

// The step counter is cleared just before Unhook, so zero means the unhook left nothing of ours
// for the game to run.
TEST_F(SoftFocusCaptureTest, UnhookPutsTheEntryBackAndLeavesNothingInTheGame) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    ClearStepsLeftInGame();
    Unhook(capture);
    EXPECT_EQ(ResetEntry(), kOwnReset);
    EXPECT_EQ(StepsLeftInGame(), 0u);
    EXPECT_EQ(ResetHookOwner(), nullptr);
    EXPECT_FALSE(capture.hookActive);
    EXPECT_EQ(capture.resetSlot, 0u);
    EXPECT_FALSE(ResetHookCovers(kDevice));
    ExpectNothingHeld();
}

// A module that hooked over ours keeps calling our routine after the unhook: the call goes
// on to the device's own Reset, and nothing of the released capture is touched.
TEST_F(SoftFocusCaptureTest, UnhookLeavesAModuleOnTopInPlaceAndItsForwardGoesOn) {
    // Another module's routine now sits in the entry and chains to ours. Unhook cannot restore the
    // entry without cutting that chain, so it leaves the entry and counts one step left in the
    // game.
    ASSERT_TRUE(Prepare(capture, kDevice));
    SetResetEntry(kWindowedReset);  // re-hooked over ours; it forwards to our routine
    ClearStepsLeftInGame();
    Unhook(capture);
    EXPECT_EQ(ResetEntry(), kWindowedReset);
    EXPECT_EQ(StepsLeftInGame(), 1u);  // unload must keep our routine mapped for it
    gpu.ClearLog();
    gpu.resetResult = kD3dErrDeviceLost;
    // After the unhook our routine still forwards to the device's own Reset and returns its
    // result, without counting a reset for the released capture.
    EXPECT_EQ(ResetHook(kDevice, kPresentParameters), kD3dErrDeviceLost);
    const std::vector<GpuCall> resets = gpu.CallsOf(GpuOp::CallReset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].value, kOwnReset);
    EXPECT_EQ(resets[0].device, kDevice);
    EXPECT_EQ(resets[0].object, kPresentParameters);
    EXPECT_EQ(capture.resetCount, 0u);
    EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0);
}

// With another module on top, Prepare returns false and makes no new hook. Our routine is still
// reached through that module, and it still counts the hooked device's Reset.
TEST_F(SoftFocusCaptureTest, AModuleOnTopOfTheHookKeepsTheHookedDevicesTargetsGoing) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    SetResetEntry(kWindowedReset);
    // Our routine is still reached through that module and still releases.
    EXPECT_FALSE(Prepare(capture, kDevice));  // not in the entry any more: no new hook
    EXPECT_EQ(ResetEntry(), kWindowedReset);
    EXPECT_EQ(ResetHook(kDevice, kPresentParameters), kD3dOk);
    EXPECT_EQ(capture.resetCount, 1u);
    EXPECT_EQ(gpu.CallsOf(GpuOp::CallReset).back().value, kOwnReset);
}

// With a module on top of our hook the entry cannot be restored when the game moves to a
// new device: our routine stays in that module's chain. Hooking again would make it
// forward to itself; instead the capture stays off and the stranded routine forwards
// unchanged, so the game's Reset keeps working.
TEST_F(SoftFocusCaptureTest, AHookStrandedUnderAnotherModuleForwardsAndIsNotMadeTwice) {
    // The game moves to a new device while another module sits on top of our routine. Prepare for
    // the new device fails as not available, hooks nothing and creates nothing. Calls that still
    // reach our routine forward to the device's own Reset.
    ASSERT_TRUE(Prepare(capture, kDevice));
    SetResetEntry(kWindowedReset);
    EXPECT_FALSE(Prepare(capture, kSecondDevice));
    EXPECT_EQ(capture.lastError, kD3dErrNotAvailable);
    EXPECT_FALSE(capture.hookActive);
    EXPECT_EQ(ResetEntry(), kWindowedReset);
    EXPECT_EQ(ResetHookOwner(), nullptr);
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    gpu.ClearLog();
    EXPECT_EQ(ResetHook(kSecondDevice, kPresentParameters), kD3dOk);
    const std::vector<GpuCall> resets = gpu.CallsOf(GpuOp::CallReset);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].value, kOwnReset);
    // Still under that module at unload: left to it, and still forwarding.
    ClearStepsLeftInGame();
    // Still under the other module, so the unhook leaves the entry to it and counts one step left
    // in the game.
    Unhook(capture);
    EXPECT_EQ(ResetEntry(), kWindowedReset);
    EXPECT_EQ(StepsLeftInGame(), 1u);
    EXPECT_EQ(ResetHook(kSecondDevice, kPresentParameters), kD3dOk);
    EXPECT_EQ(gpu.CallsOf(GpuOp::CallReset).back().value, kOwnReset);
}

// The module on top gives the entry back to our routine after the game moved to another
// device. What the entry then holds is still ours, and unload must find it.
TEST_F(SoftFocusCaptureTest, AStrandedEntryThatHoldsOursAgainIsPutBackAtUnload) {
    // The other module puts our routine back in the entry. Unhook then recognises the entry as
    // ours and restores the device's own routine, leaving no steps behind.
    ASSERT_TRUE(Prepare(capture, kDevice));
    SetResetEntry(kWindowedReset);
    EXPECT_FALSE(Prepare(capture, kSecondDevice));
    SetResetEntry(OurReset());  // the module unhooked itself
    ClearStepsLeftInGame();
    Unhook(capture);
    EXPECT_EQ(ResetEntry(), kOwnReset);
    EXPECT_EQ(StepsLeftInGame(), 0u);
    ExpectNothingHeld();
}

// With our routine back in the entry, the next Prepare adopts it without writing, which is why the
// protect count is unchanged. It covers the new device and keeps forwarding to the device's own
// routine.
TEST_F(SoftFocusCaptureTest, AStrandedEntryThatHoldsOursAgainIsTakenOverByTheNextHook) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    SetResetEntry(kWindowedReset);
    EXPECT_FALSE(Prepare(capture, kSecondDevice));
    SetResetEntry(OurReset());
    const std::size_t protects = game.memory.ProtectCalls().size();
    ASSERT_TRUE(Prepare(capture, kSecondDevice));
    EXPECT_EQ(game.memory.ProtectCalls().size(), protects);  // nothing written again
    EXPECT_EQ(capture.hookedDevice, kSecondDevice);
    EXPECT_EQ(capture.previousReset, kOwnReset);
    EXPECT_TRUE(ResetHookCovers(kSecondDevice));
    EXPECT_EQ(ResetHook(kSecondDevice, kPresentParameters), kD3dOk);
    EXPECT_EQ(capture.resetCount, 1u);
    EXPECT_EQ(gpu.CallsOf(GpuOp::CallReset).back().value, kOwnReset);
    Unhook(capture);
    EXPECT_EQ(ResetEntry(), kOwnReset);
}

// ---- What may live past a frame ----------------------------------------------------------

TEST_F(SoftFocusCaptureTest, ResetCoversTheDeviceOnlyWhileItsEntryHoldsOurRoutine) {
    // Covering holds only while the entry still holds our routine and the device asked about is
    // the hooked one. After Unhook it never holds.
    struct Case {
        const char* what;
        HostAddr entry;        // what the entry holds after the hook was made
        GpuDevice asked;
        bool covered;
    };
    const Case cases[] = {
        {"our routine, hooked device", 0, kDevice, true},
        {"our routine, another device", 0, kSecondDevice, false},
        {"no device", 0, GpuDevice::None, false},
        {"replaced without chaining", kOverlayReset, kDevice, false},
        {"a module on top of ours", kWindowedReset, kDevice, false},
        {"the device's own again", kOwnReset, kDevice, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoftFocusCapture fresh;
        gRegistered = &fresh;
        // Every case starts from the device's own routine in the entry, and ClearResetHookLink at
        // the end of each case returns the state to that starting point.
        SetResetEntry(kOwnReset);
        ASSERT_TRUE(Prepare(fresh, kDevice));
        // An entry of 0 in the table means leave our routine in place.
        if (c.entry != 0) SetResetEntry(c.entry);
        EXPECT_EQ(ResetHookCovers(c.asked), c.covered);
        Unhook(fresh);
        EXPECT_FALSE(ResetHookCovers(c.asked));
        ClearResetHookLink();
    }
    gRegistered = &capture;
    SetResetEntry(kOwnReset);
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
}

// A module replaces Reset without chaining while nothing draws: the next frame's check
// gives back the targets, so the game's Reset through that module finds none alive.
TEST_F(SoftFocusCaptureTest, AReplacedResetEntryReleasesTheTargetsAtTheNextFrame) {
    // While the entry holds our routine the targets are kept. Once another routine replaces it
    // without chaining, the same call releases them, so that module's Reset finds nothing of ours
    // blocking it.
    ASSERT_TRUE(Prepare(capture, kDevice));
    KeepOnlyWhatResetReleases(kDevice);
    EXPECT_TRUE(capture.eighthTexture);  // covered: kept
    ASSERT_GT(gpu.BlockingResetObjects(), 0);
    SetResetEntry(kOverlayReset);
    KeepOnlyWhatResetReleases(kDevice);
    EXPECT_FALSE(capture.eighthTexture);
    EXPECT_EQ(gpu.BlockingResetObjects(), 0);
    ExpectNothingHeld();
    // And the capture does not make them again while the entry is not ours.
    EXPECT_FALSE(Prepare(capture, kDevice));
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    EXPECT_EQ(capture.creationCount, 1u);
}

// Both a replacing module and a chaining one make Prepare give the targets back and turn the hook
// inactive.
TEST_F(SoftFocusCaptureTest, PrepareGivesTheTargetsBackOnceTheEntryIsNoLongerOurs) {
    for (const HostAddr other : {kOverlayReset, kWindowedReset}) {
        SCOPED_TRACE(other);
        SetResetEntry(kOwnReset);
        ClearResetHookLink();
        SoftFocusCapture fresh;
        gRegistered = &fresh;
        ASSERT_TRUE(Prepare(fresh, kDevice));
        ASSERT_GT(gpu.BlockingResetObjects(), 0);
        SetResetEntry(other);
        EXPECT_FALSE(Prepare(fresh, kDevice));
        EXPECT_FALSE(fresh.hookActive);
        EXPECT_EQ(gpu.BlockingResetObjects(), 0);
        Unhook(fresh);
    }
    gRegistered = &capture;
    SetResetEntry(kOwnReset);
    ExpectNothingHeld();
}

// ---- Failures ------------------------------------------------------------------------------

TEST_F(SoftFocusCaptureTest, ALostDeviceReleasesTheTargetsAndKeepsTheHook) {
    // Both a lost device and one waiting for Reset release the targets but leave the hook in
    // place. A null device fails at once.
    ASSERT_TRUE(Prepare(capture, kDevice));
    for (const HResult level : {kD3dErrDeviceLost, kD3dErrDeviceNotReset}) {
        gpu.cooperativeLevel = level;
        EXPECT_FALSE(Prepare(capture, kDevice));
        EXPECT_FALSE(capture.eighthTexture);
        EXPECT_TRUE(capture.hookActive);
        EXPECT_EQ(ResetEntry(), OurReset());
    }
    EXPECT_FALSE(Prepare(capture, GpuDevice::None));
    ExpectNothingHeld();
}

// The back buffer is multisampled so that the resolve-target step runs too. nth picks which
// occurrence of the call fails. Whatever step fails, everything made so far is given back and the
// failure is latched until a Reset clears it.
TEST_F(SoftFocusCaptureTest, ACreationFailureGivesEverythingBackAndBlocksUntilTheNextRelease) {
    struct Case {
        const char* what;
        GpuOp op;
        int nth;
    };
    const Case cases[] = {
        {"half texture", GpuOp::CreateTexture, 1},
        {"quarter texture", GpuOp::CreateTexture, 2},
        {"eighth texture", GpuOp::CreateTexture, 3},
        {"half level", GpuOp::GetSurfaceLevel, 1},
        {"quarter level", GpuOp::GetSurfaceLevel, 2},
        {"eighth level", GpuOp::GetSurfaceLevel, 3},
        {"resolve target", GpuOp::CreateRenderTarget, 1},
    };
    gpu.SetBackBuffer(1920, 1080, GpuFormat::X8R8G8B8, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Release(capture);
        gpu.FailCall(c.op, c.nth, kD3dErrOutOfVideoMemory);
        EXPECT_FALSE(Prepare(capture, kDevice));
        EXPECT_TRUE(capture.failed);
        EXPECT_EQ(capture.lastError, kD3dErrOutOfVideoMemory);
        EXPECT_EQ(capture.memoryBytes, 0u);
        EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
        // No new attempt while failed.
        gpu.ClearLog();
        // While latched, Prepare makes no device calls at all, not even the render target lookup.
        EXPECT_FALSE(Prepare(capture, kDevice));
        EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::GetRenderTarget), 0u);
        // A Reset of the device releases, and the next frame succeeds.
        ASSERT_EQ(ResetHook(kDevice, kPresentParameters), kD3dOk);
        EXPECT_FALSE(capture.failed);
        EXPECT_TRUE(Prepare(capture, kDevice));
    }
    gpu.ClearFailures();
    Release(capture);
    ExpectNothingHeld();
}

// A failure while reading the render target is not latched. The reference is still given back and
// the very next Prepare succeeds.
TEST_F(SoftFocusCaptureTest, AFailedLookAtTheRenderTargetIsRetriedNextFrame) {
    const GpuOp ops[] = {GpuOp::GetRenderTarget, GpuOp::GetDesc};
    for (const GpuOp op : ops) {
        SCOPED_TRACE(fakes::GpuOpName(op));
        Release(capture);
        gpu.FailCall(op, 1, kErrorFail);
        EXPECT_FALSE(Prepare(capture, kDevice));
        EXPECT_FALSE(capture.failed);
        EXPECT_EQ(capture.lastError, kErrorFail);
        EXPECT_EQ(gpu.BlockingResetObjects(), 0);  // the render target's reference went back
        EXPECT_TRUE(Prepare(capture, kDevice));
    }
}

// ---- The per-frame capture -----------------------------------------------------------------

TEST_F(SoftFocusCaptureTest, TheCaptureDownsamplesTheBackBufferInThreeLinearSteps) {
    // Without multisampling there are three linear copies, back buffer to half to quarter to
    // eighth. With it, an unfiltered copy into the resolve target comes first. The eighth texture
    // is the result. The StretchRect log stores the filter in its format field.
    struct Case {
        std::uint32_t multiSample;
    };
    for (const Case c : {Case{0}, Case{4}}) {
        SCOPED_TRACE(c.multiSample);
        Release(capture);
        const std::uintptr_t back = std::uintptr_t(gpu.SetBackBuffer(1920, 1080, GpuFormat::X8R8G8B8, c.multiSample));
        ASSERT_TRUE(Prepare(capture, kDevice));
        gpu.ClearLog();
        const GpuTexture blurred = CaptureSoftFocus(capture, kDevice);
        EXPECT_EQ(blurred, capture.eighthTexture.Get());
        EXPECT_TRUE(capture.captured);
        std::vector<std::uintptr_t> from, to;
        std::vector<std::uint32_t> filters;
        for (const GpuCall& call : gpu.CallsOf(GpuOp::StretchRect)) {
            EXPECT_EQ(call.result, kD3dOk);
            from.push_back(call.object);
            to.push_back(call.other);
            filters.push_back(call.format);
        }
        const std::uintptr_t half = std::uintptr_t(capture.halfSurface.Get());
        const std::uintptr_t quarter = std::uintptr_t(capture.quarterSurface.Get());
        const std::uintptr_t eighth = std::uintptr_t(capture.eighthSurface.Get());
        if (c.multiSample == 0) {
            EXPECT_EQ(from, (std::vector<std::uintptr_t>{back, half, quarter}));
            EXPECT_EQ(to, (std::vector<std::uintptr_t>{half, quarter, eighth}));
            EXPECT_EQ(filters, (std::vector<std::uint32_t>{kFilterLinear, kFilterLinear, kFilterLinear}));
        } else {
            const std::uintptr_t resolve = std::uintptr_t(capture.resolveTarget.Get());
            EXPECT_EQ(from, (std::vector<std::uintptr_t>{back, resolve, half, quarter}));
            EXPECT_EQ(to, (std::vector<std::uintptr_t>{resolve, half, quarter, eighth}));
            EXPECT_EQ(filters, (std::vector<std::uint32_t>{kFilterNone, kFilterLinear, kFilterLinear,
                                                           kFilterLinear}));
        }
        // One reference means the capture gave back the one it took on the back buffer.
        EXPECT_EQ(gpu.Refs(back), 1);  // only the game's own reference left
    }
}

// No Prepare is called here: CaptureSoftFocus makes the targets itself. A failing copy at any of
// these positions returns none, latches failed and keeps the error. The next frame copies nothing,
// and only a Release lets the capture work again.
TEST_F(SoftFocusCaptureTest, AFailedCopyTurnsTheBlurOffUntilTheNextRelease) {
    struct Case {
        const char* what;
        std::uint32_t multiSample;
        int failingStretch;
    };
    const Case cases[] = {
        {"resolve", 4, 1}, {"to half", 4, 2}, {"to quarter", 0, 2}, {"to eighth", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Release(capture);
        const std::uintptr_t back = std::uintptr_t(gpu.SetBackBuffer(1920, 1080, GpuFormat::X8R8G8B8, c.multiSample));
        gpu.FailCall(GpuOp::StretchRect, c.failingStretch, kD3dErrInvalidCall);
        EXPECT_EQ(CaptureSoftFocus(capture, kDevice), GpuTexture::None);
        EXPECT_TRUE(capture.failed);
        EXPECT_FALSE(capture.captured);
        EXPECT_EQ(capture.lastCaptureError, kD3dErrInvalidCall);
        EXPECT_EQ(gpu.Refs(back), 1);
        gpu.ClearLog();
        EXPECT_EQ(CaptureSoftFocus(capture, kDevice), GpuTexture::None);
        EXPECT_EQ(gpu.CountOf(GpuOp::StretchRect), 0u);
        Release(capture);
        EXPECT_NE(CaptureSoftFocus(capture, kDevice), GpuTexture::None);
    }
}

// The capture takes the back buffer once per frame for both its checks and the copy. If that
// lookup fails, nothing is copied and nothing is latched, and the next frame reuses the existing
// targets.
TEST_F(SoftFocusCaptureTest, AFailedRenderTargetLookInTheCaptureIsRetriedNextFrame) {
    ASSERT_TRUE(Prepare(capture, kDevice));
    // The capture's one look at the back buffer, which serves its Prepare and the copy.
    gpu.ClearLog();
    gpu.FailCall(GpuOp::GetRenderTarget, 1, kErrorFail);
    EXPECT_EQ(CaptureSoftFocus(capture, kDevice), GpuTexture::None);
    EXPECT_EQ(gpu.CountOf(GpuOp::GetRenderTarget), 1u);
    EXPECT_EQ(gpu.CountOf(GpuOp::StretchRect), 0u);
    EXPECT_EQ(capture.lastCaptureError, kErrorFail);
    EXPECT_FALSE(capture.failed);
    EXPECT_NE(CaptureSoftFocus(capture, kDevice), GpuTexture::None);
    EXPECT_EQ(capture.creationCount, 1u);
}

// If the entry holds a routine from another module before the first frame, there is no hook, so
// nothing is created and nothing is copied.
TEST_F(SoftFocusCaptureTest, NoCaptureWithoutAHook) {
    SetResetEntry(kOverlayReset);
    EXPECT_EQ(CaptureSoftFocus(capture, kDevice), GpuTexture::None);
    EXPECT_EQ(gpu.CountOf(GpuOp::StretchRect), 0u);
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
}

}  // namespace
}  // namespace keldor
