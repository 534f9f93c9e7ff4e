// Capture and restore of the device state a drawing pass changes. The game draws with its
// own shaders, declarations and states between our passes, so each pass reads what it will
// touch with the individual getters and writes it back afterwards.

#include "graphics/state_capture.h"

namespace keldor {

namespace {

// Each step is one getter; the first failure ends the capture with `complete` false.
bool CaptureAll(DeviceStateSnapshot& s, Gpu& gpu) {
    // Every getter targets the device Capture recorded, the same one Restore later writes to.
    const GpuDevice d = s.device;
    if (Failed(gpu.GetVertexShader(d, s.vertexShader.Receive()))) return false;
    if (Failed(gpu.GetPixelShader(d, s.pixelShader.Receive()))) return false;
    if (Failed(gpu.GetVertexDeclaration(d, s.vertexDeclaration.Receive()))) return false;
    if (Failed(gpu.GetFVF(d, &s.fvf))) return false;
    if (Failed(gpu.GetTexture(d, 0, s.texture.Receive()))) return false;
    // Only stream 0 is captured, with its offset and stride, so Restore can rebind exactly that
    // stream.
    if (Failed(gpu.GetStreamSource(d, 0, s.streamBuffer.Receive(), &s.streamOffset,
                                   &s.streamStride))) {
        return false;
    }
    // Slot i of renderStates pairs with entry i of kCapturedRenderStates, and Restore walks the
    // same indices, so the table's order is the only link between the two.
    for (int i = 0; i < kCapturedRenderStateCount; ++i) {
        if (Failed(gpu.GetRenderState(d, kCapturedRenderStates[i].state, &s.renderStates[i]))) {
            return false;
        }
    }
    for (int i = 0; i < kCapturedStageStateCount; ++i) {
        if (Failed(gpu.GetTextureStageState(d, 0, kCapturedStageStates[i], &s.stageStates[i]))) {
            return false;
        }
    }
    for (int i = 0; i < kCapturedSamplerStateCount; ++i) {
        if (Failed(gpu.GetSamplerState(d, 0, kCapturedSamplerStates[i].state, &s.samplerStates[i]))) {
            return false;
        }
    }
    // Stage 1 is captured only for its two operations, outside the stage 0 list.
    if (Failed(gpu.GetTextureStageState(d, 1, StageState::ColorOp, &s.stage1ColorOp))) {
        return false;
    }
    // The last getter's result decides `complete`, so it is true only when every earlier read also
    // succeeded.
    return Succeeded(gpu.GetTextureStageState(d, 1, StageState::AlphaOp, &s.stage1AlphaOp));
}

}  // namespace

void Capture(DeviceStateSnapshot& snapshot, GpuDevice device) {
    // Cleared first: a None device or any failing getter leaves it false, and Restore then only
    // releases references.
    snapshot.complete = false;
    snapshot.device = device;
    if (device == GpuDevice::None) return;
    snapshot.complete = CaptureAll(snapshot, Gfx());
}

void Restore(DeviceStateSnapshot& snapshot) {
    if (snapshot.complete) {
        Gpu& gpu = Gfx();
        const GpuDevice d = snapshot.device;
        // Setter results are not checked; after a complete capture every value is written back
        // regardless.
        gpu.SetVertexShader(d, snapshot.vertexShader.Get());
        gpu.SetPixelShader(d, snapshot.pixelShader.Get());
        // A zero FVF means the game drew with a declaration; setting FVF 0 would lose it.
        if (snapshot.fvf != 0) {
            gpu.SetFVF(d, snapshot.fvf);
        } else {
            gpu.SetVertexDeclaration(d, snapshot.vertexDeclaration.Get());
        }
        gpu.SetTexture(d, 0, snapshot.texture.Get());
        gpu.SetStreamSource(d, 0, snapshot.streamBuffer.Get(), snapshot.streamOffset,
                            snapshot.streamStride);
        // Same index order as the capture, so each stored value returns to the state it came from.
        for (int i = 0; i < kCapturedRenderStateCount; ++i) {
            gpu.SetRenderState(d, kCapturedRenderStates[i].state, snapshot.renderStates[i]);
        }
        for (int i = 0; i < kCapturedStageStateCount; ++i) {
            gpu.SetTextureStageState(d, 0, kCapturedStageStates[i], snapshot.stageStates[i]);
        }
        for (int i = 0; i < kCapturedSamplerStateCount; ++i) {
            gpu.SetSamplerState(d, 0, kCapturedSamplerStates[i].state, snapshot.samplerStates[i]);
        }
        gpu.SetTextureStageState(d, 1, StageState::ColorOp, snapshot.stage1ColorOp);
        gpu.SetTextureStageState(d, 1, StageState::AlphaOp, snapshot.stage1AlphaOp);
    }
    // Once restored the references are gone, so a second Restore must not write again.
    snapshot.complete = false;
    // These run even when `complete` was false, releasing references a partial capture took before
    // its failing getter.
    snapshot.streamBuffer.Reset();
    snapshot.texture.Reset();
    snapshot.vertexDeclaration.Reset();
    snapshot.pixelShader.Reset();
    snapshot.vertexShader.Reset();
}

// Restore clears `complete`, so after an explicit Restore the destructor only resets already-empty
// references.
DeviceStateSnapshot::~DeviceStateSnapshot() { Restore(*this); }

void Begin(TexCoordStateGuard& guard, GpuDevice device) {
    // Ending first writes back any state a still-active guard saved, so a second Begin cannot
    // overwrite saved values that were never restored.
    End(guard);
    guard.device = device;
    if (device == GpuDevice::None) return;
    Gpu& gpu = Gfx();
    if (Failed(gpu.GetTextureStageState(device, 0, StageState::TexCoordIndex,
                                        &guard.savedTexCoordIndex))) {
        // `active` stays false on either failed read, so End writes nothing and stage 0 keeps its
        // values.
        return;
    }
    if (Failed(gpu.GetTextureStageState(device, 0, StageState::TextureTransformFlags,
                                        &guard.savedTransformFlags))) {
        return;
    }
    // Set only after both reads succeed, so `active` means both saved values are valid.
    guard.active = true;
    gpu.SetTextureStageState(device, 0, StageState::TexCoordIndex, 0);
    gpu.SetTextureStageState(device, 0, StageState::TextureTransformFlags, kTtffDisable);
}

void End(TexCoordStateGuard& guard) {
    if (!guard.active) return;
    // Cleared before writing, so a second End or the destructor does nothing.
    guard.active = false;
    Gpu& gpu = Gfx();
    gpu.SetTextureStageState(guard.device, 0, StageState::TexCoordIndex, guard.savedTexCoordIndex);
    gpu.SetTextureStageState(guard.device, 0, StageState::TextureTransformFlags,
                             guard.savedTransformFlags);
}

// Ends the guard, so any exit path restores stage 0's two states.
TexCoordStateGuard::~TexCoordStateGuard() { End(*this); }

}  // namespace keldor
