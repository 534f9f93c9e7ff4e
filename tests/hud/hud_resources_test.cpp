// The HUD's resource cache: built once per device and scale, rebuilt on a new device or a
// resolution change, not retried after a failure until one of them changes, nothing leaked
// whichever call of the build fails, and the atlases holding what the rasteriser gave.

#include <algorithm>
#include <cmath>
#include <string>

#include "hud/hud_resources.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

using fakes::FakeRasteriser;
using fakes::GpuOp;

// A second device handle, used wherever a test needs PrepareHud, the owner callbacks or the
// failed-build memory to see a device other than kDevice.
constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00D3D0F0u);

class HudCacheTest : public HudTest {
protected:
    // Textures the cache made and still holds.
    int LiveTextures() const { return gpu.LiveCreatedObjects(); }
    // Finds a glyph by the position of c in kHudCharset, so c must be one of that set's
    // characters; the set index chooses ClockGlyphs or MoneyGlyphs.
    const HudGlyph& Glyph(std::uint32_t set, char c) const {
        return Hud().glyphs[set][std::string(kHudCharset).find(c)];
    }
};

// ---- Sizes per resolution -------------------------------------------------------------------

struct ScaleCase {
    std::uint32_t width, height;
    float scale;
    std::uint32_t starCell, badgeWidth, badgeHeight, atlasHeight;
    std::int32_t margin;
    // At 1920 x 1080 this is 4 x (194 x 68 + 2 x (54^2 + 512 x 262)) = 4 x (13192 + 274120) =
    // 1149248. The 512 x 6 term counted twice is the 128 x 48 plate, the atlas term counted twice
    // is the two atlases, and the factor 4 is the bytes of one A8R8G8B8 texel.
    std::uint32_t cachedBytes;  // 4 x (badge + 2 x (star cell^2 + 512 x (atlas + 6)))
};

class HudScales : public HudCacheTest, public ::testing::WithParamInterface<ScaleCase> {};

// Each case sets the viewport before the first PrepareHud, so every row checks a first build at
// that scale.
TEST_P(HudScales, BuildTheFiveTexturesAtTheViewportsScale) {
    const ScaleCase& c = GetParam();
    SetViewport(c.width, c.height);
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    const IntegratedHud& hud = Hud();
    EXPECT_NEAR(hud.scale, c.scale, 1e-4f);
    EXPECT_EQ(hud.starCell, c.starCell);
    EXPECT_EQ(hud.badgeWidth, c.badgeWidth);
    EXPECT_EQ(hud.badgeHeight, c.badgeHeight);
    EXPECT_EQ(hud.atlasHeight, c.atlasHeight);
    // The fake's '0' starts at the pen, so its cell starts one margin to the left.
    EXPECT_EQ(Glyph(ClockGlyphs, '0').offsetX, -static_cast<float>(c.margin));
    // The text reads each cell's texture coordinates as the build made them, in this atlas.
    const float atlasHeight = static_cast<float>(c.atlasHeight);
    // Exact equality is expected because 512 and both atlas heights are powers of two, so a
    // coordinate stored as texel / size multiplies back to the texel without rounding.
    for (std::uint32_t set = 0; set < kHudGlyphSetCount; ++set) {
        for (const HudGlyph& g : hud.glyphs[set]) {
            EXPECT_EQ(g.uMin * 512.0f, static_cast<float>(g.atlasX));
            EXPECT_EQ(g.vMin * atlasHeight, static_cast<float>(g.atlasY));
            EXPECT_EQ(g.uMax * 512.0f, static_cast<float>(g.atlasX + g.cellWidth));
            EXPECT_EQ(g.vMax * atlasHeight, static_cast<float>(g.atlasY + g.cellHeight));
        }
    }
    EXPECT_EQ(hud.cachedBytes, c.cachedBytes);
    EXPECT_EQ(hud.preparations, 1u);
    EXPECT_TRUE(hud.ready);

    // Star pair, badge, plate, glyph atlas, shadow atlas: managed, one level, A8R8G8B8.
    const auto created = gpu.CallsOf(GpuOp::CreateTexture);
    // The creation order is star pair, badge, plate, glyph atlas, shadow atlas. The failure cases
    // below number their CreateTexture and LockRect calls in this same order.
    ASSERT_EQ(created.size(), 5u);
    // The star pair is two star cells side by side, and the plate is 128 x 48 at every scale.
    const std::uint32_t sizes[5][2] = {{2 * c.starCell, c.starCell},
                                       {c.badgeWidth, c.badgeHeight},
                                       {128, 48},
                                       {512, c.atlasHeight},
                                       {512, c.atlasHeight}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(created[i].width, sizes[i][0]) << i;
        EXPECT_EQ(created[i].height, sizes[i][1]) << i;
        EXPECT_EQ(created[i].count, 1u);
        EXPECT_EQ(created[i].pool, static_cast<std::uint32_t>(GpuPool::Managed));
        EXPECT_EQ(created[i].format, static_cast<std::uint32_t>(GpuFormat::A8R8G8B8));
    }
    EXPECT_EQ(LiveTextures(), 5);
}

// 640 x 480 gives 0.444, which is clamped to 0.5. 1801 x 1351 gives min(1801 / 1440, 1351 / 1080)
// = 1.2506944, just past 1.25. Sizes round to nearest, so 194 x 1.25 = 242.5 gives 243 and 54 x
// 1.25 = 67.5 gives 68.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, HudScales,
    ::testing::Values(
        ScaleCase{1920, 1080, 1.0f, 54, 194, 68, 256, 5, 1149248},
        ScaleCase{2560, 1440, 1.3333334f, 72, 259, 91, 512, 6, 2257476},
        ScaleCase{3840, 2160, 2.0f, 108, 388, 136, 512, 9, 2426112},
        ScaleCase{800, 600, 0.5555556f, 30, 108, 38, 256, 3, 1096768},
        ScaleCase{640, 480, 0.5f, 27, 97, 34, 256, 3, 1092176},
        // Exactly 1.25 keeps the small atlas; just above it takes the large one.
        ScaleCase{1800, 1350, 1.25f, 68, 243, 85, 256, 6, 1192764},
        ScaleCase{1801, 1351, 1.2506944f, 68, 243, 85, 512, 6, 2241340}));

// The scale is min(width / 1440, height / 1080) clamped to [0.5, 2]. For example, 1430 x 1080
// gives 0.99306, 7680 x 4320 gives min(5.33, 4) clamped to 2, and 320 x 240 gives 0.222 clamped to
// 0.5.
TEST(HudScaleTest, IsTheSmallerRatioToTheReferenceScreenClampedToHalfAndTwo) {
    EXPECT_FLOAT_EQ(HudScale(Viewport{0, 0, 1440, 1080}), 1.0f);
    EXPECT_FLOAT_EQ(HudScale(Viewport{0, 0, 1920, 1080}), 1.0f);  // 1440 x 1080, not the wheel's
    EXPECT_FLOAT_EQ(HudScale(Viewport{0, 0, 1430, 1080}), 1430.0f / 1440.0f);
    EXPECT_FLOAT_EQ(HudScale(Viewport{0, 0, 7680, 4320}), 2.0f);
    EXPECT_FLOAT_EQ(HudScale(Viewport{0, 0, 320, 240}), 0.5f);
}

// ---- Ready, rebuilt, not retried ---------------------------------------------------------

TEST_F(HudCacheTest, ReadyCacheCostsACooperativeLevelAndAViewportOnly) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    const int rasterCalls = rasteriser.TotalCalls();
    // Clearing the log after the first build leaves only the second call's device traffic to
    // count.
    gpu.ClearLog();
    EXPECT_TRUE(PrepareHud(Hud(), kDevice));
    // A ready cache still asks for the cooperative level and then reads the viewport, in that
    // order, because a lost device or a new scale has to be noticed on every call. It makes no
    // other device or rasteriser call.
    ASSERT_EQ(gpu.Calls().size(), 2u);
    EXPECT_EQ(gpu.Calls()[0].op, GpuOp::TestCooperativeLevel);
    EXPECT_EQ(gpu.Calls()[1].op, GpuOp::GetViewport);
    EXPECT_EQ(rasteriser.TotalCalls(), rasterCalls);
    EXPECT_EQ(Hud().preparations, 1u);
}

TEST_F(HudCacheTest, AResolutionChangeRebuildsAndGivesTheOldTexturesBack) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    SetViewport(3840, 2160);
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(Hud().preparations, 2u);
    EXPECT_EQ(Hud().cachedBytes, 2426112u);
    // There are ten creates in all, five per build, yet only five textures are live, so the first
    // build's textures were given back during the rebuild.
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 10u);
    EXPECT_EQ(LiveTextures(), 5);
    // A change below the tolerance is the same scale.
    SetViewport(3840, 2161);
    EXPECT_TRUE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(Hud().preparations, 2u);
}

TEST_F(HudCacheTest, ANewDevicePointerRebuilds) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    ASSERT_TRUE(PrepareHud(Hud(), kOtherDevice));
    // The record takes the new pointer, and the first device's five textures are given back, which
    // leaves five live.
    EXPECT_EQ(Hud().device, kOtherDevice);
    EXPECT_EQ(Hud().preparations, 2u);
    EXPECT_EQ(LiveTextures(), 5);
}

TEST_F(HudCacheTest, ALostDeviceIsNotReadyForThatFrameAndKeepsEverything) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    // With kD3dErrDeviceLost from TestCooperativeLevel, PrepareHud returns false before it reads
    // the viewport.
    gpu.cooperativeLevel = kD3dErrDeviceLost;
    gpu.ClearLog();
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(gpu.Calls().size(), 1u);  // nothing but the question
    EXPECT_EQ(LiveTextures(), 5);
    // After the game's Reset the managed textures are still there: no rebuild.
    gpu.cooperativeLevel = kD3dOk;
    // Back at kD3dOk with the same device and viewport, the cache is ready again, so preparations
    // stays at 1.
    EXPECT_TRUE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(Hud().preparations, 1u);
}

TEST_F(HudCacheTest, NoDeviceOrNoViewportIsNotReady) {
    // With GpuDevice::None, PrepareHud returns false before making any device call.
    EXPECT_FALSE(PrepareHud(Hud(), GpuDevice::None));
    EXPECT_TRUE(gpu.Calls().empty());
    // A failing GetViewport refuses the frame without creating textures and without recording a
    // failed build, so the next call builds normally.
    gpu.FailCall(GpuOp::GetViewport);
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
    EXPECT_TRUE(PrepareHud(Hud(), kDevice));
}

TEST_F(HudCacheTest, AFailedBuildIsNotRetriedUntilTheDeviceOrTheScaleChanges) {
    // When the build fails this way, it sets failedAtScale.
    rasteriser.installedFamily = L"Segoe UI";  // no "Bahnschrift"
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_TRUE(Hud().failedAtScale);
    const int rasterCalls = rasteriser.TotalCalls();
    const std::size_t creates = gpu.CountOf(GpuOp::CreateTexture);
    // Each repeat at the same device and scale returns false at once. It makes no rasteriser call,
    // creates no texture, and leaves preparations and cachedBytes at 0.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(rasteriser.TotalCalls(), rasterCalls);
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), creates);
    EXPECT_EQ(Hud().preparations, 0u);
    EXPECT_EQ(Hud().cachedBytes, 0u);

    rasteriser.installedFamily = L"Bahnschrift";
    // Installing the family again is not enough; only a new device or a new scale lifts the
    // refusal.
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));  // same device, same scale: still refused
    // 2560 x 1440 gives scale 1.3333, which differs from 1, so a build is tried and succeeds.
    SetViewport(2560, 1440);
    EXPECT_TRUE(PrepareHud(Hud(), kDevice));  // the scale changed
    rasteriser.installedFamily = L"Segoe UI";
    SetViewport(1920, 1080);
    // Scale 1 is a change from 1.3333, so a build is tried, and with the family gone it fails.
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(Hud().cachedBytes, 2257476u);  // kept from the last successful build
    rasteriser.installedFamily = L"Bahnschrift";
    // A different device lifts the refusal even at the scale that just failed; this second success
    // brings preparations to 2.
    EXPECT_TRUE(PrepareHud(Hud(), kOtherDevice));  // another device retries
    EXPECT_EQ(Hud().preparations, 2u);
}

// ---- Every device call of the build failing once -----------------------------------------

struct DeviceFailure {
    // The name becomes the gtest parameter name, and op and nth choose which call of that kind
    // fails, counting from 1.
    const char* name;
    GpuOp op;
    int nth;
};

class HudBuildDeviceFailure : public HudCacheTest,
                              public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(HudBuildDeviceFailure, FallsBackLeaksNothingAndRetriesOnAChange) {
    const DeviceFailure& f = GetParam();
    // Only the nth call of f.op fails. The record must keep its result as lastCreateResult, even
    // when the failing call is a LockRect.
    gpu.FailCall(f.op, f.nth, kD3dErrOutOfVideoMemory);
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_FALSE(Hud().ready);
    EXPECT_EQ(Hud().lastCreateResult, kD3dErrOutOfVideoMemory);
    EXPECT_EQ(Hud().preparations, 0u);
    // Nothing locked is left locked, and no texture is held but the ones in the record.
    for (const auto& call : gpu.CallsOf(GpuOp::LockRect)) {
        const auto* texture = gpu.Find(call.object);
        if (texture != nullptr) EXPECT_FALSE(texture->locked[0]) << f.name;
    }
    // The five record slots are counted. Live textures must equal that count, so any texture made
    // before the failure is either held in the record or already released, and at least one slot
    // stays empty.
    const int held = (Hud().starPair ? 1 : 0) + (Hud().badge ? 1 : 0) + (Hud().plate ? 1 : 0) +
                     (Hud().glyphAtlas ? 1 : 0) + (Hud().shadowAtlas ? 1 : 0);
    EXPECT_EQ(LiveTextures(), held);
    EXPECT_LT(held, 5);

    // Not again on the same device and scale ...
    const std::size_t creates = gpu.CountOf(GpuOp::CreateTexture);
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), creates);
    // ... but on another device, and everything of the failed build is given back.
    EXPECT_TRUE(PrepareHud(Hud(), kOtherDevice));
    EXPECT_EQ(LiveTextures(), 5);
    ReleaseHudResources(Hud());
    EXPECT_EQ(LiveTextures(), 0);
    // overReleases at 0 means no texture was released twice across the failed build, the rebuild
    // and this release.
    EXPECT_EQ(gpu.overReleases, 0);
}

// Counted in creation order, the nth create or lock belongs to one texture, so each case fails
// exactly one texture's step.
INSTANTIATE_TEST_SUITE_P(
    EveryCall, HudBuildDeviceFailure,
    ::testing::Values(DeviceFailure{"create_star_pair", GpuOp::CreateTexture, 1},
                      DeviceFailure{"create_badge", GpuOp::CreateTexture, 2},
                      DeviceFailure{"create_plate", GpuOp::CreateTexture, 3},
                      DeviceFailure{"create_glyph_atlas", GpuOp::CreateTexture, 4},
                      DeviceFailure{"create_shadow_atlas", GpuOp::CreateTexture, 5},
                      DeviceFailure{"lock_star_pair", GpuOp::LockRect, 1},
                      DeviceFailure{"lock_badge", GpuOp::LockRect, 2},
                      DeviceFailure{"lock_plate", GpuOp::LockRect, 3},
                      DeviceFailure{"lock_glyph_atlas", GpuOp::LockRect, 4},
                      DeviceFailure{"lock_shadow_atlas", GpuOp::LockRect, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HudCacheTest, TheShadowAtlasIsNotMadeAfterTheGlyphAtlasFailed) {
    gpu.FailCall(GpuOp::CreateTexture, 4);
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    // A count of 4 shows that the build stops before the fifth CreateTexture.
    EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 4u);
}

// ---- Every rasteriser call failing once ---------------------------------------------------

struct RasteriserFailure {
    const char* name;
    FakeRasteriser::Call call;
    int nth;
};

class HudBuildRasteriserFailure : public HudCacheTest,
                                  public ::testing::WithParamInterface<RasteriserFailure> {};

TEST_P(HudBuildRasteriserFailure, FailsTheBuildAndClosesTheRasteriser) {
    const RasteriserFailure& f = GetParam();
    // Whichever call fails, the rasteriser must be closed exactly once, no glyph atlas may be
    // held, and the COM start and stop counts must match.
    rasteriser.FailCall(f.call, f.nth);
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    EXPECT_EQ(rasteriser.closeCount, 1);
    EXPECT_FALSE(rasteriser.open);
    EXPECT_FALSE(Hud().glyphAtlas);
    EXPECT_EQ(Hud().preparations, 0u);
    EXPECT_EQ(com.startComCount, com.stopComCount);
}

// Open and the two face selections fail on the first call of their kind; the other cases fail a
// later call of their kind.
INSTANTIATE_TEST_SUITE_P(
    EveryCall, HudBuildRasteriserFailure,
    ::testing::Values(RasteriserFailure{"open", FakeRasteriser::Call::Open, 1},
                      RasteriserFailure{"clock_face", FakeRasteriser::Call::SelectFace, 1},
                      RasteriserFailure{"money_face", FakeRasteriser::Call::SelectFace, 2},
                      RasteriserFailure{"index", FakeRasteriser::Call::GlyphIndex, 7},
                      RasteriserFailure{"advance", FakeRasteriser::Call::GdiAdvance, 20},
                      RasteriserFailure{"analyse", FakeRasteriser::Call::Analyse, 13},
                      RasteriserFailure{"coverage", FakeRasteriser::Call::Copy, 26}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HudCacheTest, GlyphsTooLargeForTheAtlasFailTheBuild) {
    // At scale 1 each cell is the glyph plus a 5-pixel margin on each side, so 110 x 130. A
    // 512-wide row holds at most four such cells (5 x 110 = 550), so 26 cells need at least seven
    // rows, or 910 texel rows.
    rasteriser.fixedWidth = 100;
    rasteriser.fixedHeight = 120;  // 26 cells of 110 x 130 need more than 256 rows
    EXPECT_FALSE(PrepareHud(Hud(), kDevice));
    // Failing on size still closes the rasteriser once.
    EXPECT_EQ(rasteriser.closeCount, 1);
}

// ---- COM around the glyph build ------------------------------------------------------------

struct ComCase {
    const char* name;
    // answer is what the fixture's COM start reports, ready is PrepareHud's expected result, and
    // stops is how often COM must be stopped afterwards.
    ComStartResult answer;
    bool ready;
    int stops;
};

class HudCom : public HudCacheTest, public ::testing::WithParamInterface<ComCase> {};

TEST_P(HudCom, IsUndoneOnlyWhenOurs) {
    const ComCase& c = GetParam();
    // Started is followed by exactly one stop, and ChangedMode by none. Failed refuses the build
    // before any rasteriser call.
    com.comResult = c.answer;
    EXPECT_EQ(PrepareHud(Hud(), kDevice), c.ready);
    EXPECT_EQ(com.startComCount, 1);
    EXPECT_EQ(com.stopComCount, c.stops);
    if (!c.ready) EXPECT_EQ(rasteriser.TotalCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HudCom,
    ::testing::Values(ComCase{"started", ComStartResult::Started, true, 1},
                      ComCase{"changed_mode", ComStartResult::ChangedMode, true, 0},
                      ComCase{"failed", ComStartResult::Failed, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What the atlases hold -----------------------------------------------------------------

TEST_F(HudCacheTest, EachGlyphIsRasterisedAtItsStyleAndScale) {
    // At 1.3333 the test shows that em sizes stay unscaled and the scale reaches the rasteriser as
    // pixelsPerDip.
    SetViewport(2560, 1440);
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    // The clock face is selected first and the money face second.
    ASSERT_EQ(rasteriser.selectedFaces.size(), 2u);
    const FontFaceRequest& clock = rasteriser.selectedFaces[0];
    const FontFaceRequest& money = rasteriser.selectedFaces[1];
    EXPECT_EQ(clock.weight, 700u);
    EXPECT_EQ(clock.stretch, 5u);
    EXPECT_EQ(clock.style, 1u);  // oblique
    EXPECT_EQ(clock.emSize, 46.0f);
    EXPECT_FLOAT_EQ(clock.pixelsPerDip, 1.3333334f);
    EXPECT_EQ(money.style, 0u);
    EXPECT_EQ(money.emSize, 34.0f);
    // advance = em size x design advance / units per em x scale
    const std::uint32_t design = FakeRasteriser::AdvanceOf('7');
    // The design advance is divided by 2048 units per em and then multiplied by 1.3333, because
    // the em size itself is not scaled.
    EXPECT_FLOAT_EQ(Glyph(MoneyGlyphs, '7').advance,
                    34.0f * static_cast<float>(design) / 2048.0f * 1.3333334f);
}

TEST_F(HudCacheTest, TheMoneyStyleStartsANewRow) {
    // At scale 1 a 6-pixel glyph gives a 16-pixel cell, and 13 x 16 = 208 pixels fits well inside
    // 512.
    rasteriser.fixedWidth = 6;  // the clock's 13 cells fill less than one row
    rasteriser.fixedHeight = 20;
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    const HudGlyph& lastClock = Glyph(ClockGlyphs, '-');
    const HudGlyph& firstMoney = Glyph(MoneyGlyphs, '0');
    EXPECT_EQ(Glyph(ClockGlyphs, '0').atlasY, 4u);
    EXPECT_EQ(lastClock.atlasY, 4u);
    EXPECT_EQ(firstMoney.atlasX, 4u);
    // Clock cells are 20 + 10 = 30 tall, so the money row starts at 4 + 30 + 4 = 38, even though
    // the clock row had room left.
    EXPECT_EQ(firstMoney.atlasY, 4u + lastClock.cellHeight + 4u);
}

TEST_F(HudCacheTest, GlyphAtlasHoldsCoverageAsAlphaOverWhiteInsideTheMargin) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));  // scale 1: margin 5
    const auto atlas = gpu.LevelPixels(Hud().glyphAtlas.Get(), 0);
    ASSERT_EQ(atlas.size(), 512u * 256u);
    const HudGlyph& g = Glyph(ClockGlyphs, '3');
    // Removing the 5-pixel margin on each side leaves the glyph's own pixel area, and every third
    // pixel of it is sampled.
    const std::uint32_t w = g.cellWidth - 10;
    const std::uint32_t h = g.cellHeight - 10;
    for (std::uint32_t j = 0; j < h; j += 3) {
        for (std::uint32_t i = 0; i < w; i += 3) {
            const std::uint32_t texel = atlas[(g.atlasY + 5 + j) * 512 + g.atlasX + 5 + i];
            // Coverage goes into the alpha byte over white RGB, so coverage 0 gives 0x00FFFFFF,
            // the same as the clear value.
            EXPECT_EQ(texel, std::uint32_t{FakeRasteriser::CoverageOf('3', i, j, 0)} << 24 | 0xFFFFFFu);
        }
    }
    // The margin keeps the clear value.
    EXPECT_EQ(atlas[g.atlasY * 512 + g.atlasX], 0x00FFFFFFu);
    EXPECT_EQ(atlas[(g.atlasY + 4) * 512 + g.atlasX + 4], 0x00FFFFFFu);
    // The atlas corner also holds the clear value.
    EXPECT_EQ(atlas[0], 0x00FFFFFFu);
    // The shadow atlas outside any cell.
    const auto shadow = gpu.LevelPixels(Hud().shadowAtlas.Get(), 0);
    // The shadow atlas has its own clear value, different from the glyph atlas, and both far
    // corners hold it.
    EXPECT_EQ(shadow[0], 0x0010141Du);
    EXPECT_EQ(shadow[255 * 512 + 511], 0x0010141Du);
}

TEST_F(HudCacheTest, ClearTypeCoverageIsAveragedToOneValue) {
    // Three bytes per pixel give three coverage values per pixel.
    rasteriser.bytesPerPixel = 3;
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    const auto atlas = gpu.LevelPixels(Hud().glyphAtlas.Get(), 0);
    const HudGlyph& g = Glyph(MoneyGlyphs, '$');
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t sum = std::uint32_t{FakeRasteriser::CoverageOf('$', i, 2, 0)} +
                                  FakeRasteriser::CoverageOf('$', i, 2, 1) +
                                  FakeRasteriser::CoverageOf('$', i, 2, 2);
        // The three values are averaged with rounding to nearest: a sum of 254 gives 255 / 3 = 85,
        // and a sum of 253 gives 254 / 3 = 84.
        EXPECT_EQ(atlas[(g.atlasY + 5 + 2) * 512 + g.atlasX + 5 + i] >> 24, (sum + 1) / 3);
    }
}

// The shadow of one cell pixel worked out from the outline's definition: the strongest of
// every kernel entry's weight times the coverage it reaches, or 55 % of the coverage one
// pixel left and two up (the drop shadow at scale 1), whichever is more.
std::uint32_t ExpectedShadowAlpha(const HudGlyph& g, std::uint16_t index, std::uint32_t w,
                                  std::uint32_t h, int cx, int cy) {
    // R is the scale-1 margin, so cell pixel (cx, cy) lies over glyph pixel (cx - 5, cy - 5), and
    // kernel offsets run from -5 to 5.
    const int R = 5;
    auto coverage = [&](int x, int y) -> float {
        // Coverage is 0 outside the w x h glyph, while the kernel still lets the outline spread
        // into the margin.
        if (x < 0 || y < 0 || x >= int(w) || y >= int(h)) return 0.0f;
        return FakeRasteriser::CoverageOf(index, std::uint32_t(x), std::uint32_t(y), 0);
    };
    (void)g;
    float k = 0.0f;
    for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
            // Only entries within distance 4.5 count, and each takes the larger of a core weight
            // and a tail weight.
            const float d = std::hypot(float(dx), float(dy));
            if (d > 4.5f) continue;
            // The core is 0.99 up to distance 2.2 and falls to 0 at distance 3; for example, d =
            // 2.6 gives (3 - 2.6) / 0.8 x 0.99 = 0.495.
            const float a = std::clamp((3.0f - d) / 0.8f, 0.0f, 1.0f) * 0.99f;
            const float t = std::max(d - 2.2f, 0.0f);
            // The tail is 0.44 up to distance 2.2 and then decays; at d = 3, t = 0.8 gives 0.44 x
            // exp(-0.4267), about 0.287.
            const float b = std::exp(-t * t / 1.5f) * 0.44f;
            k = std::max(k, std::max(a, b) * coverage(cx - R + dx, cy - R + dy));
        }
    }
    // Reading coverage one pixel left and two up places the drop shadow one pixel right of and two
    // below the glyph.
    const float drop = 0.55f * coverage(cx - R - 1, cy - R - 2);
    return std::uint32_t(std::lround(std::max(k, drop)));
}

TEST_F(HudCacheTest, ShadowAtlasHoldsOutlineGlowAndDropShadowInTheSameCell) {
    // A 12 x 16 glyph at scale 1 makes a 22 x 26 cell, which is checked pixel by pixel, margin
    // included.
    rasteriser.fixedWidth = 12;
    rasteriser.fixedHeight = 16;
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    const auto shadow = gpu.LevelPixels(Hud().shadowAtlas.Get(), 0);
    const HudGlyph& g = Glyph(ClockGlyphs, '8');
    ASSERT_EQ(g.cellWidth, 22u);
    ASSERT_EQ(g.cellHeight, 26u);
    for (int cy = 0; cy < 26; cy += 1) {
        for (int cx = 0; cx < 22; cx += 1) {
            const std::uint32_t texel = shadow[(g.atlasY + cy) * 512 + g.atlasX + cx];
            // Every texel in the shadow cell carries the same RGB, whatever its alpha.
            EXPECT_EQ(texel & 0xFFFFFFu, 0x080C12u);
            EXPECT_EQ(texel >> 24, ExpectedShadowAlpha(g, '8', 12, 16, cx, cy))
                << "cell pixel " << cx << "," << cy;
        }
    }
}

// ---- Owner of device resources -------------------------------------------------------------

TEST_F(HudCacheTest, TheOwnerReleasesOnADeviceChangeAndAtUnloadButNotBeforeReset) {
    // Registering the owner lets ReleaseBeforeReset, NotifyDeviceChanged and
    // ReleaseAllDeviceResources reach the HUD record.
    RegisterHudResourceOwner();
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    ReleaseBeforeReset(kDevice);
    EXPECT_EQ(LiveTextures(), 5);  // managed textures outlive Reset
    // A notification whose old and new devices are equal releases nothing.
    NotifyDeviceChanged(kDevice, kDevice);
    EXPECT_EQ(LiveTextures(), 5);  // already on that device
    // A different new device releases all five textures and clears ready before any PrepareHud
    // sees the new pointer.
    NotifyDeviceChanged(kDevice, kOtherDevice);
    EXPECT_EQ(LiveTextures(), 0);
    EXPECT_FALSE(Hud().ready);
    // After the owner's release, kDevice no longer matches a built cache, so preparations reaches
    // 2.
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));  // even the old pointer is built afresh
    EXPECT_EQ(Hud().preparations, 2u);
    ReleaseAllDeviceResources();
    EXPECT_EQ(LiveTextures(), 0);
    // The scale is reset to 0, which HudScale never returns because it clamps to at least 0.5, so
    // the next PrepareHud always sees a scale change.
    EXPECT_EQ(Hud().scale, 0.0f);
}

TEST_F(HudCacheTest, ReleaseGivesTheTexturesBackInItsOrder) {
    ASSERT_TRUE(PrepareHud(Hud(), kDevice));
    // The release order differs from the creation order: the plate, created third, is released
    // last, after both atlases.
    const std::uintptr_t order[5] = {
        static_cast<std::uintptr_t>(Hud().starPair.Get()),
        static_cast<std::uintptr_t>(Hud().badge.Get()),
        static_cast<std::uintptr_t>(Hud().glyphAtlas.Get()),
        static_cast<std::uintptr_t>(Hud().shadowAtlas.Get()),
        static_cast<std::uintptr_t>(Hud().plate.Get())};
    gpu.ClearLog();
    ReleaseHudResources(Hud());
    const auto releases = gpu.CallsOf(GpuOp::Release);
    ASSERT_EQ(releases.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(releases[i].object, order[i]) << i;
    EXPECT_EQ(Hud().device, kDevice);  // kept: the failed-build memory belongs to it
}

}  // namespace
}  // namespace keldor
