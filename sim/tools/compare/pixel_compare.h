// Comparison of screenshots taken of the same scenes on two devices (or two builds): PNG files
// paired by name, the largest difference per channel and the share of pixels that differ by
// more than a threshold, judged against a tolerance. Portable C++; no Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png_reader.h"

namespace keldor_compare {

// When a pair counts as different. A pixel is "beyond" when any of its four channels differs
// by more than `threshold`; a pair fails when the share of such pixels passes `maxShareBeyond`
// or a channel anywhere differs by more than `maxDifference`.
struct Tolerance {
    int threshold;
    double maxShareBeyond;  // a fraction: 0.001 is 0.1 % of the pixels
    int maxDifference;
};

// The tolerance scripts/compare-screenshots.sh applies (see README.md for the figures behind it).
Tolerance DefaultTolerance();

struct PixelStats {
    int maxDifference[4] = {0, 0, 0, 0};  // R, G, B, A
    std::uint64_t pixels = 0;
    std::uint64_t beyond = 0;  // pixels with a channel differing by more than the threshold

    int Largest() const;
    double ShareBeyond() const;  // 0 for an empty image
};

// Both images must have the same size.
PixelStats ComparePixels(const RgbaImage& a, const RgbaImage& b, int threshold);

// Whether the figures stay within the tolerance; when not, `why` names the limit passed.
bool WithinTolerance(const PixelStats& stats, const Tolerance& tolerance, std::string& why);

enum class PairStatus { Pass, Differs, MissingInFirst, MissingInSecond, SizesDiffer, Unreadable };

struct PairResult {
    std::string name;  // the file name both folders share
    PairStatus status = PairStatus::Pass;
    PixelStats stats;
    std::string detail;  // why it failed, for every status but Pass
};

struct FolderComparison {
    std::vector<PairResult> pairs;  // by name
    int failed = 0;
};

// Which pairs a comparison takes, by file name: those containing `only` (when not empty) and
// not containing `except` (when not empty). Pictures of one kind can so be held to a tolerance
// of their own.
struct NameFilter {
    std::string only;
    std::string except;

    bool Takes(const std::string& name) const;
};

// Pairs the *.png files of two folders by name and compares each pair the filter takes. A file
// present on one side only, images of different sizes and unreadable files fail their pair.
FolderComparison CompareFolders(const std::string& first, const std::string& second, const Tolerance& tolerance,
                                const NameFilter& filter = {});

// One line per pair: "pass <name>: ..." or "FAIL <name>: ...", with the figures where there are.
std::string DescribePair(const PairResult& pair, const Tolerance& tolerance);

}  // namespace keldor_compare
