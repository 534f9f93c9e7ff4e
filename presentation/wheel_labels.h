#pragma once
// Whether the player's words (weapons/labels.h) can be drawn: every character in the text
// atlas, and narrow enough for each box the wheel draws it in. Judged once per atlas.

#include <cstddef>

#include "graphics/glyph_atlas.h"
#include "weapons/labels.h"

namespace keldor {

// A word may be drawn down to this share of its natural width (the fitting of the text
// boxes in wheel_layout.h); narrower it is hard to read and the built-in word is drawn.
inline constexpr float kMinLabelNarrowing = 0.6f;

// The boxes a word is drawn in: font and width in layout units. Returns how many.
struct WordBox {
    int font = 0;
    float width = 0.0f;
};
std::size_t WordBoxesOf(Label label, const char* text, WordBox (&boxes)[2]);

// Sets glyphsHeld and fits of every given word against `atlas`, when it is an atlas the
// words were not judged against yet (or always, with `problems`, which then receives a
// line for each word that is not used and why).
void JudgeLabelsForAtlas(const GlyphAtlas& atlas, LabelSet& labels, LabelProblems* problems);

}  // namespace keldor
