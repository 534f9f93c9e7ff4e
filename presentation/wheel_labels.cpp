/*
 * Checks the player's label texts against the current glyph atlas. Each given label must use only
 * printable ASCII or extra glyphs the atlas holds, and must fit every text box the wheel draws it
 * in. WordBoxesOf names those boxes by label range, with the same fonts and widths as
 * wheel_drawing.cpp. JudgeLabelsForAtlas stores a verdict for each label and, when given a list,
 * reports problems. Judging repeats only when the atlas build count changes or a problem list is
 * passed.
 */
#include "presentation/wheel_labels.h"

#include <algorithm>
#include <cstdio>

#include "graphics/wheel_text.h"
#include "host/utf8.h"
#include "presentation/wheel_layout.h"
#include "weapons/ammo_text.h"

namespace keldor {

namespace {

constexpr std::uint16_t Index(Label label) { return static_cast<std::uint16_t>(label); }

// 0: held; else why not.
enum class GlyphVerdict { Held, Lacking, NoRoom };

// Walks the text one code point at a time, and the first code point not held decides. A code point
// with no extra slot, or a slot that is not held, gives NoRoom; a slot flagged lacking gives
// Lacking, which is reported as a missing glyph.
GlyphVerdict JudgeGlyphs(const GlyphAtlas& atlas, const char* text) {
    const ExtraGlyphs& extras = atlas.extras;
    for (const char* p = text; *p != '\0';) {
        const std::uint32_t code = NextCodePoint(p);
        // Printable ASCII, 0x20 to 0x7E, is taken as always present in the atlas.
        if (code >= 0x20 && code < 0x7F) continue;
        const int i = FindExtraGlyph(extras, code);
        if (i < 0) return GlyphVerdict::NoRoom;
        if (extras.lacking[i]) return GlyphVerdict::Lacking;
        if (!extras.held[i]) return GlyphVerdict::NoRoom;
    }
    return GlyphVerdict::Held;
}

void Report(LabelProblems* problems, LabelProblemKind kind, const LabelSet& labels,
            std::size_t at) {
    // With no list nothing is reported; the caller still stores its verdicts.
    if (problems == nullptr) return;
    char name[48];
    LabelDisplayName(static_cast<Label>(at), name);
    AddLabelProblem(*problems, kind, labels.lineOf[at], name);
}

}  // namespace

std::size_t WordBoxesOf(Label label, const char* text, WordBox (&boxes)[2]) {
    const std::uint16_t at = Index(label);
    // Relies on the order of Label: categories before WeaponFirst, weapons before Empty, then the
    // single labels handled by the switch.
    if (at < Index(Label::WeaponFirst)) {  // categories: panel label, centre line
        boxes[0] = {1, kPanelTextWidth};
        return 1;
    }
    if (at < Index(Label::Empty)) {  // weapons: the panel's lines and the centre name
        boxes[0] = {1, kPanelTextWidth};
        // The centre box uses the font CentreNamePlacement picks for this text, as
        // DrawCentreReadout does.
        boxes[1] = {CentreNamePlacement(text).font, kDiscTextWidth};
        return 2;
    }
    switch (label) {
        case Label::Empty:
            boxes[0] = {0, kPanelTextWidth};
            boxes[1] = {2, kDiscTextWidth};
            return 2;
        case Label::DetonatorUnavailable: boxes[0] = {0, kPanelTextWidth}; return 1;
        case Label::Unlimited: boxes[0] = {0, kColumnWordWidth}; return 1;
        case Label::Loaded:
        case Label::Reserve: boxes[0] = {1, kColumnWordWidth}; return 1;
        case Label::ToolsEmpty:
        case Label::ToolsDpadUp:
        case Label::ToolsUpEmpty:
        case Label::ToolsCycleInCenter: boxes[0] = {0, kPillTextWidth}; return 1;
        case Label::HintKeyboard:
        case Label::HintGamepad: boxes[0] = {1, kHintTextWidth}; return 1;
        case Label::Title: boxes[0] = {1, kTitleTextWidth}; return 1;
        default: boxes[0] = {1, kCentreWordWidth}; return 1;  // the centre's status lines
    }
}

void JudgeLabelsForAtlas(const GlyphAtlas& atlas, LabelSet& labels, LabelProblems* problems) {
    // Skips when no label was given, or when this atlas build was already judged and no report is
    // wanted; passing a problems list forces a fresh judgement.
    if (!labels.any || (problems == nullptr && labels.judgedBuild == atlas.builds)) return;
    labels.judgedBuild = atlas.builds;
    for (std::size_t at = 0; at < kLabelCount; ++at) {
        // Both verdicts are reset first, so a label that is not given or that fails its checks
        // ends with both false.
        labels.glyphsHeld[at] = false;
        labels.fits[at] = false;
        if (!labels.given[at]) continue;
        const char* text = labels.text[at];
        const GlyphVerdict glyphs = JudgeGlyphs(atlas, text);
        if (glyphs != GlyphVerdict::Held) {
            Report(problems, glyphs == GlyphVerdict::Lacking ? LabelProblemKind::MissingGlyph
                                                             : LabelProblemKind::TooManyGlyphs,
                   labels, at);
            continue;
        }
        labels.glyphsHeld[at] = true;
        WordBox boxes[2];
        const std::size_t count = WordBoxesOf(static_cast<Label>(at), text, boxes);
        bool fits = true;
        for (std::size_t i = 0; i < count; ++i) {
            const float width = MeasureText(atlas, text, static_cast<WheelFont>(boxes[i].font));
            // A label fits when its width times kMinLabelNarrowing is within every box: at a
            // narrowing of 0.8, a width of 200 needs boxes at least 160 wide.
            fits = fits && width * kMinLabelNarrowing <= boxes[i].width;
        }
        labels.fits[at] = fits;
        if (!fits) Report(problems, LabelProblemKind::TooLong, labels, at);
    }
}

}  // namespace keldor
