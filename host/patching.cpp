#include "host/patching.h"

#include <cstring>

#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "host/settings.h"

namespace keldor {

namespace {

constexpr std::size_t kCallSize = 5;
constexpr std::size_t kMaxPatch = 16;

// Writes the displacement of the call at `site` so that it goes to `target`: protect,
// write, flush, restore. False (nothing written) when the page stays read-only.
bool WriteCallTarget(HostMemory& memory, HostAddr site, HostAddr target) {
    CodeWriteGuard guard(memory, site, kCallSize);
    if (!guard.Writable()) return false;
    WriteHost<std::uint32_t>(memory, site + 1, EncodeRel32(site, target));
    memory.FlushCode(site, kCallSize);
    return true;
}

// Committed, executable memory: safe to read code bytes from. Both ends are checked so a
// signature is never read from a page that is not there.
bool IsCommittedCode(const HostMemory& memory, HostAddr address, HostAddr allocationBase) {
    RegionInfo region;
    return memory.Query(address, &region) && region.allocationBase == allocationBase &&
           region.state == kMemCommit && (region.protect & kPageExecuteAny) != 0;
}

}  // namespace

HostAddr CallTargetAt(const HostMemory& memory, HostAddr site) {
    if (ReadHost<std::uint8_t>(memory, site) != CallOpcode) return 0;
    return DecodeRel32(site, ReadHost<std::uint32_t>(memory, site + 1));
}

CodeWriteGuard::CodeWriteGuard(HostMemory& memory, HostAddr address, std::size_t size)
    : memory_(memory), address_(address), size_(size) {
    writable_ = memory_.Protect(address_, size_, kPageExecuteReadWrite, &previous_);
}

CodeWriteGuard::~CodeWriteGuard() {
    if (!writable_) return;
    std::uint32_t scratch = 0;
    memory_.Protect(address_, size_, previous_, &scratch);  // nothing to do if it fails
}

bool CallsTo(HostAddr site, HostAddr target) {
    const HostMemory& memory = Memory();
    return ReadHost<std::uint8_t>(memory, site) == CallOpcode &&
           DecodeRel32(site, ReadHost<std::uint32_t>(memory, site + 1)) == target;
}

bool RedirectCall(HostAddr site, HostAddr target) {
    return WriteCallTarget(Memory(), site, target);
}

bool RestoreCall(HostAddr site, HostAddr ours, HostAddr original) {
    if (ours == 0 || !CallsTo(site, ours)) return false;
    return RedirectCall(site, original);
}

bool PatchBytes(HostAddr site, const std::uint8_t* expected, const std::uint8_t* replacement,
                std::size_t size) {
    if (size == 0 || size > kMaxPatch) return false;
    HostMemory& memory = Memory();
    std::uint8_t current[kMaxPatch];
    memory.Read(site, current, size);
    if (std::memcmp(current, expected, size) != 0) return false;
    CodeWriteGuard guard(memory, site, size);
    if (!guard.Writable()) return false;
    memory.Write(site, replacement, size);
    memory.FlushCode(site, size);
    return true;
}

bool ExchangeCodeWord(HostAddr address, std::uint32_t expected, std::uint32_t replacement) {
    HostMemory& memory = Memory();
    CodeWriteGuard guard(memory, address, 4);
    if (!guard.Writable()) return false;
    return memory.CompareExchange32(address, expected, replacement) == expected;
}

HostAddr ResolveExpectedCallee(HostAddr site, HostAddr hostCallee, std::uint32_t ginputOffset,
                               const std::uint8_t* signature, std::size_t signatureSize) {
    const HostMemory& memory = Memory();
    if (ReadHost<std::uint8_t>(memory, site) != CallOpcode) return 0;
    const HostAddr target = CallTargetAt(memory, site);
    if (target == hostCallee) return target;
    const HostAddr ginput = memory.ModuleBase(GinputModule);
    if (ginput == 0 || target != ginput + ginputOffset) return 0;
    if (signatureSize == 0 || signatureSize > 32) return 0;
    if (!IsCommittedCode(memory, target, ginput) ||
        !IsCommittedCode(memory, target + HostAddr(signatureSize - 1), ginput))
        return 0;
    std::uint8_t code[32];
    memory.Read(target, code, signatureSize);
    return std::memcmp(code, signature, signatureSize) == 0 ? target : 0;
}

// ---- Call-site table -----------------------------------------------------------------

CallSiteTable& CallSites() {
    static CallSiteTable table;
    return table;
}

bool InstallCallSiteTable() {
    CallSiteTable& table = CallSites();
    table.installed = false;
    table.expectedA = ResolveExpectedCallee(SitePadA, HostPadQueryA, GinputPadAOffset,
                                            GinputPadSignature, sizeof GinputPadSignature);
    table.expectedB = ResolveExpectedCallee(SitePadB, HostPadQueryB, GinputPadBOffset,
                                            GinputPadSignature, sizeof GinputPadSignature);
    if (table.expectedA == 0 || table.expectedB == 0) {
        table.expectedA = HostPadQueryA;
        table.expectedB = HostPadQueryB;
        return false;
    }

    const ProgramRoutines& ours = OurRoutines();
    table.installedCount = 0;
    table.entryCount = 0;
    table.records[table.entryCount++] = HookSite{SitePadA, table.expectedA, ours.padHookA};
    table.records[table.entryCount++] = HookSite{SitePadB, table.expectedB, ours.padHookB};
    if (CurrentSettings().HideNativeWeaponHud) {
        for (int i = 0; i < 4; ++i) {
            const HostAddr gate = SiteWeaponHudCallee[i] == HostWeaponIconDraw
                                      ? ours.weaponHudGateA
                                      : ours.weaponHudGateB;
            table.records[table.entryCount++] =
                HookSite{SiteWeaponHud[i], SiteWeaponHudCallee[i], gate};
        }
    }

    for (std::uint32_t i = 0; i < table.entryCount; ++i) {
        const HookSite& record = table.records[i];
        // A routine of ours that is not there (0) is never written into the game.
        if (record.replacement == 0 || !CallsTo(record.site, record.expected)) return false;
    }
    HostMemory& memory = Memory();
    for (std::uint32_t i = 0; i < table.entryCount; ++i) {
        const HookSite& record = table.records[i];
        if (!WriteCallTarget(memory, record.site, record.replacement)) {
            RemoveCallSiteTable();
            return false;
        }
        ++table.installedCount;
    }
    table.installed = true;
    return true;
}

void RemoveCallSiteTable() {
    CallSiteTable& table = CallSites();
    HostMemory& memory = Memory();
    while (table.installedCount > 0) {
        --table.installedCount;
        const HookSite& record = table.records[table.installedCount];
        if (CallsTo(record.site, record.replacement))
            WriteCallTarget(memory, record.site, record.expected);  // skipped if read-only
    }
    table.installed = false;
}

// ---- Site groups ---------------------------------------------------------------------

bool InstallSiteGroup(SiteGroup& group) {
    HostMemory& memory = Memory();
    group.patchedCount = 0;
    if (group.replacement == 0) return false;
    for (HostAddr site : group.sites) {
        std::uint8_t after[2];
        memory.Read(site + kCallSize, after, 2);
        if (!CallsTo(site, group.hostCallee) || std::memcmp(after, group.following, 2) != 0)
            return false;
    }
    for (HostAddr site : group.sites) {
        if (!WriteCallTarget(memory, site, group.replacement)) {
            RemoveSiteGroup(group);
            return false;
        }
        ++group.patchedCount;
    }
    return true;
}

void RemoveSiteGroup(SiteGroup& group) {
    HostMemory& memory = Memory();
    for (std::uint32_t i = 0; i < group.patchedCount && i < 5; ++i) {
        if (CallsTo(group.sites[i], group.replacement))
            WriteCallTarget(memory, group.sites[i], group.hostCallee);
    }
    group.patchedCount = 0;
}

SiteGroup& SlowMotionSites() {
    static SiteGroup group;
    return group;
}

bool InstallSlowMotionSites() {
    SiteGroup& group = SlowMotionSites();
    for (int i = 0; i < 5; ++i) group.sites[i] = SiteSlowMotion[i];
    group.following[0] = 0x84;  // test al,al
    group.following[1] = 0xC0;
    group.hostCallee = HostSlowMotionQuery;
    group.replacement = OurRoutines().slowMotionWrapper;
    return InstallSiteGroup(group);
}

void RemoveSlowMotionSites() { RemoveSiteGroup(SlowMotionSites()); }

// ---- Background site -----------------------------------------------------------------

bool HookBackgroundSite() {
    const HostAddr ours = OurRoutines().backgroundHook;
    const HostMemory& memory = Memory();
    if (ours == 0 || ReadHost<std::uint8_t>(memory, SiteBackground) != CallOpcode ||
        ReadHost<std::uint32_t>(memory, SiteBackground + 1) != SiteBackgroundDisplacement)
        return false;
    return RedirectCall(SiteBackground, ours);
}

void UnhookBackgroundSite() {
    RestoreCall(SiteBackground, OurRoutines().backgroundHook, HostRenderScene);
}

}  // namespace keldor
