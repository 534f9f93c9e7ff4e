// Capture and restore of the device state around a drawing pass, and the texture-coordinate
// guard: call order, early stops, what a failed capture may and may not write, and that a
// whole pass leaves the device and every reference count as it found them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/shapes.h"
#include "graphics/state_capture.h"
#include "graphics/texture_upload.h"
#include "tests/graphics/draw2d_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordedDeviceState;
using fakes::RecordingGpu;

struct Step {
    GpuOp op;
    std::uint32_t stage;
    std::uint32_t state;
};

// The getters Capture must call, in order.
std::vector<Step> CaptureOrder() {
    std::vector<Step> steps = {
        {GpuOp::GetVertexShader, 0, 0},  {GpuOp::GetPixelShader, 0, 0},
        {GpuOp::GetVertexDeclaration, 0, 0}, {GpuOp::GetFVF, 0, 0},
        {GpuOp::GetTexture, 0, 0},       {GpuOp::GetStreamSource, 0, 0},
    };
    for (std::uint32_t rs : {7u, 14u, 15u, 27u, 206u, 19u, 20u, 171u, 22u, 8u, 28u, 52u, 174u,
                             152u, 168u, 194u, 9u}) {
        steps.push_back({GpuOp::GetRenderState, 0, rs});
    }
    for (std::uint32_t ts : {1u, 4u, 2u, 3u, 5u, 6u}) steps.push_back({GpuOp::GetTextureStageState, 0, ts});
    for (std::uint32_t ss : {6u, 5u, 7u, 1u, 2u, 11u}) steps.push_back({GpuOp::GetSamplerState, 0, ss});
    steps.push_back({GpuOp::GetTextureStageState, 1, 1});
    steps.push_back({GpuOp::GetTextureStageState, 1, 4});
    return steps;
}

void ExpectSteps(const std::vector<GpuCall>& calls, const std::vector<Step>& steps) {
    ASSERT_EQ(calls.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i << " " << fakes::GpuOpName(calls[i].op));
        EXPECT_EQ(calls[i].op, steps[i].op);
        EXPECT_EQ(calls[i].stage, steps[i].stage);
        EXPECT_EQ(calls[i].state, steps[i].state);
    }
}

std::vector<GpuCall> WithoutReleases(const std::vector<GpuCall>& calls) {
    std::vector<GpuCall> out;
    for (const GpuCall& c : calls) {
        if (c.op != GpuOp::Release) out.push_back(c);
    }
    return out;
}

class DeviceStateTest : public Draw2DTest {
protected:
    void SetUp() override { gpu.BindGameObjects(/*withFvf=*/false); }
    // The game's objects, each at one reference (the game's own).
    void ExpectGameReferencesOnly() {
        EXPECT_EQ(gpu.Refs(gpu.state.vertexShader), 1);
        EXPECT_EQ(gpu.Refs(gpu.state.pixelShader), 1);
        EXPECT_EQ(gpu.Refs(gpu.state.vertexDeclaration), 1);
        EXPECT_EQ(gpu.Refs(gpu.state.textures[0]), 1);
        EXPECT_EQ(gpu.Refs(gpu.state.streamBuffer), 1);
        EXPECT_EQ(gpu.referencesHandedOut, gpu.referencesReleased);
        EXPECT_EQ(gpu.overReleases, 0);
    }
};

// Capture against a device with the game's objects bound, then check the call sequence, a sample
// of captured values and the extra reference taken on each object.
TEST_F(DeviceStateTest, CaptureReadsEveryStateInOrderAndHoldsReferences) {
    DeviceStateSnapshot snapshot;
    Capture(snapshot, RecordingGpu::kDevice);
    EXPECT_TRUE(snapshot.complete);
    ExpectSteps(gpu.Calls(), CaptureOrder());
    // The snapshot holds the very handle bound on the device, not a copy or a different object.
    EXPECT_EQ(snapshot.vertexShader.Get(), static_cast<GpuVertexShader>(gpu.state.vertexShader));
    // The stream offset and stride are the values BindGameObjects binds; both come back from the
    // single GetStreamSource call.
    EXPECT_EQ(snapshot.streamOffset, 64u);
    EXPECT_EQ(snapshot.streamStride, 32u);
    EXPECT_EQ(snapshot.renderStates[4], 0x1000u + 206u);  // separate alpha blend, fifth
    EXPECT_EQ(snapshot.samplerStates[0], 0x3000u + 6u);   // min filter first
    // The stage-1 value sits at 0x2000 plus 64 for stage 1 plus state 4, the same pattern of base
    // plus state seen in the render and sampler expectations.
    EXPECT_EQ(snapshot.stage1AlphaOp, 0x2000u + 64u + 4u);
    // One reference from the game and one taken by Capture; Restore must bring each back to one.
    EXPECT_EQ(gpu.Refs(gpu.state.textures[0]), 2);
    EXPECT_EQ(gpu.Refs(gpu.state.streamBuffer), 2);
    Restore(snapshot);
    ExpectGameReferencesOnly();
}

// Restore writes back in capture order, then gives back the five object references in the reverse
// of the order they were read.
TEST_F(DeviceStateTest, RestoreWritesEveryStateInOrderThenReleasesInOrder) {
    DeviceStateSnapshot snapshot;
    Capture(snapshot, RecordingGpu::kDevice);
    // Clearing the log leaves only Restore's own calls to check.
    gpu.ClearLog();
    Restore(snapshot);

    // The write order mirrors CaptureOrder entry for entry, with each getter replaced by its
    // setter; a change to one list needs the same change in the other.
    std::vector<Step> sets = {
        {GpuOp::SetVertexShader, 0, 0}, {GpuOp::SetPixelShader, 0, 0},
        {GpuOp::SetVertexDeclaration, 0, 0},  // FVF 0: the declaration
        {GpuOp::SetTexture, 0, 0},       {GpuOp::SetStreamSource, 0, 0},
    };
    for (std::uint32_t rs : {7u, 14u, 15u, 27u, 206u, 19u, 20u, 171u, 22u, 8u, 28u, 52u, 174u,
                             152u, 168u, 194u, 9u}) {
        sets.push_back({GpuOp::SetRenderState, 0, rs});
    }
    for (std::uint32_t ts : {1u, 4u, 2u, 3u, 5u, 6u}) sets.push_back({GpuOp::SetTextureStageState, 0, ts});
    for (std::uint32_t ss : {6u, 5u, 7u, 1u, 2u, 11u}) sets.push_back({GpuOp::SetSamplerState, 0, ss});
    sets.push_back({GpuOp::SetTextureStageState, 1, 1});
    sets.push_back({GpuOp::SetTextureStageState, 1, 4});
    // Releases are taken out so the write order is checked on its own; their order is checked
    // below.
    ExpectSteps(WithoutReleases(gpu.Calls()), sets);

    // There are exactly five releases, one per object reference taken: stream buffer first and
    // vertex shader last, the reverse of the getter order.
    const std::vector<GpuCall> releases = gpu.CallsOf(GpuOp::Release);
    ASSERT_EQ(releases.size(), 5u);
    EXPECT_EQ(releases[0].object, gpu.state.streamBuffer);
    EXPECT_EQ(releases[1].object, gpu.state.textures[0]);
    EXPECT_EQ(releases[2].object, gpu.state.vertexDeclaration);
    EXPECT_EQ(releases[3].object, gpu.state.pixelShader);
    EXPECT_EQ(releases[4].object, gpu.state.vertexShader);
    // Releases come after every write.
    EXPECT_EQ(gpu.Calls().back().op, GpuOp::Release);
    ExpectGameReferencesOnly();
}

// A snapshot taken with FVF 0 must put back the vertex declaration, even after Begin2D has
// replaced it with an FVF.
TEST_F(DeviceStateTest, ZeroFvfRestoresTheDeclarationNotAnFvf) {
    // Taken before anything runs, so the final comparison covers the whole pass.
    const RecordedDeviceState before = gpu.state;
    {
        DeviceStateSnapshot snapshot;
        Capture(snapshot, RecordingGpu::kDevice);
        // Declared after the snapshot, so at scope end the guard is destroyed first and the
        // snapshot second.
        TexCoordStateGuard guard;
        Begin(guard, RecordingGpu::kDevice);
        Begin2D(renderer);  // sets FVF 0x144, which unbinds the game's declaration
        End(guard);
        // The declaration is unbound at this point, so only Restore can make the final state match
        // the earlier one.
        EXPECT_EQ(gpu.state.vertexDeclaration, 0u);
        gpu.ClearLog();
        Restore(snapshot);
    }
    EXPECT_EQ(gpu.CountOf(GpuOp::SetFVF), 0u);
    ASSERT_EQ(gpu.CountOf(GpuOp::SetVertexDeclaration), 1u);
    // StateDifferences returns an empty string when the two states match in every recorded field.
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
}

// The same pass on a separate fake whose game bound an FVF; fvfPort directs the calls to fvfGpu
// for this test.
TEST_F(DeviceStateTest, NonZeroFvfRestoresTheFvfNotADeclaration) {
    RecordingGpu fvfGpu;
    fakes::ScopedGpuPort fvfPort(fvfGpu);
    fvfGpu.BindGameObjects(/*withFvf=*/true);
    const RecordedDeviceState before = fvfGpu.state;
    DeviceStateSnapshot snapshot;
    Capture(snapshot, RecordingGpu::kDevice);
    TexCoordStateGuard guard;
    Begin(guard, RecordingGpu::kDevice);
    Begin2D(renderer);
    End(guard);
    fvfGpu.ClearLog();
    Restore(snapshot);
    EXPECT_EQ(fvfGpu.CountOf(GpuOp::SetVertexDeclaration), 0u);
    const std::vector<GpuCall> fvf = fvfGpu.CallsOf(GpuOp::SetFVF);
    ASSERT_EQ(fvf.size(), 1u);
    // Because the final state matches the earlier one, 0x152 is the FVF the game had bound, not
    // the 0x144 set by Begin2D.
    EXPECT_EQ(fvf[0].value, 0x152u);
    EXPECT_EQ(fakes::StateDifferences(before, fvfGpu.state), "");
}

// A failure at each getter in turn: nothing is read after it, nothing is written back, and
// exactly the references taken before it are given back.
TEST_F(DeviceStateTest, CaptureStopsAtTheFirstFailureAndRestoreOnlyReleases) {
    // One run per getter in CaptureOrder, failing that getter alone.
    const std::vector<Step> order = CaptureOrder();
    for (std::size_t failAt = 0; failAt < order.size(); ++failAt) {
        SCOPED_TRACE(testing::Message() << "failing call " << failAt << " "
                                        << fakes::GpuOpName(order[failAt].op));
        // A fresh fake for each run, so failures, logs and reference counts do not carry over
        // between runs.
        RecordingGpu g;
        fakes::ScopedGpuPort p(g);
        g.BindGameObjects(false);
        const RecordedDeviceState before = g.state;
        // The nth call of that getter kind is the one at position failAt.
        int nth = 0;
        for (std::size_t i = 0; i <= failAt; ++i) {
            if (order[i].op == order[failAt].op) ++nth;
        }
        g.FailCall(order[failAt].op, nth);

        DeviceStateSnapshot snapshot;
        Capture(snapshot, RecordingGpu::kDevice);
        EXPECT_FALSE(snapshot.complete);
        // The failing call is the last one made; Capture reads nothing after it.
        ASSERT_EQ(g.Calls().size(), failAt + 1);
        EXPECT_TRUE(Failed(g.Calls().back().result));

        g.ClearLog();
        Restore(snapshot);
        // After an incomplete capture, Restore writes nothing back and only gives back references
        // already taken.
        for (const GpuCall& call : g.Calls()) EXPECT_EQ(call.op, GpuOp::Release);
        EXPECT_EQ(fakes::StateDifferences(before, g.state), "");
        EXPECT_EQ(g.referencesHandedOut, g.referencesReleased);
        EXPECT_EQ(g.overReleases, 0);
    }
}

// The first render-state read comes after all five object getters, so every object reference has
// been taken when Capture stops.
TEST_F(DeviceStateTest, FailureAtFirstRenderStateKeepsObjectReferencesUntilRestore) {
    gpu.FailCall(GpuOp::GetRenderState, 1);
    DeviceStateSnapshot snapshot;
    Capture(snapshot, RecordingGpu::kDevice);
    ASSERT_FALSE(snapshot.complete);
    // Each object still holds the snapshot's reference alongside the game's, so each count is 2
    // until Restore.
    EXPECT_EQ(gpu.Refs(gpu.state.vertexShader), 2);
    EXPECT_EQ(gpu.Refs(gpu.state.pixelShader), 2);
    EXPECT_EQ(gpu.Refs(gpu.state.vertexDeclaration), 2);
    EXPECT_EQ(gpu.Refs(gpu.state.textures[0]), 2);
    EXPECT_EQ(gpu.Refs(gpu.state.streamBuffer), 2);
    gpu.ClearLog();
    Restore(snapshot);
    const std::vector<GpuCall> calls = gpu.Calls();
    // Restore makes only the five releases, in the same reverse order as after a complete capture.
    ASSERT_EQ(calls.size(), 5u);
    const std::uintptr_t expected[5] = {gpu.state.streamBuffer, gpu.state.textures[0],
                                        gpu.state.vertexDeclaration, gpu.state.pixelShader,
                                        gpu.state.vertexShader};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].op, GpuOp::Release);
        EXPECT_EQ(calls[i].object, expected[i]);
    }
    ExpectGameReferencesOnly();
}

// Once Restore has run, a second Restore and the snapshot's destructor make no device calls and
// give back no reference a second time.
TEST_F(DeviceStateTest, SecondRestoreAndDestructionWriteNothingMore) {
    {
        DeviceStateSnapshot snapshot;
        Capture(snapshot, RecordingGpu::kDevice);
        Restore(snapshot);
        gpu.ClearLog();
        Restore(snapshot);
        EXPECT_TRUE(gpu.Calls().empty());
    }
    EXPECT_TRUE(gpu.Calls().empty());
    ExpectGameReferencesOnly();
}

// A snapshot that goes out of scope without Restore puts the state back on destruction.
TEST_F(DeviceStateTest, DestructionRestoresOnAnEarlyExit) {
    const RecordedDeviceState before = gpu.state;
    {
        DeviceStateSnapshot snapshot;
        Capture(snapshot, RecordingGpu::kDevice);
        TexCoordStateGuard guard;  // declared after the snapshot: ends before it restores
        Begin(guard, RecordingGpu::kDevice);
        Begin2D(renderer);
        // A real draw changes device state, so the comparison below shows that destruction
        // restored it.
        FillEllipse(renderer, 0, 0, 10, 10, 0xFF00FF00u, 0xFF0000FFu);
        // leaves the scope without an explicit Restore
    }
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    ExpectGameReferencesOnly();
}

// With GpuDevice::None, Capture makes no call at all and leaves the snapshot incomplete.
TEST_F(DeviceStateTest, NoDeviceCapturesNothing) {
    DeviceStateSnapshot snapshot;
    Capture(snapshot, GpuDevice::None);
    EXPECT_FALSE(snapshot.complete);
    EXPECT_TRUE(gpu.Calls().empty());
}

// --- Texture-coordinate guard --------------------------------------------------------------

TEST_F(DeviceStateTest, TexCoordGuardSavesZeroesAndPutsBack) {
    // Writing the fake's state directly sets the values that Begin will read.
    auto& stage0 = gpu.state.stageStates[0];
    stage0[11] = 3;      // D3DTSS_TEXCOORDINDEX
    stage0[24] = 0x102;  // D3DTSS_TEXTURETRANSFORMFLAGS
    {
        TexCoordStateGuard guard;
        Begin(guard, RecordingGpu::kDevice);
        // Begin read both states and set each one to zero on the device.
        EXPECT_TRUE(guard.active);
        EXPECT_EQ(stage0[11], 0u);
        EXPECT_EQ(stage0[24], 0u);
        gpu.ClearLog();
        End(guard);
        EXPECT_FALSE(guard.active);
        const std::vector<GpuCall> sets = gpu.CallsOf(GpuOp::SetTextureStageState);
        ASSERT_EQ(sets.size(), 2u);
        // End writes the stage states back in the same order: state 11 first, then state 24.
        EXPECT_EQ(sets[0].state, 11u);
        EXPECT_EQ(sets[1].state, 24u);
        gpu.ClearLog();
    }
    EXPECT_TRUE(gpu.Calls().empty());  // destruction after End writes nothing
    EXPECT_EQ(stage0[11], 3u);
    EXPECT_EQ(stage0[24], 0x102u);
}

// A failure on the first or the second read leaves the guard inactive, so neither Begin nor
// destruction writes anything.
TEST_F(DeviceStateTest, TexCoordGuardStaysInactiveWhenEitherReadFails) {
    for (int failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        gpu.ClearLog();
        gpu.ClearFailures();
        // Failing call 1 stops the first read; failing call 2 lets the first read succeed and
        // stops the second.
        gpu.FailCall(GpuOp::GetTextureStageState, failing);
        {
            TexCoordStateGuard guard;
            Begin(guard, RecordingGpu::kDevice);
            EXPECT_FALSE(guard.active);
        }
        EXPECT_EQ(gpu.CountOf(GpuOp::SetTextureStageState), 0u);
        // Reads stop at the failing one: one read when the first fails, two when the second does.
        EXPECT_EQ(gpu.CountOf(GpuOp::GetTextureStageState), static_cast<std::size_t>(failing));
    }
}

// Destroying an active guard runs End, so the 1 that Begin zeroed comes back.
TEST_F(DeviceStateTest, TexCoordGuardEndsOnDestruction) {
    gpu.state.stageStates[0][11] = 1;
    {
        TexCoordStateGuard guard;
        Begin(guard, RecordingGpu::kDevice);
    }
    EXPECT_EQ(gpu.state.stageStates[0][11], 1u);
}

// --- A whole pass --------------------------------------------------------------------------

TEST_F(DeviceStateTest, AWholePassLeavesStateAndReferencesAsFound) {
    Picture picture;
    {
        // make_unique of an array value-initialises it, so the 16x8 texels are all zero; the
        // buffer is moved into the upload with two levels.
        auto pixels = std::make_unique<std::uint32_t[]>(16 * 8);
        ASSERT_TRUE(CreateTextureFromPixels(renderer.device, picture, 16, 8, std::move(pixels), 2));
    }
    const RecordedDeviceState before = gpu.state;
    // The counters are read after the picture exists, so the texture's own creation is not counted
    // against the pass.
    const int handedOut = gpu.referencesHandedOut;
    const int released = gpu.referencesReleased;
    {
        DeviceStateSnapshot snapshot;
        Capture(snapshot, RecordingGpu::kDevice);
        ASSERT_TRUE(snapshot.complete);
        TexCoordStateGuard guard;
        Begin(guard, RecordingGpu::kDevice);
        Begin2D(renderer);
        // Origin, scale and opacity are renderer fields used by the draws below; they are not part
        // of the device state compared at the end.
        renderer.originX = 960;
        renderer.originY = 492;
        renderer.scale = 1.2f;
        renderer.opacity = 0.8f;
        FillEllipse(renderer, 0, 0, 300, 300, 0x80000000u, 0xC0101010u);
        FillRoundedRect(renderer, 0, -200, 180, 90, 14, 0xE0202830u);
        DrawPicture(renderer, picture, 0, -72, 298, 96, 0xFFFFFFFFu);
        Vertex2D quad[4] = {};
        // A zeroed quad drawn as two triangle-strip primitives with no texture must still return
        // kD3dOk.
        EXPECT_EQ(DrawVertices(renderer, PrimitiveType::TriangleStrip, 2, quad, GpuTexture::None), kD3dOk);
        End(guard);
        Restore(snapshot);
    }
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    // Every reference handed out during the pass was released, and the next check shows there were
    // some.
    EXPECT_EQ(gpu.referencesHandedOut - handedOut, gpu.referencesReleased - released);
    EXPECT_GT(gpu.referencesHandedOut - handedOut, 0);
    EXPECT_EQ(gpu.overReleases, 0);
    EXPECT_EQ(gpu.Refs(gpu.state.textures[0]), 1);
    EXPECT_EQ(gpu.Refs(gpu.state.streamBuffer), 1);
    EXPECT_EQ(gpu.useAfterRelease, 0);
    // The picture still holds its one reference.
    EXPECT_EQ(gpu.Refs(picture.texture.Get()), 1);
}

}  // namespace
}  // namespace keldor
