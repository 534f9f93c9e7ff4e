/*
 * Draws one frame of the weapon wheel with the program-wide 2D renderer. DrawWheel checks the
 * graphics and the device, saves the game's device state, fits the text atlas to the frame's
 * transform and fills the drawing context. It then draws either shape by shape or through the
 * wheel's recording stream. DrawWheelContents lays everything out in layout units: backdrop, ring,
 * disc, eight panels, centre readout, tools pill and hint. In stream mode, a frame and target
 * equal to those kept in gKeptFrame and gKeptTarget replay the last recording instead of building
 * vertices. Each shape helper has a stream branch and a direct-draw branch, chosen by whether
 * context.stream is set.
 */
#include "presentation/wheel_drawing.h"

#include <cmath>
#include <cstddef>

#include "graphics/draw_context.h"
#include "graphics/draw_stream.h"
#include "graphics/pass_state.h"
#include "graphics/renderer2d.h"
#include "graphics/shapes.h"
#include "graphics/texture_upload.h"
#include "graphics/weapon_art.h"
#include "graphics/wheel_text.h"
#include "presentation/wheel_labels.h"
#include "presentation/wheel_layout.h"
#include "weapons/ammo_text.h"

namespace keldor {

namespace {

// The panel's size and corner radius in layout units; the shadow under it is 190 by 114 with
// radius 19, one unit larger on each side.
constexpr float kPanelWidth = 188.0f;
constexpr float kPanelHeight = 112.0f;
constexpr float kPanelRadius = 18.0f;
// Bordered shapes: the fill sits 2.4 smaller inside the border, corner radius 1.2 smaller.
constexpr float kBorderInset = 2.4f;
constexpr float kBorderRadiusInset = 1.2f;

// An outer and an inner vertex for each angle, with the first angle repeated at the end to close
// the ring: 2 x (segments + 1) vertices form the 2 x segments triangles passed to DrawVertices.
constexpr std::size_t kRingVertexCount = 2 * (kRingSegments + 1);
// Six vertices per dash on the direct path: separate dashes cannot share one strip, so each
// becomes two list triangles.
constexpr std::size_t kDashVertexCount = 6 * kDashCount;

// One line centred on x and fitted into a box `width` wide (see the text boxes of the layout).
void Text(const Renderer2D& renderer, const char* text, float x, float y, int font,
          std::uint32_t colour, float width) {
    if (text == nullptr) return;  // a blank catalogue row has no name
    DrawText(renderer.context, renderer.text, text, x, y, static_cast<WheelFont>(font), colour,
             width);
}

// A border of one colour with a fill of another inside it, both centred on (cx, cy).
void FillBorderedRect(const DrawContext& context, float cx, float cy, float width, float height,
                      float radius, std::uint32_t border, std::uint32_t fill) {
    // The border goes first and the fill over it, so with a total inset of 2.4 only 1.2 units of
    // border show on each side.
    FillRoundedRect(context, cx, cy, width, height, radius, border);
    FillRoundedRect(context, cx, cy, width - kBorderInset, height - kBorderInset,
                    radius - kBorderRadiusInset, fill);
}

// Only position and colour are filled, through the context's transform; the stream paths set u and
// v to the atlas's white texel afterwards.
Vertex2D ScreenVertex(const DrawContext& context, float x, float y, std::uint32_t colour) {
    Vertex2D vertex;
    vertex.x = ScreenX(context, x);
    vertex.y = ScreenY(context, y);
    vertex.colour = colour;
    return vertex;
}

// The picture entry of the weapon's own id decides whether it shows a picture at all.
bool HasPicture(const WheelArt& art, std::int32_t weaponId) {
    // The id is checked before it indexes the pictures; a valid id whose texture is not loaded
    // counts as having no picture.
    return IsValidWeaponId(weaponId) && static_cast<bool>(art.pictures[weaponId].texture);
}

void DrawRing(const DrawContext& context, WeaponCategory selectedCategory) {
    const std::uint32_t colour = RingColour(selectedCategory, context.opacity);
    // i * 2 pi / 64: the ellipses' angles, so their table serves the ring too.
    const UnitCirclePair* circle = ShapeAngles().circle;
    // The loop reads circle[0..kRingSegments], so the ring must use the same segment count as the
    // shared angle table.
    static_assert(kRingSegments == kCircleSegments);
    // Builds the strip by alternating outer and inner vertices per angle; every vertex gets the
    // same u and v, so the whole shape samples one texel.
    const auto ring = [&](Vertex2D* vertices, float u, float v) {
        for (std::int32_t i = 0; i <= kRingSegments; ++i) {
            const float c = circle[i].x;
            const float s = circle[i].y;
            Vertex2D& outer = vertices[2 * i];
            Vertex2D& inner = vertices[2 * i + 1];
            outer = ScreenVertex(context, kRingOuterRadius * c, kRingOuterRadius * s, colour);
            inner = ScreenVertex(context, kDiscRadius * c, kDiscRadius * s, colour);
            outer.u = inner.u = u;
            outer.v = inner.v = v;
        }
    };
    // In stream mode the strip joins the recording and samples the atlas's white texel, because
    // the stream's draws carry the atlas texture. Otherwise it is drawn at once, untextured, with
    // u and v at zero.
    if (context.stream != nullptr) {
        Vertex2D* vertices = BeginStrip(context, kRingVertexCount);
        ring(vertices, context.stream->whiteU, context.stream->whiteV);
        EndStrip(context, vertices);
        return;
    }
    Vertex2D vertices[kRingVertexCount];
    ring(vertices, 0.0f, 0.0f);
    DrawVertices(context, PrimitiveType::TriangleStrip, 2 * kRingSegments, vertices,
                 GpuTexture::None);
}

void DrawDashedOutline(const DrawContext& context, float x, float y) {
    // One colour for every dash, with the wheel's opacity folded into its alpha.
    const std::uint32_t colour = WithOpacityAlpha(kDashRgb, context.opacity);
    if (context.stream != nullptr) {
        // Each dash a two-triangle strip, in the list's vertex order.
        const float u = context.stream->whiteU;
        const float v = context.stream->whiteV;
        for (const LayoutRect& dash : PanelDashes(x, y)) {
            const float right = dash.left + dash.width;
            const float bottom = dash.top + dash.height;
            Vertex2D* quad = BeginStrip(context, 4);
            quad[0] = ScreenVertex(context, dash.left, dash.top, colour);
            quad[1] = ScreenVertex(context, right, dash.top, colour);
            quad[2] = ScreenVertex(context, dash.left, bottom, colour);
            quad[3] = ScreenVertex(context, right, bottom, colour);
            for (int i = 0; i < 4; ++i) {
                quad[i].u = u;
                quad[i].v = v;
            }
            EndStrip(context, quad);
        }
        return;
    }
    Vertex2D vertices[kDashVertexCount];
    std::size_t n = 0;
    for (const LayoutRect& dash : PanelDashes(x, y)) {
        const float right = dash.left + dash.width;
        const float bottom = dash.top + dash.height;
        // Triangles (top-left, top-right, bottom-left) and (bottom-left, top-right, bottom-right),
        // the same two that a four-vertex strip in the stream's order forms.
        vertices[n++] = ScreenVertex(context, dash.left, dash.top, colour);
        vertices[n++] = ScreenVertex(context, right, dash.top, colour);
        vertices[n++] = ScreenVertex(context, dash.left, bottom, colour);
        vertices[n++] = ScreenVertex(context, dash.left, bottom, colour);
        vertices[n++] = ScreenVertex(context, right, dash.top, colour);
        vertices[n++] = ScreenVertex(context, right, bottom, colour);
    }
    // Six vertices per dash give 2 x kDashCount triangles.
    DrawVertices(context, PrimitiveType::TriangleList, 2 * kDashCount, vertices,
                 GpuTexture::None);
}

void DrawCentreReadout(const Renderer2D& renderer, const WeaponEntry& centre,
                       WeaponCategory selectedCategory, bool unlimitedAmmo) {
    // An empty centre shows the empty word in font 2 and, below it, the selected category's word
    // when a category is chosen and has one.
    if (IsEmpty(centre)) {
        Text(renderer, WheelWord(Label::Empty), 0.0f, -20.0f, 2, kBrightTextColour, kDiscTextWidth);
        const char* label = CategoryWord(selectedCategory);
        if (selectedCategory != WeaponCategory::None && label != nullptr) {
            Text(renderer, label, 0.0f, 28.0f, 1, kCaptionColour, kDiscTextWidth);
        }
        return;
    }

    const WeaponInfo& info = Info(centre.weaponId);
    // With a picture, the weapon's art fills the top of the disc; without one, the weapon's own
    // category word stands there instead.
    if (HasPicture(renderer.art, centre.weaponId)) {
        // The large picture is drawn from its top level only; mip blending softens it.
        const DrawContext& context = renderer.context;
        if (context.stream != nullptr) {
            context.stream->pictureMipFilter = kFilterNone;
            DrawPicture(context, PictureFor(renderer.art, centre.weaponId), 0.0f, -72.0f, 298.0f,
                        96.0f, kOpaqueWhite);
            // Linear mip filtering is set again after this picture, so other pictures drawn later
            // in the pass keep it.
            context.stream->pictureMipFilter = kFilterLinear;
        } else {
            Gfx().SetSamplerState(context.device, 0, SamplerState::MipFilter, kFilterNone);
            DrawPicture(context, PictureFor(renderer.art, centre.weaponId), 0.0f, -72.0f, 298.0f,
                        96.0f, kOpaqueWhite);
            Gfx().SetSamplerState(context.device, 0, SamplerState::MipFilter, kFilterLinear);
        }
    } else if (const char* label = CategoryWord(info.category)) {
        Text(renderer, label, 0.0f, -68.0f, 1, kTitleColour, kDiscTextWidth);
    }

    const char* weaponName = WeaponWord(centre.weaponId);
    // The font and height depend on the name itself; wheel_labels.cpp measures weapon names with
    // the same placement, so its fit check matches this box.
    const CentreName name = CentreNamePlacement(weaponName);
    Text(renderer, weaponName, 0.0f, name.y, name.font, kBrightTextColour, kDiscTextWidth);

    const CentreCategoryLine line = ComposeCentreCategoryLine(centre);
    // The category line at y 38 in font 0 comes with its own colour from
    // ComposeCentreCategoryLine.
    Text(renderer, line.text.data(), 0.0f, 38.0f, 0, line.colour, kDiscTextWidth);

    DrawAmmoText(renderer, centre, unlimitedAmmo);
}

void DrawToolsPill(const Renderer2D& renderer, const InventorySnapshot& snapshot,
                   WeaponCategory selectedCategory, const WeaponEntry& centre,
                   bool openedByGamepad) {
    const bool toolsChosen = selectedCategory == WeaponCategory::Tools;
    // 222 by 30 with radius 15, half the height, so the pill's ends are fully round; choosing
    // Tools swaps its fill colour.
    FillBorderedRect(renderer.context, 0.0f, 135.0f, 222.0f, 30.0f, 15.0f, kPillBorderColour,
                     toolsChosen ? kPillToolsFillColour : kPillFillColour);
    ToolsLineText text{};
    // The line depends on the selection, the centre weapon, the tools list and whether the wheel
    // was opened by gamepad.
    ComposeToolsLine(selectedCategory, centre, ListCategory(snapshot, WeaponCategory::Tools),
                     openedByGamepad, text);
    Text(renderer, text.data(), 0.0f, 125.0f, 0, kTitleColour, kPillTextWidth);
}

void DrawControlHint(const Renderer2D& renderer, bool openedByGamepad) {
    // 662 by 44 with radius 22, again half the height, giving a round-ended box for the hint.
    FillBorderedRect(renderer.context, 0.0f, 407.0f, 662.0f, 44.0f, 22.0f, kHintBorderColour,
                     kHintFillColour);
    Text(renderer, ControlHintText(openedByGamepad), 0.0f, 395.0f, 1, kBrightTextColour,
         kHintTextWidth);
}

// Everything between the pipeline set-up and the final device check.
void DrawWheelContents(const Renderer2D& renderer, const Viewport& viewport,
                       const WheelFrame& frame) {
    const InventorySnapshot& snapshot = frame.snapshot;
    const WeaponCategory selected = frame.selectedCategory;
    const DrawContext& context = renderer.context;

    // The backdrop is skipped at zero dim and whenever the scale is not positive, since its
    // horizontal radius is computed from the viewport width and the scale.
    if (frame.dimPercent != 0 && context.scale > 0.0f) {
        FillEllipse(context, 0.0f, 0.0f, BackdropRadiusX(viewport.width, context.scale),
                    kBackdropRadiusY, kBackdropRgb, BackdropCentreColour(frame.dimPercent));
    }

    // The drawing order sets the layering: backdrop, then ring, disc, panels and finally the text
    // on top.
    DrawRing(context, selected);
    FillEllipse(context, 0.0f, 0.0f, kDiscRadius, kDiscRadius, kDiscRimColour,
                kDiscCentreColour);

    for (std::int32_t sector = 0; sector < kRingSectorCount; ++sector) {
        const auto category = static_cast<WeaponCategory>(sector);
        const bool isSelected = category == selected;
        // The selected sector shows the entry chosen within it; every other sector shows what
        // PickCategoryWeapon chooses for it from the snapshot's current slot.
        const WeaponEntry entry = isSelected
                                      ? CurrentEntryOf(frame.selectedEntry, snapshot)
                                      : PickCategoryWeapon(snapshot, category, snapshot.currentSlot);
        const LayoutPoint centre = PanelCentre(sector);
        DrawCategoryPanel(renderer, centre.x, centre.y, category, entry, isSelected,
                          frame.selectionProgress);
    }

    const WeaponEntry centre = CentreEntry(snapshot, frame.selectedEntry, selected);
    Text(renderer, WheelWord(Label::Title), 0.0f, -153.0f, 1, kTitleColour, kTitleTextWidth);
    DrawCentreReadout(renderer, centre, selected, snapshot.unlimitedAmmo);
    DrawToolsPill(renderer, snapshot, selected, centre, frame.openedByGamepad);
    if (frame.showControlHint) DrawControlHint(renderer, frame.openedByGamepad);
}

// Where the kept frame was drawn and with which glyphs and pictures: with the WheelFrame,
// what decides whether the kept draws still hold.
struct WheelFrameTarget {
    GpuDevice device = GpuDevice::None;
    std::uint32_t viewportX = 0;
    std::uint32_t viewportY = 0;
    std::uint32_t viewportWidth = 0;
    std::uint32_t viewportHeight = 0;
    // A rebuilt text atlas or a new load of the pictures.
    std::uint32_t textAtlasBuilds = 0;
    std::uint32_t artLoads = 0;

    // Defaulted equality compares every field, so any change of device, viewport, atlas build or
    // art load stops a replay.
    friend bool operator==(const WheelFrameTarget&, const WheelFrameTarget&) = default;
};

WheelFrameTarget TargetOf(const Renderer2D& renderer, GpuDevice device, const Viewport& viewport) {
    WheelFrameTarget target;
    target.device = device;
    target.viewportX = viewport.x;
    target.viewportY = viewport.y;
    target.viewportWidth = viewport.width;
    target.viewportHeight = viewport.height;
    // The build and load counters stand for the atlas and the pictures, so a rebuild or a reload
    // changes the target.
    target.textAtlasBuilds = renderer.text.builds;
    target.artLoads = renderer.art.loads;
    return target;
}

// The frame the wheel's stream keeps (with Renderer2D::keptRecording), and where it went.
constinit WheelFrame gKeptFrame;
constinit WheelFrameTarget gKeptTarget;

// Accessors give RecordOf a function through which it reaches each global.
WheelFrame& KeptFrame() { return gKeptFrame; }
WheelFrameTarget& KeptTarget() { return gKeptTarget; }

}  // namespace

// ComputePanelStyle decides every colour and which marks show; this function only places the
// shapes around the panel centre (x, y).
void DrawCategoryPanel(const Renderer2D& renderer, float x, float y, WeaponCategory sector,
                       const WeaponEntry& entry, bool selected, float selectionProgress) {
    const DrawContext& context = renderer.context;
    const bool hasPicture = !IsEmpty(entry) && HasPicture(renderer.art, entry.weaponId);
    const PanelStyle style = ComputePanelStyle(entry, selected, selectionProgress, hasPicture);

    // The shadow goes first, 2 units lower: the panel covers all of it except 3 units below and 1
    // at each side.
    FillRoundedRect(context, x, y + 2.0f, 190.0f, 114.0f, 19.0f, kPanelShadowColour);

    if (style.dashedOutline) {
        // A dashed panel has no solid border: the base fill at full size, with the dashes drawn
        // over it.
        FillRoundedRect(context, x, y, kPanelWidth, kPanelHeight, kPanelRadius, style.baseColour);
        DrawDashedOutline(context, x, y);
    } else {
        FillBorderedRect(context, x, y, kPanelWidth, kPanelHeight, kPanelRadius,
                         style.borderColour, style.baseColour);
        if (style.selectionMarks) {
            // Selection marks: a small dot at the upper left and a bar near the right edge whose
            // height comes from the style.
            FillEllipse(context, x - 73.0f, y - 38.0f, 2.5f, 2.5f, kSelectedInkColour,
                        kSelectedInkColour);
            FillRoundedRect(context, x + 84.0f, y, 3.0f, style.barHeight, 1.5f,
                            kSelectionBarColour);
        }
    }

    switch (style.emblem) {
        case PanelEmblem::Empty:
            // A 14-radius disc under a 13-radius one in the base colour leaves a 1-unit ring, with
            // a short bar across its middle.
            FillEllipse(context, x, y - 19.0f, 14.0f, 14.0f, kEmblemRingColour, kEmblemRingColour);
            FillEllipse(context, x, y - 19.0f, 13.0f, 13.0f, style.baseColour, style.baseColour);
            FillRoundedRect(context, x, y - 19.0f, 9.0f, 2.0f, 1.0f, kCaptionColour);
            break;
        case PanelEmblem::Picture:
            DrawPicture(context, PictureFor(renderer.art, entry.weaponId), x, y - 22.0f, 149.0f,
                        50.0f, style.pictureTint);
            break;
        case PanelEmblem::Name:
            Text(renderer, WeaponWord(entry.weaponId), x, y - 34.0f, 1, style.emblemNameColour,
                 kPanelTextWidth);
            break;
    }

    // The category word shows whenever the catalogue has one, whatever the emblem.
    if (const char* label = CategoryWord(sector)) {
        Text(renderer, label, x, y + 4.0f, 1, style.labelColour, kPanelTextWidth);
    }
    if (style.bottomText != nullptr) {
        Text(renderer, style.bottomText, x, y + 29.0f, 0, style.bottomColour, kPanelTextWidth);
    }
}

void DrawAmmoText(const Renderer2D& renderer, const WeaponEntry& entry, bool unlimitedAmmo) {
    // ComposeAmmoText decides each line's text, position, font, colour and width; only the first
    // count lines are drawn.
    const AmmoText text = ComposeAmmoText(entry, unlimitedAmmo);
    for (std::int32_t i = 0; i < text.count; ++i) {
        const AmmoTextLine& line = text.lines[static_cast<std::size_t>(i)];
        DrawText(renderer.context, renderer.text, line.text.data(), line.x, line.y,
                 static_cast<WheelFont>(line.font), line.colour, line.maxWidth);
    }
}

bool DrawWheel(GpuDevice device, const wchar_t* moduleDir, const WheelFrame& frame) {
    Renderer2D& renderer = WheelRenderer();
    // Runs before the checks, so they see whatever graphics it has just loaded.
    EnsureWheelGraphics(renderer, device, moduleDir);

    // Art loaded on any other device than this one is refused.
    if (!renderer.art.artReady || !renderer.text.textAtlas.texture || device == GpuDevice::None ||
        device != renderer.art.device) {
        return false;
    }
    Gpu& gpu = Gfx();
    // A lost or resetting device is refused before any state is saved.
    if (gpu.TestCooperativeLevel(device) != kD3dOk) return false;
    Viewport viewport;
    if (Failed(gpu.GetViewport(device, &viewport))) return false;

    // Its destruction gives the game's state back on every exit path.
    PassState state;
    if (!SavePassState(state, WheelPassState(), device, WriteWheelPassState)) return false;

    const WheelTransform transform = ComputeWheelTransform(viewport, frame.scaleFactor);
    // Preparing the text may rebuild the atlas for the transform's base scale; the label judging
    // below reruns only when the atlas build count has changed.
    if (!PrepareText(renderer.text, device, transform.baseScale)) {
        EndPassState(state);
        return false;
    }
    // The player's words are judged against each new atlas once, never per frame.
    JudgeLabelsForAtlas(renderer.text, CurrentLabels(), nullptr);

    DrawContext& context = renderer.context;
    // The stream is cleared so that the shape helpers draw directly unless BeginStream sets it.
    context.device = device;
    context.stream = nullptr;
    context.originX = transform.originX;
    context.originY = transform.originY;
    context.scale = transform.scale;
    context.opacity = frame.opacity;

    // drawOneByOne sends each shape as its own draw with linear filters; otherwise everything goes
    // through one stream whose text filter is chosen from the scale.
    if (renderer.drawOneByOne) {
        if (!BeginWheelPipeline(state, context, kFilterLinear, kFilterLinear)) return false;
        DrawWheelContents(renderer, viewport, frame);
    } else {
        // Text's filters for the whole pass: the stream draws text and shapes together.
        const std::uint32_t textFilter = TextFilter(context.scale, renderer.text.textScale);
        if (!BeginWheelPipeline(state, context, textFilter, kFilterNone)) return false;
        DrawStream& stream = WheelStream();
        const WheelFrameTarget target = TargetOf(renderer, device, viewport);
        // A keptRecording of 0 never matches, so the first frame, or one after a stream that kept
        // nothing, always builds anew.
        const bool same = renderer.keptRecording != 0 &&
                          renderer.keptRecording == stream.recording && target == gKeptTarget &&
                          frame == gKeptFrame;
        // A replay that fails falls back to building the frame anew.
        if (!same || !ReplayStream(context, stream)) {
            // One coordinate serves for both u and v of the white texel, which lets untextured
            // shapes share the atlas-textured stream.
            const float white = AtlasWhiteUV(renderer.text.side);
            BeginStream(context, stream, renderer.text.textAtlas.texture.Get(), white, white, textFilter,
                        kFilterNone);
            DrawWheelContents(renderer, viewport, frame);
            EndStream(context);
            // Only a recording the stream kept is remembered; 0 forces a rebuild next frame even
            // though frame and target are stored.
            renderer.keptRecording = stream.kept ? stream.recording : 0;
            gKeptFrame = frame;
            gKeptTarget = target;
        }
    }

    // The device is tested again after drawing, since it can be lost during the pass; the state is
    // given back either way.
    const bool usable = gpu.TestCooperativeLevel(device) == kD3dOk;
    EndPassState(state);
    return usable;
}

ProgramRecord KeptFrameRecord() {
    return RecordOf<KeptFrame>("presentation/wheel_drawing.cpp", "gKeptFrame", nullptr);
}

ProgramRecord KeptTargetRecord() {
    return RecordOf<KeptTarget>("presentation/wheel_drawing.cpp", "gKeptTarget", nullptr);
}

}  // namespace keldor
