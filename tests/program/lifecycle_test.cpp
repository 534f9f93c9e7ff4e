/*
 * Tests the program's load and unload through LibraryEntry against a FakeGame. Start-up redirects
 * the frame, draw and controller call sites, reads the settings, opens one mutex per process and
 * starts the HUD; every start-up gate that fails must leave the game byte-identical and no handle
 * open. Unload must write every site back, close the mutex, and keep the library mapped when a
 * site may still lead to it. Each test wires the program in SetUp and resets the shared
 * program-wide records in TearDown, so the tests depend on none of each other's state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "graphics/device_resources.h"
#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "hud/integrated_hud.h"
#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"
#include "hud/weapon_hud_gate.h"
#include "input/call_site_table.h"
#include "input/pad_hooks.h"
#include "presentation/background_effect.h"
#include "presentation/background_site.h"
#include "program/program.h"
#include "tests/fakes/fake_game.h"
#include "wheel/frame_hooks.h"
#include "wheel/slow_motion.h"
#include "wheel/slow_motion_sites.h"
#include "wheel/wheel_links.h"

namespace keldor {
namespace {

using fakes::FakeGame;

// Only an identity for the library's own module: the fake platform records it as the module asked
// about and as the module pinned.
constexpr std::uintptr_t kModule = 0x6E000000;
// The platform's thread-attach reason; ThreadNotificationsDoNothing also sends the next value,
// thread detach.
constexpr std::uint32_t kThreadAttach = 2;

class LifecycleTest : public ::testing::Test {
protected:
    // A fresh fake game per test, so every snapshot starts from the same unpatched image.
    FakeGame game;
    void SetUp() override {
        ResetIntegratedHud();
        // The program's links must be in place before Attach runs, or the entry routine would
        // start with nothing wired.
        WireProgram();
    }
    void TearDown() override {
        ResetIntegratedHud();
        // Features, wheel links, device owners and pad hook links are program-wide, so each test
        // resets them here rather than leaving them to the next test.
        CurrentFeatures() = ProgramFeatures{};
        CurrentWheelLinks() = InertWheelLinks();
        ClearDeviceResourceOwners();
        CurrentPadHookLinks() = InertPadHookLinks();
        // Counts code writes made to a page whose protection was never changed first; checked
        // after every test, including the failing gates and unload.
        EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0);
    }
    // The last argument is false; on detach, true marks process exit, under which nothing is
    // restored or released.
    bool Attach() { return LibraryEntry(kModule, ReasonProcessAttach, false); }
    // The HUD counts as started once its log sink is set; a failed start-up must leave it null.
    bool HudStarted() const { return Hud().logSink != nullptr; }
    // True if any setting of the HUD section was read, so a gate is proven to stop before the HUD
    // settings are even asked for, not just before the HUD starts.
    bool HudAsked() const {
        for (const auto& read : game.platform.profileReads)
            if (read.first == L"HUD") return true;
        return false;
    }
};

TEST_F(LifecycleTest, StartUpRedirectsTheThreeFrameSitesAndStartsTheHud) {
    EXPECT_TRUE(Attach());
    const HostLifecycle& state = Lifecycle();
    ASSERT_TRUE(state.initialized);
    EXPECT_STREQ(state.moduleDir, FakeGame::kModuleDir);
    EXPECT_STREQ(state.iniPath, FakeGame::kIniPath);
    EXPECT_EQ(game.platform.lastModuleAsked, kModule);
    EXPECT_EQ(state.frameHookTarget, HostGameProcess);
    EXPECT_EQ(state.drawHookTarget, HostHudDraw);
    // All three call sites now lead to our routines, while the targets above keep what they called
    // before, for the hooks to chain to.
    EXPECT_EQ(game.CalleeAt(SiteFrameHook), OurRoutines().frameHook);
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), OurRoutines().drawHook);
    EXPECT_EQ(game.CalleeAt(SiteController), OurRoutines().controller);
    // Nothing else yet: the rest waits for the controller's first call.
    EXPECT_EQ(game.CalleeAt(SitePadA), HostPadCycleWeaponRightJustDown);
    EXPECT_EQ(game.CalleeAt(SiteBackground), HostRender2dStuff);
    // One mutex, named after the process, kept open.
    ASSERT_EQ(game.platform.mutexNamesCreated.size(), 1u);
    // The name ends in the fake process's number, so a second copy in the same process finds the
    // same mutex.
    EXPECT_EQ(game.platform.mutexNamesCreated[0], L"Local\\KELDOR.WeaponWheel.4242");
    EXPECT_NE(state.instanceMutex, 0u);
    EXPECT_EQ(game.platform.openHandles.count(state.instanceMutex), 1u);
    // The HUD with the silent sink, diagnostics off, the weapon display hidden.
    ASSERT_TRUE(HudStarted());
    EXPECT_FALSE(Hud().diagnostics);
    EXPECT_FALSE(Hud().nativeWeaponHudShown);
    // The silent sink must take a format and its arguments and discard them without failing.
    Hud().logSink("%d %s", 1, "goes nowhere");
}

TEST_F(LifecycleTest, SettingsAreReadBeforeTheHostCheckAndTheWheelSwitchAfterIt) {
    game.platform.SetProfile(L"Visual", L"HideNativeWeaponHud", L"off");
    game.platform.SetProfile(L"Input", L"HoldKey", L"0x74");
    ASSERT_TRUE(Attach());
    EXPECT_EQ(CurrentSettings().HoldKey, 0x74u);
    EXPECT_TRUE(Hud().nativeWeaponHudShown);
    const auto& reads = game.platform.profileReads;
    // Start-up reads at least 25 settings in a fixed order; adding or moving a setting shifts the
    // indices checked below.
    ASSERT_GE(reads.size(), 25u);
    EXPECT_EQ(reads.front(), (std::pair<std::wstring, std::wstring>{L"General", L"Enabled"}));
    EXPECT_EQ(reads[1], (std::pair<std::wstring, std::wstring>{L"WeaponWheel", L"ShowControlHint"}));
    // The wheel's own switch is read late, after the host check, so ImageBaseWithWheelOff still
    // fails start-up even with the wheel off.
    EXPECT_EQ(reads[23], (std::pair<std::wstring, std::wstring>{L"WeaponWheel", L"Enabled"}));
    EXPECT_EQ(reads[24], (std::pair<std::wstring, std::wstring>{L"HUD", L"Enabled"}));
}

TEST_F(LifecycleTest, CleosRedirectIsAcceptedAndChainedTo) {
    const HostAddr cleo = game.AddCleo();
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(Attach());
    // With AddCleo's module in place, the frame site's old callee lies at CleoFrameOffset inside
    // that module and becomes the target our frame hook chains to.
    EXPECT_EQ(Lifecycle().frameHookTarget, cleo + CleoFrameOffset);
    EXPECT_EQ(game.CalleeAt(SiteFrameHook), OurRoutines().frameHook);
    EXPECT_TRUE(LibraryEntry(kModule, ReasonProcessDetach, false));
    // Detach writes the old call back, so the whole image matches its state before attach.
    EXPECT_EQ(game.memory.Snapshot(), before);  // CLEO's routine is back at 0x53E981
}

// A CLEO 4 build whose routine lies elsewhere, and a plug-in loaded before us that took the
// HUD call: both are kept, called by our hooks, and written back at unload.
TEST_F(LifecycleTest, OtherModulesCallsAreAcceptedChainedAndGivenBack) {
    // A routine at another offset inside the module's code is accepted as well; FrameSiteCleoData
    // shows that a target past the code size is refused.
    const HostAddr cleo = game.AddCleo(false) + 0x5A20;
    const HostAddr plugin = game.AddPlugin(L"HudTweaks.asi", 0x30000000) + 0x1840;
    game.memory.PokeCall(SiteFrameHook, cleo);
    game.memory.PokeCall(SiteDrawHook, plugin);
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(Attach());
    EXPECT_EQ(Lifecycle().frameHookTarget, cleo);
    EXPECT_EQ(Lifecycle().drawHookTarget, plugin);
    EXPECT_EQ(game.CalleeAt(SiteFrameHook), OurRoutines().frameHook);
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), OurRoutines().drawHook);
    EXPECT_TRUE(HudStarted());
    EXPECT_TRUE(LibraryEntry(kModule, ReasonProcessDetach, false));
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(game.CalleeAt(SiteDrawHook), plugin);
}

// Only the frame and HUD calls may lead into another module: the controller's call is the
// game's input read or nothing.
TEST_F(LifecycleTest, TheControllersCallIntoAnotherModuleIsRefused) {
    // Unlike the frame and HUD sites, a controller call into another module fails start-up and
    // leaves the image untouched.
    const HostAddr plugin = game.AddPlugin(L"HudTweaks.asi", 0x30000000) + 0x100;
    game.memory.PokeCall(SiteController, plugin);
    const auto before = game.memory.Snapshot();
    Attach();
    EXPECT_FALSE(Lifecycle().initialized);
    EXPECT_EQ(game.memory.Snapshot(), before);
}

TEST_F(LifecycleTest, WheelSwitchedOffRunsTheHudAlone) {
    game.platform.SetProfile(L"WeaponWheel", L"Enabled", L"0");
    game.platform.SetProfile(L"Visual", L"HideNativeWeaponHud", L"on");
    const auto before = game.memory.Snapshot();
    ASSERT_TRUE(Attach());
    EXPECT_TRUE(Lifecycle().initialized);
    EXPECT_FALSE(CurrentSettings().WeaponWheelEnabled);
    // Only the HUD's own sites change: its four calls and the two blink tests.
    EXPECT_EQ(game.CalleeAt(SiteClock), OurRoutines().clockHook);
    EXPECT_EQ(game.CalleeAt(SiteMoney), OurRoutines().moneyHook);
    EXPECT_EQ(game.CalleeAt(SiteStarPrint), OurRoutines().starCaptureHook);
    EXPECT_EQ(game.CalleeAt(SiteStarRoutine), OurRoutines().wantedStarsHook);
    const std::vector<HostAddr> hudSites = {SiteClock,       SiteMoney,    SiteStarPrint,
                                            SiteStarRoutine, SiteBlink[0], SiteBlink[1]};
    // Every protect call that makes a page writable must be at one of these six HUD sites, so a
    // write to any wheel site would show up here.
    for (const auto& call : game.memory.ProtectCalls()) {
        if (call.protection != kPageExecuteReadWrite) continue;
        EXPECT_NE(std::find(hudSites.begin(), hudSites.end(), call.address), hudSites.end())
            << std::hex << call.address;
    }
    ASSERT_TRUE(HudStarted());
    EXPECT_TRUE(Hud().nativeWeaponHudShown);
    EXPECT_NE(Lifecycle().instanceMutex, 0u);
    // Unload touches none of the wheel's sites either.
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(game.memory.Snapshot(), before);
    // Detach closed the mutex, the only handle start-up opened.
    EXPECT_TRUE(game.platform.openHandles.empty());
}

// ---- Every gate: start-up fails and the game is byte-identical ----------------------------

struct Gate {
    const char* name;
    std::function<void(FakeGame&)> arrange;
    // Whether the gate's check comes after the mutex is created; then the name is recorded but the
    // handle must still be closed again.
    bool mutexCreated;  // the gate lies after the mutex
};

// Lets the test framework print a gate by its name in failure messages.
void PrintTo(const Gate& gate, std::ostream* out) { *out << gate.name; }

class StartUpGate : public LifecycleTest, public ::testing::WithParamInterface<Gate> {};

TEST_P(StartUpGate, FailsWithTheGameUntouched) {
    GetParam().arrange(game);
    const auto before = game.memory.Snapshot();
    // The entry routine returns true even when start-up gives up, so failure shows only in
    // initialized staying false.
    EXPECT_TRUE(Attach());  // the entry routine never reports failure
    EXPECT_FALSE(Lifecycle().initialized);
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_FALSE(HudStarted());
    EXPECT_FALSE(HudAsked());
    EXPECT_EQ(Lifecycle().instanceMutex, 0u);
    EXPECT_TRUE(game.platform.openHandles.empty());
    // The mutex name list is non-empty exactly for the gates that lie after the mutex, even though
    // no handle stays open.
    EXPECT_EQ(!game.platform.mutexNamesCreated.empty(), GetParam().mutexCreated);
    // A detach of an inert library restores nothing.
    EXPECT_TRUE(LibraryEntry(kModule, ReasonProcessDetach, false));
    EXPECT_EQ(game.memory.Snapshot(), before);
}

// One instantiated test per entry; each entry changes a single fact of an otherwise ready game.
const Gate kGates[] = {
    {"GeneralDisabled", [](FakeGame& g) { g.platform.SetProfile(L"General", L"Enabled", L"false"); }, false},
    {"MutexExists",
     [](FakeGame& g) {
         bool existed = false;
         // Another copy has already created the same name, so existed comes back true for ours.
         g.platform.CreateNamedMutex(L"Local\\KELDOR.WeaponWheel.4242", &existed);
         // Dropping that copy's handle leaves openHandles to show only what this copy opened and
         // failed to close.
         g.platform.openHandles.clear();  // the other copy's handle is not ours to see
     },
     true},
    {"MutexFails", [](FakeGame& g) { g.platform.failMutexCreation = true; }, true},
    {"PathEmpty", [](FakeGame& g) { g.platform.moduleFileName.clear(); }, false},
    {"PathTooLong",
     [](FakeGame& g) { g.platform.moduleFileName = L"C:\\" + std::wstring(257, L'a'); }, false},
    {"PathNoBackslash", [](FakeGame& g) { g.platform.moduleFileName = L"KELDOR.Wheel.asi"; }, false},
    {"IniPathTooLong",
     [](FakeGame& g) {
         // This module path is 249 characters (3 + 240 + 6), under the 260 characters of
         // PathTooLong, so the gate fails start-up on a different, derived length.
         g.platform.moduleFileName = L"C:\\" + std::wstring(240, L'a') + L"\\K.asi";
     },
     false},
    {"ImageBase", [](FakeGame& g) { g.memory.SetExecutableBase(0x500000); }, true},
    {"ImageBaseWithWheelOff",
     [](FakeGame& g) {
         g.platform.SetProfile(L"WeaponWheel", L"Enabled", L"0");
         // Paired with the wheel switched off, the image check still applies, because it runs
         // before that switch is read.
         g.memory.SetExecutableBase(0x500000);
     },
     true},
    {"QueryFails", [](FakeGame& g) { g.memory.FailQueryAt(CodeWordImageProbe); }, true},
    {"AllocationBase",
     [](FakeGame& g) { g.memory.FindRegion(CodeWordImageProbe)->allocationBase = 0x410000; }, true},
    {"NotCommitted", [](FakeGame& g) { g.memory.FindRegion(CodeWordImageProbe)->state = 0x2000; },
     true},
    {"NotExecutable",
     [](FakeGame& g) { g.memory.FindRegion(CodeWordImageProbe)->protect = 0x04; }, true},
    {"FrameSiteElsewhere", [](FakeGame& g) { g.memory.PokeCall(SiteFrameHook, 0x53BEF0); }, true},
    {"FrameSiteCleoNotLoaded",
     [](FakeGame& g) { g.memory.PokeCall(SiteFrameHook, FakeGame::kCleoBase + CleoFrameOffset); },
     true},
    {"FrameSiteCleoData",
     [](FakeGame& g) {
         g.AddPlugin(CleoModule, FakeGame::kCleoBase);
         // The target lies inside the module's mapping but past its code size, so a call into the
         // module's data is refused.
         g.memory.PokeCall(SiteFrameHook, FakeGame::kCleoBase + FakeGame::kPluginCodeSize + 0x10);
     },
     true},
    {"DrawSiteModuleData",
     [](FakeGame& g) {
         g.AddPlugin(L"HudTweaks.asi", 0x30000000);
         // The same rule for the draw site and a module other than the one AddCleo loads.
         g.memory.PokeCall(SiteDrawHook, 0x30000000 + FakeGame::kPluginCodeSize + 0x10);
     },
     true},
    {"DrawSiteGameCode", [](FakeGame& g) { g.memory.PokeCall(SiteDrawHook, 0x58FAF0); }, true},
    {"FrameSiteNotACall", [](FakeGame& g) { g.memory.Poke(SiteFrameHook, {JumpOpcode}); }, true},
    {"ControllerSiteElsewhere", [](FakeGame& g) { g.memory.PokeCall(SiteController, 0x541DD1); },
     true},
    {"ControllerSiteNotACall", [](FakeGame& g) { g.memory.Poke(SiteController, {JumpOpcode}); },
     true},
    {"DrawSiteElsewhere", [](FakeGame& g) { g.memory.PokeCall(SiteDrawHook, 0x12345678); }, true},
    {"DrawSiteNotACall", [](FakeGame& g) { g.memory.Poke(SiteDrawHook, {0x90}); }, true},
    {"PlayerLookupWord", [](FakeGame& g) { g.memory.Poke(CodeWordFindPlayerPed + 3, {0x08}); },
     true},
    {"ImageProbeWord", [](FakeGame& g) { g.memory.Poke(CodeWordImageProbe, {0x55}); }, true},
    {"FrameRedirectFails", [](FakeGame& g) { g.memory.FailProtectAt(SiteFrameHook); }, true},
    {"DrawRedirectFails", [](FakeGame& g) { g.memory.FailProtectAt(SiteDrawHook); }, true},
    {"ControllerRedirectFails", [](FakeGame& g) { g.memory.FailProtectAt(SiteController); },
     true},
    {"CleoThenControllerRedirectFails",
     [](FakeGame& g) {
         g.AddCleo();
         // The frame redirect succeeds first, then the controller's write fails, so start-up must
         // undo the earlier redirects to leave the image byte-identical.
         g.memory.FailProtectAt(SiteController + 4);
     },
     true},
};

// Names each instantiated test after its gate.
INSTANTIATE_TEST_SUITE_P(Gates, StartUpGate, ::testing::ValuesIn(kGates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, ASecondCopyInTheSameProcessStaysInert) {
    ASSERT_TRUE(Attach());
    const HostLifecycle first = Lifecycle();
    const auto afterFirst = game.memory.Snapshot();
    // The second copy has its own program-wide records.
    Lifecycle() = HostLifecycle{};
    EXPECT_TRUE(Attach());
    EXPECT_FALSE(Lifecycle().initialized);
    EXPECT_EQ(game.memory.Snapshot(), afterFirst);
    // The first copy's mutex is still held; only the second copy's handle was closed.
    EXPECT_EQ(game.platform.openHandles.count(first.instanceMutex), 1u);
    // The second copy's handle was closed on the way out, so only the first copy's handle remains.
    EXPECT_EQ(game.platform.openHandles.size(), 1u);
    // Puts the first copy back so TearDown sees the state the first attach left.
    Lifecycle() = first;
}

// ---- Unload -----------------------------------------------------------------------------

class UnloadTest : public LifecycleTest {
protected:
    std::map<HostAddr, std::vector<std::uint8_t>> before;
    void SetUp() override {
        LifecycleTest::SetUp();
        // Taken before attach, so unload is compared against the image the library found.
        before = game.memory.Snapshot();
        ASSERT_TRUE(Attach());
        // What the controller installs on its first call.
        ASSERT_TRUE(InstallCallSiteTable());
        ASSERT_TRUE(InstallSlowMotionSites());
        ASSERT_TRUE(HookBackgroundSite());
    }
};

TEST_F(UnloadTest, PutsEverySiteBackAndClosesTheMutex) {
    const std::uintptr_t mutex = Lifecycle().instanceMutex;
    EXPECT_TRUE(LibraryEntry(kModule, ReasonProcessDetach, false));
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_EQ(game.platform.openHandles.count(mutex), 0u);
    EXPECT_EQ(Lifecycle().instanceMutex, 0u);
    EXPECT_EQ(CallSites().installedCount, 0u);
    EXPECT_EQ(SlowMotionSites().installedCount, 0u);
    // Nothing of ours is left in the game: the library may go.
    EXPECT_TRUE(game.platform.pinnedModules.empty());
    EXPECT_FALSE(Lifecycle().pinned);
}

// Another module redirected a site over ours and later gave it back as it found it: nothing
// leads to us any more, and the library is not kept.
TEST_F(UnloadTest, ASiteGivenBackToTheGameNeedsNoPin) {
    game.memory.PokeCall(SiteDrawHook, 0x55550000);
    // The other module wrote back the original callee, so the site's bytes match the snapshot and
    // nothing needs a pin.
    game.memory.PokeCall(SiteDrawHook, HostHudDraw);
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(game.memory.Snapshot(), before);
    EXPECT_TRUE(game.platform.pinnedModules.empty());
}

struct ForeignSite {
    const char* name;
    HostAddr site;
};

class UnloadAfterForeignRedirect : public UnloadTest,
                                   public ::testing::WithParamInterface<ForeignSite> {};

TEST_P(UnloadAfterForeignRedirect, LeavesThatSiteAndRestoresAllOthers) {
    const HostAddr site = GetParam().site;
    // A foreign call written over our redirect; unload must leave it and write back all other
    // sites.
    game.memory.PokeCall(site, 0x55550000);
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(game.CalleeAt(site), 0x55550000u);
    // That module may call our routine on: the library keeps itself mapped.
    EXPECT_EQ(game.platform.pinnedModules, std::vector<std::uintptr_t>{kModule});
    EXPECT_TRUE(Lifecycle().pinned);
    EXPECT_TRUE(PassingThrough());
    // Apart from that one site the game is as it was before the load.
    const std::vector<std::uint8_t>& page = before.at(site & ~0xFFFu);
    // Copies back the site's five original bytes, a call opcode and its four-byte offset, so only
    // that site can differ from the snapshot.
    game.memory.Poke(site, {page.begin() + (site & 0xFFF), page.begin() + (site & 0xFFF) + 5});
    EXPECT_EQ(game.memory.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Sites, UnloadAfterForeignRedirect,
                         ::testing::Values(ForeignSite{"Frame", SiteFrameHook},
                                           ForeignSite{"Draw", SiteDrawHook},
                                           ForeignSite{"Controller", SiteController},
                                           ForeignSite{"Background", SiteBackground},
                                           ForeignSite{"PadA", SitePadA},
                                           ForeignSite{"Gate", 0x58FA25},
                                           ForeignSite{"SlowMotion", 0x4F06F0},
                                           ForeignSite{"HudMoney", SiteMoney},
                                           ForeignSite{"HudStarRoutine", SiteStarRoutine}),
                         [](const auto& info) { return std::string(info.param.name); });

// A blink test another module rewrote (a copy of the instruction in its own code may read
// our byte) keeps the library mapped.
TEST_F(UnloadTest, ABlinkTestRewrittenByAnotherModuleKeepsTheLibraryMapped) {
    ASSERT_EQ(Hud().blinkPatchCount, 2u);
    // A jump over the blink test's bytes: the other module's code may read our byte, so the
    // library must stay mapped.
    game.memory.Poke(SiteBlink[0], {0xE9, 0x01, 0x02, 0x03, 0x04, 0x90, 0x90});
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(game.platform.pinnedModules, std::vector<std::uintptr_t>{kModule});
}

// A site whose page stays read-only still calls our routine after unload.
TEST_F(UnloadTest, ASiteThatCannotBeWrittenBackKeepsTheLibraryMapped) {
    // The page cannot be made writable again, so the site keeps calling our controller and the
    // library must stay.
    game.memory.FailProtectAt(SiteController);
    LibraryEntry(kModule, ReasonProcessDetach, false);
    EXPECT_EQ(game.CalleeAt(SiteController), OurRoutines().controller);
    EXPECT_EQ(game.platform.pinnedModules, std::vector<std::uintptr_t>{kModule});
    // Lets TearDown and later steps write memory normally.
    game.memory.ClearFailures();
}

// Once unload has kept the library for another module's sake, every routine of ours the game
// may still reach does what its site did before us, and nothing else: no drawing, no input
// kept back, no game code written.
TEST_F(UnloadTest, AfterUnloadEveryRoutinePassesStraightThrough) {
    game.MakeReady();
    // A foreign call at the draw site is enough to make unload pin the library.
    game.memory.PokeCall(SiteDrawHook, 0x55550000);  // keeps the library mapped
    LibraryEntry(kModule, ReasonProcessDetach, false);
    ASSERT_TRUE(Lifecycle().pinned);

    // What would make each routine act if it still did its own work.
    CurrentPadHookLinks().wheelOpen = [] { return true; };
    bool restored = false;
    // Static so that a lambda without captures can reach the flag.
    static bool* restoredAt = nullptr;
    restoredAt = &restored;
    CurrentWheelLinks().restoreInput = [] { *restoredAt = true; };
    CurrentSettings().HideNativeWeaponHud = true;
    TimeScaleControl& slow = CurrentTimeScaleControl();
    slow.active = true;
    slow.appliedScale = 0.3f;
    WriteHost(game.memory, HostTimerTimeScale, 0.3f);
    BackgroundFrame() = 7;
    // The pad queries' answer when passed to the game, distinct from a 0 the wheel would give.
    game.routines.thiscallByte = [](HostAddr, HostAddr) { return std::uint8_t(0x5A); };
    game.routines.findPlayerCalls.clear();
    const auto image = game.memory.Snapshot();
    const std::size_t protects = game.memory.ProtectCalls().size();

    // Runs every hook once; none may restore input, draw a background frame or look for the
    // player.
    ControllerStep();
    FrameHookBefore();
    FrameHookAfter();
    BackgroundHookStep();
    DrawStep();
    EXPECT_FALSE(restored);
    EXPECT_EQ(BackgroundFrame(), 7);
    EXPECT_TRUE(game.routines.findPlayerCalls.empty());

    // Each pad hook calls its original game routine and returns that routine's answer unchanged.
    EXPECT_EQ(PadHookA(game.routines.pad), 0x5A);
    EXPECT_EQ(PadHookB(game.routines.pad), 0x5A);
    ASSERT_EQ(game.routines.thiscallCalls.size(), 2u);
    EXPECT_EQ(game.routines.thiscallCalls[0].routine, HostPadCycleWeaponRightJustDown);
    EXPECT_EQ(game.routines.thiscallCalls[1].routine, HostPadCycleWeaponLeftJustDown);
    // The slow motion state arranged above must no longer hold the game.
    EXPECT_FALSE(SlowMotionHolds());
    EXPECT_TRUE(WeaponHudGatePasses());

    const HostAddr text = 0x00BAA000;
    // Each HUD print hook forwards its coordinates and text untouched; the arguments give y = x +
    // 10 and text blocks 16 bytes apart.
    ClockHook(10.0f, 20.0f, text);
    MoneyHook(30.0f, 40.0f, text + 16);
    StarCaptureHook(50.0f, 60.0f, text + 32, 0);
    WantedStarsHook();
    ASSERT_EQ(game.routines.printCalls.size(), 3u);
    const float xs[] = {10.0f, 30.0f, 50.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(game.routines.printCalls[i].x, xs[i]);
        EXPECT_EQ(game.routines.printCalls[i].y, xs[i] + 10.0f);
        EXPECT_EQ(game.routines.printCalls[i].text, text + 16 * HostAddr(i));
    }
    EXPECT_EQ(game.routines.starRowCalls, 1);

    // No byte of the image changed and no page protection was requested while passing through.
    EXPECT_EQ(game.memory.Snapshot(), image);
    EXPECT_EQ(game.memory.ProtectCalls().size(), protects);
    // Clears the slow motion and background state this test set, so later tests start from the
    // defaults.
    slow = TimeScaleControl{};
    BackgroundFrame() = -1;
}

TEST_F(UnloadTest, ProcessExitRestoresAndReleasesNothing) {
    const auto installed = game.memory.Snapshot();
    const std::size_t protectCalls = game.memory.ProtectCalls().size();
    // At process exit nothing is written back, no protection is changed and no handle is closed.
    EXPECT_TRUE(LibraryEntry(kModule, ReasonProcessDetach, true));
    EXPECT_EQ(game.memory.Snapshot(), installed);
    EXPECT_EQ(game.memory.ProtectCalls().size(), protectCalls);
    EXPECT_TRUE(game.platform.closedHandles.empty());
    // The mutex stays recorded because process exit releases nothing.
    EXPECT_NE(Lifecycle().instanceMutex, 0u);
}

TEST_F(UnloadTest, ThreadNotificationsDoNothing) {
    const auto installed = game.memory.Snapshot();
    EXPECT_TRUE(LibraryEntry(kModule, kThreadAttach, false));
    // The thread detach reason, one above the attach; neither thread notification touches the
    // image or any handle.
    EXPECT_TRUE(LibraryEntry(kModule, kThreadAttach + 1, false));
    EXPECT_EQ(game.memory.Snapshot(), installed);
    EXPECT_TRUE(game.platform.closedHandles.empty());
}

}  // namespace
}  // namespace keldor
