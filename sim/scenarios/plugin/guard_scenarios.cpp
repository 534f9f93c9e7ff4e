// The empty-weapon guard's three code changes in the game: when they go in and come out,
// and that with the guard off each of them gives the game exactly what its own code gives
// (results, branches, the registers and flags the game keeps, the stack), alone, chained
// to GInput's routine at 0x68628E, or left out when 0x68628E or the code around the three
// sites is not what the guard expects.
//
// Every pass-through check compares against a reference: the same scripted value run
// through the game's code before the plug-in was loaded.

#include <cstdint>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr std::uint8_t kGuardJumpBytes[6] = {0x0F, 0x8F, 0x97, 0x01, 0x00, 0x00};
// Flags a following instruction could read: CF, PF, ZF, SF, DF, OF.
constexpr std::uint32_t kFlagsMask = 0x0001 | 0x0004 | 0x0040 | 0x0080 | 0x0400 | 0x0800;

bool GuardJumpIsTheGames() { return std::memcmp(&At<std::uint8_t>(SiteGuardC), kGuardJumpBytes, 6) == 0; }

// The three guard sites hold the game's own code.
bool GuardSitesAreTheGames(std::uint32_t siteACallee = HostPadGetWeapon) {
    return CallTarget(SiteGuardA) == siteACallee && CallTarget(SiteGuardB) == HostCameraUsing1stPersonWeaponMode &&
           GuardJumpIsTheGames();
}

// The three guard sites lead into the plug-in: two calls, and a jump followed by a NOP.
bool GuardSitesArePlugins(Sim& sim) {
    const std::uint8_t* jump = &At<std::uint8_t>(SiteGuardC);
    std::uint32_t rel;
    std::memcpy(&rel, jump + 1, 4);
    return sim.CallsPlugin(SiteGuardA) && sim.CallsPlugin(SiteGuardB) && jump[0] == 0xE9 &&
           jump[5] == 0x90 && sim.InPlugin(SiteGuardC + 5 + rel);
}

// Values that tell a 32-bit test from a byte test and a signed comparison from an
// unsigned one.
constexpr std::int32_t kWordValues[] = {7, 0, 1, -1, 0x100, 0x12345600, INT32_MIN, INT32_MAX, -7};
constexpr std::uint8_t kByteValues[] = {1, 0, 0x80, 0xFF};

// What the game's code saw around the three sites in one frame.
struct SiteA {
    std::uint32_t seen, arg, ecx, calls, eax, stackDelta;
    bool kept;  // EBX, ESI, EDI, EBP as before the call
};
struct SiteB {
    std::uint8_t branch, al;
    std::uint32_t ecx, calls, stackDelta;
    bool kept;
};
struct SiteC {
    std::uint8_t branch;
    std::uint32_t flags, stackDelta;
    bool kept;  // every general register as before the test
};

bool SameKept(const SiteRegisters& a, const SiteRegisters& b) {
    return a.ebx == b.ebx && a.esi == b.esi && a.edi == b.edi && a.ebp == b.ebp;
}

SiteA RunSiteA(Sim& sim, std::int32_t value) {
    sim.game.script.emptyWeaponCheck = value;
    const std::uint32_t calls = sim.game.seen.emptyWeaponCheck.calls;
    sim.Frames(1);
    const HostObservations& s = sim.game.seen;
    return {s.emptyWeaponSeen, s.emptyWeaponCheck.args[0], s.emptyWeaponCheck.ecx, s.emptyWeaponCheck.calls - calls,
            s.emptyWeaponAfter.eax, s.emptyWeaponAfter.esp - s.emptyWeaponBefore.esp,
            SameKept(s.emptyWeaponBefore, s.emptyWeaponAfter)};
}

SiteB RunSiteB(Sim& sim, std::uint8_t value) {
    sim.game.script.weaponSwitchCheck = value;
    const std::uint32_t calls = sim.game.seen.weaponSwitchCheck.calls;
    sim.Frames(1);
    const HostObservations& s = sim.game.seen;
    return {s.weaponSwitchBranch,
            static_cast<std::uint8_t>(s.weaponSwitchAfter.eax & 0xFF),
            s.weaponSwitchCheck.ecx,
            s.weaponSwitchCheck.calls - calls,
            s.weaponSwitchAfter.esp - s.weaponSwitchBefore.esp,
            SameKept(s.weaponSwitchBefore, s.weaponSwitchAfter)};
}

SiteC RunSiteC(Sim& sim, std::int32_t value) {
    sim.game.script.guardTestValue = value;
    sim.Frames(1);
    const HostObservations& s = sim.game.seen;
    const SiteRegisters& b = s.guardJumpBefore;
    const SiteRegisters& l = s.guardJumpLanded;
    const bool kept = b.eax == l.eax && b.ebx == l.ebx && b.ecx == l.ecx && b.edx == l.edx && b.esi == l.esi &&
                      b.edi == l.edi && b.ebp == l.ebp;
    return {s.guardJumpBranch, l.eflags & kFlagsMask, l.esp - b.esp, kept};
}

// The game's own answers for every value, taken before the plug-in is loaded.
struct Reference {
    SiteA a[sizeof kWordValues / sizeof kWordValues[0]];
    SiteB b[sizeof kByteValues];
    SiteC c[sizeof kWordValues / sizeof kWordValues[0]];
};

bool TakeReference(Sim& sim, Reference& ref) {
    bool ok = true;
    for (std::size_t i = 0; i < sizeof kWordValues / sizeof kWordValues[0]; ++i) {
        ref.a[i] = RunSiteA(sim, kWordValues[i]);
        ref.c[i] = RunSiteC(sim, kWordValues[i]);
        // The simulated game itself: the value came back, the jg went where jg goes.
        ok &= sim.Check(ref.a[i].seen == static_cast<std::uint32_t>(kWordValues[i]) && ref.a[i].calls == 1 &&
                            ref.a[i].kept && ref.a[i].stackDelta == 4,
                        "without the plug-in 0x68628E gave 0x%08X for 0x%08X", ref.a[i].seen,
                        static_cast<std::uint32_t>(kWordValues[i]));
        ok &= sim.Check(ref.c[i].branch == (kWordValues[i] > 0 ? 2 : 1) && ref.c[i].kept && ref.c[i].stackDelta == 0,
                        "without the plug-in jg with EAX %d went to branch %u", kWordValues[i], ref.c[i].branch);
    }
    for (std::size_t i = 0; i < sizeof kByteValues; ++i) {
        ref.b[i] = RunSiteB(sim, kByteValues[i]);
        ok &= sim.Check(ref.b[i].branch == (kByteValues[i] ? 1 : 2) && ref.b[i].calls == 1 && ref.b[i].kept,
                        "without the plug-in 0x60F259 with result %u took branch %u", kByteValues[i], ref.b[i].branch);
    }
    return ok;
}

// With the guard off, each site gives the game what its own code gave for the same value.
// `siteARoutineCalls`: how often the game's 0x540180 runs per frame (0 when 0x68628E calls
// another module's routine, which the caller checks).
void ExpectSameAsTheGame(Sim& sim, const Reference& ref, const char* when, std::uint32_t siteARoutineCalls = 1) {
    for (std::size_t i = 0; i < sizeof kWordValues / sizeof kWordValues[0]; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(kWordValues[i]);
        if (siteARoutineCalls) {
            const SiteA a = RunSiteA(sim, kWordValues[i]);
            const SiteA& r = ref.a[i];
            sim.Check(a.seen == r.seen && a.eax == r.eax, "%s: 0x68628E gave 0x%08X for the game's 0x%08X", when,
                      a.seen, v);
            sim.Check(a.calls == 1 && a.arg == r.arg && a.ecx == r.ecx,
                      "%s: the game's 0x540180 ran %u times, argument 0x%08X, ECX 0x%08X (game: 0x%08X, 0x%08X)", when,
                      a.calls, a.arg, a.ecx, r.arg, r.ecx);
            sim.Check(a.kept && a.stackDelta == r.stackDelta,
                      "%s: after 0x68628E EBX/ESI/EDI/EBP %s, stack moved by %d (game: %d)", when,
                      a.kept ? "kept" : "changed", static_cast<int>(a.stackDelta), static_cast<int>(r.stackDelta));
        }
        const SiteC c = RunSiteC(sim, kWordValues[i]);
        const SiteC& rc = ref.c[i];
        sim.Check(c.branch == rc.branch, "%s: at 0x60DA1F with EAX 0x%08X the game went to branch %u, its jg to %u",
                  when, v, c.branch, rc.branch);
        sim.Check(c.kept && c.stackDelta == 0, "%s: at 0x60DA1F with EAX 0x%08X the registers were %s, stack moved by %d",
                  when, v, c.kept ? "kept" : "changed", static_cast<int>(c.stackDelta));
        sim.Check(c.flags == rc.flags, "%s: at 0x60DA1F with EAX 0x%08X the game landed with flags 0x%03X, not 0x%03X",
                  when, v, c.flags, rc.flags);
    }
    for (std::size_t i = 0; i < sizeof kByteValues; ++i) {
        const SiteB b = RunSiteB(sim, kByteValues[i]);
        const SiteB& r = ref.b[i];
        sim.Check(b.branch == r.branch && b.al == kByteValues[i],
                  "%s: 0x60F259 with result %u gave AL %u and took branch %u (game: %u)", when, kByteValues[i], b.al,
                  b.branch, r.branch);
        sim.Check(b.calls == 1 && b.ecx == r.ecx, "%s: the game's 0x50BFF0 ran %u times with ECX 0x%08X (game: 0x%08X)",
                  when, b.calls, b.ecx, r.ecx);
        sim.Check(b.kept && b.stackDelta == r.stackDelta,
                  "%s: after 0x60F259 EBX/ESI/EDI/EBP %s, stack moved by %d (game: %d)", when,
                  b.kept ? "kept" : "changed", static_cast<int>(b.stackDelta), static_cast<int>(r.stackDelta));
    }
    sim.game.script.emptyWeaponCheck = 7;
    sim.game.script.weaponSwitchCheck = 1;
    sim.game.script.guardTestValue = 5;
}

// A guard site's neighbourhood is not the game's: the guard stays out entirely, the rest
// of the first frame goes in, the game's code keeps working, and unload restores it all.
void ExpectGuardLeftOut(Sim& sim, const Image& before, const char* when, std::uint32_t siteACallee = HostPadGetWeapon) {
    if (!sim.Load()) return;
    sim.Frames(1);
    sim.Check(GuardSitesAreTheGames(siteACallee), "%s: a guard site was changed (0x68628E -> 0x%08X, 0x60F259 -> 0x%08X, "
              "0x60DA1F %02X)", when, CallTarget(SiteGuardA), CallTarget(SiteGuardB),
              At<std::uint8_t>(SiteGuardC));
    sim.Check(sim.CallsPlugin(SitePadA) && sim.CallsPlugin(SitePadB), "%s: the pad sites were not taken", when);
    for (std::uint32_t s : SiteWeaponHud)
        sim.Check(sim.CallsPlugin(s), "%s: weapon-display site 0x%06X was not taken", when, s);
    sim.ExpectSameImage(before, when,
                        Join(Join(FrameSiteBytes(), HudStartBytes()),
                             {{SitePadA + 1, 4}, {SitePadB + 1, 4}, {SiteBackground + 1, 4},
                              {SiteWeaponHud[0] + 1, 4}, {SiteWeaponHud[1] + 1, 4}, {SiteWeaponHud[2] + 1, 4},
                              {SiteWeaponHud[3] + 1, 4}, {SiteSlowMotion[0] + 1, 4}, {SiteSlowMotion[1] + 1, 4},
                              {SiteSlowMotion[2] + 1, 4}, {SiteSlowMotion[3] + 1, 4}, {SiteSlowMotion[4] + 1, 4}}));
    ExpectFramesReachTheGame(sim, 2, when);
    sim.Unload();
    sim.ExpectSameImage(before, when);
}

}  // namespace

SIM_SCENARIO(guard_goes_in_on_the_first_frame_and_unload_restores_the_game) {
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Check(GuardSitesAreTheGames(), "after load, before any frame, a guard site was changed");
    for (std::uint32_t s : {SitePadA, SitePadB, SiteWeaponHud[0], SiteWeaponHud[1], SiteWeaponHud[2],
                            SiteWeaponHud[3]})
        sim.Check(!sim.CallsPlugin(s), "after load, before any frame, 0x%06X already calls the plug-in", s);
    sim.ExpectSameImage(before, "after load", Join(FrameSiteBytes(), HudStartBytes()));
    const Image loaded = sim.Snapshot();
    sim.Frames(1);
    sim.Check(GuardSitesArePlugins(sim), "after the first frame the guard sites hold 0x%08X, 0x%08X and %02X .. %02X",
              CallTarget(SiteGuardA), CallTarget(SiteGuardB), At<std::uint8_t>(SiteGuardC),
              At<std::uint8_t>(SiteGuardC + 5));
    for (std::uint32_t s : {SitePadA, SitePadB, SiteWeaponHud[0], SiteWeaponHud[1], SiteWeaponHud[2],
                            SiteWeaponHud[3]})
        sim.Check(sim.CallsPlugin(s), "after the first frame 0x%06X calls 0x%08X, not the plug-in", s, CallTarget(s));
    sim.ExpectSameImage(loaded, "after the first frame", FirstFrameBytes());
    sim.Frames(3);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload");
    sim.Check(GuardSitesAreTheGames(), "after unload a guard site still leads elsewhere");
    ExpectFramesReachTheGame(sim, 1, "after unload");
}

SIM_SCENARIO(guard_off_passes_every_call_through_to_the_game) {
    Reference ref;
    if (!TakeReference(sim, ref)) return;
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Frames(1);
    if (!sim.Check(GuardSitesArePlugins(sim), "the guard was not installed on the first frame")) return;
    ExpectSameAsTheGame(sim, ref, "guard off");
    // No player at all: the argument and ESI are null, the game's routines still decide.
    sim.game.script.player = 0;
    const SiteA a = RunSiteA(sim, 3);
    sim.Check(a.seen == 3 && a.calls == 1 && a.arg == 0, "without a player 0x68628E gave %u (%u calls, argument 0x%08X)",
              a.seen, a.calls, a.arg);
    const SiteB b = RunSiteB(sim, 0);
    sim.Check(b.branch == 2 && b.calls == 1, "without a player 0x60F259 took branch %u (%u calls)", b.branch, b.calls);
    const SiteC c = RunSiteC(sim, 0);
    sim.Check(c.branch == 1 && c.kept, "without a player jg with EAX 0 went to branch %u", c.branch);
    sim.game.script.player = PlayerRecord;
    sim.Unload();
    sim.ExpectSameImage(before, "after unload");
}

SIM_SCENARIO(guard_chains_to_ginputs_routine_and_writes_it_back) {
    Reference ref;
    if (!TakeReference(sim, ref)) return;
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    if (!sim.Check(ginput.Export<GinputRedirectSitesFn>("SimGinputRedirectSites")(),
                   "GInput's stand-in could not redirect its sites"))
        return;
    const std::uint32_t weapon = ginput.Base() + 0x3770;
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Check(CallTarget(SiteGuardA) == weapon, "after load, before any frame, 0x68628E calls 0x%08X",
              CallTarget(SiteGuardA));
    sim.Frames(1);
    if (!sim.Check(GuardSitesArePlugins(sim), "with GInput the guard was not installed on the first frame")) return;
    const std::uint32_t gameCalls = sim.game.seen.emptyWeaponCheck.calls;
    for (std::int32_t value : kWordValues) {
        log->guardResult = value;
        const std::uint32_t calls = log->guardCalls;
        sim.Frames(1);
        const HostObservations& s = sim.game.seen;
        sim.Check(s.emptyWeaponSeen == static_cast<std::uint32_t>(value) && s.emptyWeaponAfter.eax == s.emptyWeaponSeen,
                  "0x68628E gave 0x%08X, GInput answered 0x%08X", s.emptyWeaponSeen, static_cast<std::uint32_t>(value));
        sim.Check(log->guardCalls == calls + 1 && log->guardEcx == GuardObject && log->guardArg == PlayerRecord,
                  "GInput's routine ran %u times, with ECX 0x%08X and argument 0x%08X", log->guardCalls - calls,
                  log->guardEcx, log->guardArg);
        sim.Check(SameKept(s.emptyWeaponBefore, s.emptyWeaponAfter) &&
                      s.emptyWeaponAfter.esp - s.emptyWeaponBefore.esp == 4,
                  "through GInput, after 0x68628E EBX/ESI/EDI/EBP %s, stack moved by %d",
                  SameKept(s.emptyWeaponBefore, s.emptyWeaponAfter) ? "kept" : "changed",
                  static_cast<int>(s.emptyWeaponAfter.esp - s.emptyWeaponBefore.esp));
    }
    sim.Check(sim.game.seen.emptyWeaponCheck.calls == gameCalls, "the game's 0x540180 ran although GInput took the site");
    // The other two sites do not depend on GInput.
    ExpectSameAsTheGame(sim, ref, "with GInput", 0);
    sim.Unload();
    sim.Check(CallTarget(SiteGuardA) == weapon, "after unload 0x68628E calls 0x%08X, not GInput's 0x%08X",
              CallTarget(SiteGuardA), weapon);
    sim.ExpectSameImage(before, "after unload with GInput");
    const std::uint32_t calls = log->guardCalls;
    sim.Frames(1);
    sim.Check(log->guardCalls == calls + 1, "GInput's routine no longer runs after the unload");
}

SIM_SCENARIO(guard_left_out_for_a_ginput_routine_with_other_code) {
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    if (!sim.Check(ginput.Export<GinputRedirectSitesFn>("SimGinputRedirectSites")(),
                   "GInput's stand-in could not redirect its sites"))
        return;
    // Another build: the far jump of GInput's weapon routine goes one byte further (only
    // taken without a character, which never happens here).
    const std::uint32_t weapon = ginput.Base() + 0x3770;
    const std::uint8_t other = 0x8B;
    WriteCodeBytes(weapon + 13, &other, 1);
    const Image before = sim.Snapshot();
    const std::uint32_t calls = log->guardCalls;
    ExpectGuardLeftOut(sim, before, "GInput's weapon routine with other code", weapon);
    sim.Check(log->guardCalls >= calls + 3 && sim.game.seen.emptyWeaponSeen == static_cast<std::uint32_t>(log->guardResult),
              "GInput's routine ran %u times in 3 frames; the game got 0x%08X", log->guardCalls - calls,
              sim.game.seen.emptyWeaponSeen);
}

SIM_SCENARIO(guard_left_out_for_ginputs_code_at_another_address) {
    const StandIn ginput = sim.LoadStandIn("GInputSA.asi");
    if (!ginput.module) return;
    GinputLog* log = ginput.Export<GinputLogFn>("SimGinputLog")();
    if (!sim.Check(ginput.Export<GinputRedirectSitesFn>("SimGinputRedirectSites")(),
                   "GInput's stand-in could not redirect its sites"))
        return;
    // The same routine, byte for byte (its jumps are relative to itself), elsewhere in
    // GInput's module: the right code at an address the guard does not know.
    const std::uint32_t weapon = ginput.Base() + 0x3770, copy = ginput.Base() + 0x3C70;
    WriteCodeBytes(copy, &At<std::uint8_t>(weapon), 0xB0);
    RedirectCall(SiteGuardA, copy);
    const Image before = sim.Snapshot();
    const std::uint32_t calls = log->guardCalls;
    ExpectGuardLeftOut(sim, before, "GInput's code at another address", copy);
    sim.Check(log->guardCalls >= calls + 3, "the copied routine ran %u times in 3 frames", log->guardCalls - calls);
}

SIM_SCENARIO(guard_left_out_when_the_code_after_a_site_differs) {
    // Each time one neighbour of a guard site is other code with the same effect (or in
    // place of test): the guard is all or nothing, so none of its three sites is kept.
    struct Variant {
        std::uint32_t at;
        std::uint8_t bytes[2];
        const char* what;
    };
    const Variant variants[] = {
        {SiteGuardA + 5, {0x09, 0xC0}, "or eax,eax after 0x68628E"},
        {SiteGuardB + 5, {0x08, 0xC0}, "or al,al after 0x60F259"},
        {SiteGuardTest, {0x09, 0xC0}, "or eax,eax at 0x60DA1D"},
    };
    for (const Variant& v : variants) {
        sim.game.LayDown();
        WriteCodeBytes(v.at, v.bytes, 2);
        const Image before = sim.Snapshot();
        ExpectGuardLeftOut(sim, before, v.what);
        // The game's own code still decides at all three sites.
        sim.game.script.emptyWeaponCheck = 0x100;
        sim.game.script.guardTestValue = 0x100;
        sim.game.script.weaponSwitchCheck = 0;
        sim.Frames(1);
        sim.Check(sim.game.seen.emptyWeaponSeen == 0x100 && sim.game.seen.guardJumpBranch == 2 &&
                      sim.game.seen.weaponSwitchBranch == 2,
                  "%s: after unload the game's code gave 0x%08X, branches %u and %u", v.what,
                  sim.game.seen.emptyWeaponSeen, sim.game.seen.guardJumpBranch, sim.game.seen.weaponSwitchBranch);
    }
}

SIM_SCENARIO(guard_left_out_for_an_unknown_routine_at_0x68628E) {
    RedirectCall(SiteGuardA, ForeignRoutine(0, HostPadGetWeapon));
    const Image before = sim.Snapshot();
    ExpectGuardLeftOut(sim, before, "another module at 0x68628E", 0x7F0000);
    sim.game.script.emptyWeaponCheck = 0x12345600;
    sim.Frames(1);
    sim.Check(sim.game.seen.emptyWeaponSeen == 0x12345600 && sim.game.seen.emptyWeaponCheck.ecx == GuardObject,
              "through the other module 0x68628E gave 0x%08X with ECX 0x%08X", sim.game.seen.emptyWeaponSeen,
              sim.game.seen.emptyWeaponCheck.ecx);
}
