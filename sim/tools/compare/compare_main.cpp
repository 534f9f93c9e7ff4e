// keldor_png_compare: compares the screenshots of two folders, paired by file name.
//
//   keldor_png_compare [--threshold N] [--max-share PERCENT] [--max-difference N]
//                      [--only TEXT] [--except TEXT] <folder A> <folder B>
//
// One line per pair with its figures, then "N pairs, M failed". --only and --except take only
// the files whose names contain, or do not contain, TEXT. Exit status 0 when every pair is
// within the tolerance, 1 when one is not (or there was nothing to compare), 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pixel_compare.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: keldor_png_compare [--threshold N] [--max-share PERCENT] [--max-difference N] "
                 "[--only TEXT] [--except TEXT] <folder A> <folder B>\n");
    return 2;
}

bool ReadNumber(const char* text, double low, double high, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace keldor_compare;
    Tolerance tolerance = DefaultTolerance();
    NameFilter filter;
    const char* folders[2] = {nullptr, nullptr};
    int given = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        double value = 0;
        if (std::strcmp(arg, "--only") == 0 || std::strcmp(arg, "--except") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage();
            std::string& text = std::strcmp(arg, "--only") == 0 ? filter.only : filter.except;
            text = argv[++i];
            continue;
        }
        if (std::strcmp(arg, "--threshold") == 0 || std::strcmp(arg, "--max-share") == 0 ||
            std::strcmp(arg, "--max-difference") == 0) {
            const bool share = std::strcmp(arg, "--max-share") == 0;
            if (i + 1 >= argc || !ReadNumber(argv[i + 1], 0, share ? 100 : 255, value)) return Usage();
            ++i;
            if (share) {
                tolerance.maxShareBeyond = value / 100.0;
            } else if (std::strcmp(arg, "--threshold") == 0) {
                tolerance.threshold = static_cast<int>(value);
            } else {
                tolerance.maxDifference = static_cast<int>(value);
            }
            continue;
        }
        if (given == 2) return Usage();
        folders[given++] = arg;
    }
    if (given != 2) return Usage();

    std::string which;
    if (!filter.only.empty()) which += " named *" + filter.only + "*";
    if (!filter.except.empty()) which += " not named *" + filter.except + "*";
    std::printf("comparing %s with %s%s: a pixel differs beyond %d levels in a channel; a pair fails above "
                "%.4f %% such pixels or a difference above %d\n",
                folders[0], folders[1], which.c_str(), tolerance.threshold, 100.0 * tolerance.maxShareBeyond,
                tolerance.maxDifference);
    const FolderComparison comparison = CompareFolders(folders[0], folders[1], tolerance, filter);
    for (const PairResult& pair : comparison.pairs) std::printf("%s\n", DescribePair(pair, tolerance).c_str());
    if (comparison.pairs.empty()) {
        std::printf("FAIL no PNG files%s in either folder: nothing was compared\n", which.c_str());
        return 1;
    }
    std::printf("%zu pairs, %d failed\n", comparison.pairs.size(), comparison.failed);
    return comparison.failed == 0 ? 0 : 1;
}
