#include "hud/hud_sites.h"

#include <cstring>

#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "hud/integrated_hud.h"

namespace keldor {

namespace {

void BuildCall(PatchTable& table, HostAddr site, HostAddr callee, HostAddr ours) {
    table = PatchTable{};
    AddStep(table, CallStep(site, callee, ours));
}

// The whole seven-byte test is the step, so the opcode, the frame counter's address and
// the immediate 4 are all verified; only the operand word differs in what is written.
PatchStep BlinkStep(HostAddr site, HostAddr blinkByte) {
    std::uint8_t ours[sizeof SiteBlinkBytes];
    std::memcpy(ours, SiteBlinkBytes, sizeof ours);
    std::memcpy(ours + 2, &blinkByte, 4);  // little-endian, as the game stores it
    return BytesStep(site, SiteBlinkBytes, ours, sizeof ours);
}

void SyncBlinkCount() { Hud().blinkPatchCount = BlinkSites().installedCount; }

}  // namespace

PatchTable& ClockSite() {
    static PatchTable table;
    return table;
}

PatchTable& MoneySite() {
    static PatchTable table;
    return table;
}

PatchTable& StarSites() {
    static PatchTable table;
    return table;
}

PatchTable& BlinkSites() {
    static PatchTable table;
    return table;
}

void BuildClockSite(PatchTable& table) {
    BuildCall(table, SiteClock, HostPrintString, OurRoutines().clockHook);
}

void BuildMoneySite(PatchTable& table) {
    BuildCall(table, SiteMoney, HostPrintString, OurRoutines().moneyHook);
}

void BuildStarSites(PatchTable& table) {
    table = PatchTable{};
    // The glyph print first: once the routine's call is ours, every star it prints must
    // already come to the capture. A failure at the second undoes the first.
    AddStep(table, CallStep(SiteStarPrint, HostPrintString, OurRoutines().starCaptureHook));
    AddStep(table, CallStep(SiteStarRoutine, HostHudDrawWanted, OurRoutines().wantedStarsHook));
}

void BuildBlinkSites(PatchTable& table, HostAddr blinkByte) {
    table = PatchTable{};
    for (HostAddr site : SiteBlink) AddStep(table, BlinkStep(site, blinkByte));
}

bool InstallClockSite() {
    BuildClockSite(ClockSite());
    return Apply(ClockSite());
}

bool InstallMoneySite() {
    BuildMoneySite(MoneySite());
    return Apply(MoneySite());
}

bool InstallStarSites() {
    PatchTable& table = StarSites();
    table = PatchTable{};
    if (ReadHost<std::uint32_t>(Memory(), HostHudDrawWanted) != HostHudDrawWantedWord) return false;
    BuildStarSites(table);
    return Apply(table);
}

bool PatchBlinkPredicates() {
    PatchTable& table = BlinkSites();
    table = PatchTable{};
    const HostAddr blinkByte = OurRoutines().nativeBlinkByte;
    bool patched = false;
    if (blinkByte != 0) {
        BuildBlinkSites(table, blinkByte);
        patched = Apply(table);
    }
    SyncBlinkCount();
    return patched;
}

void RemoveClockSite() { Undo(ClockSite()); }
void RemoveMoneySite() { Undo(MoneySite()); }
void RemoveStarSites() { Undo(StarSites()); }

void UnpatchBlinkPredicates() {
    Undo(BlinkSites());
    SyncBlinkCount();
}

void ForgetHudSites() {
    ClockSite() = PatchTable{};
    MoneySite() = PatchTable{};
    StarSites() = PatchTable{};
    BlinkSites() = PatchTable{};
}

}  // namespace keldor
