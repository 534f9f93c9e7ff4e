#pragma once
// The device state a drawing pass changes, listed once with the values the wheel's pipeline
// (Begin2D) gives it, and its capture and restore through the device's individual getters:
// the path of a device that will not keep state blocks (pass_state.h).

#include <cstdint>

#include "graphics/gpu.h"

namespace keldor {

inline constexpr int kCapturedRenderStateCount = 17;
inline constexpr int kCapturedStageStateCount = 6;
inline constexpr int kCapturedSamplerStateCount = 6;

// A state a pass changes, with the value the wheel's pipeline (Begin2D) gives it.
struct RenderStateValue {
    RenderState state;
    std::uint32_t value;
};
struct SamplerStateValue {
    SamplerState state;
    std::uint32_t value;
};

// The render states a pass may change, in capture and restore order, each with Begin2D's
// value: one list, so what a pass sets and what it gives back cannot drift apart.
inline constexpr RenderStateValue kCapturedRenderStates[kCapturedRenderStateCount] = {
    {RenderState::ZEnable, 0},
    {RenderState::ZWriteEnable, 0},
    {RenderState::AlphaTestEnable, 0},
    {RenderState::AlphaBlendEnable, 1},
    {RenderState::SeparateAlphaBlendEnable, 0},
    {RenderState::SrcBlend, kBlendSrcAlpha},
    {RenderState::DestBlend, kBlendInvSrcAlpha},
    {RenderState::BlendOp, kBlendOpAdd},
    {RenderState::CullMode, kCullNone},
    {RenderState::FillMode, kFillSolid},
    {RenderState::FogEnable, 0},
    {RenderState::StencilEnable, 0},
    {RenderState::ScissorTestEnable, 0},
    {RenderState::ClipPlaneEnable, 0},
    {RenderState::ColorWriteEnable, kColorWriteAll},
    {RenderState::SrgbWriteEnable, 0},
    {RenderState::ShadeMode, kShadeGouraud},
};

// Begin2D writes the same states in its own order, by index into the list above: the shade
// mode first, then the rest in capture order.
inline constexpr std::uint8_t kBegin2DRenderStateOrder[kCapturedRenderStateCount] = {
    16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
};

// Stage 0's states as captured. Begin2D's stage list differs (it leaves the operations to
// the primitives and sets the texture-coordinate pair the guard looks after), so it is its own.
inline constexpr StageState kCapturedStageStates[kCapturedStageStateCount] = {
    StageState::ColorOp,   StageState::AlphaOp,   StageState::ColorArg1,
    StageState::ColorArg2, StageState::AlphaArg1, StageState::AlphaArg2,
};

// Sampler 0's states in capture, restore and Begin2D order, with Begin2D's values.
inline constexpr SamplerStateValue kCapturedSamplerStates[kCapturedSamplerStateCount] = {
    {SamplerState::MinFilter, kFilterLinear},
    {SamplerState::MagFilter, kFilterLinear},
    {SamplerState::MipFilter, kFilterLinear},
    {SamplerState::AddressU, kAddressClamp},
    {SamplerState::AddressV, kAddressClamp},
    {SamplerState::SrgbTexture, 0},
};

// What a drawing pass may change, read with the device's individual getters: the wheel's,
// the background's and the HUD's passes on a device that will not keep state blocks
// (pass_state.h). Destruction restores, so every exit path of a pass gives the state back; Restore
// may also be called earlier, after which destruction does nothing.
struct DeviceStateSnapshot {
    GpuDevice device = GpuDevice::None;
    GpuRef<GpuVertexShader> vertexShader;
    GpuRef<GpuPixelShader> pixelShader;
    GpuRef<GpuVertexDeclaration> vertexDeclaration;
    GpuRef<GpuTexture> texture;
    GpuRef<GpuVertexBuffer> streamBuffer;
    std::uint32_t fvf = 0;
    std::uint32_t streamOffset = 0;
    std::uint32_t streamStride = 0;
    std::uint32_t renderStates[kCapturedRenderStateCount] = {};
    std::uint32_t stageStates[kCapturedStageStateCount] = {};
    std::uint32_t samplerStates[kCapturedSamplerStateCount] = {};
    std::uint32_t stage1ColorOp = 0;
    std::uint32_t stage1AlphaOp = 0;
    bool complete = false;

    DeviceStateSnapshot() = default;
    DeviceStateSnapshot(const DeviceStateSnapshot&) = delete;
    DeviceStateSnapshot& operator=(const DeviceStateSnapshot&) = delete;
    ~DeviceStateSnapshot();
};

// Reads the state, stopping at the first failing call; `complete` says whether all of it
// was read. References taken before a failure stay held until Restore.
void Capture(DeviceStateSnapshot& snapshot, GpuDevice device);
// Writes the state back when complete, then releases the held references either way.
void Restore(DeviceStateSnapshot& snapshot);

// Stage 0's texture-coordinate index and transform flags, which the snapshot leaves out.
// Destruction ends it.
struct TexCoordStateGuard {
    GpuDevice device = GpuDevice::None;
    std::uint32_t savedTexCoordIndex = 0;
    std::uint32_t savedTransformFlags = 0;
    bool active = false;

    TexCoordStateGuard() = default;
    TexCoordStateGuard(const TexCoordStateGuard&) = delete;
    TexCoordStateGuard& operator=(const TexCoordStateGuard&) = delete;
    ~TexCoordStateGuard();
};

// Saves both states and sets them to 0, only when both reads succeed.
void Begin(TexCoordStateGuard& guard, GpuDevice device);
void End(TexCoordStateGuard& guard);

}  // namespace keldor
