#include "presentation/background_effect.h"

#include <algorithm>
#include <cmath>

#include "graphics/device_resources.h"
#include "graphics/draw_context.h"
#include "graphics/pass_state.h"
#include "graphics/shapes.h"
#include "graphics/state_capture.h"
#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/settings.h"

namespace keldor {

namespace {

// NaN counts as 0.
float Clamp01(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

// The pass's own pipeline: flat colour from the vertices, linear sampling without mips for
// the blur, the wheel's blending. Every state is written; true when every write succeeded.
bool WritePipeline(GpuDevice device) {
    Gpu& gpu = Gfx();
    bool written = Succeeded(gpu.SetVertexShader(device, GpuVertexShader::None));
    written &= Succeeded(gpu.SetPixelShader(device, GpuPixelShader::None));
    written &= Succeeded(gpu.SetFVF(device, kFvfVertex2D));
    written &= Succeeded(gpu.SetTexture(device, 0, GpuTexture::None));
    for (const std::uint8_t index : kBegin2DRenderStateOrder) {
        const RenderStateValue& setting = kCapturedRenderStates[index];
        written &= Succeeded(gpu.SetRenderState(device, setting.state, setting.value));
    }
    const struct {
        StageState state;
        std::uint32_t value;
    } stage0[] = {
        {StageState::ColorOp, kTopSelectArg2},   {StageState::AlphaOp, kTopSelectArg2},
        {StageState::ColorArg2, kTaDiffuse},     {StageState::AlphaArg2, kTaDiffuse},
        {StageState::ColorArg1, kTaTexture},     {StageState::AlphaArg1, kTaTexture},
        {StageState::TexCoordIndex, 0},          {StageState::TextureTransformFlags, kTtffDisable},
    };
    for (const auto& s : stage0) {
        written &= Succeeded(gpu.SetTextureStageState(device, 0, s.state, s.value));
    }
    const SamplerStateValue sampler0[] = {
        {SamplerState::MinFilter, kFilterLinear}, {SamplerState::MagFilter, kFilterLinear},
        {SamplerState::MipFilter, kFilterNone},   {SamplerState::AddressU, kAddressClamp},
        {SamplerState::AddressV, kAddressClamp},  {SamplerState::SrgbTexture, 0},
    };
    for (const SamplerStateValue& s : sampler0) {
        written &= Succeeded(gpu.SetSamplerState(device, 0, s.state, s.value));
    }
    written &= Succeeded(gpu.SetTextureStageState(device, 1, StageState::ColorOp, kTopDisable));
    written &= Succeeded(gpu.SetTextureStageState(device, 1, StageState::AlphaOp, kTopDisable));
    return written;
}

// Stage 0 for the blur: the copy's colour tinted by the vertices, and the vertices' alpha
// alone. An A8R8G8B8 back buffer holds whatever alpha the game left in it, which must not
// make the blur patchy; an X8R8G8B8 copy reads as opaque, so there this changes nothing.
// The pipeline left the alpha operation at the diffuse colour alone.
void BindBlur(GpuDevice device, GpuTexture texture) {
    Gpu& gpu = Gfx();
    gpu.SetTexture(device, 0, texture);
    gpu.SetTextureStageState(device, 0, StageState::ColorOp, kTopModulate);
}

// Back to the pipeline's untextured stage 0 after the blur.
void UnbindBlur(GpuDevice device) {
    Gpu& gpu = Gfx();
    gpu.SetTexture(device, 0, GpuTexture::None);
    gpu.SetTextureStageState(device, 0, StageState::ColorOp, kTopSelectArg2);
}

// The glows built into the pass's array, drawn at once.
void DrawGlows(BackgroundEffectState& state, GpuDevice device, int glows) {
    const HResult result = Gfx().DrawPrimitiveUP(
        device, PrimitiveType::TriangleList,
        static_cast<std::uint32_t>(glows * kGlowVertexCount / 3), state.glowVertices,
        kVertex2DStride);
    ++state.drawCount;
    if (Failed(result)) state.lastDrawError = result;
}

// The police level follows the wanted level at 1 per 250 ms within an opening and starts
// at its target with each new opening.
void UpdatePoliceLevel(BackgroundEffectState& state, bool wanted, std::uint64_t now,
                       std::uint64_t openTime) {
    const float target = wanted ? 1.0f : 0.0f;
    if (state.policeStarted && state.policeOpenTime == openTime) {
        const std::uint64_t dt = now > state.policeLastTime ? now - state.policeLastTime : 0;
        const float step = static_cast<float>(dt) / kPoliceRiseMs;
        if (state.policeLevel < target) {
            state.policeLevel = std::min(state.policeLevel + step, target);
        } else {
            state.policeLevel = std::max(state.policeLevel - step, target);
        }
    } else {
        state.policeStarted = true;
        state.policeOpenTime = openTime;
        state.policeLevel = target;
    }
    state.policeLastTime = now;
}

// The layers in their order: the blur, the shade, the two glows.
void DrawLayers(BackgroundEffectState& state, GpuDevice device, const Viewport& viewport,
                const Settings& settings, std::uint64_t now, std::uint64_t openTime,
                std::uint32_t wantedLevel, float opacity) {
    const float w = static_cast<float>(viewport.width);
    const float h = static_cast<float>(viewport.height);
    const float x = state.viewportX;
    const float y = state.viewportY;
    const float s = WheelBaseScale(viewport);
    // The wheel's own centre.
    const float cx = w * 0.5f + x;
    const float cy = h * 0.456f + y;

    SoftFocusCapture& capture = state.capture;
    bool textured = false;
    if (settings.WorldSoftFocus) {
        const GpuTexture blurred = CaptureSoftFocus(capture, device);
        if (blurred != GpuTexture::None) {
            // The eighth-size copy stretched back over the viewport is the blur.
            Vertex2D quad[4];
            BuildViewportQuad(quad, viewport, blurred, capture.width, capture.height, 0xFFFFFF,
                              opacity * settings.WorldSoftFocusStrength);
            BindBlur(device, blurred);
            textured = true;
            const HResult result = Gfx().DrawPrimitiveUP(device, PrimitiveType::TriangleStrip, 2,
                                                         quad, kVertex2DStride);
            ++state.drawCount;
            if (Failed(result)) state.lastDrawError = result;
        }
    } else {
        capture.captured = false;
    }

    state.shadeAmount = opacity * settings.BackgroundIntensity;
    UpdatePoliceLevel(state, settings.PoliceReactive && wantedLevel > 0, now, openTime);
    const float p = 0.2f * PolicePulse(now, settings.PolicePulseMs);
    const float police = state.policeLevel * settings.PoliceIntensity * opacity;
    state.redAmount = police * (0.8f + p);
    state.blueAmount = police * (1.0f - p);

    int glows = 1;
    BuildRadialGlow(state.glowVertices, cx, cy, std::min(w * 0.245f, 570.0f * s), 410.0f * s,
                    kShadeRgb, state.shadeAmount);
    if (state.redAmount > 0.0f || state.blueAmount > 0.0f) {
        // Centred just outside the left and right edges: each shows as a soft coloured edge.
        BuildRadialGlow(state.glowVertices + kGlowVertexCount, x - 0.05f * w, y + 0.48f * h,
                        0.45f * w, 0.85f * h, kPoliceRedRgb, state.redAmount);
        BuildRadialGlow(state.glowVertices + 2 * kGlowVertexCount, x + 1.05f * w,
                        y + 0.48f * h, 0.45f * w, 0.85f * h, kPoliceBlueRgb, state.blueAmount);
        glows = 3;
    }
    if (textured) UnbindBlur(device);
    DrawGlows(state, device, glows);
}

// The pass's getter path writes its pipeline without looking at the answers.
bool SetUpPipeline(GpuDevice device) {
    WritePipeline(device);
    return true;
}

// The capture's steps as an owner of device resources.
void ReleaseCaptureTargets() { Release(BackgroundEffect().capture); }
void CaptureDeviceChanged(GpuDevice, GpuDevice now) {
    // The targets belong to the hooked device; the next Prepare moves the hook.
    SoftFocusCapture& capture = BackgroundEffect().capture;
    if (capture.hookedDevice != now) Release(capture);
}
void CaptureBeforeReset(GpuDevice device) {
    SoftFocusCapture& capture = BackgroundEffect().capture;
    if (device == capture.hookedDevice) Release(capture);
}

// The pass's blocks as an owner: they go with every walk.
void ReleaseBackgroundPassState() { ReleasePassStateBlocks(BackgroundEffect().passState); }
void BackgroundPassStateDeviceChanged(GpuDevice, GpuDevice) { ReleaseBackgroundPassState(); }
void BackgroundPassStateBeforeReset(GpuDevice) { ReleaseBackgroundPassState(); }

}  // namespace

BackgroundEffectState& BackgroundEffect() {
    static BackgroundEffectState state;
    return state;
}

std::int32_t& BackgroundFrame() {
    static std::int32_t frame = kNoBackgroundFrame;
    return frame;
}

ProgramRecord BackgroundFrameRecord() {
    return RecordOf<BackgroundFrame, [] { return kNoBackgroundFrame; }>(
        "presentation/background_effect.cpp", "BackgroundFrame", nullptr);
}

float PolicePulse(std::uint64_t now, std::uint32_t periodMs) {
    const std::uint32_t period = std::clamp(periodMs, kPolicePulseMinMs, kPolicePulseMaxMs);
    const std::uint64_t phase = now % period;
    const float angle = static_cast<float>(phase) * 6.2831855f / static_cast<float>(period);
    return static_cast<float>(std::sin(static_cast<double>(angle))) * 0.5f + 0.5f;
}

std::uint32_t ReadWantedLevel(HostAddr player) {
    if (player == 0) return 0;
    const HostMemory& memory = Memory();
    const HostAddr block = ReadHost<std::uint32_t>(memory, player + PlayerRecord::wantedBlock);
    if (block == 0) return 0;
    const HostAddr record = ReadHost<std::uint32_t>(memory, block);
    if (record == 0) return 0;
    return std::min(ReadHost<std::uint32_t>(memory, record + WantedRecord::level), kMaxWantedLevel);
}

void BuildRadialGlow(Vertex2D* vertices, float cx, float cy, float rx, float ry,
                     std::uint32_t rgb, float alpha) {
    // Colour of each ring boundary r = k / 8: full strength at the centre, none at the rim.
    const float strength = Clamp01(alpha) * 255.0f;
    std::uint32_t colours[kGlowRings + 1];
    for (int k = 0; k <= kGlowRings; ++k) {
        const float r = static_cast<float>(k) / kGlowRings;
        const float falloff = (1.0f - r * r) * (1.0f - r * r);
        colours[k] = static_cast<std::uint32_t>(std::lround(falloff * strength)) << 24 |
                     (rgb & 0xFFFFFFu);
    }
    // Each point of the mesh once; the cells then share them.
    const UnitCircleTable& circle = UnitCircle();
    Vertex2D points[kGlowRings + 1][kGlowSectors + 1];
    for (int k = 0; k <= kGlowRings; ++k) {
        const float r = static_cast<float>(k) / kGlowRings;
        for (int j = 0; j <= kGlowSectors; ++j) {
            points[k][j] = Vertex2D{cx + rx * circle.pairs[j].x * r - kPixelCentreOffset,
                                    cy + ry * circle.pairs[j].y * r - kPixelCentreOffset,
                                    0.0f, 1.0f, colours[k], 0.0f, 0.0f};
        }
    }
    Vertex2D* out = vertices;
    for (int k = 0; k < kGlowRings; ++k) {
        const Vertex2D* inner = points[k];
        const Vertex2D* outer = points[k + 1];
        for (int j = 0; j < kGlowSectors; ++j) {
            out[0] = inner[j];
            out[1] = outer[j];
            out[2] = outer[j + 1];
            out[3] = inner[j];
            out[4] = outer[j + 1];
            out[5] = inner[j + 1];
            out += 6;
        }
    }
}

HResult FillRadialGlow(BackgroundEffectState& state, GpuDevice device, float cx, float cy,
                       float rx, float ry, std::uint32_t rgb, float alpha) {
    Gpu& gpu = Gfx();
    gpu.SetTexture(device, 0, GpuTexture::None);
    gpu.SetTextureStageState(device, 0, StageState::ColorOp, kTopSelectArg2);
    gpu.SetTextureStageState(device, 0, StageState::AlphaOp, kTopSelectArg2);
    Vertex2D vertices[kGlowVertexCount];
    BuildRadialGlow(vertices, cx, cy, rx, ry, rgb, alpha);
    const HResult result = gpu.DrawPrimitiveUP(device, PrimitiveType::TriangleList,
                                               kGlowVertexCount / 3, vertices, kVertex2DStride);
    ++state.drawCount;
    if (Failed(result)) state.lastDrawError = result;
    return result;
}

bool WriteBackgroundPassState(GpuDevice device) {
    bool written = WritePipeline(device);
    // Recorded so that the saved block holds the game's stream 0, which DrawPrimitiveUP
    // leaves unbound.
    written &= Succeeded(Gfx().SetStreamSource(device, 0, GpuVertexBuffer::None, 0, 0));
    return written;
}

bool RenderBackgroundEffect(BackgroundEffectState& state, GpuDevice device,
                            const Settings& settings, std::uint64_t now, std::uint64_t openTime,
                            std::uint32_t wantedLevel, float opacity) {
    state.lastDrawError = kD3dOk;
    state.drawCount = 0;
    if (!settings.BackgroundEffect || device == GpuDevice::None) return false;
    Gpu& gpu = Gfx();
    Viewport viewport;
    if (gpu.TestCooperativeLevel(device) != kD3dOk || Failed(gpu.GetViewport(device, &viewport)))
        return false;

    PassState pass;  // its destruction gives the state back on every path
    if (!SavePassState(pass, state.passState, device, WriteBackgroundPassState)) return false;
    // The getter path gives the shade mode back itself as well.
    const bool getters = pass.blocks == nullptr;
    if (getters &&
        Failed(gpu.GetRenderState(device, RenderState::ShadeMode, &state.savedShadeMode)))
        return false;
    state.viewportWidth = viewport.width;
    state.viewportHeight = viewport.height;
    state.viewportX = static_cast<float>(viewport.x);
    state.viewportY = static_cast<float>(viewport.y);

    bool drawn = false;
    if (BeginPassPipeline(pass, SetUpPipeline)) {
        DrawLayers(state, device, viewport, settings, now, openTime, wantedLevel, opacity);
        drawn = Succeeded(state.lastDrawError) && gpu.TestCooperativeLevel(device) == kD3dOk;
    }
    if (getters) {
        End(pass.texCoords);
        gpu.SetRenderState(device, RenderState::ShadeMode, state.savedShadeMode);
    }
    EndPassState(pass);
    return drawn;
}

void RegisterBackgroundCaptureOwner() {
    // Released before the wheel's graphics: its targets are the only default-pool ones.
    RegisterDeviceResourceOwner(DeviceResourceOwner{"soft-focus capture", ReleaseCaptureTargets,
                                                    CaptureDeviceChanged, CaptureBeforeReset});
    RegisterDeviceResourceOwner(DeviceResourceOwner{
        "background pass state", ReleaseBackgroundPassState, BackgroundPassStateDeviceChanged,
        BackgroundPassStateBeforeReset});
}

bool PrepareBackgroundCapture(GpuDevice device) { return Prepare(BackgroundEffect().capture, device); }

void UnhookBackgroundCapture() { Unhook(BackgroundEffect().capture); }

}  // namespace keldor
