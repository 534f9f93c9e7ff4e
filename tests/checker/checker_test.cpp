// The checker over executables written from the fake game's memory: the unmodified image
// installs everything; one changed site turns exactly its part off and the report says where
// and how; files that are not the game's executable give a clear answer and never a fault.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/host_addresses.h"
#include "host/patching.h"
#include "tests/checker/pe_writer.h"
#include "tests/fakes/fake_game.h"
#include "tools/checker/checker.h"
#include "tools/checker/pe_fuzz_entry.h"

namespace keldor::checker {
namespace {

using fakes::FakeGame;
using fakes::FakeHostMemory;
using testing::PeSpec;
using testing::SectionSpec;
using testing::WritePe32;
using Bytes = std::vector<std::uint8_t>;

// The game's code as the fakes lay it down: every page of the code range that holds any
// byte becomes part of a code section, consecutive pages one section, as a linker would
// have placed them; the sites all lie below kTextEnd.
constexpr HostAddr kTextStart = 0x401000;
constexpr HostAddr kTextEnd = 0x6A0000;

// Builds the PE layout from the fake memory's pages. Section virtual addresses are relative to
// HostImageBase, so the merge test adds it back. For example, a section at relative V of size
// 0x1000 grows to 0x2000 when the next page starts at HostImageBase + V + 0x1000, while a page
// after a gap opens a new section named .text1, .text2 and so on. Runs merge only when Snapshot
// hands the pages over in ascending order.
PeSpec GameSpec(FakeHostMemory& memory) {
    PeSpec spec;
    for (const auto& [page, bytes] : memory.Snapshot()) {
        // Pages outside the code range are left out here, and the data area gets its own section
        // below.
        if (page < kTextStart || page >= kTextEnd) continue;
        SectionSpec* last = spec.sections.empty() ? nullptr : &spec.sections.back();
        // A page that starts exactly where the last section ends extends that section, so its
        // bytes and its virtual size grow together and stay equal.
        if (last != nullptr && HostImageBase + last->virtualAddress + last->virtualSize == page) {
            last->bytes.insert(last->bytes.end(), bytes.begin(), bytes.end());
            last->virtualSize += std::uint32_t(bytes.size());
            continue;
        }
        // The name counts the sections made so far, and only these sections carry the code
        // characteristics the checker looks for.
        spec.sections.push_back({".text" + std::to_string(spec.sections.size()),
                                 page - HostImageBase, std::uint32_t(bytes.size()),
                                 testing::kCodeSection, bytes});
    }
    // The data section claims 0x10000 bytes of address space but holds only the first 0x1000 bytes
    // of the fake memory at kDataBase as file data.
    spec.sections.push_back({".data", FakeGame::kDataBase - HostImageBase, 0x10000,
                             testing::kDataSection, memory.Peek(FakeGame::kDataBase, 0x1000)});
    return spec;
}

// Writes E9, the x86 near jump with a 32-bit displacement, followed by that displacement in
// little-endian byte order. Placed over a call site, it makes the checker report "found a jump"
// rather than a call.
void PokeJump(FakeHostMemory& memory, HostAddr site, HostAddr target) {
    const std::uint32_t rel = EncodeRel32(site, target);
    memory.Poke(site, {0xE9, std::uint8_t(rel), std::uint8_t(rel >> 8), std::uint8_t(rel >> 16),
                       std::uint8_t(rel >> 24)});
}

// Matches the part name exactly and returns nullptr when no part has that name.
const PartResult* FindPart(const CheckResult& result, const std::string& name) {
    for (const PartResult& part : result.parts) {
        if (part.part == name) return &part;
    }
    return nullptr;
}

// The file lands in gtest's temporary directory, so the tests do not depend on the working
// directory.
std::string TempPath(const char* name) {
    return (std::string(::testing::TempDir()) + "/") + name;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // This helper returns void, so ASSERT_NE can be used here. A failed open records a fatal
    // failure and returns from this helper only.
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Each test gets a fresh FakeGame, so a site changed by one test never leaks into the next.
class CheckerTest : public ::testing::Test {
protected:
    FakeGame game;
};

TEST_F(CheckerTest, UnmodifiedGameInstallsEveryPart) {
    const std::string path = TempPath("gta_sa.exe");
    WriteFile(path, WritePe32(GameSpec(game.memory)));
    const CheckResult result = CheckFile(path);
    EXPECT_EQ(result.exitCode, kEveryPartInstalls);
    EXPECT_TRUE(result.problem.empty()) << result.problem;
    // Eleven parts in all, the count the verdict lines below are written against.
    ASSERT_EQ(result.parts.size(), 11u);
    // Each part that would not install prints its difference text with the failure.
    for (const PartResult& part : result.parts) EXPECT_TRUE(part.installs) << part.part << ": " << part.difference;
    const std::string report = FormatReport(path, result);
    EXPECT_NE(report.find("  HUD clock"), std::string::npos) << report;
    // Among the routines it relies on: the game's drawing of its text queue.
    EXPECT_NE(report.find("0x719840 (queued text drawing)"), std::string::npos) << report;
    // The report names each routine it relies on by address and by a short description in
    // parentheses.
    EXPECT_NE(report.find("0x71A700 (text print)"), std::string::npos) << report;
    // The verdict follows a newline and ends with one, so this matches a whole line of the report.
    EXPECT_NE(report.find("\nVerdict: every part of KELDOR.Wheel installs on this executable.\n"),
              std::string::npos) << report;
    // The plug-in's ports are the fake game's again.
    EXPECT_EQ(CurrentPorts().memory, &game.memory);
}

// One single-site change: what describes it for failure messages, change applies it to the fake
// memory, part is the one name expected to stay off, and difference is that part's exact report
// text.
struct Variant {
    const char* what;
    void (*change)(FakeHostMemory& memory);
    const char* part;
    const char* difference;
};

// Fourteen variants across the eleven parts. Each expected difference reads as address, expected
// bytes or call, what was found, then what the player loses.
const Variant kVariants[] = {
    {"the draw hook's call goes elsewhere",
     [](FakeHostMemory& m) { m.PokeCall(SiteDrawHook, 0x12345678); },
     "start-up (frame, draw and controller hooks)",
     "0x53E4FF: expected a call to 0x58FAE0, found a call to 0x12345678; the plug-in stays off: "
     "no wheel and no Integrated HUD"},
    {"a start-up code word differs",
     [](FakeHostMemory& m) { m.Poke(CodeWordFindPlayerPed, {0x55, 0x8B, 0xEC, 0x90}); },
     "start-up (frame, draw and controller hooks)",
     "0x56E210: expected bytes 8B 44 24 04, found bytes 55 8B EC 90; the plug-in stays off: "
     "no wheel and no Integrated HUD"},
    {"pad site B jumps elsewhere", [](FakeHostMemory& m) { PokeJump(m, SitePadB, 0x12345678); },
     "pad hooks and weapon-display gates",
     "0x60DA7E: expected a call to 0x540610, found a jump to 0x12345678; the right-trigger wheel "
     "stays off and the game's weapon display is not hidden"},
    {"a weapon-display site calls the other routine",
     [](FakeHostMemory& m) { m.PokeCall(SiteWeaponHud[2], HostHudDrawWeaponIcon); },
     "pad hooks and weapon-display gates",
     "0x58FA25: expected a call to 0x5893B0, found a call to 0x58D7D0; the right-trigger wheel "
     "stays off and the game's weapon display is not hidden"},
    {"the guard's call is followed by another test",
     [](FakeHostMemory& m) { m.Poke(SiteGuardA + 5, {0x84, 0xC0}); }, "empty-weapon guard",
     "0x686293 (next to the patched instruction): expected bytes 85 C0, found bytes 84 C0; a "
     "weapon without ammunition cannot be equipped from the wheel"},
    {"the guard's jg became a jle",
     [](FakeHostMemory& m) { m.Poke(SiteGuardC + 1, {0x8E}); }, "empty-weapon guard",
     "0x60DA1F: expected bytes 0F 8F 97 01 00 00, found bytes 0F 8E 97 01 00 00; a weapon "
     "without ammunition cannot be equipped from the wheel"},
    {"a slow-motion call is gone",
     [](FakeHostMemory& m) { m.Poke(SiteSlowMotion[3], {0x90, 0x90, 0x90, 0x90, 0x90}); },
     "slow motion",
     "0x4F094B: expected a call to 0x561AD0, found bytes 90 90 90 90 90; the wheel opens without "
     "slow motion"},
    {"the 2D step's call goes elsewhere",
     [](FakeHostMemory& m) { m.PokeCall(SiteBackground, 0x53E240); }, "background effect",
     "0x53EB12: expected a call to 0x53E230, found a call to 0x53E240; the wheel opens without "
     "the softened background"},
    {"the HUD routine starts differently",
     [](FakeHostMemory& m) { m.Poke(HostHudDrawPlayerInfo, {0x83, 0xEC, 0x10, 0x90}); },
     "Integrated HUD",
     "0x58EAF0: expected bytes 81 EC A0 01, found bytes 83 EC 10 90; the Integrated HUD stays off "
     "and the game draws its own"},
    {"the clock's print jumps elsewhere",
     [](FakeHostMemory& m) { PokeJump(m, SiteClock, 0x12345678); }, "HUD clock",
     "0x58EC21: expected a call to 0x71A700, found a jump to 0x12345678; the HUD clock stays off"},
    {"the money's print calls elsewhere",
     [](FakeHostMemory& m) { m.PokeCall(SiteMoney, 0x71A800); }, "HUD money",
     "0x58F607: expected a call to 0x71A700, found a call to 0x71A800; the HUD money stays off"},
    {"the star routine starts differently",
     [](FakeHostMemory& m) { m.Poke(HostHudDrawWanted, {0x83, 0xEC, 0x50, 0x53}); },
     "HUD wanted stars",
     "0x58D9A0: expected bytes 83 EC 4C 53, found bytes 83 EC 50 53; the HUD wanted stars stay off"},
    {"the star glyph's print calls elsewhere",
     [](FakeHostMemory& m) { m.PokeCall(SiteStarPrint, 0x12345678); }, "HUD wanted stars",
     "0x58DFD3: expected a call to 0x71A700, found a call to 0x12345678; the HUD wanted stars "
     "stay off"},
    {"a blink test tests another bit",
     [](FakeHostMemory& m) { m.Poke(SiteBlink[1] + 6, {0x08}); }, "HUD star blink",
     "0x58DE67: expected bytes F6 05 4C CB B7 00 04, found bytes F6 05 4C CB B7 00 08; the stars "
     "keep the game's own blink"},
};

// The variant test reuses the fixture, so each parameter runs against its own unmodified FakeGame.
class CheckerVariantTest : public CheckerTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(CheckerVariantTest, OneChangedSiteTurnsOffItsPartAndSaysWhereAndHow) {
    const Variant& variant = GetParam();
    // The change must come before GameSpec, which copies the memory into the file.
    variant.change(game.memory);
    const Bytes file = WritePe32(GameSpec(game.memory));
    // CheckBytes reads the image straight from the buffer, with no temporary file.
    const CheckResult result = CheckBytes(file.data(), file.size());
    EXPECT_EQ(result.exitCode, kSomePartsStayOff) << variant.what;
    const PartResult* changed = FindPart(result, variant.part);
    ASSERT_NE(changed, nullptr) << variant.part;
    EXPECT_FALSE(changed->installs) << variant.what;
    EXPECT_EQ(changed->difference, variant.difference) << variant.what;
    // Every other part must still install, which shows the change is confined to its own part.
    for (const PartResult& part : result.parts) {
        if (&part != changed) EXPECT_TRUE(part.installs) << variant.what << " also: " << part.part;
    }
    const std::string report = FormatReport("gta_sa.exe", result);
    // In the report, the difference follows "stays off: " and ends the line.
    EXPECT_NE(report.find("stays off: " + std::string(variant.difference) + "\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Verdict: 1 of 11 parts would not install on this executable (" +
                          std::string(variant.part) + ").\n"),
              std::string::npos)
        << report;
}

// Creates one test case for each entry in kVariants.
INSTANTIATE_TEST_SUITE_P(EachPart, CheckerVariantTest, ::testing::ValuesIn(kVariants));

TEST_F(CheckerTest, TwoChangedPartsAreBothNamedInTheVerdict) {
    PokeJump(game.memory, SiteClock, 0x12345678);
    game.memory.PokeCall(SiteBackground, 0x53E240);
    const Bytes file = WritePe32(GameSpec(game.memory));
    const std::string report = FormatReport("gta_sa.exe", CheckBytes(file.data(), file.size()));
    // The expected list puts background effect before HUD clock although the clock was changed
    // first, so the verdict's order does not follow the order of the changes.
    EXPECT_NE(report.find("Verdict: 2 of 11 parts would not install on this executable "
                          "(background effect, HUD clock).\n"),
              std::string::npos)
        << report;
}

TEST_F(CheckerTest, AnotherImageBaseKeepsThePlugInOff) {
    PeSpec spec = GameSpec(game.memory);
    spec.imageBase = 0x10000000;
    const Bytes file = WritePe32(spec);
    const CheckResult result = CheckBytes(file.data(), file.size());
    EXPECT_EQ(result.exitCode, kSomePartsStayOff);
    // An image base mismatch gives a single entry covering the whole plug-in rather than one
    // result per part.
    ASSERT_EQ(result.parts.size(), 1u);
    EXPECT_EQ(result.parts[0].difference,
              "image base 0x10000000, expected 0x400000; the plug-in stays off");
}

TEST_F(CheckerTest, CodeInASectionThatIsNotExecutableKeepsThePlugInOff) {
    PeSpec spec = GameSpec(game.memory);
    // Marks every section, code included, as data, so no site lies in code.
    for (SectionSpec& section : spec.sections) section.characteristics = testing::kDataSection;
    const Bytes file = WritePe32(spec);
    const CheckResult result = CheckBytes(file.data(), file.size());
    EXPECT_EQ(result.exitCode, kSomePartsStayOff);
    ASSERT_EQ(result.parts.size(), 1u);
    // The message names the one address 0x60B460, so this text depends on which site the checker
    // tests first.
    EXPECT_EQ(result.parts[0].difference,
              "0x60B460 lies in a section that is not code; the plug-in stays off");
}

// make may ignore the memory it is given, and problem only has to appear somewhere inside the
// checker's message.
struct BadFile {
    const char* what;
    Bytes (*make)(FakeHostMemory& memory);
    const char* problem;  // part of the message
};

// A minimal well-formed image holding none of the game's code. It serves as the base for header
// corruptions and for the mutation run. Its data section claims 0x2000 bytes but carries 0x800 in
// the file.
Bytes SmallValid() {
    PeSpec spec;
    spec.sections.push_back({".text", 0x1000, 0x1000, testing::kCodeSection, Bytes(0x1000, 0xCC)});
    spec.sections.push_back({".data", 0x2000, 0x2000, testing::kDataSection, Bytes(0x800, 0x11)});
    return WritePe32(spec);
}

const BadFile kBadFiles[] = {
    {"an empty file", [](FakeHostMemory&) { return Bytes{}; }, "too small to be a Windows program"},
    {"a text file",
     [](FakeHostMemory&) {
         // 200 bytes is enough to pass the size test, so the check that fails is the one on the
         // "MZ" start.
         const std::string text(200, 'x');
         return Bytes(text.begin(), text.end());
     },
     "not a Windows program (it does not start with \"MZ\")"},
    {"an MZ file whose PE header lies past its end",
     [](FakeHostMemory&) {
         Bytes file = SmallValid();
         // Offset 0x3C holds the PE header's file offset. The bytes F0 FF give 0xFFF0, which is
         // 65520, the number in the message and far past the small image's end.
         file[0x3C] = 0xF0;
         file[0x3D] = 0xFF;
         return file;
     },
     "truncated: its PE header at byte 65520"},
    {"no PE signature",
     [](FakeHostMemory&) {
         Bytes file = SmallValid();
         // Overwrites the first byte of the signature. This case relies on WritePe32 placing the
         // signature at 0x80.
         file[0x80] = 'N';
         return file;
     },
     "no \"PE\" signature"},
    {"a 64-bit program",
     [](FakeHostMemory&) {
         PeSpec spec;
         // 0x8664 is the PE machine value for x86-64.
         spec.machine = 0x8664;
         spec.sections.push_back({".text", 0x1000, 0x1000, testing::kCodeSection, Bytes(16, 0xC3)});
         return WritePe32(spec);
     },
     "another processor (machine 0x8664)"},
    {"a PE32+ image",
     [](FakeHostMemory&) {
         PeSpec spec;
         // 0x20B is the optional header magic of PE32+.
         spec.magic = 0x20B;
         spec.sections.push_back({".text", 0x1000, 0x1000, testing::kCodeSection, Bytes(16, 0xC3)});
         return WritePe32(spec);
     },
     "not a 32-bit (PE32) program (optional header magic 0x20B)"},
    {"the game cut in half",
     [](FakeHostMemory& m) {
         Bytes file = WritePe32(GameSpec(m));
         // Halving the file cuts into section data. Only the message's prefix is matched, since
         // the section number depends on the layout.
         file.resize(file.size() / 2);
         return file;
     },
     "truncated: section \".text"},
    {"the game cut inside its section table",
     [](FakeHostMemory& m) {
         Bytes file = WritePe32(GameSpec(m));
         // 0x190 is byte 400, which the expected message places inside the section table.
         file.resize(0x190);
         return file;
     },
     "truncated: it ends at byte 400, inside its section table"},
    {"a packed game: the sections hold no bytes in the file",
     [](FakeHostMemory& m) {
         PeSpec spec = GameSpec(m);
         // With no file bytes left, no site has code to compare against. The message is matched
         // only up to "0x" because the first missing address is not fixed here.
         for (SectionSpec& section : spec.sections) section.bytes.clear();
         return WritePe32(spec);
     },
     "holds no code at 0x"},
    {"sections that do not cover the sites",
     [](FakeHostMemory& m) {
         PeSpec spec;
         // One code page copied from 0x60B000 at relative address 0x20B000. The sites outside that
         // page are left without code.
         spec.sections.push_back({".text", 0x20B000, 0x1000, testing::kCodeSection,
                                  m.Peek(0x60B000, 0x1000)});
         return WritePe32(spec);
     },
     "holds no code at 0x"},
};

class CheckerBadFileTest : public CheckerTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(CheckerBadFileTest, GivesAClearMessageAndANonZeroExit) {
    const BadFile& bad = GetParam();
    const Bytes file = bad.make(game.memory);
    const CheckResult result = CheckBytes(file.data(), file.size());
    // An unreadable file gives no per-part results at all, only the problem text.
    EXPECT_EQ(result.exitCode, kNotUsable) << bad.what;
    EXPECT_TRUE(result.parts.empty()) << bad.what;
    EXPECT_NE(result.problem.find(bad.problem), std::string::npos)
        << bad.what << ": " << result.problem;
    const std::string report = FormatReport("x.exe", result);
    // The report's verdict carries the whole problem message.
    EXPECT_NE(report.find("Verdict: cannot check this file: " + result.problem), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckerBadFileTest, ::testing::ValuesIn(kBadFiles));

TEST(CheckerFileTest, AMissingFileCannotBeOpened) {
    const CheckResult result = CheckFile(TempPath("no such file.exe"));
    EXPECT_EQ(result.exitCode, kNotUsable);
    EXPECT_EQ(result.problem, "the file cannot be opened");
}

// A deterministic run of what the fuzzing entry does: random bytes, every cut of a small
// image, and images with header bytes changed at random. Under the sanitizer build any
// read past a buffer or overflow ends the run.
TEST(PeReaderMutationTest, AnyInputGivesAnAnswerAndNeverAFault) {
    // A fixed seed keeps every run the same, and std::mt19937's output is fixed by the standard.
    std::mt19937 random(20261216);
    const Bytes valid = SmallValid();
    // The unmodified small image has to read as an image, otherwise the counting below would mean
    // nothing.
    ASSERT_TRUE(ExercisePeReader(valid.data(), valid.size()));

    int readAsImage = 0;
    // Every seventh prefix length, starting from an empty input, reads the image cut inside each
    // of its structures.
    for (std::size_t cut = 0; cut < valid.size(); cut += 7) {
        readAsImage += ExercisePeReader(valid.data(), cut);
    }
    for (int round = 0; round < 3000; ++round) {
        Bytes input = valid;
        // Between one and eight bytes are changed in each round.
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Mostly the headers, where the reader decides everything.
            const std::size_t at = random() % (round % 4 == 0 ? input.size() : 0x300);
            input[at] = std::uint8_t(random());
        }
        // Every fifth round also cuts the input to a random length below its full size, possibly
        // to nothing. The modulus is taken before the cut, while the size is still that of the
        // whole image.
        if (round % 5 == 0) input.resize(random() % input.size());
        readAsImage += ExercisePeReader(input.data(), input.size());
        const CheckResult result = CheckBytes(input.data(), input.size());
        // The small image holds none of the game's code, so no mutation can make every part
        // install.
        EXPECT_TRUE(result.exitCode == kNotUsable || result.exitCode == kSomePartsStayOff);
        // A problem message appears exactly when the file is not usable.
        EXPECT_EQ(result.problem.empty(), result.exitCode != kNotUsable);
    }
    for (int round = 0; round < 500; ++round) {
        // Purely random buffers of up to 2047 bytes, possibly empty. Half of them get the "MZ"
        // start so they pass the first check.
        Bytes input(random() % 2048);
        for (std::uint8_t& byte : input) byte = std::uint8_t(random());
        if (input.size() > 1 && round % 2 == 0) {
            input[0] = 'M';
            input[1] = 'Z';
        }
        ExercisePeReader(input.data(), input.size());
    }
    // The mutations reached past the first checks rather than bouncing off them all.
    EXPECT_GT(readAsImage, 100);
}

}  // namespace
}  // namespace keldor::checker
