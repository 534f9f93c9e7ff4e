/*
 * Runs the plug-in's own part checks against an executable read from disk and turns the outcome
 * into a report and an exit code. CheckFile reads the bytes, CheckBytes parses them as a PE image,
 * and CheckImage points the plug-in's memory port at an ImageMemory over that image while a
 * PortsScope holds the saved ports and routine record. Each kParts entry builds that part's patch
 * table and reports its first mismatch. Once all parts have run, any read that landed where the
 * file holds no data voids every verdict. FormatReport prints either why the file could not be
 * checked or one padded line per part and a verdict.
 */
#include "tools/checker/checker.h"

#include <algorithm>
#include <cstdio>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patch_table.h"
#include "host/patching.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "hud/hud_sites.h"
#include "input/call_site_table.h"
#include "presentation/background_site.h"
#include "tools/checker/image_memory.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/slow_motion_sites.h"

namespace keldor::checker {

namespace {

// Stand-ins for our routines: the checks only need them to be there and to differ from
// anything the game's code calls.
ProgramRoutines StandInRoutines() {
    // Eighteen fields each get their own address, 0x100 apart, from 0xFE000000 for frameHook up to
    // 0xFE001100 for nativeBlinkByte, so no two routines share one.
    constexpr HostAddr base = 0xFE000000;
    ProgramRoutines ours;
    HostAddr* fields[] = {&ours.frameHook,       &ours.drawHook,         &ours.controller,
                          &ours.padHookA,        &ours.padHookB,         &ours.weaponHudGateA,
                          &ours.weaponHudGateB,  &ours.slowMotionWrapper, &ours.guardHookA,
                          &ours.guardStubB,      &ours.guardStubC,        &ours.backgroundHook,
                          &ours.resetHook,       &ours.clockHook,         &ours.moneyHook,
                          &ours.wantedStarsHook, &ours.starCaptureHook,   &ours.nativeBlinkByte};
    HostAddr next = base;
    for (HostAddr* field : fields) {
        *field = next;
        next += 0x100;
    }
    return ours;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Five bytes starting E8 or E9 are a call or a jump; anything else is shown as its bytes.
std::string Instruction(const std::uint8_t* bytes, std::uint8_t size, HostAddr at) {
    if (size == 5 && (bytes[0] == CallOpcode || bytes[0] == JumpOpcode)) {
        std::uint32_t rel = 0;
        // The four bytes after the opcode are the displacement, lowest byte first: E8 10 00 00 00
        // gives rel 0x10, which DecodeRel32 turns into a target from the instruction's address.
        for (int i = 0; i < 4; ++i) rel |= std::uint32_t(bytes[1 + i]) << (8 * i);
        return std::string(bytes[0] == CallOpcode ? "a call to " : "a jump to ") +
               Hex(DecodeRel32(at, rel));
    }
    // Any other size or opcode is listed byte by byte, so a three-byte mismatch reads as "bytes 8B
    // 45 08".
    std::string text = "bytes";
    for (std::uint8_t i = 0; i < size; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", bytes[i]);
        text += byte;
    }
    return text;
}

// Expected and found bytes are decoded at the same address, so two calls there differ only in
// their shown target; what the player loses is appended last.
std::string Difference(const StepMismatch& mismatch, const char* withoutIt) {
    std::string text = Hex(mismatch.address);
    if (mismatch.inContext) text += " (next to the patched instruction)";
    return text + ": expected " + Instruction(mismatch.expected, mismatch.size, mismatch.address) +
           ", found " + Instruction(mismatch.found, mismatch.size, mismatch.address) + "; " +
           withoutIt;
}

// A part's checks: false when it would install, else the first difference.
using PartCheck = bool (*)(StepMismatch& mismatch);

bool FrameSitesDiffer(StepMismatch& mismatch) {
    for (const CodeWord& word : StartupCodeWords) {
        if (CodeWordMismatch(word.address, word.value, &mismatch)) return true;
    }
    PatchTable table;
    BuildFrameSites(table);
    return FirstMismatch(table, &mismatch);
}

bool CallSiteTableDiffers(StepMismatch& mismatch) {
    CallSiteTable table;
    BuildCallSiteTable(table, true);  // with the weapon-display gates: every site checked
    return FirstMismatch(table, &mismatch);
}

bool GuardDiffers(StepMismatch& mismatch) {
    GuardPatches patches;
    BuildGuardPatches(patches);
    return FirstMismatch(patches.steps, &mismatch);
}

bool SlowMotionDiffers(StepMismatch& mismatch) {
    PatchTable table;
    BuildSlowMotionSites(table);
    return FirstMismatch(table, &mismatch);
}

bool BackgroundDiffers(StepMismatch& mismatch) {
    PatchTable table;
    BuildBackgroundSite(table);
    return FirstMismatch(table, &mismatch);
}

bool HudRoutineDiffers(StepMismatch& mismatch) {
    return CodeWordMismatch(HostHudDrawPlayerInfo, HostHudDrawPlayerInfoWord, &mismatch);
}

bool ClockDiffers(StepMismatch& mismatch) {
    PatchTable table;
    BuildClockSite(table);
    return FirstMismatch(table, &mismatch);
}

bool MoneyDiffers(StepMismatch& mismatch) {
    PatchTable table;
    BuildMoneySite(table);
    return FirstMismatch(table, &mismatch);
}

bool StarsDiffer(StepMismatch& mismatch) {
    // The wanted-stars routine's own code word is compared first, and the star sites only when
    // that word matches.
    if (CodeWordMismatch(HostHudDrawWanted, HostHudDrawWantedWord, &mismatch)) return true;
    PatchTable table;
    BuildStarSites(table);
    return FirstMismatch(table, &mismatch);
}

bool BlinkDiffers(StepMismatch& mismatch) {
    PatchTable table;
    // Reads nativeBlinkByte from the routine record the PortsScope installed, so the blink sites
    // are built with the assigned address and not with one from a running plug-in.
    BuildBlinkSites(table, OurRoutines().nativeBlinkByte);
    return FirstMismatch(table, &mismatch);
}

struct Part {
    const char* name;
    const char* withoutIt;
    PartCheck differs;
};

// In the order the plug-in installs them.
constexpr Part kParts[] = {
    {"start-up (frame, draw and controller hooks)",
     "the plug-in stays off: no wheel and no Integrated HUD", FrameSitesDiffer},
    {"pad hooks and weapon-display gates",
     "the right-trigger wheel stays off and the game's weapon display is not hidden",
     CallSiteTableDiffers},
    {"empty-weapon guard", "a weapon without ammunition cannot be equipped from the wheel",
     GuardDiffers},
    {"slow motion", "the wheel opens without slow motion", SlowMotionDiffers},
    {"background effect", "the wheel opens without the softened background", BackgroundDiffers},
    {"Integrated HUD", "the Integrated HUD stays off and the game draws its own", HudRoutineDiffers},
    {"HUD clock", "the HUD clock stays off", ClockDiffers},
    {"HUD money", "the HUD money stays off", MoneyDiffers},
    {"HUD wanted stars", "the HUD wanted stars stay off", StarsDiffer},
    {"HUD star blink", "the stars keep the game's own blink", BlinkDiffers},
};

// Puts the plug-in's ports and routine record back however the check ends.
class PortsScope {
public:
    // Saves the current ports and routine record before pointing the memory port at the image; the
    // routine record is replaced too, so sites that embed our routines' addresses are built from
    // known values.
    explicit PortsScope(HostMemory& memory)
        : savedPorts_(CurrentPorts()), savedRoutines_(OurRoutines()) {
        CurrentPorts().memory = &memory;
        OurRoutines() = StandInRoutines();
    }
    ~PortsScope() {
        CurrentPorts() = savedPorts_;
        OurRoutines() = savedRoutines_;
    }
    PortsScope(const PortsScope&) = delete;
    PortsScope& operator=(const PortsScope&) = delete;

private:
    Ports savedPorts_;
    ProgramRoutines savedRoutines_;
};

}  // namespace

CheckResult CheckImage(const PeImage& image) {
    CheckResult result;
    ImageMemory memory(image);
    // Constructed after memory, so it is destroyed before it: the ports are put back while the
    // ImageMemory they point at still exists, and every check below reads the file through it.
    PortsScope scope(memory);

    // When the image is not recognised, only one part is reported and the cause is narrowed in
    // order: a wrong image base, then a probe address outside every section, else a section that
    // is not code.
    if (!HostImageMatches()) {
        PartResult part{"game executable", false, {}};
        RegionInfo region;
        if (image.imageBase != HostImageBase) {
            part.difference = "image base " + Hex(image.imageBase) + ", expected " +
                              Hex(HostImageBase);
        } else if (!memory.Query(CodeWordImageProbe, &region)) {
            part.difference = Hex(CodeWordImageProbe) + " lies in no section of the file";
        } else {
            part.difference = Hex(CodeWordImageProbe) + " lies in a section that is not code";
        }
        part.difference += "; the plug-in stays off";
        result.parts.push_back(part);
        result.exitCode = kSomePartsStayOff;
        return result;
    }
    // The fourth member replaces the word "installs" in this part's report line.
    result.parts.push_back({"game executable", true, {}, "recognised (image at 0x400000, code at 0x60B460)"});

    bool all = true;
    for (const Part& entry : kParts) {
        StepMismatch mismatch;
        // mismatch is filled only when differs returns true, so Difference is built only then;
        // every part is checked even after one fails, so the report lists all of them.
        PartResult part{entry.name, !entry.differs(mismatch), {}};
        if (!part.installs) part.difference = Difference(mismatch, entry.withoutIt);
        all = all && part.installs;
        result.parts.push_back(part);
    }
    // The game's code must be in the file itself: a packed executable unpacks it only when
    // it runs, and then no verdict on the file says anything about the game.
    if (memory.ReadOutsideFileData()) {
        // Checked after every part because the flag is set by the parts' own reads; the part lines
        // are dropped, so the report shows only the problem.
        result.parts.clear();
        result.problem = "the file holds no code at " + Hex(memory.FirstAddressOutsideFileData()) +
                         " (its sections do not cover that address or hold no data there): it "
                         "is packed or compressed, or not the game's executable";
        result.exitCode = kNotUsable;
        return result;
    }
    result.exitCode = all ? kEveryPartInstalls : kSomePartsStayOff;
    return result;
}

CheckResult CheckBytes(const std::uint8_t* bytes, std::size_t size) {
    PeImage image;
    const std::string problem = ReadPeImage(bytes, size, image);
    // A parse failure returns with the default exitCode, kNotUsable, and the parser's text as the
    // problem.
    if (!problem.empty()) {
        CheckResult result;
        result.problem = problem;
        return result;
    }
    return CheckImage(image);
}

CheckResult CannotCheck(const char* problem) {
    CheckResult result;
    result.problem = problem;
    return result;
}

CheckResult CheckFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return CannotCheck(kCannotOpen);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    // Reads in 64 KiB chunks and stops at the first chunk that takes the total past
    // kMaxExecutableBytes, so an oversized file is read at most one chunk beyond the limit.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > kMaxExecutableBytes) break;
    }
    // The error flag is taken before fclose, after which the stream may not be used; a read error
    // is reported ahead of the size check.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return CannotCheck(kCannotRead);
    if (bytes.size() > kMaxExecutableBytes) return CannotCheck(kFarTooLarge);
    return CheckBytes(bytes.data(), bytes.size());
}

std::string FormatReport(const std::string& path, const CheckResult& result) {
    std::string report = "KELDOR.Wheel check of " + path + "\n";
    // Any problem text, whether from opening, reading, parsing or code missing from the file,
    // replaces the whole part list with a single verdict line.
    if (!result.problem.empty()) {
        return report + "Verdict: cannot check this file: " + result.problem +
               ". KELDOR.Wheel needs the unmodified GTA San Andreas 1.0 executable.\n";
    }
    std::size_t width = 0;
    // Names are padded to the longest name plus two spaces, so with a longest name of 20
    // characters a 14-character name is followed by 8 spaces.
    for (const PartResult& part : result.parts) width = std::max(width, part.part.size());
    std::vector<std::string> off;
    for (const PartResult& part : result.parts) {
        report += "  " + part.part + std::string(width + 2 - part.part.size(), ' ') +
                  (part.installs ? std::string(part.holds) : "stays off: " + part.difference) + "\n";
        if (!part.installs) off.push_back(part.part);
    }
    // The routines it calls by their address: not checked by the plug-in beyond the image's
    // two code words, so named for a reader comparing executables.
    if (result.parts.size() > 1) {
        std::string routines;
        for (const CalledRoutine& routine : HostCalledRoutines)
            routines += (routines.empty() ? "" : ", ") + Hex(routine.address) + " (" + routine.what + ")";
        report += "  It calls the game's routines at " + routines + ".\n";
    }
    if (off.empty()) {
        report += "Verdict: every part of KELDOR.Wheel installs on this executable.\n";
    } else {
        std::string list;
        for (const std::string& name : off) list += (list.empty() ? "" : ", ") + name;
        report += "Verdict: " + std::to_string(off.size()) + " of " +
                  std::to_string(result.parts.size()) +
                  " parts would not install on this executable (" + list + ").\n";
    }
    return report;
}

}  // namespace keldor::checker
