/*
 * Compares two folders of PNG screenshots pixel by pixel. CompareFolders lists the *.png files of
 * each folder, keeps the names the filter takes and pairs them by file name. Each name found in
 * both goes to ComparePair, which reads both files, rejects differing sizes and then counts pixels
 * with ComparePixels and judges them with WithinTolerance. A name found on one side only becomes a
 * failed pair, and DescribePair turns every result into the line the tool prints.
 */
#include "pixel_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace keldor_compare {

// A pixel differs when a channel is off by 2 levels or more: one level is the rounding two
// devices may each do differently in any blended or interpolated pixel. A pair may hold 0.02 %
// such pixels (415 of 1920 x 1080): coverage decided differently at a polygon's edge, a filtered
// texel rounded twice. A 2 % wider feather of the rounded shapes changes 0.008 % to 0.07 % of a
// wheel screenshot's pixels by 2 or 3 levels, and no pixel by more (scripts/tests/
// pixel_compare_sensitivity.sh), so nothing looser catches it. No limit on a single pixel:
// coverage that flips at an edge can differ by the full contrast.
Tolerance DefaultTolerance() { return Tolerance{1, 0.0002, 255}; }

// The highest of the four per-channel maxima, in the R, G, B, A order DescribePair prints.
int PixelStats::Largest() const { return *std::max_element(maxDifference, maxDifference + 4); }

double PixelStats::ShareBeyond() const {
    // An image with no pixels gives a share of 0, so it can never fail on the share.
    return pixels == 0 ? 0.0 : static_cast<double>(beyond) / static_cast<double>(pixels);
}

PixelStats ComparePixels(const RgbaImage& a, const RgbaImage& b, int threshold) {
    PixelStats stats;
    // The pixel count comes from the first image's size, while the loop stops at the shorter
    // buffer so it cannot read past either one; ComparePair only calls this with equal sizes.
    stats.pixels = static_cast<std::uint64_t>(a.width) * static_cast<std::uint64_t>(a.height);
    const std::size_t count = std::min(a.rgba.size(), b.rgba.size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
        bool beyond = false;
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int{a.rgba[i * 4 + c]} - int{b.rgba[i * 4 + c]});
            stats.maxDifference[c] = std::max(stats.maxDifference[c], d);
            // A pixel is counted once however many channels exceed the threshold; with threshold 1
            // a difference of 2 counts and 1 does not.
            beyond = beyond || d > threshold;
        }
        if (beyond) ++stats.beyond;
    }
    return stats;
}

bool WithinTolerance(const PixelStats& stats, const Tolerance& tolerance, std::string& why) {
    char text[160];
    // The share is checked first, so when both limits are exceeded only the share is reported. For
    // example, 640 x 360 is 230400 pixels, and 0.0002 of that is 46.08, so 46 differing pixels
    // pass and 47 fail.
    if (stats.ShareBeyond() > tolerance.maxShareBeyond) {
        std::snprintf(text, sizeof text, "%.4f %% of the pixels differ by more than %d (at most %.4f %% allowed)",
                      100.0 * stats.ShareBeyond(), tolerance.threshold, 100.0 * tolerance.maxShareBeyond);
        why = text;
        return false;
    }
    // A channel difference is at most 255, so the default limit of 255 never fails here.
    if (stats.Largest() > tolerance.maxDifference) {
        std::snprintf(text, sizeof text, "a channel differs by %d (at most %d allowed)", stats.Largest(),
                      tolerance.maxDifference);
        why = text;
        return false;
    }
    return true;
}

namespace {

// The *.png files directly in a folder, by name; empty when the folder cannot be listed.
std::map<std::string, std::string> PngFiles(const std::string& folder, std::string& error) {
    std::map<std::string, std::string> files;
    std::error_code code;
    // The error_code form reports a folder that cannot be listed instead of throwing; the map
    // stays empty and the text goes to `error`.
    std::filesystem::directory_iterator it(folder, code);
    if (code) {
        error = "cannot list " + folder + ": " + code.message();
        return files;
    }
    for (const auto& entry : it) {
        const std::filesystem::path& path = entry.path();
        // An entry whose type cannot be read is skipped. The extension test is case-sensitive, so
        // ".PNG" files are left out.
        if (!entry.is_regular_file(code) || path.extension() != ".png") continue;
        files[path.filename().string()] = path.string();
    }
    return files;
}

std::string SizeText(const RgbaImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

PairResult ComparePair(const std::string& name, const std::string& first, const std::string& second,
                       const Tolerance& tolerance) {
    PairResult result;
    result.name = name;
    RgbaImage a, b;
    std::string error;
    // When the first file cannot be read, the second is not tried.
    if (!ReadPngFile(first, a, error)) {
        result.status = PairStatus::Unreadable;
        result.detail = "the first folder's file: " + error;
        return result;
    }
    if (!ReadPngFile(second, b, error)) {
        result.status = PairStatus::Unreadable;
        result.detail = "the second folder's file: " + error;
        return result;
    }
    if (a.width != b.width || a.height != b.height) {
        result.status = PairStatus::SizesDiffer;
        result.detail = "sizes differ: " + SizeText(a) + " and " + SizeText(b);
        return result;
    }
    result.stats = ComparePixels(a, b, tolerance.threshold);
    // The status becomes Differs only when a limit is exceeded; otherwise it keeps its initial
    // value.
    if (!WithinTolerance(result.stats, tolerance, result.detail)) result.status = PairStatus::Differs;
    return result;
}

}  // namespace

bool NameFilter::Takes(const std::string& name) const {
    // An empty string turns its test off; a name must contain `only` and must not contain
    // `except`.
    if (!only.empty() && name.find(only) == std::string::npos) return false;
    return except.empty() || name.find(except) == std::string::npos;
}

FolderComparison CompareFolders(const std::string& first, const std::string& second, const Tolerance& tolerance,
                                const NameFilter& filter) {
    FolderComparison comparison;
    std::string errorA, errorB;
    const auto filesA = PngFiles(first, errorA);
    const auto filesB = PngFiles(second, errorB);
    std::map<std::string, int> names;
    for (const auto& [name, path] : filesA) {
        // Bit 1 marks a name in the first folder and bit 2 one in the second, so 3 means both.
        if (filter.Takes(name)) names[name] |= 1;
    }
    for (const auto& [name, path] : filesB) {
        if (filter.Takes(name)) names[name] |= 2;
    }
    // The map is ordered by name, so the pairs come out in name order.
    for (const auto& [name, sides] : names) {
        if (sides == 3) {
            comparison.pairs.push_back(ComparePair(name, filesA.at(name), filesB.at(name), tolerance));
            continue;
        }
        PairResult missing;
        missing.name = name;
        missing.status = sides == 1 ? PairStatus::MissingInSecond : PairStatus::MissingInFirst;
        missing.detail = sides == 1 ? "missing in " + second : "missing in " + first;
        comparison.pairs.push_back(missing);
    }
    // Every status other than Pass counts as failed, missing and unreadable files included.
    for (const PairResult& pair : comparison.pairs) {
        if (pair.status != PairStatus::Pass) ++comparison.failed;
    }
    return comparison;
}

std::string DescribePair(const PairResult& pair, const Tolerance& tolerance) {
    // Only compared pairs have figures; every other status prints its detail alone.
    const bool figures = pair.status == PairStatus::Pass || pair.status == PairStatus::Differs;
    std::string line = (pair.status == PairStatus::Pass ? "pass " : "FAIL ") + pair.name + ": ";
    if (figures) {
        const PixelStats& s = pair.stats;
        char text[200];
        std::snprintf(text, sizeof text, "largest difference R %d G %d B %d A %d; %.4f %% of %llu pixels beyond %d",
                      s.maxDifference[0], s.maxDifference[1], s.maxDifference[2], s.maxDifference[3],
                      100.0 * s.ShareBeyond(), static_cast<unsigned long long>(s.pixels), tolerance.threshold);
        line += text;
        if (pair.status == PairStatus::Differs) line += " (" + pair.detail + ")";
    } else {
        line += pair.detail;
    }
    return line;
}

}  // namespace keldor_compare
