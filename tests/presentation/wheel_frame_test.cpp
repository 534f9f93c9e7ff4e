// One wheel frame on the recording device: what is drawn where, in which colour, and that
// the device is given back as found on every path, failures included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "graphics/wheel_text.h"
#include "presentation/wheel_layout.h"
#include "tests/presentation/wheel_frame_fixture.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordingGpu;

// Layout (0, 0) on a 1920 x 1080 viewport at scale 1, pixel centre offset included.
constexpr float kCentreX = 960.0f - 0.5f;
// 492.48 is 0.456 of the 1080 height, the same fraction
// TransformFollowsViewportScaleFactorAndOpacity checks for originY; the X centre is half of 1920.
constexpr float kCentreY = 492.48f - 0.5f;

// Weapon ids fed both to HeldWeapon and to AddArt, where each id names its picture file.
constexpr std::int32_t kPistol = 22;
constexpr std::int32_t kDetonator = 40;
constexpr std::int32_t kSprayCan = 41;

// Absolute tolerance in pixels: vertex positions are compared after the pixel centre offset and
// scaling, so exact equality would be brittle.
bool Near(float a, float b, float tolerance = 0.01f) { return std::fabs(a - b) <= tolerance; }

// Shapes are told apart only by primitive type and count: a fan of 64 triangles is an ellipse or
// disc here, and a fan of 48 is a rounded-rectangle body.
bool IsEllipse(const auto& d) { return d.type == PrimitiveType::TriangleFan && d.primitives == 64; }
bool IsRoundedBody(const auto& d) { return d.type == PrimitiveType::TriangleFan && d.primitives == 48; }
// 48 triangles make 144 vertices, as checked where the first dash is read. Texture 0 keeps text
// out, since text is also drawn as triangle lists but on the atlas.
bool IsDashBatch(const auto& d) {
    return d.type == PrimitiveType::TriangleList && d.primitives == 48 && d.texture == 0;
}
// Only vertex 0 is checked, which for a triangle fan is its hub. So this locates fans by their
// centre, with layout offsets taken from the wheel centre at scale 1.
bool CentredAt(const auto& d, float layoutX, float layoutY) {
    return Near(d.vertices[0].x, kCentreX + layoutX) && Near(d.vertices[0].y, kCentreY + layoutY);
}

// The layout is checked shape by shape, each shape and string its own draw; that the pass's
// stream draws the same pixels is checked in wheel_stream_test.cpp.
class WheelFrameContents : public WheelFrameTest {
protected:
    // One draw per shape lets Draws() hand back each shape's vertices on their own; graphics are
    // loaded first so the log starts empty.
    void SetUp() override {
        LoadGraphics();
        WheelRenderer().drawOneByOne = true;
    }

    // Colours of the rounded-rectangle bodies centred on a layout point, in draw order.
    std::vector<std::uint32_t> BodyColoursAt(float x, float y) const {
        // Each body's colour is read from vertex 0, its hub. Draw order is kept, so a bordered
        // shape yields the border first and then its fill, e.g. {0xFFE7FFF3, 0xFFD9EDE1} for the
        // selected panel.
        std::vector<std::uint32_t> colours;
        for (const auto& d : Draws()) {
            if (IsRoundedBody(d) && CentredAt(d, x, y)) colours.push_back(d.vertices[0].colour);
        }
        return colours;
    }
    std::size_t TextDraws() const {
        // The atlas handle is read from the renderer on each call, so the count uses whatever
        // atlas the last frame bound.
        const auto atlas =
            static_cast<std::uintptr_t>(WheelRenderer().text.textAtlas.texture.Get());
        const auto draws = Draws();
        return static_cast<std::size_t>(std::count_if(draws.begin(), draws.end(), [&](const auto& d) {
            return d.type == PrimitiveType::TriangleList && d.texture == atlas;
        }));
    }
};

// ---- Device state -----------------------------------------------------------------------

TEST_F(WheelFrameContents, OpenFrameGivesTheDeviceBackAsFound) {
    // All four combinations of drawing mode and game vertex format run in one test. The state
    // blocks recorded on the first pass are the same two checked after the later passes.
    for (const bool oneByOne : {true, false})
    for (const bool withFvf : {true, false}) {
        SCOPED_TRACE(withFvf ? "game drew with an FVF" : "game drew with a declaration");
        SCOPED_TRACE(oneByOne ? "one draw per shape" : "the pass's stream");
        WheelRenderer().drawOneByOne = oneByOne;
        gpu.BindGameObjects(withFvf);
        // Baselines are taken per pass, so the checks below compare what this frame changed, not
        // totals since the fixture began.
        const fakes::RecordedDeviceState before = gpu.state;
        const int handedOut = gpu.referencesHandedOut;
        const int released = gpu.referencesReleased;
        const int blocks = gpu.LiveStateBlocks();

        WheelFrame f;
        Carry(f, HeldWeapon(kPistol, 17, 102));
        Carry(f, HeldWeapon(kSprayCan, 100, 100));
        Select(f, WeaponCategory::Pistols, HeldWeapon(kPistol, 17, 102));
        f.dimPercent = 30;
        f.showControlHint = true;
        ASSERT_TRUE(Draw(f));

        if (oneByOne) {
            // In one-by-one mode every shape and string is its own draw, so even this small frame
            // makes well over 40.
            EXPECT_GT(gpu.CountOf(GpuOp::DrawPrimitiveUP), 40u);
        } else {
            // No pictures are loaded here: the wheel is one strip, split only where the text
            // narrowed into its box changes the filter (every draw after the first follows a
            // change of the min filter).
            std::size_t draws = 0;
            // Walks the call log. A min-filter change since the previous draw marks the next draw.
            // With draws A, change, B, change, C: draws is 3 and afterAChange is 2, which equals
            // draws - 1.
            std::size_t afterAChange = 0;
            bool changed = false;
            for (const fakes::GpuCall& c : gpu.Calls()) {
                if (c.op == GpuOp::SetSamplerState &&
                    c.state == static_cast<std::uint32_t>(SamplerState::MinFilter)) {
                    changed = true;
                }
                if (c.op != GpuOp::DrawPrimitiveUP) continue;
                if (++draws > 1 && changed) ++afterAChange;
                changed = false;
            }
            EXPECT_GE(draws, 1u);
            EXPECT_EQ(afterAChange, draws - 1);
        }
        // The whole recorded device state must match the baseline; on failure the differing fields
        // are printed.
        EXPECT_TRUE(gpu.state == before) << fakes::StateDifferences(before, gpu.state);
        // Only the pass's two state blocks, recorded on first use, stay held between frames.
        EXPECT_EQ(gpu.referencesHandedOut - handedOut,
                  gpu.referencesReleased - released + gpu.LiveStateBlocks() - blocks);
        // Two live blocks after every pass, including the first with one-by-one drawing: the frame
        // records them once and reuses them after that.
        EXPECT_EQ(gpu.LiveStateBlocks(), 2);
        EXPECT_EQ(gpu.overReleases, 0);
        EXPECT_EQ(gpu.useAfterRelease, 0);
        gpu.ClearLog();
    }
}

// ---- Failures -----------------------------------------------------------------------------

struct FailureCase {
    const char* what;
    // Runs after the graphics are loaded and before the baseline is taken, so the fault hits the
    // frame itself. Any change it makes, such as a new viewport, becomes part of the expected
    // state.
    std::function<void(WheelFrameTest&, fakes::RecordingGpu&, fakes::FakeRasteriser&)> arrange;
    // Whether any DrawPrimitiveUP may reach the device before the failure is seen; the test
    // compares this exactly, both ways.
    bool drawsSomething;
    // Defaults to the recording device; GpuDevice::None tests a frame with no device at all.
    GpuDevice device = RecordingGpu::kDevice;

    // Lets gtest print a case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }
};

class WheelFrameFailure : public WheelFrameTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WheelFrameFailure, ReturnsFalseAndGivesTheDeviceBack) {
    LoadGraphics();
    const FailureCase& c = GetParam();
    c.arrange(*this, gpu, rasteriser);
    const fakes::RecordedDeviceState before = gpu.state;
    const int handedOut = gpu.referencesHandedOut;
    const int released = gpu.referencesReleased;
    const int blocks = gpu.LiveStateBlocks();

    WheelFrame f;
    Carry(f, HeldWeapon(kPistol, 17, 102));
    f.snapshot.currentSlot = 2;
    f.showControlHint = true;
    // Every listed path must report failure.
    EXPECT_FALSE(Draw(f, c.device));

    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP) > 0, c.drawsSomething);
    EXPECT_TRUE(gpu.state == before);
    // The device must be given back exactly as found, with references balanced as in the
    // open-frame test, even though drawing stopped part way.
    EXPECT_EQ(gpu.referencesHandedOut - handedOut,
              gpu.referencesReleased - released + gpu.LiveStateBlocks() - blocks);
    EXPECT_EQ(gpu.overReleases, 0);
}

// Names each instance after its `what`, e.g.
// Paths/WheelFrameFailure.ReturnsFalseAndGivesTheDeviceBack/DeviceLost.
INSTANTIATE_TEST_SUITE_P(
    Paths, WheelFrameFailure,
    ::testing::Values(
        FailureCase{"NoDevice", [](auto&, auto&, auto&) {}, false, GpuDevice::None},
        FailureCase{"DeviceLost",
                    [](auto&, auto& gpu, auto&) { gpu.cooperativeLevel = kD3dErrDeviceLost; },
                    false},
        FailureCase{"DeviceNotReset",
                    [](auto&, auto& gpu, auto&) { gpu.cooperativeLevel = kD3dErrDeviceNotReset; },
                    false},
        FailureCase{"ViewportUnreadable",
                    [](auto&, auto& gpu, auto&) { gpu.FailCall(GpuOp::GetViewport); }, false},
        // The getters' capture serves a device that makes no state blocks (the state blocks'
        // own faults are in wheel_pass_state_test.cpp).
        FailureCase{"CaptureIncomplete",
                    [](auto&, auto& gpu, auto&) {
                        // With state blocks refused, the frame must capture state through the
                        // getters; the third sampler-state read then fails midway through that
                        // capture.
                        gpu.FailEvery(GpuOp::BeginStateBlock);
                        gpu.FailCall(GpuOp::GetSamplerState, 3);
                    },
                    false},
        FailureCase{"CaptureFailsAtTheFirstRenderState",
                    [](auto&, auto& gpu, auto&) {
                        // The capture fails on its first render-state read, before anything has
                        // been captured.
                        gpu.FailEvery(GpuOp::BeginStateBlock);
                        gpu.FailCall(GpuOp::GetRenderState, 1);
                    },
                    false},
        FailureCase{"TextAtlasCannotBeRebuiltForANewViewport",
                    [](auto&, auto& gpu, auto& rasteriser) {
                        // A 1280 x 720 viewport makes the frame rebuild the text atlas. The
                        // rasteriser's Open is made to fail, so the rebuild cannot complete.
                        gpu.viewport = Viewport{0, 0, 1280, 720, 0.0f, 1.0f};
                        rasteriser.FailCall(fakes::FakeRasteriser::Call::Open, 1);
                    },
                    false},
        // The texture-coordinate states are read after the capture's own stage states (two
        // of stage 1 among them); either read failing draws nothing and writes neither.
        FailureCase{"TexCoordIndexUnreadable",
                    [](auto&, auto& gpu, auto&) {
                        gpu.FailEvery(GpuOp::BeginStateBlock);
                        // This case and the next differ by one in the failing call's index, so
                        // each fails a different one of the two reads.
                        gpu.FailCall(GpuOp::GetTextureStageState, int(kCapturedStageStateCount) + 3);
                    },
                    false},
        FailureCase{"TextureTransformFlagsUnreadable",
                    [](auto&, auto& gpu, auto&) {
                        gpu.FailEvery(GpuOp::BeginStateBlock);
                        gpu.FailCall(GpuOp::GetTextureStageState, int(kCapturedStageStateCount) + 4);
                    },
                    false},
        FailureCase{"DeviceLostWhileDrawing",
                    [](auto&, auto& gpu, auto&) {
                        // The second cooperative-level test reports the loss. The frame has
                        // already drawn when it sees it, hence drawsSomething is true.
                        gpu.FailCall(GpuOp::TestCooperativeLevel, 2, kD3dErrDeviceLost);
                    },
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

// No LoadGraphics here, so the frame loads the graphics itself. The failing Open makes it give up
// before reading any render state.
TEST_F(WheelFrameTest, GraphicsThatCannotLoadGiveUpWithoutTouchingTheDeviceState) {
    rasteriser.FailCall(fakes::FakeRasteriser::Call::Open, 1);
    const fakes::RecordedDeviceState before = gpu.state;
    // A default WheelFrame is enough, since the frame fails before drawing anything.
    EXPECT_FALSE(Draw(WheelFrame{}));
    EXPECT_EQ(gpu.CountOf(GpuOp::GetRenderState), 0u);
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
    EXPECT_TRUE(gpu.state == before);
}

// With nothing loaded beforehand, the first frame both loads the graphics and draws.
TEST_F(WheelFrameTest, FirstFrameLoadsTheGraphicsItself) {
    EXPECT_TRUE(Draw(WheelFrame{}));
    EXPECT_TRUE(WheelGraphicsReady(WheelRenderer(), RecordingGpu::kDevice));
}

TEST_F(WheelFrameContents, ANewViewportRebuildsTheTextAtTheNewBaseScale) {
    gpu.viewport = Viewport{0, 0, 1280, 720, 0.0f, 1.0f};
    EXPECT_TRUE(Draw(WheelFrame{}));
    // The base text scale is viewport height over 1080: 720 / 1080 is about 0.6667.
    EXPECT_NEAR(WheelRenderer().text.textScale, 720.0f / 1080.0f, 1e-6f);
}

// ---- Transform, backdrop, ring ------------------------------------------------------------

TEST_F(WheelFrameContents, TransformFollowsViewportScaleFactorAndOpacity) {
    gpu.viewport = Viewport{100, 20, 1280, 720, 0.0f, 1.0f};
    WheelFrame f;
    f.scaleFactor = 0.965f;
    f.opacity = 0.25f;
    ASSERT_TRUE(Draw(f));
    const DrawContext& r = WheelRenderer().context;
    // The X origin is the viewport's X plus half its width: 100 + 1280 / 2 = 740.
    EXPECT_FLOAT_EQ(r.originX, 740.0f);
    // 20 + 720 x 0.456 = 348.32.
    EXPECT_FLOAT_EQ(r.originY, 20.0f + 720.0f * 0.456f);
    // The scale factor multiplies the base scale: 0.6667 x 0.965 is about 0.6433. Opacity passes
    // through unchanged.
    EXPECT_FLOAT_EQ(r.scale, 720.0f / 1080.0f * 0.965f);
    EXPECT_FLOAT_EQ(r.opacity, 0.25f);
}

TEST_F(WheelFrameContents, BackdropShadeOnlyWhenDimmed) {
    WheelFrame f;
    f.dimPercent = 30;
    ASSERT_TRUE(Draw(f));
    auto draws = Draws();
    ASSERT_FALSE(draws.empty());
    ASSERT_TRUE(IsEllipse(draws[0]));
    EXPECT_TRUE(CentredAt(draws[0], 0.0f, 0.0f));
    EXPECT_EQ(draws[0].vertices[0].colour, 0x4C080F0Bu);  // 30 % of 255 = 76
    // The rim vertices carry the same colour with alpha 0, so the shade fades from full at the
    // centre to clear at the edge.
    EXPECT_EQ(draws[0].vertices[1].colour, 0x00080F0Bu);
    EXPECT_TRUE(Near(draws[0].vertices[1].x, kCentreX + 470.4f));   // 0.245 x 1920
    EXPECT_TRUE(Near(draws[0].vertices[17].y, kCentreY + 445.0f));  // a quarter turn on

    gpu.ClearLog();
    f.dimPercent = 0;
    ASSERT_TRUE(Draw(f));
    draws = Draws();
    ASSERT_FALSE(draws.empty());
    // With dimPercent 0 there is no backdrop ellipse, so the ring strip is the first draw.
    EXPECT_EQ(draws[0].type, PrimitiveType::TriangleStrip);  // the ring comes first
    EXPECT_EQ(draws[0].primitives, 128u);
}

TEST_F(WheelFrameContents, RingIsAThinStripBetweenTheDiscAndRadius184) {
    struct Case { WeaponCategory category; float opacity; float scaleFactor; std::uint32_t colour; };
    // None and Melee share the ring colour and Tools lights it. At opacity 0.5 the alpha becomes
    // 0x7F (0.5 x 255 = 127.5, truncated).
    const Case cases[] = {
        {WeaponCategory::None, 1.0f, 1.0f, 0xFF596F63},
        {WeaponCategory::Tools, 1.0f, 1.0f, 0xFFA4F2CE},
        {WeaponCategory::Melee, 0.5f, 0.965f, 0x7F596F63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.category));
        WheelFrame f;
        f.selectedCategory = c.category;
        f.opacity = c.opacity;
        f.scaleFactor = c.scaleFactor;
        gpu.ClearLog();
        ASSERT_TRUE(Draw(f));
        const auto draws = Draws();
        const auto ring = std::find_if(draws.begin(), draws.end(), [](const auto& d) {
            return d.type == PrimitiveType::TriangleStrip && d.primitives == 128;
        });
        ASSERT_NE(ring, draws.end());
        // A strip of 128 triangles has 130 vertices: 65 points of 2 vertices each, outer at 184
        // and inner at 182.6, with the last point repeating the first.
        ASSERT_EQ(ring->vertices.size(), 130u);
        EXPECT_EQ(ring->texture, 0u);
        // ASSERT inside the loop stops at the first differing vertex rather than reporting all
        // 130.
        for (const Vertex2D& v : ring->vertices) ASSERT_EQ(v.colour, c.colour);
        const float s = c.scaleFactor;
        // Radii scale with the scale factor: at 0.965 the outer edge sits 184 x 0.965 = 177.56
        // from the centre.
        EXPECT_TRUE(Near(ring->vertices[0].x, kCentreX + 184.0f * s));
        EXPECT_TRUE(Near(ring->vertices[1].x, kCentreX + 182.6f * s));
        EXPECT_TRUE(Near(ring->vertices[32].y, kCentreY + 184.0f * s));  // point 16: a quarter turn
        EXPECT_TRUE(Near(ring->vertices[128].x, ring->vertices[0].x));   // closed
        EXPECT_TRUE(Near(ring->vertices[128].y, ring->vertices[0].y));
    }
}

// ---- Panels -------------------------------------------------------------------------------

TEST_F(WheelFrameContents, EmptyPanelsAreDashedUnlessSelected) {
    WheelFrame f;
    ASSERT_TRUE(Draw(f));
    auto draws = Draws();
    // One untextured dash batch for each of the eight panels, all empty and unselected.
    EXPECT_EQ(std::count_if(draws.begin(), draws.end(), [](const auto& d) { return IsDashBatch(d); }), 8);

    // Sector 0's first dash: 8 x 1 at (-67, -341).
    const auto first = std::find_if(draws.begin(), draws.end(), [](const auto& d) { return IsDashBatch(d); });
    ASSERT_EQ(first->vertices.size(), 144u);
    EXPECT_TRUE(Near(first->vertices[0].x, kCentreX - 67.0f));
    EXPECT_TRUE(Near(first->vertices[0].y, kCentreY - 341.0f));
    // Vertex 5 closes the first dash's second triangle at the corner opposite vertex 0: -67 + 8 =
    // -59 and -341 + 1 = -340.
    EXPECT_TRUE(Near(first->vertices[5].x, kCentreX - 59.0f));
    EXPECT_TRUE(Near(first->vertices[5].y, kCentreY - 340.0f));
    EXPECT_EQ(first->vertices[0].colour, 0xFFD0DED6u);

    gpu.ClearLog();
    f.selectedCategory = WeaponCategory::Shotguns;
    f.opacity = 0.5f;
    ASSERT_TRUE(Draw(f));
    draws = Draws();
    // Selecting Shotguns removes the dashes from that one panel, leaving 7. The 0.5 opacity halves
    // the dash alpha to 0x7F.
    EXPECT_EQ(std::count_if(draws.begin(), draws.end(), [](const auto& d) { return IsDashBatch(d); }), 7);
    const auto faded = std::find_if(draws.begin(), draws.end(), [](const auto& d) { return IsDashBatch(d); });
    EXPECT_EQ(faded->vertices[0].colour, 0x7FD0DED6u);
}

TEST_F(WheelFrameContents, PanelsSitAroundTheCentreWithShadowsTwoUnitsLower) {
    ASSERT_TRUE(Draw(WheelFrame{}));
    for (std::int32_t sector = 0; sector < 8; ++sector) {
        SCOPED_TRACE(sector);
        const LayoutPoint p = PanelCentre(sector);
        // The shadow is found by its hub two layout units below the panel centre and must be the
        // only body there.
        const auto shadow = BodyColoursAt(p.x, p.y + 2.0f);
        ASSERT_EQ(shadow.size(), 1u);
        EXPECT_EQ(shadow[0], 0x25050C08u);
        // Empty and not selected: a borderless body in the empty colour.
        EXPECT_EQ(BodyColoursAt(p.x, p.y), std::vector<std::uint32_t>{0xFF273A30u});
    }
}

TEST_F(WheelFrameContents, EmptyEmblemIsARingedDiscWithAMinusBar) {
    WheelFrame f;
    f.selectedCategory = WeaponCategory::Rifles;  // selected and empty: the same emblem
    ASSERT_TRUE(Draw(f));
    const auto draws = Draws();
    for (const std::int32_t sector : {0, 5}) {
        SCOPED_TRACE(sector);
        const std::uint32_t base = sector == 5 ? 0xFFD9EDE1u : 0xFF273A30u;
        const LayoutPoint p = PanelCentre(sector);
        std::vector<std::pair<float, std::uint32_t>> discs;  // radius, colour
        for (const auto& d : draws) {
            // Discs are the ellipses centred 19 units above the panel centre. Their radius is read
            // as the X distance from the hub to the first rim vertex.
            if (!IsEllipse(d) || !CentredAt(d, p.x, p.y - 19.0f)) continue;
            EXPECT_EQ(d.vertices[0].colour, d.vertices[1].colour);  // flat
            discs.emplace_back(d.vertices[1].x - d.vertices[0].x, d.vertices[0].colour);
        }
        ASSERT_EQ(discs.size(), 2u);
        // The outer disc (radius 14) is the ring colour and the inner (13) is the panel's own body
        // colour, so a 1-unit ring shows. Sector 5 is selected here and so uses the selected body
        // colour.
        EXPECT_TRUE(Near(discs[0].first, 14.0f));
        EXPECT_EQ(discs[0].second, 0xFF80958Au);
        EXPECT_TRUE(Near(discs[1].first, 13.0f));
        EXPECT_EQ(discs[1].second, base);
        // The minus bar is the single rounded body at the emblem's centre.
        EXPECT_EQ(BodyColoursAt(p.x, p.y - 19.0f), std::vector<std::uint32_t>{0xFFD0DED6u});
    }
}

TEST_F(WheelFrameContents, SelectedPanelHasBorderDotAndAGrowingBar) {
    const WeaponEntry pistol = HeldWeapon(kPistol, 17, 102);
    const LayoutPoint p = PanelCentre(1);
    for (const float progress : {0.5f, 1.0f}) {
        SCOPED_TRACE(progress);
        WheelFrame f;
        Carry(f, pistol);
        Select(f, WeaponCategory::Pistols, pistol);
        f.selectionProgress = progress;
        gpu.ClearLog();
        ASSERT_TRUE(Draw(f));
        // A selected panel draws its light border and then its body.
        EXPECT_EQ(BodyColoursAt(p.x, p.y), (std::vector<std::uint32_t>{0xFFE7FFF3u, 0xFFD9EDE1u}));

        const auto draws = Draws();
        const auto dot = std::find_if(draws.begin(), draws.end(), [&](const auto& d) {
            // The selection dot sits 73 left of and 38 above the panel centre.
            return IsEllipse(d) && CentredAt(d, p.x - 73.0f, p.y - 38.0f);
        });
        ASSERT_NE(dot, draws.end());
        EXPECT_EQ(dot->vertices[0].colour, 0xFF1B3429u);

        const auto bar = std::find_if(draws.begin(), draws.end(), [&](const auto& d) {
            return IsRoundedBody(d) && CentredAt(d, p.x + 84.0f, p.y);
        });
        ASSERT_NE(bar, draws.end());
        EXPECT_EQ(bar->vertices[0].colour, 0xFF537E69u);
        float lowest = bar->vertices[0].y;
        for (const Vertex2D& v : bar->vertices) lowest = std::max(lowest, v.y);
        // Half of 16 + 14 x progress, less the corner's feather inset (1.5 - 0.65).
        const float half = (16.0f + 14.0f * progress) * 0.5f;
        EXPECT_TRUE(Near(lowest - bar->vertices[0].y, half - 1.5f + 0.85f));
    }
}

TEST_F(WheelFrameContents, UnselectedWeaponPanelHasTheDimBorder) {
    WheelFrame f;
    Carry(f, HeldWeapon(kPistol, 17, 102));
    ASSERT_TRUE(Draw(f));
    const LayoutPoint p = PanelCentre(1);
    // A carried but unselected weapon gets a partly transparent border (alpha 0xB7) before its
    // body.
    EXPECT_EQ(BodyColoursAt(p.x, p.y), (std::vector<std::uint32_t>{0xB78AA596u, 0xFF40554Au}));
    // No selection marks.
    EXPECT_TRUE(BodyColoursAt(p.x + 84.0f, p.y).empty());
    const auto draws = Draws();
    EXPECT_TRUE(std::none_of(draws.begin(), draws.end(), [&](const auto& d) {
        return IsEllipse(d) && CentredAt(d, p.x - 73.0f, p.y - 38.0f);
    }));
}

// ---- Pictures -----------------------------------------------------------------------------

class WheelFramePictures : public WheelFrameTest {
protected:
    void SetUp() override {
        AddArt(kPistol, 64, 32);
        AddArt(kDetonator, 40, 40);
        LoadGraphics();
        WheelRenderer().drawOneByOne = true;  // as WheelFrameContents
    }
    std::uintptr_t TextureOf(std::int32_t id) const {
        return static_cast<std::uintptr_t>(WheelRenderer().art.pictures[id].texture.Get());
    }
};

TEST_F(WheelFramePictures, CentrePictureIsDrawnWithoutMipBlending) {
    const WeaponEntry pistol = HeldWeapon(kPistol, 17, 102);
    WheelFrame f;
    Carry(f, pistol);
    Select(f, WeaponCategory::Pistols, pistol);
    ASSERT_TRUE(Draw(f));

    // 64 x 32 fitted into 298 x 96 is 192 x 96, centred on (0, -72).
    const auto& calls = gpu.Calls();
    std::size_t centreDraw = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Picture quads have 4 vertices. The scan keeps the last quad whose opposite corners
        // match.
        if (calls[i].op != GpuOp::DrawPrimitiveUP || calls[i].vertexCount != 4) continue;
        const auto v = gpu.Vertices(calls[i]);
        if (Near(v[0].x, kCentreX - 96.0f) && Near(v[0].y, kCentreY - 120.0f) &&
            Near(v[3].x, kCentreX + 96.0f) && Near(v[3].y, kCentreY - 24.0f)) {
            centreDraw = i;
        }
    }
    ASSERT_LT(centreDraw, calls.size());

    auto isMipFilter = [](const fakes::GpuCall& c) {
        return c.op == GpuOp::SetSamplerState && c.stage == 0 &&
               c.state == static_cast<std::uint32_t>(SamplerState::MipFilter);
    };
    std::size_t before = centreDraw;
    // Steps back to the nearest stage-0 mip-filter set before the picture and forward to the
    // nearest after it. The picture must be framed by a switch to none and a switch back to
    // linear.
    while (before > 0 && !isMipFilter(calls[--before])) {}
    std::size_t after = centreDraw;
    while (after + 1 < calls.size() && !isMipFilter(calls[++after])) {}
    ASSERT_TRUE(isMipFilter(calls[before]));
    ASSERT_TRUE(isMipFilter(calls[after]));
    EXPECT_EQ(calls[before].value, kFilterNone);
    EXPECT_EQ(calls[after].value, kFilterLinear);
    // Any texture bound inside that window must be the pistol's picture, so no other draw runs
    // without mip blending.
    for (std::size_t i = before + 1; i < after; ++i) {
        if (calls[i].op == GpuOp::SetTexture) EXPECT_EQ(calls[i].object, TextureOf(kPistol));
    }
}

TEST_F(WheelFramePictures, UnavailableDetonatorPictureIsTintedInItsPanel) {
    WheelFrame f;
    Carry(f, HeldWeapon(kDetonator, 0, 0, false));
    Carry(f, HeldWeapon(kPistol, 0, 0));  // out of ammo, still selectable: untinted
    ASSERT_TRUE(Draw(f));
    const auto draws = Draws();
    const LayoutPoint explosives = PanelCentre(7);
    const LayoutPoint pistols = PanelCentre(1);
    bool sawDetonator = false;
    bool sawPistol = false;
    for (const auto& d : draws) {
        // A picture is a strip of 2 triangles. Its centre is the midpoint of vertices 0 and 3, the
        // diagonal corners.
        if (d.type != PrimitiveType::TriangleStrip || d.primitives != 2) continue;
        const float cx = (d.vertices[0].x + d.vertices[3].x) * 0.5f;
        const float cy = (d.vertices[0].y + d.vertices[3].y) * 0.5f;
        // The panel picture sits 22 units above the panel centre.
        if (d.texture == TextureOf(kDetonator) && Near(cx, kCentreX + explosives.x) &&
            Near(cy, kCentreY + explosives.y - 22.0f)) {
            sawDetonator = true;
            EXPECT_EQ(d.vertices[0].colour, PremultipliedTint(0xAAE1D7C9, 1.0f));
            // 40 x 40 fitted into 149 x 50 is limited by height and becomes 50 x 50.
            EXPECT_TRUE(Near(d.vertices[3].y - d.vertices[0].y, 50.0f));  // 40 x 40 in 149 x 50
        }
        if (d.texture == TextureOf(kPistol) && Near(cx, kCentreX + pistols.x)) {
            sawPistol = true;
            // Availability, not ammunition, decides the tint, so the empty pistol is drawn in
            // plain white.
            EXPECT_EQ(d.vertices[0].colour, 0xFFFFFFFFu);
        }
    }
    EXPECT_TRUE(sawDetonator);
    EXPECT_TRUE(sawPistol);
}

// ---- Pill, hint and texts -----------------------------------------------------------------

TEST_F(WheelFrameContents, ToolsPillFillLightensWhileToolsAreChosen) {
    WheelFrame f;
    ASSERT_TRUE(Draw(f));
    // The pill at (0, 135) draws its border and then its fill. Only the fill changes while Tools
    // is chosen.
    EXPECT_EQ(BodyColoursAt(0.0f, 135.0f), (std::vector<std::uint32_t>{0xFF577C6Cu, 0xFF1D3229u}));
    gpu.ClearLog();
    f.selectedCategory = WeaponCategory::Tools;
    ASSERT_TRUE(Draw(f));
    EXPECT_EQ(BodyColoursAt(0.0f, 135.0f), (std::vector<std::uint32_t>{0xFF577C6Cu, 0xFF264C3Du}));
}

TEST_F(WheelFrameContents, ControlHintBarOnlyWhenAskedFor) {
    WheelFrame f;
    ASSERT_TRUE(Draw(f));
    EXPECT_TRUE(BodyColoursAt(0.0f, 407.0f).empty());
    const std::size_t textsWithout = TextDraws();
    gpu.ClearLog();
    f.showControlHint = true;
    ASSERT_TRUE(Draw(f));
    // The hint bar adds a bordered body at (0, 407) and exactly one text draw.
    EXPECT_EQ(BodyColoursAt(0.0f, 407.0f), (std::vector<std::uint32_t>{0xFF6C8C7Bu, 0xFF182A21u}));
    EXPECT_EQ(TextDraws(), textsWithout + 1);
}

TEST_F(WheelFrameContents, TextLinesPerCentreState) {
    // 8 empty panels (label + "EMPTY"), the title and the TOOLS line are always there.
    constexpr std::size_t kFrame = 8 * 2 + 1 + 1;
    struct Case { const char* what; WeaponCategory category; bool carryPistol; std::size_t centreLines; };
    const Case cases[] = {
        // Nothing chosen and nothing in hand: "EMPTY" alone.
        {"empty hand", WeaponCategory::None, false, 1},
        // A chosen empty category: "EMPTY" and its label.
        {"empty category", WeaponCategory::Shotguns, false, 2},
        // A clip weapon without a picture: category label, name, category line and five
        // ammunition lines; its panel shows the name as emblem too.
        {"pistol", WeaponCategory::Pistols, true, 1 + 1 + 1 + 5 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WheelFrame f;
        const WeaponEntry pistol = HeldWeapon(kPistol, 17, 102);
        if (c.carryPistol) {
            Carry(f, pistol);
            Select(f, c.category, pistol);
        } else {
            f.selectedCategory = c.category;
        }
        gpu.ClearLog();
        ASSERT_TRUE(Draw(f));
        // No art is loaded in WheelFrameContents, so the pistol's panel emblem is drawn as its
        // name in text.
        EXPECT_EQ(TextDraws(), kFrame + c.centreLines);
    }
}

TEST_F(WheelFrameContents, TextsComeInDrawOrderWithTheirColours) {
    ASSERT_TRUE(Draw(WheelFrame{}));
    const auto atlas = static_cast<std::uintptr_t>(WheelRenderer().text.textAtlas.texture.Get());
    std::vector<std::uint32_t> colours;
    for (const auto& d : Draws()) {
        if (d.type == PrimitiveType::TriangleList && d.texture == atlas) {
            colours.push_back(d.vertices[0].colour);
        }
    }
    std::vector<std::uint32_t> expected;
    for (int sector = 0; sector < 8; ++sector) {
        expected.push_back(0xFFF5FAF7);  // category label
        expected.push_back(0xFFD0DED6);  // "EMPTY"
    }
    expected.push_back(0xFFA4F2CE);  // title
    expected.push_back(0xFFF5FAF7);  // centre "EMPTY"
    expected.push_back(0xFFA4F2CE);  // TOOLS line
    // The order and colours must match exactly: eight panels of label and "EMPTY", then the title,
    // the centre "EMPTY" and the TOOLS line.
    EXPECT_EQ(colours, expected);
}

// The horizontal middle of a text draw in layout units from the wheel centre.
float MiddleX(const std::vector<Vertex2D>& vertices) {
    float left = vertices[0].x;
    float right = vertices[0].x;
    for (const Vertex2D& v : vertices) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
    }
    // The result is in layout units only when the context scale is 1, as the ammunition test sets
    // up.
    return (left + right) * 0.5f - kCentreX;
}

TEST_F(WheelFrameContents, AmmoReadOutOfAClipWeaponSitsInTwoColumns) {
    Renderer2D& r = WheelRenderer();
    // The context is set by hand, at scale 1 and at the same centre kCentreX measures from, so
    // DrawAmmoText can be called without a whole frame. The log is cleared after Begin2D so only
    // the read-out's draws remain.
    r.context.device = RecordingGpu::kDevice;
    r.context.originX = 960.0f;
    r.context.originY = 492.48f;
    r.context.scale = 1.0f;
    r.context.opacity = 1.0f;
    Begin2D(r.context);
    gpu.ClearLog();
    DrawAmmoText(r, HeldWeapon(kPistol, 17, 102), false);
    const auto draws = Draws();
    // drawOneByOne, set in SetUp, makes each of the five strings its own draw.
    ASSERT_EQ(draws.size(), 5u);
    // loaded, "/", reserve, "LOADED", "RESERVE".
    const float columns[] = {-61.0f, 0.0f, 61.0f, -61.0f, 61.0f};
    const std::uint32_t colours[] = {0xFFF5FAF7, 0xFFD0DED6, 0xFFF5FAF7, 0xFFD0DED6, 0xFFD0DED6};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Three units of slack absorb the glyph widths when taking each string's middle. Columns
        // sit at -61, 0 and 61.
        EXPECT_NEAR(MiddleX(draws[i].vertices), columns[i], 3.0f);
        EXPECT_EQ(draws[i].vertices[0].colour, colours[i]);
    }

    gpu.ClearLog();
    // Weapon id 0 with no ammunition produces no read-out at all.
    DrawAmmoText(r, HeldWeapon(0, 0, 0), false);  // fists count nothing
    EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
}

}  // namespace
}  // namespace keldor
