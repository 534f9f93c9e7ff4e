// The labels file as a player may leave it: any bytes, with or without a byte-order mark.
// Whatever the file holds, every word read is non-empty, fits its storage and is
// well-formed UTF-8, and the atlas's list of extra characters holds each once, within its
// limit, and every character of every word read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/utf8.h"
#include "weapons/labels.h"

namespace {

using namespace keldor;

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static LabelSet labels;
    static LabelProblems problems;
    problems = LabelProblems{};
    ParseLabels(data, size, labels, &problems);

    Require(labels.extraCount <= kMaxExtraGlyphs);
    std::uint32_t sorted[kMaxExtraGlyphs];
    std::copy(labels.extraCodes, labels.extraCodes + labels.extraCount, sorted);
    std::sort(sorted, sorted + labels.extraCount);
    Require(std::adjacent_find(sorted, sorted + labels.extraCount) == sorted + labels.extraCount);
    bool any = false;
    for (std::size_t at = 0; at < kLabelCount; ++at) {
        if (!labels.given[at]) continue;
        any = true;
        const char* text = labels.text[at];
        const std::size_t length = std::strlen(text);
        Require(length > 0 && length < kLabelBytes);
        for (const char* p = text; *p != '\0';) {
            const char* start = p;
            const std::uint32_t code = NextCodePoint(p);
            Require(code >= 0x20 || code == '\t');
            if (code == kReplacementCodePoint) Require(std::memcmp(start, "\xEF\xBF\xBD", 3) == 0);
            if (code >= 0x80) {
                Require(std::binary_search(sorted, sorted + labels.extraCount, code));
            }
        }
    }
    Require(any == labels.any);
    Require(problems.count <= LabelProblems::kCapacity && problems.count <= problems.total);
    char line[160];
    for (std::size_t i = 0; i < problems.count; ++i) {
        DescribeLabelProblem(problems.items[i], line, sizeof line);
    }
    return 0;
}
