#include "graphics/pass_state.h"

#include <utility>

#include "graphics/renderer2d.h"

namespace keldor {

namespace {

constinit ResetCoveredFn gResetCovered = nullptr;

ResetCoveredFn& ResetCovered() { return gResetCovered; }

// Records one block: whatever happens after a successful Begin, the recording is ended.
bool RecordBlock(Gpu& gpu, GpuDevice device, PassStateWriter writer,
                 GpuRef<GpuStateBlock>& out) {
    if (Failed(gpu.BeginStateBlock(device))) return false;
    const bool written = writer(device);
    GpuStateBlock block = GpuStateBlock::None;
    const HResult ended = gpu.EndStateBlock(device, &block);
    GpuRef<GpuStateBlock> made(Succeeded(ended) ? block : GpuStateBlock::None);
    // A block that missed a state would not give the game that state back.
    if (!written || !made) return false;
    out = std::move(made);
    return true;
}

bool RecordBlocks(PassStateBlocks& blocks, GpuDevice device, PassStateWriter writer) {
    Gpu& gpu = Gfx();
    if (RecordBlock(gpu, device, writer, blocks.ours) &&
        RecordBlock(gpu, device, writer, blocks.saved)) {
        return true;
    }
    blocks.ours.Reset();
    blocks.saved.Reset();
    return false;
}

// Sampler 0's filter in the wheel's block (Begin2D's default), known when compiling.
constexpr std::uint32_t BlockFilter(SamplerState state) {
    for (const SamplerStateValue& sampler : kCapturedSamplerStates) {
        if (sampler.state == state) return sampler.value;
    }
    return kFilterNone;
}
constexpr std::uint32_t kBlockMinFilter = BlockFilter(SamplerState::MinFilter);
constexpr std::uint32_t kBlockMagFilter = BlockFilter(SamplerState::MagFilter);
constexpr std::uint32_t kBlockMipFilter = BlockFilter(SamplerState::MipFilter);

// The game's state into the saved block; the pass then runs on the blocks.
bool HoldInBlocks(PassState& pass, PassStateBlocks& blocks, bool passOnly) {
    // Capture reads; a failed one changed nothing on the device.
    if (Failed(Gfx().CaptureStateBlock(blocks.saved.Get()))) {
        if (passOnly) {
            blocks.ours.Reset();
            blocks.saved.Reset();
        }
        return false;
    }
    pass.blocks = &blocks;
    pass.passOnly = passOnly;
    return true;
}

// Ours onto the device; on failure the game's state goes back at once.
bool ApplyOurs(PassState& pass) {
    if (Succeeded(Gfx().ApplyStateBlock(pass.blocks->ours.Get()))) return true;
    // Some of ours may have reached the device; the saved block covers all of it.
    EndPassState(pass);
    return false;
}

}  // namespace

void SetPassStateResetCovered(ResetCoveredFn covered) { gResetCovered = covered; }

bool IsPureDevice(GpuDevice device) {
    DeviceCreation created;
    return Succeeded(Gfx().GetCreationParameters(device, &created)) &&
           (created.behaviorFlags & kCreatePureDevice) != 0;
}

void ReleasePassStateBlocks(PassStateBlocks& blocks) {
    blocks.saved.Reset();
    blocks.ours.Reset();
    blocks.device = GpuDevice::None;
    blocks.refused = false;
}

bool SavePassState(PassState& pass, PassStateBlocks& blocks, GpuDevice device,
                   PassStateWriter writer) {
    EndPassState(pass);
    pass.device = device;
    if (device == GpuDevice::None) return false;
    if (blocks.device != device) {
        ReleasePassStateBlocks(blocks);
        blocks.device = device;
        blocks.pure = IsPureDevice(device);
    }
    // Blocks that would outlive the hook would make the game's next Reset fail.
    const bool covered = gResetCovered != nullptr && gResetCovered(device);
    if (!covered) {
        blocks.ours.Reset();
        blocks.saved.Reset();
    } else if (!blocks.refused && !blocks.saved && !RecordBlocks(blocks, device, writer)) {
        blocks.refused = true;
    }
    if (covered && !blocks.refused) return HoldInBlocks(pass, blocks, false);
    if (!blocks.pure) {
        pass.gettersHeld = true;
        Capture(pass.snapshot, device);
        if (pass.snapshot.complete) return true;
        Restore(pass.snapshot);
        return false;
    }
    // No getter answers here: blocks for this pass alone.
    if (blocks.refused || !RecordBlocks(blocks, device, writer)) return false;
    return HoldInBlocks(pass, blocks, true);
}

void EndPassState(PassState& pass) {
    PassStateBlocks* blocks = pass.blocks;
    if (blocks == nullptr) {
        if (!pass.gettersHeld) return;
        pass.gettersHeld = false;
        End(pass.texCoords);
        Restore(pass.snapshot);
        return;
    }
    pass.blocks = nullptr;
    const bool passOnly = pass.passOnly;
    pass.passOnly = false;
    Gpu& gpu = Gfx();
    const GpuStateBlock saved = blocks->saved.Get();
    const bool restored =
        Succeeded(gpu.ApplyStateBlock(saved)) || Succeeded(gpu.ApplyStateBlock(saved));
    if (restored && !passOnly) return;
    blocks->ours.Reset();
    blocks->saved.Reset();
    // The device will not give the game its state back through the block: the getters,
    // which read and write each state on its own, serve it from the next frame on (on a pure
    // device nothing does until its next Reset, a new device or unload).
    if (!restored) blocks->refused = true;
}

PassState::~PassState() { EndPassState(*this); }

bool BeginPassPipeline(PassState& pass, PassStateWriter setUp) {
    if (pass.blocks != nullptr) return ApplyOurs(pass);
    Begin(pass.texCoords, pass.device);
    // The set-up writes both texture-coordinate states, which only the guard gives back.
    if (!pass.texCoords.active) {
        EndPassState(pass);
        return false;
    }
    setUp(pass.device);
    return true;
}

bool BeginWheelPipeline(PassState& pass, const DrawContext& context, std::uint32_t minMagFilter,
                        std::uint32_t mipFilter) {
    if (pass.blocks == nullptr) {
        Begin(pass.texCoords, context.device);
        // Begin2D writes both texture-coordinate states, which only the guard gives back:
        // without their saved values the game's would be lost.
        if (!pass.texCoords.active) {
            EndPassState(pass);
            return false;
        }
        Begin2D(context, minMagFilter, mipFilter);
        return true;
    }
    if (!ApplyOurs(pass)) return false;
    Gpu& gpu = Gfx();
    const GpuDevice d = context.device;
    if (minMagFilter != kBlockMinFilter) {
        gpu.SetSamplerState(d, 0, SamplerState::MinFilter, minMagFilter);
    }
    if (minMagFilter != kBlockMagFilter) {
        gpu.SetSamplerState(d, 0, SamplerState::MagFilter, minMagFilter);
    }
    if (mipFilter != kBlockMipFilter) {
        gpu.SetSamplerState(d, 0, SamplerState::MipFilter, mipFilter);
    }
    return true;
}

bool WriteWheelPassState(GpuDevice d) {
    Gpu& gpu = Gfx();
    if (Failed(gpu.SetVertexShader(d, GpuVertexShader::None))) return false;
    if (Failed(gpu.SetPixelShader(d, GpuPixelShader::None))) return false;
    // Direct3D 9 keeps the FVF code and the declaration as one state: the block captures and
    // gives back whichever of the two the game drew with.
    if (Failed(gpu.SetFVF(d, kFvfVertex2D))) return false;
    // Recorded so that the saved block holds the game's texture and stream 0, which the
    // draws replace (DrawPrimitiveUP leaves stream 0 unbound).
    if (Failed(gpu.SetTexture(d, 0, GpuTexture::None))) return false;
    if (Failed(gpu.SetStreamSource(d, 0, GpuVertexBuffer::None, 0, 0))) return false;
    for (const std::uint8_t index : kBegin2DRenderStateOrder) {
        const RenderStateValue& setting = kCapturedRenderStates[index];
        if (Failed(gpu.SetRenderState(d, setting.state, setting.value))) return false;
    }
    const struct {
        std::uint32_t stage;
        StageState state;
        std::uint32_t value;
    } kStages[] = {
        {0, StageState::ColorOp, kTopModulate},
        {0, StageState::AlphaOp, kTopModulate},
        {0, StageState::ColorArg1, kTaTexture},
        {0, StageState::ColorArg2, kTaDiffuse},
        {0, StageState::AlphaArg1, kTaTexture},
        {0, StageState::AlphaArg2, kTaDiffuse},
        {0, StageState::TexCoordIndex, 0},
        {0, StageState::TextureTransformFlags, kTtffDisable},
        {1, StageState::ColorOp, kTopDisable},
        {1, StageState::AlphaOp, kTopDisable},
    };
    for (const auto& s : kStages) {
        if (Failed(gpu.SetTextureStageState(d, s.stage, s.state, s.value))) return false;
    }
    for (const SamplerStateValue& sampler : kCapturedSamplerStates) {
        if (Failed(gpu.SetSamplerState(d, 0, sampler.state, sampler.value))) return false;
    }
    return true;
}

PassStateBlocks& WheelPassState() { return WheelRenderer().passState; }

ProgramRecord ResetCoveredRecord() {
    return RecordOf<ResetCovered>("graphics/pass_state.cpp", "gResetCovered", nullptr);
}

}  // namespace keldor
