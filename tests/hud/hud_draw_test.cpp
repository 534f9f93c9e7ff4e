// The HUD's drawing primitives on hand-made glyph tables: the quad builder's snapping, the
// pipeline the pass sets and gives back, the two passes of text with their shadow first, the
// plate behind it, and what a refused text or a failing draw does.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hud/hud_draw.h"
#include "hud/hud_resources.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;

// Glyph tables where every character is 20 wide with a 14.5 advance (unless changed), its
// cell 30 high starting 24 above the baseline, cells 24 apart in the atlas.
class HudDrawTest : public HudTest {
protected:
    // Cell i of a set starts at x = 4 + 24i, and set s at y = 4 + 40s. With offsetY -24 and height
    // 30, every cell runs from 24 above the baseline to 6 below. The tests below take those -24
    // and 6 as the text's minTop and maxBottom.
    HudDrawTest() {
        IntegratedHud& hud = Hud();
        hud.scale = 1.0f;
        hud.atlasHeight = 256;
        hud.textSupportOpacity = 0.28f;
        for (std::uint32_t set = 0; set < kHudGlyphSetCount; ++set) {
            for (std::uint32_t i = 0; i < kHudCharCount; ++i) {
                HudGlyph& g = hud.glyphs[set][i];
                g.advance = 14.5f;
                g.offsetX = -5.0f;
                g.offsetY = -24.0f;
                SetHudGlyphCell(g, 4 + 24 * i, 4 + 40 * set, 20, 30, hud.atlasHeight);
            }
        }
        // The texture sizes match the 512 x 256 atlas that the texture coordinates are checked
        // against.
        hud.glyphAtlas.Reset(gpu.AddTexture(512, 256));
        hud.shadowAtlas.Reset(gpu.AddTexture(512, 256));
        hud.plate.Reset(gpu.AddTexture(128, 48));
        gpu.BindGameObjects(true);
        // Clears the setup's calls, so each test sees only the calls it makes.
        gpu.ClearLog();
    }
    // Returns a reference, so a test can change one glyph's metrics before drawing.
    HudGlyph& G(HudGlyphSet set, char c) { return Hud().glyphs[set][HudCharIndex(c)]; }
    std::vector<GpuCall> Draws() const { return gpu.CallsOf(GpuOp::DrawPrimitiveUP); }
    // The texture objects in the order they were bound.
    std::vector<std::uintptr_t> TexturesSet() const {
        std::vector<std::uintptr_t> out;
        for (const GpuCall& c : gpu.CallsOf(GpuOp::SetTexture)) out.push_back(c.object);
        return out;
    }
    std::uintptr_t Handle(const GpuRef<GpuTexture>& t) const {
        return static_cast<std::uintptr_t>(t.Get());
    }
};

// ---- The quad ---------------------------------------------------------------------------------

TEST(HudQuadTest, SnapsTheCornerKeepsTheSizeAndListsTwoTriangles) {
    Vertex2D q[6];
    // The corner is snapped to a whole pixel minus a half: 10.5 rounds to 11 and gives 10.5, and
    // -0.5 rounds to -1 and gives -1.5. The size is added unsnapped, so r is 30.75.
    BuildHudQuad(q, 10.5f, -0.5f, 20.25f, 7.0f, 0x80FFFFFFu, 0.1f, 0.2f, 0.3f, 0.4f);
    // roundf rounds halves away from zero: 10.5 -> 11, -0.5 -> -1.
    const float l = 10.5f, t = -1.5f, r = l + 20.25f, b = t + 7.0f;
    // The two triangles are top-left, top-right, bottom-left and bottom-left, top-right,
    // bottom-right, sharing the diagonal; u runs 0.1 to 0.3 and v 0.2 to 0.4.
    const float expected[6][4] = {{l, t, 0.1f, 0.2f}, {r, t, 0.3f, 0.2f}, {l, b, 0.1f, 0.4f},
                                  {l, b, 0.1f, 0.4f}, {r, t, 0.3f, 0.2f}, {r, b, 0.3f, 0.4f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(q[i].x, expected[i][0]) << i;
        EXPECT_EQ(q[i].y, expected[i][1]) << i;
        EXPECT_EQ(q[i].u, expected[i][2]) << i;
        EXPECT_EQ(q[i].v, expected[i][3]) << i;
        EXPECT_EQ(q[i].z, 0.0f);
        EXPECT_EQ(q[i].rhw, 1.0f);
        EXPECT_EQ(q[i].colour, 0x80FFFFFFu);
    }
}

// The corner is snapped exactly as roundf would, at halves, just either side of them, for
// negative positions and for positions too large to have a fraction.
TEST(HudQuadTest, SnapsTheCornerLikeRoundf) {
    const float positions[] = {0.0f,         0.25f,        0.5f,        1.5f,      2.5f,
                               -0.5f,        -1.5f,        -2.49f,      1919.5f,   -7.75f,
                               0.49999997f,  -0.49999997f, 8388607.5f,  8388608.0f, 1.0e9f,
                               -1.0e9f,      3.4e38f,      -3.4e38f};
    for (float p : positions) {
        Vertex2D q[6];
        BuildHudQuad(q, p, p, 1.0f, 1.0f, 0u, 0.0f, 0.0f, 1.0f, 1.0f);
        EXPECT_EQ(q[0].x, std::round(p) - 0.5f) << p;
        EXPECT_EQ(q[0].y, std::round(p) - 0.5f) << p;
        // The floats just above and below each position, so a snap that matches roundf only at the
        // exact value still fails.
        const float nearby[] = {std::nextafter(p, 1.0e10f), std::nextafter(p, -1.0e10f)};
        for (float n : nearby) {
            BuildHudQuad(q, n, n, 1.0f, 1.0f, 0u, 0.0f, 0.0f, 1.0f, 1.0f);
            EXPECT_EQ(q[0].x, std::round(n) - 0.5f) << n;
        }
    }
}

// ---- The pass and its pipeline ----------------------------------------------------------------

TEST_F(HudDrawTest, APassSetsTheHudPipelineAndGivesEverythingBack) {
    // A snapshot of the device's state; once the pass ends, the state must equal it again.
    const fakes::RecordedDeviceState before = gpu.state;
    {
        // The pass lives in an inner scope, so its destructor restores the device before the
        // comparison below.
        HudPass pass(kDevice);
        ASSERT_TRUE(pass.Open());
        const fakes::RecordedDeviceState& s = gpu.state;
        EXPECT_EQ(s.vertexShader, 0u);
        EXPECT_EQ(s.pixelShader, 0u);
        EXPECT_EQ(s.fvf, 0x144u);
        const std::pair<RenderState, std::uint32_t> states[] = {
            {RenderState::ZEnable, 0}, {RenderState::ZWriteEnable, 0},
            {RenderState::AlphaTestEnable, 0}, {RenderState::AlphaBlendEnable, 1},
            {RenderState::SeparateAlphaBlendEnable, 0}, {RenderState::SrcBlend, 2},
            {RenderState::DestBlend, 6}, {RenderState::BlendOp, 1}, {RenderState::CullMode, 1},
            {RenderState::FillMode, 3}, {RenderState::FogEnable, 0},
            {RenderState::StencilEnable, 0}, {RenderState::ScissorTestEnable, 0},
            {RenderState::ClipPlaneEnable, 0}, {RenderState::ColorWriteEnable, 15},
            {RenderState::SrgbWriteEnable, 0}, {RenderState::ShadeMode, 2}};
        for (const auto& [state, value] : states)
            EXPECT_EQ(s.renderStates[static_cast<int>(state)], value) << static_cast<int>(state);
        EXPECT_EQ(s.stageStates[0][1], 4u);   // colour op: modulate
        EXPECT_EQ(s.stageStates[0][4], 4u);   // alpha op: modulate
        EXPECT_EQ(s.stageStates[0][2], 2u);   // texture
        EXPECT_EQ(s.stageStates[0][3], 0u);   // diffuse
        EXPECT_EQ(s.stageStates[0][5], 2u);
        EXPECT_EQ(s.stageStates[0][6], 0u);
        EXPECT_EQ(s.stageStates[1][1], 1u);   // stage 1 off
        EXPECT_EQ(s.stageStates[1][4], 1u);
        EXPECT_EQ(s.stageStates[0][11], 0u);  // the guard's coordinate index
        EXPECT_EQ(s.samplerStates[0][6], 2u);  // min: linear
        EXPECT_EQ(s.samplerStates[0][5], 2u);  // mag: linear
        EXPECT_EQ(s.samplerStates[0][7], 0u);  // no mip filter
        EXPECT_EQ(s.samplerStates[0][1], 3u);  // clamp
        EXPECT_EQ(s.samplerStates[0][2], 3u);
        EXPECT_EQ(s.samplerStates[0][11], 0u);
    }
    // An empty text means no state differs from the snapshot.
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    // Each reference the device handed out during the pass was released.
    EXPECT_EQ(gpu.referencesHandedOut, gpu.referencesReleased);
}

TEST_F(HudDrawTest, AnIncompleteCaptureOpensNoPassAndSetsNothing) {
    // The fifth GetRenderState call fails, so the pass cannot capture all the state it would have
    // to restore.
    gpu.FailCall(GpuOp::GetRenderState, 5);
    const fakes::RecordedDeviceState before = gpu.state;
    {
        HudPass pass(kDevice);
        EXPECT_FALSE(pass.Open());
    }
    // No render state is set once Open fails, so there is nothing to undo.
    EXPECT_EQ(gpu.CountOf(GpuOp::SetRenderState), 0u);
    EXPECT_EQ(fakes::StateDifferences(before, gpu.state), "");
    EXPECT_EQ(gpu.referencesHandedOut, gpu.referencesReleased);
}

// ---- Text -----------------------------------------------------------------------------------------

TEST_F(HudDrawTest, RefusedTextsDrawNothingAndCallNothing) {
    IntegratedHud& hud = Hud();
    const std::string long25(25, '1');
    // An empty text, 25 characters, a space in clock text and a comma in money text are all
    // refused.
    EXPECT_FALSE(DrawHudText(hud, kDevice, "", 0, MoneyGlyphs, 100, 100, true, 0xFF000000u));
    EXPECT_FALSE(DrawHudText(hud, kDevice, long25.c_str(), 25, MoneyGlyphs, 100, 100, true, 0xFF000000u));
    EXPECT_FALSE(DrawHudText(hud, kDevice, "12 34", 5, ClockGlyphs, 100, 100, false, 0xFF000000u));
    EXPECT_FALSE(DrawTextSupport(hud, kDevice, "12 34", 5, ClockGlyphs, 100, 100, false, 1.0f));
    EXPECT_FALSE(DrawHudText(hud, kDevice, "$1,000", 6, MoneyGlyphs, 100, 100, true, 0xFF000000u));
    // Refusals happen before any device call.
    EXPECT_TRUE(gpu.Calls().empty());
    const std::string long24(24, '1');
    EXPECT_TRUE(DrawHudText(hud, kDevice, long24.c_str(), 24, MoneyGlyphs, 100, 100, true, 0xFF000000u));
    // 24 characters are accepted: the last draw, the glyph pass, has two triangles per character.
    EXPECT_EQ(Draws().back().count, 48u);
}

TEST_F(HudDrawTest, RightAlignedTextEndsAtTheAnchorWithPixelSnappedCells) {
    // 100.6 of advances: the pen starts at roundf(1000 - 100.6) = 899.
    G(MoneyGlyphs, '$').advance = 50.3f;
    G(MoneyGlyphs, '5').advance = 50.3f;
    G(MoneyGlyphs, '5').offsetX = -4.6f;
    G(MoneyGlyphs, '5').offsetY = -30.0f;  // the taller cell: minTop -30, maxBottom 6
    ASSERT_TRUE(DrawHudText(Hud(), kDevice, "$5", 2, MoneyGlyphs, 1000.0f, 500.0f, true, 0xC865D88Bu));
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // draws[0] is the shadow pass and draws[1] the glyphs; 12 vertices are the six of each of the
    // two quads.
    const auto glyphs = gpu.Vertices(draws[1]);
    ASSERT_EQ(glyphs.size(), 12u);
    const float baseY = 512.0f;  // roundf(500 - 0.5 x (-30 + 6))
    EXPECT_EQ(glyphs[0].x, 894.0f - 0.5f);                   // roundf(899 - 5)
    EXPECT_EQ(glyphs[0].y, baseY - 24.0f - 0.5f);
    // Vertex 5 is the bottom-right corner: the cell's unsnapped 20 x 30 size added to the snapped
    // corner.
    EXPECT_EQ(glyphs[5].x, 894.0f - 0.5f + 20.0f);
    EXPECT_EQ(glyphs[5].y, baseY - 24.0f - 0.5f + 30.0f);
    EXPECT_EQ(glyphs[6].x, 945.0f - 0.5f);                   // roundf(899 + 50.3 - 4.6)
    EXPECT_EQ(glyphs[6].y, baseY - 30.0f - 0.5f);
    // Texture coordinates of the cells in the 512 x 256 atlas.
    const HudGlyph& five = G(MoneyGlyphs, '5');
    // The texture coordinates are atlas pixels divided by the texture's 512 x 256 size.
    EXPECT_FLOAT_EQ(glyphs[6].u, static_cast<float>(five.atlasX) / 512.0f);
    EXPECT_FLOAT_EQ(glyphs[6].v, static_cast<float>(five.atlasY) / 256.0f);
    EXPECT_FLOAT_EQ(glyphs[11].u, static_cast<float>(five.atlasX + 20) / 512.0f);
    EXPECT_FLOAT_EQ(glyphs[11].v, static_cast<float>(five.atlasY + 30) / 256.0f);
}

TEST_F(HudDrawTest, CentredTextIsCentredOnTheAnchor) {
    // Five advances of 14.5: 72.5 wide, so the pen starts at roundf(600 - 36.25) = 564.
    ASSERT_TRUE(DrawHudText(Hud(), kDevice, "12:34", 5, ClockGlyphs, 600.0f, 300.0f, false, 0xFFF5F8FFu));
    const auto glyphs = gpu.Vertices(Draws()[1]);
    // 564 - 5 = 559, snapped and offset by the half: 558.5.
    EXPECT_EQ(glyphs[0].x, 564.0f - 5.0f - 0.5f);
    EXPECT_EQ(glyphs[6].x, 574.0f - 0.5f);  // roundf(564 + 14.5 - 5), half away from zero
    EXPECT_EQ(glyphs[0].y, 309.0f - 24.0f - 0.5f);  // baseY = roundf(300 - 0.5 x (-24 + 6)) = 309
}

TEST_F(HudDrawTest, TheShadowPassDrawsFirstWithTheSameQuadsInWhite) {
    IntegratedHud& hud = Hud();
    ASSERT_TRUE(DrawHudText(hud, kDevice, "-7", 2, MoneyGlyphs, 800.0f, 90.0f, true, 0x80FF8C86u));
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    const auto shadow = gpu.Vertices(draws[0]);
    const auto glyphs = gpu.Vertices(draws[1]);
    ASSERT_EQ(shadow.size(), glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(shadow[i].x, glyphs[i].x);
        EXPECT_EQ(shadow[i].y, glyphs[i].y);
        EXPECT_EQ(shadow[i].u, glyphs[i].u);
        // The shadow keeps the text's alpha (0x80) with white colour.
        EXPECT_EQ(shadow[i].colour, 0x80FFFFFFu);
        EXPECT_EQ(glyphs[i].colour, 0x80FF8C86u);
    }
    EXPECT_EQ(draws[0].state, static_cast<std::uint32_t>(PrimitiveType::TriangleList));
    // Four triangles for two characters. The stride is 28: seven four-byte fields (x, y, z, rhw,
    // colour, u, v).
    EXPECT_EQ(draws[0].count, 4u);
    EXPECT_EQ(draws[0].stride, 28u);
    // The shadow atlas is bound before the glyph atlas, matching the draw order.
    const std::vector<std::uintptr_t> textures = {Handle(hud.shadowAtlas), Handle(hud.glyphAtlas)};
    EXPECT_EQ(TexturesSet(), textures);
    // The text passes leave source-alpha blending and point filtering on the device, unlike the
    // plate below.
    EXPECT_EQ(gpu.state.renderStates[static_cast<int>(RenderState::SrcBlend)], kBlendSrcAlpha);
    EXPECT_EQ(gpu.state.samplerStates[0][static_cast<int>(SamplerState::MinFilter)], kFilterPoint);
    EXPECT_EQ(gpu.state.samplerStates[0][static_cast<int>(SamplerState::MagFilter)], kFilterPoint);
    EXPECT_EQ(hud.lastDrawResult, kD3dOk);
}

TEST_F(HudDrawTest, AFailingShadowPassSkipsTheGlyphPass) {
    // The first draw, the shadow pass, fails; the glyph pass is never issued, and the error code
    // is kept in lastDrawResult.
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 1, kD3dErrInvalidCall);
    EXPECT_FALSE(DrawHudText(Hud(), kDevice, "12:00", 5, ClockGlyphs, 10, 10, false, 0xFF000000u));
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Hud().lastDrawResult, kD3dErrInvalidCall);
}

TEST_F(HudDrawTest, AFailingGlyphPassFails) {
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 2, kD3dErrInvalidCall);
    EXPECT_FALSE(DrawHudText(Hud(), kDevice, "12:00", 5, ClockGlyphs, 10, 10, false, 0xFF000000u));
    EXPECT_EQ(Draws().size(), 2u);
    EXPECT_EQ(Hud().lastDrawResult, kD3dErrInvalidCall);
}

// ---- The plate ----------------------------------------------------------------------------------

struct PlateCase {
    float opacity;
    float alphaFactor;
    // The alpha byte the plate's colour is expected to carry.
    std::uint32_t a;
};

class HudPlateOpacity : public HudDrawTest, public ::testing::WithParamInterface<PlateCase> {};

TEST_P(HudPlateOpacity, IsTheSettingTimesTheHostAlphaAtMost045) {
    Hud().textSupportOpacity = GetParam().opacity;
    ASSERT_TRUE(DrawTextSupport(Hud(), kDevice, "0", 1, MoneyGlyphs, 50, 50, true, GetParam().alphaFactor));
    const auto quad = gpu.Vertices(Draws().at(0));
    // The same byte in all four channels, e.g. 115 gives 0x73737373.
    EXPECT_EQ(quad[0].colour, GetParam().a * 0x01010101u);
}

// 0.45 x 255 = 114.75 gives 115, and 0.45 x 0.5 x 255 = 57.375 gives 57. 0.28 x 255 = 71.4 gives
// 71. A factor of 3 gives 1.35, held to 0.45, so again 115.
INSTANTIATE_TEST_SUITE_P(Opacities, HudPlateOpacity,
                         ::testing::Values(PlateCase{0.45f, 1.0f, 115}, PlateCase{0.45f, 0.5f, 57},
                                           PlateCase{0.28f, 1.0f, 71}, PlateCase{0.28f, 0.0f, 0},
                                           PlateCase{0.45f, 3.0f, 115}));

TEST_F(HudDrawTest, ThePlateSurroundsTheTextsBox) {
    IntegratedHud& hud = Hud();
    hud.scale = 2.0f;
    G(ClockGlyphs, '1').offsetY = -26.0f;  // minTop -26, maxBottom 6: 32 high
    ASSERT_TRUE(DrawTextSupport(hud, kDevice, "12:34", 5, ClockGlyphs, 600.0f, 300.0f, false, 1.0f));
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 2u);
    const auto q = gpu.Vertices(draws[0]);
    // The 42 of padding scales with hud.scale, while the five advances of 14.5 are taken as given.
    const float width = 42.0f * 2.0f + 5 * 14.5f;  // 156.5
    const float height = 8.0f * 2.0f + 32.0f;      // 48
    // round(600 - 78.25) = 522, so the corner is at 521.5; round(300 - 24) = 276 gives 275.5.
    EXPECT_EQ(q[0].x, std::round(600.0f - width / 2.0f) - 0.5f);
    EXPECT_EQ(q[0].y, std::round(300.0f - height / 2.0f) - 0.5f);
    // The plate's size is kept exact; only its corner is snapped.
    EXPECT_FLOAT_EQ(q[5].x - q[0].x, width);
    EXPECT_FLOAT_EQ(q[5].y - q[0].y, height);
    EXPECT_EQ(q[0].u, 0.0f);
    EXPECT_EQ(q[5].v, 1.0f);
    // Only the plate's texture is bound. The plate draws with ONE as source blend and linear
    // filtering, unlike the text passes.
    EXPECT_EQ(TexturesSet(), std::vector<std::uintptr_t>{Handle(hud.plate)});
    EXPECT_EQ(gpu.state.renderStates[static_cast<int>(RenderState::SrcBlend)], kBlendOne);
    EXPECT_EQ(gpu.state.samplerStates[0][static_cast<int>(SamplerState::MinFilter)], kFilterLinear);

    // Right-aligned, the box's centre is half the advances left of the anchor.
    gpu.ClearLog();
    ASSERT_TRUE(DrawTextSupport(hud, kDevice, "12:34", 5, ClockGlyphs, 600.0f, 300.0f, true, 1.0f));
    const auto r = gpu.Vertices(Draws()[0]);
    // The centre is 600 - 36.25 = 563.75, so x = round(563.75 - 78.25) - 0.5 = 486 - 0.5 = 485.5.
    EXPECT_EQ(r[0].x, std::round(600.0f - 36.25f - width / 2.0f) - 0.5f);
}

TEST_F(HudDrawTest, NoPlateAtOpacityZero) {
    Hud().textSupportOpacity = 0.0f;
    // Zero opacity reports success with no device call at all.
    EXPECT_TRUE(DrawTextSupport(Hud(), kDevice, "12:34", 5, ClockGlyphs, 600, 300, false, 1.0f));
    EXPECT_TRUE(gpu.Calls().empty());
}

TEST_F(HudDrawTest, AFailingPlateDrawFails) {
    // The plate's single draw fails; DrawTextSupport returns false and keeps the error code.
    gpu.FailCall(GpuOp::DrawPrimitiveUP, 1, kD3dErrInvalidCall);
    EXPECT_FALSE(DrawTextSupport(Hud(), kDevice, "12:34", 5, ClockGlyphs, 600, 300, false, 1.0f));
    EXPECT_EQ(Hud().lastDrawResult, kD3dErrInvalidCall);
}

}  // namespace
}  // namespace keldor
