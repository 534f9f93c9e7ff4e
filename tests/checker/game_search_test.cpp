// Where the checker looks for the game when started without an argument: beside itself
// first, then the folder above (a checker kept in scripts\), never further, with either
// separator and with paths in any script.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "tools/checker/game_search.h"

namespace keldor::checker {
namespace {

// One scenario: the checker's own path, the set of files that exist, and the path the search must
// return, where an empty string means nothing is found.
struct SearchCase {
    const char* what;
    const wchar_t* self;
    std::set<std::wstring> files;
    const wchar_t* found;  // empty: nothing
};

// Each case passes only if the search asks for exactly the right path. In the drive-root case the
// set holds only "C:gta_sa.exe", so the search must never build that drive-relative name. In the
// no-folder and empty-path cases a bare "gta_sa.exe" exists, yet nothing may be returned.
const SearchCase kCases[] = {
    {"beside the checker", LR"(C:\Games\GTA San Andreas\KELDOR.Wheel.Check.exe)",
     {LR"(C:\Games\GTA San Andreas\gta_sa.exe)"}, LR"(C:\Games\GTA San Andreas\gta_sa.exe)"},
    {"in the folder above scripts", LR"(C:\Games\GTA\scripts\KELDOR.Wheel.Check.exe)",
     {LR"(C:\Games\GTA\gta_sa.exe)"}, LR"(C:\Games\GTA\gta_sa.exe)"},
    {"beside wins over the folder above", LR"(C:\GTA\scripts\KELDOR.Wheel.Check.exe)",
     {LR"(C:\GTA\gta_sa.exe)", LR"(C:\GTA\scripts\gta_sa.exe)"}, LR"(C:\GTA\scripts\gta_sa.exe)"},
    {"two folders up is not looked at", LR"(C:\GTA\mods\scripts\KELDOR.Wheel.Check.exe)",
     {LR"(C:\GTA\gta_sa.exe)"}, L""},
    {"Cyrillic and Chinese folders", L"D:\\Игры\\圣安地列斯\\scripts\\KELDOR.Wheel.Check.exe",
     {L"D:\\Игры\\圣安地列斯\\gta_sa.exe"}, L"D:\\Игры\\圣安地列斯\\gta_sa.exe"},
    {"forward slashes", L"/home/gry/Zażółć/KELDOR.Wheel.Check", {L"/home/gry/Zażółć/gta_sa.exe"},
     L"/home/gry/Zażółć/gta_sa.exe"},
    {"a drive root has no folder above", LR"(C:\KELDOR.Wheel.Check.exe)", {LR"(C:gta_sa.exe)"},
     L""},
    {"the root folder itself", LR"(\KELDOR.Wheel.Check.exe)", {LR"(\gta_sa.exe)"},
     LR"(\gta_sa.exe)"},
    {"no folder at all", L"KELDOR.Wheel.Check.exe", {L"gta_sa.exe"}, L""},
    {"an empty path", L"", {L"gta_sa.exe"}, L""},
    {"nothing anywhere", LR"(C:\GTA\scripts\KELDOR.Wheel.Check.exe)", {}, L""},
};

// GoogleTest finds this through argument-dependent lookup and uses it to show a parameter, so a
// failing case prints its description instead of raw bytes.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.what; }

class GameSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(GameSearchTest, FindsTheGameBesideOrAboveOnly) {
    const SearchCase& c = GetParam();
    std::set<std::wstring> asked;
    const std::wstring found =
        FindGameExecutable(std::wstring_view(c.self), [&](const std::wstring& path) {
            asked.insert(path);
            return c.files.count(path) != 0;
        });
    EXPECT_EQ(found, std::wstring(c.found)) << c.what;
    // Beside the checker and one folder up give at most two distinct paths, so a third would mean
    // the search climbed further. The set counts a repeated question only once.
    EXPECT_LE(asked.size(), 2u) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Folders, GameSearchTest, ::testing::ValuesIn(kCases));

// The narrow-string overload with forward slashes: a checker in scripts/ finds the game one folder
// up.
TEST(GameSearchNarrowTest, UnixPathsOfTheNativeBuild) {
    const std::string self = "/opt/gry/Сан Андреас/scripts/KELDOR.Wheel.Check";
    const std::string game = "/opt/gry/Сан Андреас/gta_sa.exe";
    EXPECT_EQ(FindGameExecutable(std::string_view(self),
                                 [&](const std::string& path) { return path == game; }),
              game);
}

}  // namespace
}  // namespace keldor::checker
