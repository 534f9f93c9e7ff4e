// The wheel's pass stream: the frames it draws look exactly like the same frames drawn one
// shape and one string at a time (both rasterised by the simulated device's rasteriser from
// what the recording device saw), with a handful of draws and each draw under the states its
// content needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <map>
#include <vector>

#include "graphics/device_resources.h"
#include "graphics/draw_stream.h"
#include "graphics/wheel_text.h"
#include "sim/devices/standin/raster.h"
#include "tests/presentation/wheel_frame_fixture.h"

namespace keldor {
namespace {

using fakes::GpuCall;
using fakes::GpuOp;
using fakes::RecordedDeviceState;

constexpr std::int32_t kPistol = 22;
constexpr std::int32_t kM4 = 31;
constexpr std::int32_t kDetonator = 40;
constexpr std::int32_t kSprayCan = 41;
constexpr std::int32_t kGoggles = 44;
constexpr std::uint32_t kBackground = 0xFF3A4650u;

// The state in effect at one draw of the log, replayed from the state before the frame.
struct DrawAt {
    const GpuCall* call;
    RecordedDeviceState state;
};

std::vector<DrawAt> ReplayDraws(const fakes::RecordingGpu& gpu, const RecordedDeviceState& before) {
    std::vector<DrawAt> draws;
    RecordedDeviceState st = before;
    for (const GpuCall& c : gpu.Calls()) {
        switch (c.op) {
            case GpuOp::SetRenderState: st.renderStates[c.state] = c.value; break;
            case GpuOp::SetTextureStageState: st.stageStates[c.stage][c.state] = c.value; break;
            case GpuOp::SetSamplerState: st.samplerStates[c.stage][c.state] = c.value; break;
            case GpuOp::SetTexture: st.textures[c.stage] = c.object; break;
            case GpuOp::SetFVF: st.fvf = c.state; break;
            case GpuOp::ApplyStateBlock: {
                // A block's values as the device holds them now: the pass's own block never
                // changes after recording, and the saved one is applied after the last draw.
                const fakes::RecordingGpu::Object* block = gpu.Find(c.object);
                if (block != nullptr) fakes::CopyRecorded(block->recorded, block->values, st);
                break;
            }
            case GpuOp::DrawPrimitiveUP: draws.push_back({&c, st}); break;
            default: break;
        }
    }
    return draws;
}

std::uint32_t Rs(const RecordedDeviceState& s, RenderState r) {
    return s.renderStates[static_cast<std::uint32_t>(r)];
}
std::uint32_t Ts(const RecordedDeviceState& s, std::uint32_t stage, StageState t) {
    return s.stageStates[stage][static_cast<std::uint32_t>(t)];
}
std::uint32_t Ss(const RecordedDeviceState& s, SamplerState t) {
    return s.samplerStates[0][static_cast<std::uint32_t>(t)];
}

// The textures of the recording device as the rasteriser sees them.
class TextureViews {
public:
    explicit TextureViews(const fakes::RecordingGpu& gpu) : gpu_(gpu) {}

    simd3d::TextureView Of(std::uintptr_t handle) {
        if (handle == 0) return {};
        auto found = views_.find(handle);
        if (found != views_.end()) return {found->second.images.data(), int(found->second.images.size())};
        const fakes::RecordingGpu::Object* o = gpu_.Find(handle);
        if (o == nullptr) return {};
        Levels& levels = views_[handle];
        for (std::uint32_t level = 0; level < o->levelBytes.size(); ++level) {
            std::vector<std::uint32_t> pixels = gpu_.LevelPixels(static_cast<GpuTexture>(handle), level);
            if (pixels.empty()) break;
            levels.pixels.push_back(std::move(pixels));
        }
        for (std::size_t level = 0; level < levels.pixels.size(); ++level) {
            const int w = int(std::max(o->width >> level, 1u));
            const int h = int(std::max(o->height >> level, 1u));
            levels.images.push_back({levels.pixels[level].data(), w, h, w, false});
        }
        return {levels.images.data(), int(levels.images.size())};
    }

private:
    struct Levels {
        std::vector<std::vector<std::uint32_t>> pixels;
        std::vector<simd3d::Image> images;
    };
    const fakes::RecordingGpu& gpu_;
    std::map<std::uintptr_t, Levels> views_;
};

// The frame's draws rasterised over a plain background.
std::vector<std::uint32_t> Rasterise(const fakes::RecordingGpu& gpu, const RecordedDeviceState& before) {
    const int w = int(gpu.viewport.width);
    const int h = int(gpu.viewport.height);
    std::vector<std::uint32_t> pixels(std::size_t(w) * h, kBackground);
    simd3d::Image target{pixels.data(), w, h, w, false};
    TextureViews textures(gpu);
    for (const DrawAt& d : ReplayDraws(gpu, before)) {
        EXPECT_EQ(d.state.fvf, kFvfVertex2D);
        const RecordedDeviceState& s = d.state;
        simd3d::PipelineSetup setup = simd3d::DefaultPipeline(w, h);
        simd3d::StageSetup& stage = setup.stages[0];
        stage.colourOp = Ts(s, 0, StageState::ColorOp);
        stage.colourArg1 = Ts(s, 0, StageState::ColorArg1);
        stage.colourArg2 = Ts(s, 0, StageState::ColorArg2);
        stage.alphaOp = Ts(s, 0, StageState::AlphaOp);
        stage.alphaArg1 = Ts(s, 0, StageState::AlphaArg1);
        stage.alphaArg2 = Ts(s, 0, StageState::AlphaArg2);
        stage.texture = textures.Of(s.textures[0]);
        stage.sampler.minFilter = Ss(s, SamplerState::MinFilter);
        stage.sampler.magFilter = Ss(s, SamplerState::MagFilter);
        stage.sampler.mipFilter = Ss(s, SamplerState::MipFilter);
        stage.sampler.addressU = Ss(s, SamplerState::AddressU);
        stage.sampler.addressV = Ss(s, SamplerState::AddressV);
        setup.stages[1].colourOp = Ts(s, 1, StageState::ColorOp);
        setup.shadeMode = Rs(s, RenderState::ShadeMode);
        setup.cullMode = Rs(s, RenderState::CullMode);
        setup.fillMode = Rs(s, RenderState::FillMode);
        setup.alphaTestEnable = Rs(s, RenderState::AlphaTestEnable) != 0;
        setup.alphaBlendEnable = Rs(s, RenderState::AlphaBlendEnable) != 0;
        setup.separateAlphaBlendEnable = Rs(s, RenderState::SeparateAlphaBlendEnable) != 0;
        setup.srcBlend = Rs(s, RenderState::SrcBlend);
        setup.destBlend = Rs(s, RenderState::DestBlend);
        setup.blendOp = Rs(s, RenderState::BlendOp);
        setup.colourWriteEnable = Rs(s, RenderState::ColorWriteEnable);
        const std::vector<Vertex2D> vertices = gpu.Vertices(*d.call);
        const simd3d::DrawStats stats =
            simd3d::DrawPrimitives(target, setup, static_cast<simd3d::PrimitiveType>(d.call->state),
                                   d.call->count, vertices.data(), sizeof(Vertex2D));
        EXPECT_FALSE(stats.unsupported);
    }
    return pixels;
}

struct Scene {
    const char* name;
    WheelFrame frame;
    Viewport viewport{0, 0, 1920, 1080, 0.0f, 1.0f};
};

Scene OpenWithPictures() {
    Scene s{"open, pistol chosen, pictures, backdrop and hint", {}};
    WheelFrame& f = s.frame;
    const WeaponEntry pistol = HeldWeapon(kPistol, 17, 102);
    for (const WeaponEntry& e : {HeldWeapon(5, 0, 1), pistol, HeldWeapon(25, 4, 20), HeldWeapon(29, 30, 240),
                                 HeldWeapon(kM4, 30, 90), HeldWeapon(34, 5, 25), HeldWeapon(16, 4, 4),
                                 HeldWeapon(kSprayCan, 300, 300), HeldWeapon(kDetonator, 0, 0, false)}) {
        Carry(f, e);
    }
    Select(f, WeaponCategory::Pistols, pistol);
    f.snapshot.currentSlot = pistol.slot;
    f.dimPercent = 25;
    f.showControlHint = true;
    return s;
}

std::vector<Scene> Scenes() {
    std::vector<Scene> scenes;
    scenes.push_back(OpenWithPictures());

    Scene closing = OpenWithPictures();
    closing.name = "half way through the close fade (text filtered, not texel for pixel)";
    closing.frame.opacity = 0.5f;
    closing.frame.scaleFactor = 0.99f;
    scenes.push_back(closing);

    Scene opening = OpenWithPictures();
    opening.name = "opening, selection bar growing";
    opening.frame.opacity = 0.3f;
    opening.frame.scaleFactor = 0.9755f;
    opening.frame.selectionProgress = 0.4f;
    scenes.push_back(opening);

    Scene tools{"TOOLS chosen from the gamepad at 1280 x 720", {}};
    tools.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
    const WeaponEntry goggles = HeldWeapon(kGoggles, 1, 1);
    Carry(tools.frame, HeldWeapon(kSprayCan, 100, 100));
    Carry(tools.frame, goggles);
    Carry(tools.frame, HeldWeapon(kM4, 0, 0));
    Select(tools.frame, WeaponCategory::Tools, goggles);
    tools.frame.openedByGamepad = true;
    tools.frame.showControlHint = true;
    scenes.push_back(tools);

    Scene empty{"an empty category chosen, the unavailable detonator, nothing in hand", {}};
    empty.viewport = {0, 0, 1440, 1080, 0.0f, 1.0f};
    Carry(empty.frame, HeldWeapon(kDetonator, 0, 0, false));
    Select(empty.frame, WeaponCategory::Shotguns, WeaponEntry{});
    empty.frame.dimPercent = 40;
    scenes.push_back(empty);
    return scenes;
}

class WheelStreamTest : public WheelFrameTest {
protected:
    void SetUp() override {
        AddArt(kPistol, 64, 32);
        AddArt(kM4, 128, 48, 0xC0E08040);
        AddArt(kDetonator, 40, 40, 0xFF30C0A0);
        LoadGraphics();
    }

    // The frame drawn one way, with the device's state before it.
    RecordedDeviceState DrawFrame(const Scene& scene, bool oneByOne) {
        gpu.viewport = scene.viewport;
        WheelRenderer().drawOneByOne = oneByOne;
        gpu.ClearLog();
        const RecordedDeviceState before = gpu.state;
        EXPECT_TRUE(Draw(scene.frame));
        return before;
    }
    std::uintptr_t Atlas() const {
        return static_cast<std::uintptr_t>(WheelRenderer().text.textAtlas.texture.Get());
    }
};

TEST_F(WheelStreamTest, StreamedFramesLookExactlyLikeShapeByShapeFrames) {
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        const RecordedDeviceState beforeReference = DrawFrame(scene, true);
        const std::vector<std::uint32_t> reference = Rasterise(gpu, beforeReference);
        const std::size_t referenceDraws = gpu.CountOf(GpuOp::DrawPrimitiveUP);
        const RecordedDeviceState beforeStream = DrawFrame(scene, false);
        const std::vector<std::uint32_t> streamed = Rasterise(gpu, beforeStream);
        EXPECT_LT(gpu.CountOf(GpuOp::DrawPrimitiveUP) * 8, referenceDraws);

        ASSERT_EQ(reference.size(), streamed.size());
        std::size_t drawn = 0;
        std::size_t differing = 0;
        int worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (reference[i] != kBackground) ++drawn;
            if (reference[i] == streamed[i]) continue;
            ++differing;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int((reference[i] >> shift) & 0xFF) - int((streamed[i] >> shift) & 0xFF));
                if (d > worst) {
                    worst = d;
                    worstAt = i;
                }
            }
        }
        // The wheel covers a good part of the screen, so the comparison means something.
        EXPECT_GT(drawn, reference.size() / 10);
        EXPECT_LE(worst, 1) << differing << " pixels differ; the worst at (" << worstAt % scene.viewport.width
                            << ", " << worstAt / scene.viewport.width << "): "
                            << std::hex << reference[worstAt] << " drawn as " << streamed[worstAt];
    }
}

// The glyphs of a strip by how they are drawn: texel for pixel, or narrower (text narrowed
// into its box). A glyph quad's top and bottom edges run between two vertices of one height
// and two texture coordinates; shapes sample one texel and the links join nothing new.
struct GlyphWidths {
    bool narrowed = false;
    bool texelForPixel = false;
};

GlyphWidths GlyphWidthsOf(const std::vector<Vertex2D>& v, float pixelsPerTexel) {
    GlyphWidths widths;
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        const float du = v[i + 1].u - v[i].u;
        if (v[i + 1].y != v[i].y || du <= 0.0f) continue;
        const float ratio = (v[i + 1].x - v[i].x) / (du * float(kTextAtlasSize) * pixelsPerTexel);
        (ratio < 0.999f ? widths.narrowed : widths.texelForPixel) = true;
    }
    return widths;
}

TEST_F(WheelStreamTest, EachDrawHasTheStatesItsContentNeeds) {
    std::size_t narrowedStrips = 0;
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        const RecordedDeviceState before = DrawFrame(scene, false);
        // Texel for pixel only while the wheel is at full size; narrowed text is filtered.
        const bool fullSize = scene.frame.scaleFactor == 1.0f;
        const float pixelsPerTexel = scene.frame.scaleFactor;
        const std::vector<DrawAt> draws = ReplayDraws(gpu, before);
        ASSERT_FALSE(draws.empty());
        std::size_t strips = 0;
        std::size_t pictures = 0;
        std::size_t filterSwitches = 0;
        std::uint32_t lastStripFilter = 0;
        for (const DrawAt& d : draws) {
            const RecordedDeviceState& s = d.state;
            EXPECT_EQ(Ts(s, 0, StageState::ColorOp), kTopModulate);
            EXPECT_EQ(Ts(s, 0, StageState::AlphaOp), kTopModulate);
            if (s.textures[0] == Atlas()) {
                ++strips;
                const GlyphWidths glyphs = GlyphWidthsOf(gpu.Vertices(*d.call), pixelsPerTexel);
                // A strip holds text of one kind: narrowed or texel for pixel.
                EXPECT_FALSE(fullSize && glyphs.narrowed && glyphs.texelForPixel);
                narrowedStrips += glyphs.narrowed ? 1 : 0;
                const std::uint32_t filter =
                    fullSize && !glyphs.narrowed ? kFilterPoint : kFilterLinear;
                EXPECT_EQ(d.call->state, static_cast<std::uint32_t>(PrimitiveType::TriangleStrip));
                EXPECT_EQ(Rs(s, RenderState::SrcBlend), kBlendSrcAlpha);
                EXPECT_EQ(Ss(s, SamplerState::MinFilter), filter);
                EXPECT_EQ(Ss(s, SamplerState::MagFilter), filter);
                EXPECT_EQ(Ss(s, SamplerState::MipFilter), kFilterNone);
                if (strips > 1 && filter != lastStripFilter) ++filterSwitches;
                lastStripFilter = filter;
                continue;
            }
            ++pictures;
            ASSERT_EQ(d.call->vertexCount, 4u);
            EXPECT_EQ(Rs(s, RenderState::SrcBlend), kBlendOne);
            EXPECT_EQ(Ss(s, SamplerState::MinFilter), kFilterLinear);
            EXPECT_EQ(Ss(s, SamplerState::MagFilter), kFilterLinear);
            // The large centre picture, centred on layout (0, -72), from its top level only.
            const std::vector<Vertex2D> quad = gpu.Vertices(*d.call);
            const float scale = WheelBaseScale(scene.viewport) * scene.frame.scaleFactor;
            const float centreX = float(scene.viewport.width) * 0.5f - 0.5f;
            const float centreY = float(scene.viewport.height) * 0.456f - 72.0f * scale - 0.5f;
            const bool centre = std::fabs((quad[0].x + quad[3].x) * 0.5f - centreX) < 0.5f &&
                                std::fabs((quad[0].y + quad[3].y) * 0.5f - centreY) < 0.5f;
            EXPECT_EQ(Ss(s, SamplerState::MipFilter), centre ? kFilterNone : kFilterLinear);
        }
        // The strip goes on after each picture and after each change of filter: never more
        // draws than that.
        EXPECT_LE(strips, pictures + filterSwitches + 1);
        EXPECT_GE(strips, 1u);
    }
    // The scenes hold narrowed text, so the filter rule above was put to work.
    EXPECT_GT(narrowedStrips, 0u);
}

TEST_F(WheelStreamTest, AFrameWithFourPicturesTakesAtMostTenDraws) {
    const Scene scene = OpenWithPictures();
    DrawFrame(scene, false);
    EXPECT_LE(gpu.CountOf(GpuOp::DrawPrimitiveUP), 10u);
}

// ---- The frame kept between frames ---------------------------------------------------------

constexpr GpuDevice kOtherDevice = static_cast<GpuDevice>(0x00E0E0E0u);
constexpr std::int32_t kShotgun = 25;

// One draw as the screen gets it: the device state in effect, the primitives, the vertices.
struct DrawnWith {
    RecordedDeviceState state;
    std::uint32_t type;
    std::uint32_t primitives;
    std::vector<Vertex2D> vertices;
};

// Empty when both frames drew the same to the last byte; otherwise the first difference. A
// frame that also made textures or recorded state blocks compares by what it drew.
std::string DrawnDifference(const std::vector<DrawnWith>& a, const std::vector<DrawnWith>& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " draws against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string at = "draw " + std::to_string(i) + ": ";
        if (!(a[i].state == b[i].state)) return at + "the device state";
        if (a[i].type != b[i].type || a[i].primitives != b[i].primitives) return at + "the primitives";
        if (a[i].vertices.size() != b[i].vertices.size() ||
            std::memcmp(a[i].vertices.data(), b[i].vertices.data(), a[i].vertices.size() * sizeof(Vertex2D)) != 0) {
            return at + "the vertices";
        }
    }
    return {};
}

class WheelKeptFrameTest : public WheelStreamTest {
public:
    // For the changes of the table below.
    using WheelFrameTest::AddArt;
    using WheelFrameTest::gpu;
    using WheelStreamTest::Atlas;

protected:
    void SetUp() override {
        ClearDeviceResourceOwners();
        RegisterWheelGraphicsOwners();
        WheelStreamTest::SetUp();
    }
    void TearDown() override { ClearDeviceResourceOwners(); }

    // One frame of the stream as the device saw it: every call, and each draw with the whole
    // device state in effect at it.
    struct Seen {
        fakes::RecordedFrame calls;
        std::vector<DrawnWith> draws;
    };
    Seen Frame(const Scene& scene, GpuDevice device = fakes::RecordingGpu::kDevice) {
        gpu.viewport = scene.viewport;
        WheelRenderer().drawOneByOne = false;
        gpu.ClearLog();
        const RecordedDeviceState before = gpu.state;
        EXPECT_TRUE(Draw(scene.frame, device));
        Seen seen{fakes::TakeFrame(gpu), {}};
        for (const DrawAt& d : ReplayDraws(gpu, before)) {
            seen.draws.push_back({d.state, d.call->state, d.call->count, gpu.Vertices(*d.call)});
        }
        return seen;
    }
    // The same frame made from nothing.
    Seen Rebuilt(const Scene& scene, GpuDevice device = fakes::RecordingGpu::kDevice) {
        ForgetStream(WheelStream());
        const std::uint32_t before = Recordings();
        Seen frame = Frame(scene, device);
        EXPECT_EQ(Recordings(), before + 1);
        return frame;
    }
    static std::uint32_t Recordings() { return WheelStream().recording; }
};

TEST_F(WheelKeptFrameTest, AFrameWithNothingChangedIsSentAgainAsItWasMade) {
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        const Seen made = Frame(scene);
        const std::uint32_t recordings = Recordings();
        const Seen kept = Frame(scene);
        // Not a vertex made: the stream was not recorded again.
        EXPECT_EQ(Recordings(), recordings);
        const Seen rebuilt = Rebuilt(scene);
        EXPECT_EQ(fakes::FirstDifference(kept.calls, rebuilt.calls), "");
        EXPECT_EQ(DrawnDifference(kept.draws, made.draws), "");
        EXPECT_GE(made.draws.size(), 1u);
    }
}

// Each input of the picture, changed on an open wheel at rest: the frame after the change is
// made anew, the one after that is kept, and both equal the same frame made from nothing to
// the last byte.
TEST_F(WheelKeptFrameTest, ASteadyFrameAfterEachChangeEqualsAFrameMadeAnew) {
    struct Change {
        const char* name;
        void (*apply)(WheelKeptFrameTest& test, Scene& scene, GpuDevice& device);
        bool madeAnew;        // the frame after the change is recorded again
        bool changesPicture;  // the frame is not the one before the change
    };
    const Change changes[] = {
        {"the screen's size, and with it the text atlas",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.viewport = {0, 0, 1280, 720, 0.0f, 1.0f}; },
         true, true},
        {"the screen's place in the target",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.viewport.x = 64; }, true, true},
        {"the screen's place lower in the target",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.viewport.y = 48; }, true, true},
        {"a round fired from the chosen weapon",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) {
             WeaponEntry pistol = HeldWeapon(kPistol, 16, 101);
             Carry(s.frame, pistol);
             s.frame.selectedEntry = pistol;
         },
         true, true},
        {"another weapon's last round gone",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { Carry(s.frame, HeldWeapon(kM4, 0, 0)); }, true, true},
        {"the weapon in hand",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) {
             s.frame.snapshot.currentSlot = Info(kM4).hostSlot;
         },
         true, false},
        {"the selection",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) {
             const WeaponEntry m4 = s.frame.snapshot.entries[std::size_t(Info(kM4).hostSlot)];
             Select(s.frame, WeaponCategory::AssaultRifles, m4);
         },
         true, true},
        {"opened from the gamepad",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.openedByGamepad = true; }, true, true},
        {"the opacity of a fade",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.opacity = 0.5f; }, true, true},
        {"the zoom of a fade",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.scaleFactor = 0.99f; }, true, true},
        {"the selection bar growing",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.selectionProgress = 0.5f; }, true, true},
        {"the backdrop's strength (or the background drawn this frame)",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.dimPercent = 0; }, true, true},
        {"the control hint setting",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.showControlHint = false; }, true, true},
        {"unlimited ammunition",
         [](WheelKeptFrameTest&, Scene& s, GpuDevice&) { s.frame.snapshot.unlimitedAmmo = true; }, true, true},
        {"the text atlas made again (same glyphs, another texture)",
         [](WheelKeptFrameTest& t, Scene&, GpuDevice&) {
             const std::uintptr_t before = t.Atlas();
             ASSERT_TRUE(PrepareText(WheelRenderer().text, fakes::RecordingGpu::kDevice, 0.5f));
             EXPECT_NE(t.Atlas(), before);
         },
         true, true},
        {"the pictures loaded again, one more among them",
         [](WheelKeptFrameTest& t, Scene&, GpuDevice&) {
             t.AddArt(kShotgun, 48, 24, 0xFFC08040);
             ReleaseWheelArt(WheelRenderer().art);
         },
         true, true},
        {"another device",
         [](WheelKeptFrameTest&, Scene&, GpuDevice& device) {
             NotifyDeviceChanged(fakes::RecordingGpu::kDevice, kOtherDevice);
             device = kOtherDevice;
         },
         true, true},
        {"a Reset of the device",
         [](WheelKeptFrameTest& t, Scene&, GpuDevice&) {
             ReleaseBeforeReset(fakes::RecordingGpu::kDevice);
             EXPECT_EQ(t.gpu.CallReset(t.gpu.resetEntry, fakes::RecordingGpu::kDevice, 0), kD3dOk);
         },
         true, false},
        {"the game's (or the HUD's) states left on the device in between",
         [](WheelKeptFrameTest& t, Scene&, GpuDevice&) {
             const GpuDevice d = fakes::RecordingGpu::kDevice;
             t.gpu.SetTexture(d, 0, WheelRenderer().art.pictures[kPistol].texture.Get());
             t.gpu.SetRenderState(d, RenderState::SrcBlend, kBlendOne);
             t.gpu.SetSamplerState(d, 0, SamplerState::MinFilter, kFilterPoint);
             t.gpu.SetTextureStageState(d, 0, StageState::ColorOp, kTopSelectArg2);
         },
         false, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Scene scene = OpenWithPictures();
        GpuDevice device = fakes::RecordingGpu::kDevice;
        NotifyDeviceChanged(kOtherDevice, device);
        Frame(scene);
        const std::uint32_t atRest = Recordings();
        const Seen before = Frame(scene);
        ASSERT_EQ(Recordings(), atRest);

        change.apply(*this, scene, device);
        const Seen changed = Frame(scene, device);
        EXPECT_EQ(Recordings(), change.madeAnew ? atRest + 1 : atRest);
        const std::uint32_t afterChange = Recordings();
        const Seen steady = Frame(scene, device);
        EXPECT_EQ(Recordings(), afterChange);

        const Seen rebuilt = Rebuilt(scene, device);
        EXPECT_EQ(DrawnDifference(changed.draws, rebuilt.draws), "");
        EXPECT_EQ(fakes::FirstDifference(steady.calls, rebuilt.calls), "");
        if (change.changesPicture) EXPECT_NE(DrawnDifference(rebuilt.draws, before.draws), "");
    }
}

// The fields of WheelFrame and of its snapshot, in the order of their declarations.
constexpr const char* kFrameFields[] = {
    "snapshot.entries", "snapshot.currentSlot", "snapshot.unlimitedAmmo", "selectedCategory",
    "selectedEntry",    "openedByGamepad",      "showControlHint",        "opacity",
    "scaleFactor",      "selectionProgress",    "dimPercent",
};

// Changes one field of kFrameFields alone. The bindings name every field of WheelFrame and of
// its snapshot, and a binding of the wrong count does not compile (g++ and MinGW alike), so a
// field added to either record stops this build until it has a change of its own here.
void ChangeField(WheelFrame& frame, std::size_t field) {
    auto& [snapshot, selectedCategory, selectedEntry, openedByGamepad, showControlHint, opacity,
           scaleFactor, selectionProgress, dimPercent] = frame;
    auto& [entries, currentSlot, unlimitedAmmo] = snapshot;
    switch (field) {
        case 0: entries[std::size_t(Info(kM4).hostSlot)].loaded -= 1; return;
        case 1: currentSlot = Info(kM4).hostSlot; return;
        case 2: unlimitedAmmo = !unlimitedAmmo; return;
        case 3: selectedCategory = WeaponCategory::AssaultRifles; return;
        case 4: selectedEntry.loaded -= 1; return;
        case 5: openedByGamepad = !openedByGamepad; return;
        case 6: showControlHint = !showControlHint; return;
        case 7: opacity = 0.5f; return;
        case 8: scaleFactor = 0.99f; return;
        case 9: selectionProgress = 0.5f; return;
        case 10: dimPercent = 0; return;
        default: ADD_FAILURE() << "no change for field " << field;
    }
}

// Each field of the frame changed on its own from an open wheel at rest: the record no
// longer equals the one before, so the drawing makes the frame anew rather than send the
// kept draws of the frame before; the same record again sends the kept draws.
TEST_F(WheelKeptFrameTest, EveryFieldOfTheFrameIsComparedBeforeTheKeptDrawsAreSent) {
    const Scene base = OpenWithPictures();
    for (std::size_t field = 0; field < std::size(kFrameFields); ++field) {
        SCOPED_TRACE(kFrameFields[field]);
        Scene changed = base;
        ChangeField(changed.frame, field);
        EXPECT_FALSE(changed.frame == base.frame);

        Frame(base);
        const std::uint32_t atRest = Recordings();
        Frame(base);
        EXPECT_EQ(Recordings(), atRest) << "the unchanged frame sends the kept draws";
        Frame(changed);
        EXPECT_EQ(Recordings(), atRest + 1) << "the changed frame is made anew";
        Frame(changed);
        EXPECT_EQ(Recordings(), atRest + 1) << "and is kept in its turn";
    }
}

}  // namespace
}  // namespace keldor
