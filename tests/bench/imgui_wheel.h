/*
 * Builds the wheel benchmark's open wheel through ImGui's ImDrawList and submits it through the
 * gpu port, so that both can be measured on the same scene. ImGuiWheel owns an ImGui context, a
 * free-standing draw list on hand-filled shared data, and a reserved vertex vector. ImGuiPen maps
 * layout units to screen positions and colours. BuildImGuiWheel fills the list from a WheelScene,
 * and SubmitImGuiWheel then reads that list, so the two are called in that order on the same
 * ImGuiWheel.
 */
#pragma once
// The peer of the wheel benchmark: the same open wheel built with Dear ImGui's ImDrawList
// (Debian's libimgui-dev 1.86) and its own tessellation. The same layout functions give the
// same shapes, positions, colours and strings; ImGui draws an ellipse as a circle, a
// gradient as its rim colour, and its text in its built-in font scaled to each style's size.

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <vector>

#include "graphics/draw_context.h"
#include "graphics/shapes.h"
#include "graphics/state_capture.h"
#include "graphics/texture_upload.h"
#include "presentation/wheel_layout.h"
#include "tests/bench/wheel_scene.h"
#include "weapons/ammo_text.h"

namespace keldor::bench {

inline constexpr float kImGuiStyleSizes[4] = {17.0f, 19.0f, 32.0f, 48.0f};

struct ImGuiWheel {
    ImGuiContext* context = nullptr;
    ImDrawListSharedData shared;
    ImDrawList* list = nullptr;
    ImFont* font = nullptr;
    ImTextureID pictureTexture = reinterpret_cast<ImTextureID>(0x2000);
    // The draw list expanded to a triangle list for submission (made outside the count).
    std::vector<Vertex2D> expanded;

    // Building the atlas creates the font's glyphs and its white-pixel and line coordinates, which
    // are copied into the shared data by hand because the list is used without ImGui's own frame.
    // The fixed texture id travels with every font command to the port.
    ImGuiWheel() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        font = io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(0x1000));
        shared.Font = font;
        shared.FontSize = font->FontSize;
        shared.TexUvWhitePixel = io.Fonts->TexUvWhitePixel;
        shared.TexUvLines = io.Fonts->TexUvLines;
        shared.SetCircleTessellationMaxError(ImGui::GetStyle().CircleTessellationMaxError);
        shared.ClipRectFullscreen = ImVec4(0.0f, 0.0f, 1920.0f, 1080.0f);
        shared.InitialFlags = ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines |
                              ImDrawListFlags_AntiAliasedLinesUseTex;
        list = IM_NEW(ImDrawList)(&shared);
        expanded.reserve(1 << 16);
    }
    ~ImGuiWheel() {
        IM_DELETE(list);
        ImGui::DestroyContext(context);
    }
    ImGuiWheel(const ImGuiWheel&) = delete;
    ImGuiWheel& operator=(const ImGuiWheel&) = delete;
};

// ImGui colours are ABGR; ours are ARGB with the opacity applied by the layer.
inline ImU32 ImColour(std::uint32_t argb, float opacity = 1.0f) {
    const std::uint32_t scaled = ScaleAlpha(argb, opacity);
    // Red and blue bytes swap while alpha and green stay: 0x80112233 becomes 0x80332211. Opacity
    // is folded in by ScaleAlpha before the swap.
    return (scaled & 0xFF00FF00u) | ((scaled >> 16) & 0xFFu) | ((scaled & 0xFFu) << 16);
}

// Maps layout units to the screen: positions are multiplied by scale and shifted by the origin,
// sizes only scaled. With scale 1.5 and origin (960, 540), the point (10, -20) lands at (975,
// 510).
struct ImGuiPen {
    ImGuiWheel& wheel;
    float originX;
    float originY;
    float scale;
    float opacity;

    ImVec2 At(float x, float y) const { return ImVec2(x * scale + originX, y * scale + originY); }

    void RoundedRect(float cx, float cy, float w, float h, float r, std::uint32_t colour) const {
        wheel.list->AddRectFilled(At(cx - w * 0.5f, cy - h * 0.5f), At(cx + w * 0.5f, cy + h * 0.5f),
                                  ImColour(colour, opacity), r * scale);
    }
    // A full rectangle lies under a fill inset by 1.2 units per side, with the radius cut by the
    // same 1.2: a 188 x 112 panel of radius 18 gets a 185.6 x 109.6 fill of radius 16.8.
    void Bordered(float cx, float cy, float w, float h, float r, std::uint32_t border,
                  std::uint32_t fill) const {
        RoundedRect(cx, cy, w, h, r, border);
        RoundedRect(cx, cy, w - 2.4f, h - 2.4f, r - 1.2f, fill);
    }
    void Disc(float cx, float cy, float r, std::uint32_t colour) const {
        wheel.list->AddCircleFilled(At(cx, cy), r * scale, ImColour(colour, opacity), 64);
    }
    // Null text draws nothing. Text is centred on x with its top at y, never wrapped, and placed
    // on whole pixels.
    void Text(const char* text, float x, float y, int font, std::uint32_t colour) const {
        if (text == nullptr) return;
        const float size = kImGuiStyleSizes[font] * scale;
        const ImVec2 extent = wheel.font->CalcTextSizeA(size, 1.0e9f, 0.0f, text);
        const ImVec2 at = At(x, y);
        wheel.list->AddText(wheel.font, size, ImVec2(std::round(at.x - extent.x * 0.5f), std::round(at.y)),
                            ImColour(colour, opacity), text);
    }
    void Picture(float cx, float cy, float boxW, float boxH) const {
        // Fits a 128 x 48 picture into the box keeping its shape: a 149 x 50 box gives k = 50 /
        // 48, about 1.04, and a 133 x 50 image; a 298 x 96 box gives k = 2 and 256 x 96.
        const float k = std::fmin(boxW / 128.0f, boxH / 48.0f);
        const float hw = 64.0f * k;
        const float hh = 24.0f * k;
        wheel.list->AddImage(wheel.pictureTexture, At(cx - hw, cy - hh), At(cx + hw, cy + hh));
    }
};

// Only these two weapon ids count as having a picture; the answer feeds ComputePanelStyle and the
// centre picture.
inline bool HasScenePicture(std::int32_t weaponId) { return weaponId == 22 || weaponId == 31; }

// One frame of the wheel into the draw list, in the wheel's own order.
inline bool BuildImGuiWheel(ImGuiWheel& wheel, WheelScene& scene) {
    Viewport viewport{0, 0, 1920, 1080, 0.0f, 1.0f};
    const WheelTransform transform = ComputeWheelTransform(viewport, 1.0f);
    ImDrawList& list = *wheel.list;
    // The list is reused, so the previous frame's commands are dropped first. The pushes give
    // every command the full-screen clip and the font texture; AddImage pushes its own texture and
    // pops back, so each picture gets its own command.
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    const ImGuiPen pen{wheel, transform.originX, transform.originY, transform.scale, 1.0f};

    const InventorySnapshot& snapshot = scene.frame.snapshot;
    const WeaponCategory selected = scene.frame.selectedCategory;

    pen.Disc(0.0f, 0.0f, kBackdropRadiusY, BackdropCentreColour(25));
    // One thick outline at the mid radius, as wide as the gap between the disc and outer radii,
    // fills that band.
    list.AddCircle(pen.At(0.0f, 0.0f), (kRingOuterRadius + kDiscRadius) * 0.5f * pen.scale,
                   RingColour(selected, 1.0f), kRingSegments, (kRingOuterRadius - kDiscRadius) * pen.scale);
    pen.Disc(0.0f, 0.0f, kDiscRadius, kDiscCentreColour);

    for (std::int32_t sector = 0; sector < 8; ++sector) {
        const auto category = static_cast<WeaponCategory>(sector);
        const bool isSelected = category == selected;
        // The selected sector shows the wheel's selected entry; every other sector shows the
        // weapon its category picks for the current slot.
        const WeaponEntry entry = isSelected ? CurrentEntryOf(scene.frame.selectedEntry, snapshot)
                                             : PickCategoryWeapon(snapshot, category, snapshot.currentSlot);
        const LayoutPoint c = PanelCentre(sector);
        const bool hasPicture = !IsEmpty(entry) && HasScenePicture(entry.weaponId);
        const PanelStyle style = ComputePanelStyle(entry, isSelected, 1.0f, hasPicture);
        pen.RoundedRect(c.x, c.y + 2.0f, 190.0f, 114.0f, 19.0f, kPanelShadowColour);
        if (style.dashedOutline) {
            pen.RoundedRect(c.x, c.y, 188.0f, 112.0f, 18.0f, style.baseColour);
            for (const LayoutRect& dash : PanelDashes(c.x, c.y)) {
                list.AddRectFilled(pen.At(dash.left, dash.top),
                                   pen.At(dash.left + dash.width, dash.top + dash.height),
                                   ImColour(WithOpacityAlpha(kDashRgb, 1.0f)));
            }
        } else {
            pen.Bordered(c.x, c.y, 188.0f, 112.0f, 18.0f, style.borderColour, style.baseColour);
            if (style.selectionMarks) {
                pen.Disc(c.x - 73.0f, c.y - 38.0f, 2.5f, kSelectedInkColour);
                pen.RoundedRect(c.x + 84.0f, c.y, 3.0f, style.barHeight, 1.5f, kSelectionBarColour);
            }
        }
        switch (style.emblem) {
            case PanelEmblem::Empty:
                pen.Disc(c.x, c.y - 19.0f, 14.0f, kEmblemRingColour);
                pen.Disc(c.x, c.y - 19.0f, 13.0f, style.baseColour);
                pen.RoundedRect(c.x, c.y - 19.0f, 9.0f, 2.0f, 1.0f, kCaptionColour);
                break;
            case PanelEmblem::Picture:
                pen.Picture(c.x, c.y - 22.0f, 149.0f, 50.0f);
                break;
            case PanelEmblem::Name:
                pen.Text(Info(entry.weaponId).name, c.x, c.y - 34.0f, 1, style.emblemNameColour);
                break;
        }
        pen.Text(CategoryLabel(category), c.x, c.y + 4.0f, 1, style.labelColour);
        if (style.bottomText != nullptr) pen.Text(style.bottomText, c.x, c.y + 29.0f, 0, style.bottomColour);
    }

    // The centre keeps the same order: title, picture, name where CentreNamePlacement puts it,
    // category line, then each ammo line.
    const WeaponEntry centre = CentreEntry(snapshot, scene.frame.selectedEntry, selected);
    pen.Text("K E L D O R", 0.0f, -153.0f, 1, kTitleColour);
    if (HasScenePicture(centre.weaponId)) pen.Picture(0.0f, -72.0f, 298.0f, 96.0f);
    const WeaponInfo& info = Info(centre.weaponId);
    const CentreName name = CentreNamePlacement(info.name);
    pen.Text(info.name, 0.0f, name.y, name.font, kBrightTextColour);
    const CentreCategoryLine line = ComposeCentreCategoryLine(centre);
    pen.Text(line.text.data(), 0.0f, 38.0f, 0, line.colour);
    const AmmoText ammo = ComposeAmmoText(centre, false);
    for (std::int32_t i = 0; i < ammo.count; ++i) {
        const AmmoTextLine& l = ammo.lines[static_cast<std::size_t>(i)];
        pen.Text(l.text.data(), l.x, l.y, l.font, l.colour);
    }

    pen.Bordered(0.0f, 135.0f, 222.0f, 30.0f, 15.0f, kPillBorderColour,
                 selected == WeaponCategory::Tools ? kPillToolsFillColour : kPillFillColour);
    ToolsLineText tools{};
    ComposeToolsLine(selected, centre, ListCategory(snapshot, WeaponCategory::Tools), false, tools);
    pen.Text(tools.data(), 0.0f, 125.0f, 0, kTitleColour);

    pen.Bordered(0.0f, 407.0f, 662.0f, 44.0f, 22.0f, kHintBorderColour, kHintFillColour);
    pen.Text(ControlHintText(false), 0.0f, 395.0f, 1, kBrightTextColour);
    return list.CmdBuffer.Size > 0;
}

// The draw list through the wheel's gpu port: the same pass bracket as the wheel, then per
// command its texture and one triangle-list draw of its indexed triangles.
inline bool SubmitImGuiWheel(ImGuiWheel& wheel) {
    const ImDrawList& list = *wheel.list;
    wheel.expanded.clear();
    // The indexed list is expanded in index order, so a command's IdxOffset indexes straight into
    // the expanded vertices: IdxOffset 120 with ElemCount 36 draws 12 triangles from the 121st
    // vertex. Positions move by half a pixel to Direct3D 9's pixel centres.
    for (int i = 0; i < list.IdxBuffer.Size; ++i) {
        const ImDrawVert& v = list.VtxBuffer[list.IdxBuffer[i]];
        const std::uint32_t abgr = v.col;
        const std::uint32_t argb = (abgr & 0xFF00FF00u) | ((abgr >> 16) & 0xFFu) | ((abgr & 0xFFu) << 16);
        wheel.expanded.push_back({v.pos.x - 0.5f, v.pos.y - 0.5f, 0.0f, 1.0f, argb, v.uv.x, v.uv.y});
    }
    DrawContext context;
    context.device = fakes::RecordingGpu::kDevice;
    Gpu& gpu = Gfx();
    // Nothing is drawn unless the device is operational, its viewport can be read and the state
    // capture is complete.
    if (gpu.TestCooperativeLevel(context.device) != kD3dOk) return false;
    Viewport viewport;
    if (Failed(gpu.GetViewport(context.device, &viewport))) return false;
    DeviceStateSnapshot state;
    Capture(state, context.device);
    if (!state.complete) return false;
    TexCoordStateGuard guard;
    Begin(guard, context.device);
    Begin2D(context);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // Empty commands are skipped, so no draw of zero triangles reaches the port.
        if (cmd.ElemCount == 0) continue;
        DrawVertices(context, PrimitiveType::TriangleList, cmd.ElemCount / 3,
                     wheel.expanded.data() + cmd.IdxOffset,
                     static_cast<GpuTexture>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
    }
    // The device is tested again after the draws and that answer is returned; the guard is ended
    // and the state restored either way.
    const bool usable = gpu.TestCooperativeLevel(context.device) == kD3dOk;
    End(guard);
    Restore(state);
    return usable;
}

}  // namespace keldor::bench
