// Every text of a wheel frame: its words and colour, the top of its line and its font (both
// checked by drawing the expected line through the text layer and comparing the glyph
// quads), in draw order; lines too wide for their panel or pill drawn narrower inside it,
// lines that fit drawn exactly as measured. Then the frame on a device other than the one
// the graphics were loaded for, and the choice of a weapon's picture by its own id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/wheel_text.h"
#include "presentation/wheel_layout.h"
#include "tests/presentation/wheel_frame_fixture.h"
#include "weapons/ammo_text.h"

namespace keldor {
namespace {

using fakes::GpuOp;
using fakes::RecordingGpu;

// Weapon ids looked up through Info, and passed to HeldWeapon, Carry and Select to set up each
// frame; CentreWeapon reads the expected name from Info by the same id.
constexpr std::int32_t kPistol = 22;
constexpr std::int32_t kSilencedPistol = 23;
constexpr std::int32_t kMp5 = 29;
constexpr std::int32_t kHeatSeeker = 36;
constexpr std::int32_t kDetonator = 40;
constexpr std::int32_t kSprayCan = 41;
constexpr std::int32_t kGoggles = 44;

constexpr std::uint32_t kInk = 0xFF1B3429;      // text on the selected panel
constexpr std::uint32_t kBright = 0xFFF5FAF7;
constexpr std::uint32_t kCaption = 0xFFD0DED6;
constexpr std::uint32_t kWarning = 0xFFF3C38E;
constexpr std::uint32_t kTitle = 0xFFA4F2CE;

// Indexed by sector 0 to 7, so a panel's category label is kLabels[sector]; sector 3 is SHOTGUNS
// and sector 7 EXPLOSIVES, matching the cases that select those categories.
const char* const kLabels[8] = {"MELEE",  "PISTOLS", "SMGs",          "SHOTGUNS",
                                "ASSAULT RIFLES", "RIFLES", "HEAVY WEAPONS", "EXPLOSIVES"};

// One line as the frame should draw it: x is its centre, y the top of its line.
struct Line {
    std::string text;
    float x;
    float y;
    WheelFont font;
    std::uint32_t colour;
    // Natural(line) <= box decides the reference: a line that fits is drawn with maxWidth 0, a
    // wider one with maxWidth equal to box.
    float box;  // the width it must fit into

    // Used by PrintToString for the per-line SCOPED_TRACE; colour and box are left out of the
    // message.
    friend void PrintTo(const Line& l, std::ostream* os) {
        *os << '"' << l.text << "\" at (" << l.x << ", " << l.y << ") font "
            << static_cast<int>(l.font);
    }
};

// The three lines of a panel holding a weapon without a picture.
void WeaponPanel(std::vector<Line>& out, int sector, const char* name, bool selected,
                 const char* bottom, std::uint32_t bottomColour) {
    const LayoutPoint p = PanelCentre(sector);
    out.push_back({name, p.x, p.y - 34.0f, WheelFont::Label, selected ? kInk : kCaption, 168.0f});
    out.push_back({kLabels[sector], p.x, p.y + 4.0f, WheelFont::Label, selected ? kInk : kBright,
                   168.0f});
    out.push_back({bottom, p.x, p.y + 29.0f, WheelFont::Detail, bottomColour, 168.0f});
}

// An empty panel has no name line, only the category label and "EMPTY"; the EMPTY line stays
// kCaption even when the panel is selected.
void EmptyPanel(std::vector<Line>& out, int sector, bool selected) {
    const LayoutPoint p = PanelCentre(sector);
    out.push_back({kLabels[sector], p.x, p.y + 4.0f, WheelFont::Label, selected ? kInk : kBright,
                   168.0f});
    out.push_back({"EMPTY", p.x, p.y + 29.0f, WheelFont::Detail, kCaption, 168.0f});
}

// Centred on x 0 and 153 above the wheel centre, in a wider box (200) than a panel's.
void Title(std::vector<Line>& out) {
    out.push_back({"K E L D O R", 0.0f, -153.0f, WheelFont::Label, kTitle, 200.0f});
}

// The centre of a weapon without a picture, with its ammunition lines.
void CentreWeapon(std::vector<Line>& out, const WeaponEntry& entry, const char* label,
                  float nameY, WheelFont nameFont, const char* categoryLine,
                  std::uint32_t lineColour) {
    // Centre order: category label at -68, the weapon's name at the case's nameY and font (Title
    // at -23 or Name at -11 in the cases below), then the category line at 38 in the given colour.
    out.push_back({label, 0.0f, -68.0f, WheelFont::Label, kTitle, 340.0f});
    out.push_back({Info(entry.weaponId).name, 0.0f, nameY, nameFont, kBright, 340.0f});
    out.push_back({categoryLine, 0.0f, 38.0f, WheelFont::Detail, lineColour, 340.0f});
    // The ammunition read-out has its own rules and tests; here it only keeps the order.
    const AmmoText ammo = ComposeAmmoText(entry, false);
    // Only the first ammo.count entries of ammo.lines are used, each appended with the position,
    // font, colour and width ComposeAmmoText gave it.
    for (std::int32_t i = 0; i < ammo.count; ++i) {
        const AmmoTextLine& a = ammo.lines[static_cast<std::size_t>(i)];
        out.push_back({a.text.data(), a.x, a.y, static_cast<WheelFont>(a.font), a.colour,
                       a.maxWidth});
    }
}

// Always centred at y 125 with a 198-wide box; only the text varies by case.
void Tools(std::vector<Line>& out, const char* text) {
    out.push_back({text, 0.0f, 125.0f, WheelFont::Detail, kTitle, 198.0f});
}

// The gamepad text is expected only for frames opened by the gamepad; every case draws a hint
// because the test sets showControlHint.
void Hint(std::vector<Line>& out, bool gamepad) {
    out.push_back({gamepad ? "Stick select / D-pad cycle / Up: TOOLS / Release equip / B cancel"
                           : "Mouse  /  Scroll cycle  /  Release to equip  /  Esc cancel",
                   0.0f, 395.0f, WheelFont::Label, kBright, 634.0f});
}

struct TextCase {
    const char* what;
    // Fills in the frame's state before drawing; the empty lambda leaves a default frame.
    void (*arrange)(WheelFrame& f);
    // Appends the expected lines in the exact order the frame draws them, since drawn and expected
    // are compared index by index.
    void (*expect)(std::vector<Line>& out);

    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }
};

class WheelTexts : public WheelFrameTest, public ::testing::WithParamInterface<TextCase> {
protected:
    // Each line its own draw, as the pass's reference path draws it; that the stream draws the
    // same pixels is checked in wheel_stream_test.cpp.
    void SetUp() override {
        // Graphics are loaded before the flag is set, so the renderer that is flagged is the one
        // LoadGraphics filled.
        LoadGraphics();
        WheelRenderer().drawOneByOne = true;
    }

    // The atlas handle as an integer, comparable with the texture recorded for each draw.
    std::uintptr_t Atlas() const {
        return static_cast<std::uintptr_t>(WheelRenderer().text.textAtlas.texture.Get());
    }
    // Text lines are the triangle-list draws on the atlas; pictures, drawn as textured strips, and
    // anything untextured are left out, so with one draw per line each entry is one line.
    std::vector<std::vector<Vertex2D>> TextDrawsOfFrame() const {
        std::vector<std::vector<Vertex2D>> texts;
        for (const auto& d : Draws()) {
            if (d.type == PrimitiveType::TriangleList && d.texture == Atlas()) {
                texts.push_back(d.vertices);
            }
        }
        return texts;
    }
    // The quads the text layer draws for this line with the frame's transform.
    std::vector<Vertex2D> Reference(const Line& line, float maxWidth) {
        gpu.ClearLog();
        const Renderer2D& r = WheelRenderer();
        DrawText(r.context, r.text, line.text.c_str(), line.x, line.y, line.font, line.colour,
                 maxWidth);
        const auto draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
        return draws.size() == 1 ? gpu.Vertices(draws[0]) : std::vector<Vertex2D>{};
    }
    // Width of the line in layout units at its font, the same units as box.
    float Natural(const Line& line) const {
        return MeasureText(WheelRenderer().text, line.text.c_str(), line.font);
    }
};

bool SameQuads(const std::vector<Vertex2D>& a, const std::vector<Vertex2D>& b) {
    // An empty pair is a mismatch, so a reference that failed to draw cannot pass by comparing
    // equal to an empty draw.
    if (a.size() != b.size() || a.empty()) return false;
    // Byte-for-byte comparison of whole vertices, so positions and every other vertex field must
    // match exactly, not approximately.
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(Vertex2D)) == 0;
}

TEST_P(WheelTexts, EveryLineInOrderAtItsPlaceInItsFont) {
    const TextCase& c = GetParam();
    // Two resolutions of the same aspect, so the frame's transform scales differently while the
    // expected lines, in layout units, stay the same.
    for (const Viewport viewport : {Viewport{0, 0, 1920, 1080, 0.0f, 1.0f},
                                    Viewport{0, 0, 3840, 2160, 0.0f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << viewport.width << " x " << viewport.height);
        gpu.viewport = viewport;
        WheelFrame f;
        // Every case therefore ends its expected list with Hint.
        f.showControlHint = true;
        c.arrange(f);
        std::vector<Line> expected;
        c.expect(expected);

        gpu.ClearLog();
        ASSERT_TRUE(Draw(f));
        const auto drawn = TextDrawsOfFrame();
        // Counts must match before indexing; a missing or extra text draw stops the viewport here.
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Line& line = expected[i];
            SCOPED_TRACE(::testing::PrintToString(line));
            // Example: a Detail line measuring wider than its 168 box, such as "Detonator /
            // UNAVAILABLE" in the fit test, is compared with DrawText at maxWidth 168.
            const bool fits = Natural(line) <= line.box;
            // A line that fits is the text layer's own drawing of it; a wider one is the
            // same line narrowed to its box.
            const auto reference = Reference(line, fits ? 0.0f : line.box);
            EXPECT_TRUE(SameQuads(drawn[i], reference));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WheelTexts,
    ::testing::Values(
        TextCase{"NothingChosenEmptyHand", [](WheelFrame&) {},
                 [](std::vector<Line>& out) {
                     // With nothing carried, all eight panels are empty and unselected, and the
                     // centre shows a single "EMPTY" in the Name font at -20.
                     for (int s = 0; s < 8; ++s) EmptyPanel(out, s, false);
                     Title(out);
                     out.push_back({"EMPTY", 0.0f, -20.0f, WheelFont::Name, kBright, 340.0f});
                     Tools(out, "TOOLS  /  EMPTY");
                     Hint(out, false);
                 }},
        TextCase{"EmptyCategoryChosenFromTheGamepad",
                 [](WheelFrame& f) {
                     // Shotguns is sector 3, so only that panel is selected; the centre adds a
                     // SHOTGUNS caption at 28, and the gamepad opening changes both the tools line
                     // and the hint.
                     f.selectedCategory = WeaponCategory::Shotguns;
                     f.openedByGamepad = true;
                 },
                 [](std::vector<Line>& out) {
                     for (int s = 0; s < 8; ++s) EmptyPanel(out, s, s == 3);
                     Title(out);
                     out.push_back({"EMPTY", 0.0f, -20.0f, WheelFont::Name, kBright, 340.0f});
                     out.push_back({"SHOTGUNS", 0.0f, 28.0f, WheelFont::Label, kCaption, 340.0f});
                     Tools(out, "TOOLS  /  UP (EMPTY)");
                     Hint(out, true);
                 }},
        TextCase{"ShortNameChosen",
                 [](WheelFrame& f) {
                     // The spray can gets none of the eight panels; with it carried, the tools
                     // line reads CYCLE IN CENTER instead of EMPTY.
                     Carry(f, HeldWeapon(kPistol, 17, 102));
                     Carry(f, HeldWeapon(kSprayCan, 300, 300));
                     Select(f, WeaponCategory::Pistols, HeldWeapon(kPistol, 17, 102));
                 },
                 [](std::vector<Line>& out) {
                     for (int s = 0; s < 8; ++s) {
                         if (s == 1) {
                             // The pistol's name "9mm" appears as both the name and the bottom
                             // line; being selected, the bottom line is kInk.
                             WeaponPanel(out, 1, "9mm", true, "9mm", kInk);
                         } else {
                             EmptyPanel(out, s, false);
                         }
                     }
                     Title(out);
                     CentreWeapon(out, HeldWeapon(kPistol, 17, 102), "PISTOLS", -23.0f,
                                  WheelFont::Title, "PISTOLS", kCaption);
                     Tools(out, "TOOLS  /  CYCLE IN CENTER");
                     Hint(out, false);
                 }},
        TextCase{"LongNameOutOfAmmoChosen",
                 [](WheelFrame& f) {
                     // Out of ammo, the centre name drops to the Name font at -11 and the category
                     // line becomes "PISTOLS / EMPTY" in kWarning; the unselected heat seeker
                     // fills sector 6 with kCaption.
                     Carry(f, HeldWeapon(kSilencedPistol, 0, 0));
                     Carry(f, HeldWeapon(kHeatSeeker, 1, 4));
                     Select(f, WeaponCategory::Pistols, HeldWeapon(kSilencedPistol, 0, 0));
                 },
                 [](std::vector<Line>& out) {
                     for (int s = 0; s < 8; ++s) {
                         if (s == 1) {
                             WeaponPanel(out, 1, "Silenced Pistol", true, "Silenced Pistol", kInk);
                         } else if (s == 6) {
                             WeaponPanel(out, 6, "Heat-Seeking Launcher", false,
                                         "Heat-Seeking Launcher", kCaption);
                         } else {
                             EmptyPanel(out, s, false);
                         }
                     }
                     Title(out);
                     CentreWeapon(out, HeldWeapon(kSilencedPistol, 0, 0), "PISTOLS", -11.0f,
                                  WheelFont::Name, "PISTOLS / EMPTY", kWarning);
                     Tools(out, "TOOLS  /  EMPTY");
                     Hint(out, false);
                 }},
        TextCase{"UnavailableDetonatorChosen",
                 [](WheelFrame& f) {
                     // The fourth HeldWeapon argument set to false gives the "Detonator /
                     // UNAVAILABLE" bottom line.
                     Carry(f, HeldWeapon(kDetonator, 0, 0, false));
                     Carry(f, HeldWeapon(kSprayCan, 300, 300));
                     Select(f, WeaponCategory::Explosives, HeldWeapon(kDetonator, 0, 0, false));
                 },
                 [](std::vector<Line>& out) {
                     // Sectors 0 to 6 come first, so the detonator's panel is the last panel drawn
                     // before the title.
                     for (int s = 0; s < 7; ++s) EmptyPanel(out, s, false);
                     WeaponPanel(out, 7, "Detonator", true, "Detonator / UNAVAILABLE", kInk);
                     Title(out);
                     CentreWeapon(out, HeldWeapon(kDetonator, 0, 0, false), "EXPLOSIVES", -23.0f,
                                  WheelFont::Title, "EXPLOSIVES", kCaption);
                     Tools(out, "TOOLS  /  CYCLE IN CENTER");
                     Hint(out, false);
                 }},
        TextCase{"UnavailableDetonatorBesideAnotherChoice",
                 [](WheelFrame& f) {
                     // With the goggles selected in the Tools category, the unselected detonator's
                     // bottom line turns kWarning, and the tools line shows a 2 / 2 cycle.
                     Carry(f, HeldWeapon(kDetonator, 0, 0, false));
                     Carry(f, HeldWeapon(kSprayCan, 300, 300));
                     Carry(f, HeldWeapon(kGoggles, 1, 1));
                     Select(f, WeaponCategory::Tools, HeldWeapon(kGoggles, 1, 1));
                 },
                 [](std::vector<Line>& out) {
                     for (int s = 0; s < 7; ++s) EmptyPanel(out, s, false);
                     WeaponPanel(out, 7, "Detonator", false, "Detonator / UNAVAILABLE", kWarning);
                     Title(out);
                     CentreWeapon(out, HeldWeapon(kGoggles, 1, 1), "TOOLS", -11.0f,
                                  WheelFont::Name, "TOOLS", kCaption);
                     Tools(out, "TOOLS  <   2 / 2   >");
                     Hint(out, false);
                 }}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.what); });

// ---- Fitting ----------------------------------------------------------------------------

struct Span {
    float left;
    float right;
    float top;
    float bottom;
};
// Bounding box in screen pixels; vertices must not be empty, since element 0 seeds it.
Span SpanOf(const std::vector<Vertex2D>& vertices) {
    Span s{vertices[0].x, vertices[0].x, vertices[0].y, vertices[0].y};
    for (const Vertex2D& v : vertices) {
        s.left = std::min(s.left, v.x);
        s.right = std::max(s.right, v.x);
        s.top = std::min(s.top, v.y);
        s.bottom = std::max(s.bottom, v.y);
    }
    return s;
}

// Reuses WheelTexts' SetUp, so each line is its own draw here too.
class WheelTextFit : public WheelTexts {};

TEST_F(WheelTextFit, TooWideLinesAreNarrowedIntoTheirPanelAndPillAndFittingOnesKeptAsTheyAre) {
    struct Case {
        const char* text;
        float x;
        float y;
        WheelFont font;
        float box;
        float shapeWidth;  // the panel or pill the line sits on
    };
    // Sector 7 holds the selected detonator in the frame drawn below.
    const LayoutPoint explosives = PanelCentre(7);
    // Each box is narrower than its shape (168 inside 188, 198 inside 222), so narrowing to the
    // box keeps the line on the panel or pill.
    const Case tooWide[] = {
        {"Detonator / UNAVAILABLE", explosives.x, explosives.y + 29.0f, WheelFont::Detail, 168.0f,
         188.0f},
        {"TOOLS  /  CYCLE IN CENTER", 0.0f, 125.0f, WheelFont::Detail, 198.0f, 222.0f},
    };
    const Case fitting[] = {
        {"EXPLOSIVES", explosives.x, explosives.y + 4.0f, WheelFont::Label, 168.0f, 188.0f},
        {"Detonator", explosives.x, explosives.y - 34.0f, WheelFont::Label, 168.0f, 188.0f},
    };
    // The 1280 x 1024 viewport adds a different aspect ratio to the two 16:9 sizes.
    for (const Viewport viewport : {Viewport{0, 0, 1920, 1080, 0.0f, 1.0f},
                                    Viewport{0, 0, 3840, 2160, 0.0f, 1.0f},
                                    Viewport{0, 0, 1280, 1024, 0.0f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << viewport.width << " x " << viewport.height);
        gpu.viewport = viewport;
        WheelFrame f;
        Carry(f, HeldWeapon(kDetonator, 0, 0, false));
        Carry(f, HeldWeapon(kSprayCan, 300, 300));
        Select(f, WeaponCategory::Explosives, HeldWeapon(kDetonator, 0, 0, false));
        gpu.ClearLog();
        ASSERT_TRUE(Draw(f));
        const auto drawn = TextDrawsOfFrame();
        const DrawContext& context = WheelRenderer().context;

        // Narrowing changes only horizontal positions, so a drawn line is matched by vertex count
        // and equal top and bottom to its unbounded reference; the first such draw wins.
        auto find = [&](const Case& c) -> const std::vector<Vertex2D>* {
            // The line is found by its glyph heights and top, whatever its width.
            const auto natural = Reference({c.text, c.x, c.y, c.font, kInk, c.box}, 0.0f);
            for (const auto& d : drawn) {
                if (d.size() != natural.size()) continue;
                const Span a = SpanOf(d);
                const Span b = SpanOf(natural);
                if (a.top == b.top && a.bottom == b.bottom) return &d;
            }
            return nullptr;
        };

        for (const Case& c : tooWide) {
            SCOPED_TRACE(c.text);
            // Without this the narrowing checks below would pass trivially on a line that already
            // fits.
            ASSERT_GT(MeasureText(WheelRenderer().text, c.text, c.font), c.box)
                << "the fixture's glyphs must make this line too wide";
            const auto* line = find(c);
            ASSERT_NE(line, nullptr);
            const Span s = SpanOf(*line);
            // Layout x mapped to pixels through the frame's transform, less half a pixel; half is
            // the box in pixels, e.g. a 198 box at scale 2 gives 198 on each side.
            const float centre = context.originX + context.scale * c.x - 0.5f;
            const float half = context.scale * c.box * 0.5f;
            // Glyph bitmaps may reach a little past the pen and snap by a pixel.
            EXPECT_GE(s.left, centre - half - 2.0f);
            EXPECT_LE(s.right, centre + half + 2.0f);
            // Strictly narrower than the panel or pill itself, not just within the box's
            // tolerance.
            EXPECT_LT(s.right - s.left, context.scale * c.shapeWidth);
            // Narrowing keeps the line centred on its x.
            EXPECT_NEAR((s.left + s.right) * 0.5f, centre, 2.0f);
        }
        for (const Case& c : fitting) {
            SCOPED_TRACE(c.text);
            ASSERT_LE(MeasureText(WheelRenderer().text, c.text, c.font), c.box);
            const auto* line = find(c);
            ASSERT_NE(line, nullptr);
            // A fitting line is byte-identical to the unbounded drawing, so no narrowing is
            // applied at all.
            EXPECT_TRUE(SameQuads(*line, Reference({c.text, c.x, c.y, c.font, kInk, c.box}, 0.0f)));
        }
    }
}

// ---- Another device while the wheel is open ---------------------------------------------

constexpr GpuDevice kNewDevice = static_cast<GpuDevice>(0x00D3DBEEu);

class WheelOnANewDevice : public WheelFrameTest {
protected:
    void SetUp() override {
        // Art is added for every weapon id with a name, so every picture slot gets a texture
        // before loading.
        for (std::int32_t id = 0; id < kWeaponCount; ++id) {
            if (Info(id).name != nullptr) AddArt(id, 32, 16);
        }
        LoadGraphics();
        const Renderer2D& r = WheelRenderer();
        // Records the handle of every non-null picture, variant picture and the atlas as loaded
        // for the fixture's device.
        for (const Picture& p : r.art.pictures) Keep(p);
        for (const Picture& p : r.art.variantPictures) Keep(p);
        Keep(r.text.textAtlas);
    }
    // Null textures are skipped, so before holds only textures that exist.
    void Keep(const Picture& picture) {
        if (picture.texture) before.push_back(static_cast<std::uintptr_t>(picture.texture.Get()));
    }
    // The selected MP5 brings its variant picture into the pass.
    static WheelFrame Frame() {
        WheelFrame f;
        Carry(f, HeldWeapon(kMp5, 30, 90));
        Select(f, WeaponCategory::Smgs, HeldWeapon(kMp5, 30, 90));
        return f;
    }
    std::vector<std::uintptr_t> before;
};

TEST_F(WheelOnANewDevice, AWorkingOneGetsEveryTextureAfreshWithinThePass) {
    // 44 named weapons, the two variants and the atlas.
    ASSERT_EQ(before.size(), 47u);
    // The second argument is a device other than the one the graphics were loaded for.
    EXPECT_TRUE(Draw(Frame(), kNewDevice));

    // Every old texture has been released down to zero references.
    for (const std::uintptr_t texture : before) EXPECT_EQ(gpu.Refs(texture), 0) << texture;
    const Renderer2D& r = WheelRenderer();
    EXPECT_TRUE(WheelGraphicsReady(r, kNewDevice));
    std::size_t onNewDevice = 0;
    // The ASSERT returns only from this lambda; a texture the fake cannot find is then not
    // counted, so the count check below also fails.
    auto onNew = [&](const Picture& p) {
        if (!p.texture) return;
        const auto* object = gpu.Find(static_cast<std::uintptr_t>(p.texture.Get()));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->device, kNewDevice);
        ++onNewDevice;
    };
    for (const Picture& p : r.art.pictures) onNew(p);
    for (const Picture& p : r.art.variantPictures) onNew(p);
    onNew(r.text.textAtlas);
    // Every texture that existed before exists again on the new device, one for one.
    EXPECT_EQ(onNewDevice, before.size());

    // Everything of this pass went to the new device, the MP5's variant picture included.
    const auto draws = gpu.CallsOf(GpuOp::DrawPrimitiveUP);
    ASSERT_FALSE(draws.empty());
    for (const auto& d : draws) EXPECT_EQ(d.device, kNewDevice);
    // Comparing by handle proves the draw used the recreated variant texture, not the old one.
    const auto variant = static_cast<std::uintptr_t>(r.art.variantPictures[0].texture.Get());
    const auto textures = gpu.CallsOf(GpuOp::SetTexture);
    EXPECT_TRUE(std::any_of(textures.begin(), textures.end(),
                            [&](const auto& c) { return c.object == variant; }));
    EXPECT_EQ(gpu.overReleases, 0);
    EXPECT_EQ(gpu.useAfterRelease, 0);
}

TEST_F(WheelOnANewDevice, ALostOneDrawsNothingAndKeepsTheOldGraphics) {
    // Both lost states must behave alike: no draw, no texture created, no render state read, every
    // old texture still holding its one reference, and the old device still reported ready.
    for (const HResult level : {kD3dErrDeviceLost, kD3dErrDeviceNotReset}) {
        SCOPED_TRACE(level);
        gpu.cooperativeLevel = level;
        gpu.ClearLog();
        EXPECT_FALSE(Draw(Frame(), kNewDevice));
        EXPECT_EQ(gpu.CountOf(GpuOp::DrawPrimitiveUP), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::CreateTexture), 0u);
        EXPECT_EQ(gpu.CountOf(GpuOp::GetRenderState), 0u);  // no state taken either
        for (const std::uintptr_t texture : before) EXPECT_EQ(gpu.Refs(texture), 1) << texture;
        EXPECT_TRUE(WheelGraphicsReady(WheelRenderer(), RecordingGpu::kDevice));
    }
    // Once it works, the next frame moves over to it.
    gpu.cooperativeLevel = kD3dOk;
    // The same frame on the same device succeeds once the cooperative level is OK, and the
    // graphics then belong to the new device.
    EXPECT_TRUE(Draw(Frame(), kNewDevice));
    EXPECT_TRUE(WheelGraphicsReady(WheelRenderer(), kNewDevice));
}

// ---- Pictures by the weapon's own id ------------------------------------------------------

class WheelPictureChoice : public WheelFrameTest {};

TEST_F(WheelPictureChoice, AVariantWithoutItsWeaponsOwnPictureIsNotDrawn) {
    struct Case {
        const char* what;
        bool ownPicture;
        long pictures;  // textured strips of the variant: one in the panel, one in the centre
    };
    // texts[0] holds the text draw count with the MP5's own picture, texts[1] without it.
    long texts[2] = {};
    const Case cases[] = {{"own picture and variant", true, 2}, {"variant only", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh renderer each case, so the art added and loaded here is the only art.
        WheelRenderer() = Renderer2D{};
        AddArt(kMp5, 32, 16);
        LoadGraphics();
        Renderer2D& r = WheelRenderer();
        r.drawOneByOne = true;  // each picture and line its own draw
        ASSERT_TRUE(r.art.variantPictures[0].texture);
        // Releasing the MP5's own picture leaves the variant texture loaded but, as checked below,
        // undrawn.
        if (!c.ownPicture) ReleasePicture(r.art.pictures[kMp5]);
        const auto variant = static_cast<std::uintptr_t>(r.art.variantPictures[0].texture.Get());
        const auto atlas = static_cast<std::uintptr_t>(r.text.textAtlas.texture.Get());

        WheelFrame f;
        Carry(f, HeldWeapon(kMp5, 30, 90));
        Select(f, WeaponCategory::Smgs, HeldWeapon(kMp5, 30, 90));
        gpu.ClearLog();
        ASSERT_TRUE(Draw(f));

        const auto draws = Draws();
        EXPECT_EQ(std::count_if(draws.begin(), draws.end(),
                                [&](const auto& d) {
                                    // A picture is a two-triangle strip on the variant texture;
                                    // with the own picture present, one is expected in the panel
                                    // and one in the centre.
                                    return d.type == PrimitiveType::TriangleStrip &&
                                           d.primitives == 2 && d.texture == variant;
                                }),
                  c.pictures);
        texts[c.ownPicture ? 0 : 1] = std::count_if(draws.begin(), draws.end(), [&](const auto& d) {
            return d.type == PrimitiveType::TriangleList && d.texture == atlas;
        });
        // Cleared so the next case, and later tests, start from an empty renderer.
        WheelRenderer() = Renderer2D{};
    }
    // In their place the panel shows the name and the centre the category label.
    EXPECT_EQ(texts[1], texts[0] + 2);
}

}  // namespace
}  // namespace keldor
