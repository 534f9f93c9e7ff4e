#pragma once
// KELDOR.Wheel.Check: runs the plug-in's own verification of the game's code over an
// executable file and says, part by part, whether the plug-in would install, and where and
// how the file differs from what a part needs.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/checker/pe_image.h"

namespace keldor::checker {

// Exit codes of the program.
inline constexpr int kEveryPartInstalls = 0;
inline constexpr int kSomePartsStayOff = 1;
inline constexpr int kNotUsable = 2;  // not a readable PE32 file, or its code is not in it

// One part of the plug-in as the report shows it.
struct PartResult {
    std::string part;
    bool installs = false;
    std::string difference;  // where and how, and what the player misses; empty when it installs
    const char* holds = "installs";  // the word for a part that passes
};

struct CheckResult {
    int exitCode = kNotUsable;
    std::vector<PartResult> parts;
    std::string problem;  // why the file could not be checked at all
};

// Runs every part's checks over the image through the host-memory port; the plug-in's ports
// and routine record are put back afterwards.
CheckResult CheckImage(const PeImage& image);
// Reads the file and checks it.
CheckResult CheckBytes(const std::uint8_t* bytes, std::size_t size);
CheckResult CheckFile(const std::string& path);
// The answer for a file that could not be read whole: `problem` says why.
CheckResult CannotCheck(const char* problem);

// Why a file could not be read, worded for the report.
inline constexpr char kCannotOpen[] = "the file cannot be opened";
inline constexpr char kCannotRead[] = "the file cannot be read";
inline constexpr char kFarTooLarge[] = "the file is far larger than the game's executable";

// Printed when the program is started without an argument and finds no game beside it.
inline constexpr char kNoGameFound[] =
    "KELDOR.Wheel check: no gta_sa.exe in this folder or the one above it.\n"
    "Put KELDOR.Wheel.Check.exe in the game folder (or its scripts folder) and start it "
    "again, drop gta_sa.exe onto it, or run: KELDOR.Wheel.Check <path of gta_sa.exe>\n";

// The report: a line per part and a one-line verdict.
std::string FormatReport(const std::string& path, const CheckResult& result);

}  // namespace keldor::checker
