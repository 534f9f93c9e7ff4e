/*
 * Names logged device calls and lists how two snapshots of device state differ, for the control
 * functions to hand back as text. MethodName turns a logged method number into a name: device
 * methods by their place in the method table, and texture, surface, object and state-block methods
 * through a switch. DiffStates walks every part of two SimDeviceState snapshots in a fixed order
 * through one StateDiff. StateDiff counts every difference but writes only the first sixteen into
 * the caller's buffer, so the returned count can be larger than the number of lines.
 */
#include "devices/common/control_common.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace simdevice {
namespace {

// Device methods by their method-table index.
const char* const DeviceMethodNames[] = {
    "QueryInterface",
    "AddRef",
    "Release",
    "TestCooperativeLevel",
    "GetAvailableTextureMem",
    "EvictManagedResources",
    "GetDirect3D",
    "GetDeviceCaps",
    "GetDisplayMode",
    "GetCreationParameters",
    "SetCursorProperties",
    "SetCursorPosition",
    "ShowCursor",
    "CreateAdditionalSwapChain",
    "GetSwapChain",
    "GetNumberOfSwapChains",
    "Reset",
    "Present",
    "GetBackBuffer",
    "GetRasterStatus",
    "SetDialogBoxMode",
    "SetGammaRamp",
    "GetGammaRamp",
    "CreateTexture",
    "CreateVolumeTexture",
    "CreateCubeTexture",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateRenderTarget",
    "CreateDepthStencilSurface",
    "UpdateSurface",
    "UpdateTexture",
    "GetRenderTargetData",
    "GetFrontBufferData",
    "StretchRect",
    "ColorFill",
    "CreateOffscreenPlainSurface",
    "SetRenderTarget",
    "GetRenderTarget",
    "SetDepthStencilSurface",
    "GetDepthStencilSurface",
    "BeginScene",
    "EndScene",
    "Clear",
    "SetTransform",
    "GetTransform",
    "MultiplyTransform",
    "SetViewport",
    "GetViewport",
    "SetMaterial",
    "GetMaterial",
    "SetLight",
    "GetLight",
    "LightEnable",
    "GetLightEnable",
    "SetClipPlane",
    "GetClipPlane",
    "SetRenderState",
    "GetRenderState",
    "CreateStateBlock",
    "BeginStateBlock",
    "EndStateBlock",
    "SetClipStatus",
    "GetClipStatus",
    "GetTexture",
    "SetTexture",
    "GetTextureStageState",
    "SetTextureStageState",
    "GetSamplerState",
    "SetSamplerState",
    "ValidateDevice",
    "SetPaletteEntries",
    "GetPaletteEntries",
    "SetCurrentTexturePalette",
    "GetCurrentTexturePalette",
    "SetScissorRect",
    "GetScissorRect",
    "SetSoftwareVertexProcessing",
    "GetSoftwareVertexProcessing",
    "SetNPatchMode",
    "GetNPatchMode",
    "DrawPrimitive",
    "DrawIndexedPrimitive",
    "DrawPrimitiveUP",
    "DrawIndexedPrimitiveUP",
    "ProcessVertices",
    "CreateVertexDeclaration",
    "SetVertexDeclaration",
    "GetVertexDeclaration",
    "SetFVF",
    "GetFVF",
    "CreateVertexShader",
    "SetVertexShader",
    "GetVertexShader",
    "SetVertexShaderConstantF",
    "GetVertexShaderConstantF",
    "SetVertexShaderConstantI",
    "GetVertexShaderConstantI",
    "SetVertexShaderConstantB",
    "GetVertexShaderConstantB",
    "SetStreamSource",
    "GetStreamSource",
    "SetStreamSourceFreq",
    "GetStreamSourceFreq",
    "SetIndices",
    "GetIndices",
    "CreatePixelShader",
    "SetPixelShader",
    "GetPixelShader",
    "SetPixelShaderConstantF",
    "GetPixelShaderConstantF",
    "SetPixelShaderConstantI",
    "GetPixelShaderConstantI",
    "SetPixelShaderConstantB",
    "GetPixelShaderConstantB",
    "DrawRectPatch",
    "DrawTriPatch",
    "DeletePatch",
    "CreateQuery"
};
// Keeps the table and the method numbers in step: each device method number up to CreateQuery must
// have its own name.
static_assert(sizeof(DeviceMethodNames) / sizeof(DeviceMethodNames[0]) == SimMethod_DeviceCreateQuery + 1);

// Appends "name old -> new" lines for the differences between two arrays.
class StateDiff {
public:
    // Empties the buffer at once, so the text is empty even when nothing differs and Append can
    // find its end with strlen.
    StateDiff(char* text, size_t size) : text_(text), size_(size) {
        if (text_ != nullptr && size_ > 0) text_[0] = '\0';
    }

    // Compares two arrays slot by slot. outerIndex, when set, is the index of the outer array for
    // two-level tables, giving lines like stageState[0][1]. Each value is printed as unsigned
    // long.
    template <class T>
    void Compare(const char* name, const T* before, const T* after, size_t count, int outerIndex = -1) {
        for (size_t i = 0; i < count; ++i) {
            if (before[i] == after[i]) continue;
            ++differences_;
            // Past the sixteenth difference lines are no longer written, yet every difference is
            // still counted.
            if (written_ >= MaxListed) continue;
            ++written_;
            char line[160];
            if (outerIndex >= 0) {
                std::snprintf(line, sizeof line, "%s[%d][%u] %#lx -> %#lx\n", name, outerIndex,
                              static_cast<unsigned>(i), static_cast<unsigned long>(before[i]),
                              static_cast<unsigned long>(after[i]));
            } else {
                std::snprintf(line, sizeof line, "%s[%u] %#lx -> %#lx\n", name, static_cast<unsigned>(i),
                              static_cast<unsigned long>(before[i]), static_cast<unsigned long>(after[i]));
            }
            Append(line);
        }
    }

    uint32_t Differences() const { return differences_; }

private:
    static constexpr uint32_t MaxListed = 16;

    // Finds the end of what is already written and adds after it; snprintf cuts the line short at
    // the buffer's end, so the text always stays terminated.
    void Append(const char* line) {
        if (text_ == nullptr || size_ == 0) return;
        const size_t used = std::strlen(text_);
        std::snprintf(text_ + used, size_ - used, "%s", line);
    }

    char* text_;
    size_t size_;
    uint32_t differences_ = 0;
    uint32_t written_ = 0;
};

}  // namespace

const char* MethodName(uint32_t method) {
    // Device methods are numbered by their place in the method table, so the number picks the name
    // directly.
    if (method <= SimMethod_DeviceCreateQuery) return DeviceMethodNames[method];
    switch (method) {
    case SimMethod_TextureAddRef: return "Texture.AddRef";
    case SimMethod_TextureRelease: return "Texture.Release";
    case SimMethod_TextureGetLevelCount: return "Texture.GetLevelCount";
    case SimMethod_TextureGetLevelDesc: return "Texture.GetLevelDesc";
    case SimMethod_TextureGetSurfaceLevel: return "Texture.GetSurfaceLevel";
    case SimMethod_TextureLockRect: return "Texture.LockRect";
    case SimMethod_TextureUnlockRect: return "Texture.UnlockRect";
    case SimMethod_TextureOther: return "Texture.Other";
    case SimMethod_SurfaceAddRef: return "Surface.AddRef";
    case SimMethod_SurfaceRelease: return "Surface.Release";
    case SimMethod_SurfaceGetDesc: return "Surface.GetDesc";
    case SimMethod_SurfaceLockRect: return "Surface.LockRect";
    case SimMethod_SurfaceUnlockRect: return "Surface.UnlockRect";
    case SimMethod_SurfaceGetContainer: return "Surface.GetContainer";
    case SimMethod_SurfaceOther: return "Surface.Other";
    case SimMethod_ObjectAddRef: return "Object.AddRef";
    case SimMethod_ObjectRelease: return "Object.Release";
    case SimMethod_ObjectOther: return "Object.Other";
    case SimMethod_StateBlockAddRef: return "StateBlock.AddRef";
    case SimMethod_StateBlockRelease: return "StateBlock.Release";
    case SimMethod_StateBlockGetDevice: return "StateBlock.GetDevice";
    case SimMethod_StateBlockCapture: return "StateBlock.Capture";
    case SimMethod_StateBlockApply: return "StateBlock.Apply";
    case SimMethod_StateBlockOther: return "StateBlock.Other";
    // Any number outside the names listed, device or otherwise, gives "unknown" rather than a null
    // pointer.
    default: return "unknown";
    }
}

uint32_t DiffStates(const SimDeviceState* before, const SimDeviceState* after, char* text, size_t textSize) {
    // Made before the null test, so the caller's text is emptied even when a snapshot is missing
    // and 0 is returned.
    StateDiff diff(text, textSize);
    if (before == nullptr || after == nullptr) return 0;
    diff.Compare("renderState", before->renderStates, after->renderStates, SimD3D_RenderStateCount);
    for (int i = 0; i < SimD3D_StageCount; ++i) {
        diff.Compare("stageState", before->stageStates[i], after->stageStates[i], SimD3D_StageStateCount, i);
    }
    for (int i = 0; i < SimD3D_SamplerCount; ++i) {
        diff.Compare("samplerState", before->samplerStates[i], after->samplerStates[i], SimD3D_SamplerStateCount, i);
    }
    diff.Compare("texture", before->textures, after->textures, SimD3D_SamplerCount);
    diff.Compare("fvf", &before->fvf, &after->fvf, 1);
    diff.Compare("vertexDeclaration", &before->vertexDeclaration, &after->vertexDeclaration, 1);
    diff.Compare("vertexShader", &before->vertexShader, &after->vertexShader, 1);
    diff.Compare("pixelShader", &before->pixelShader, &after->pixelShader, 1);
    diff.Compare("streamBuffer", before->streamBuffer, after->streamBuffer, SimD3D_StreamCount);
    diff.Compare("streamOffset", before->streamOffset, after->streamOffset, SimD3D_StreamCount);
    diff.Compare("streamStride", before->streamStride, after->streamStride, SimD3D_StreamCount);
    // Four render-target slots are compared.
    diff.Compare("renderTarget", before->renderTargets, after->renderTargets, 4);
    diff.Compare("depthStencil", &before->depthStencil, &after->depthStencil, 1);
    // minZ and maxZ are compared by their bits, so 0.0 and -0.0 count as different, and the
    // viewport's six values are listed under one name.
    const SimViewport& vb = before->viewport;
    const SimViewport& va = after->viewport;
    const uint32_t viewportBefore[6] = {vb.x, vb.y, vb.width, vb.height, std::bit_cast<uint32_t>(vb.minZ),
                                        std::bit_cast<uint32_t>(vb.maxZ)};
    const uint32_t viewportAfter[6] = {va.x, va.y, va.width, va.height, std::bit_cast<uint32_t>(va.minZ),
                                       std::bit_cast<uint32_t>(va.maxZ)};
    diff.Compare("viewport", viewportBefore, viewportAfter, 6);
    // The scissor's four edges are collected into arrays so they are compared and listed like any
    // other array.
    const int32_t sb[4] = {before->scissorLeft, before->scissorTop, before->scissorRight, before->scissorBottom};
    const int32_t sa[4] = {after->scissorLeft, after->scissorTop, after->scissorRight, after->scissorBottom};
    diff.Compare("scissor", sb, sa, 4);
    return diff.Differences();
}

}  // namespace simdevice
