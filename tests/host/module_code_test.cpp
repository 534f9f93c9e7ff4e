/*
 * Tests AcceptedCallee, which decides whether the call at a game site leads somewhere that
 * start-up may chain to: the game's own routine for that site, or committed code of a loaded
 * module other than this library. Each case arranges the fake game's memory, writes a call to the
 * returned target at the site, and expects either that target back or 0. OtherModuleCodeAt names
 * the base of the module whose code holds an address and uses Lifecycle().module to leave this
 * library out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/module_code.h"
#include "host/program_routines.h"
#include "tests/fakes/fake_game.h"

namespace keldor {
namespace {

using fakes::FakeGame;

constexpr HostAddr kPlugin = 0x30000000;      // a plug-in built on the common framework
constexpr HostAddr kLibrary = 0x6F000000;     // this library: FakeGame puts our routines here
constexpr HostAddr kHandMapped = 0x31000000;  // code a plug-in mapped without the loader

// gameCallee is the routine the site calls in the untouched game; accepted says whether
// AcceptedCallee must hand the target back or 0.
struct CalleeCase {
    const char* name;
    HostAddr site;
    HostAddr gameCallee;
    std::function<HostAddr(FakeGame&)> arrange;  // returns the callee it wrote at the site
    bool accepted;
};

// gtest uses this overload to print a case by its name rather than its raw bytes.
void PrintTo(const CalleeCase& c, std::ostream* out) { *out << c.name; }

class AcceptedCalleeTest : public ::testing::TestWithParam<CalleeCase> {
protected:
    FakeGame game;
};

TEST_P(AcceptedCalleeTest, DecidesByWhereTheCallLeads) {
    const CalleeCase& c = GetParam();
    // The arrangement runs first so that any module it adds exists before the call to its code is
    // written.
    const HostAddr target = c.arrange(game);
    game.memory.PokeCall(c.site, target);
    EXPECT_EQ(AcceptedCallee(c.site, c.gameCallee), c.accepted ? target : 0u);
}

// Loads a plug-in at kPlugin and returns an address offset into it; offsets past the plug-in's
// code size land outside its code.
HostAddr Plugin(FakeGame& g, HostAddr offset) { return g.AddPlugin(L"HudTweaks.asi", kPlugin) + offset; }

// Accepted: the game's routine at its own site, CLEO at any offset, and plug-in code at either
// site. Refused: no module, an unloaded module, module data, uncommitted code, memory mapped
// without the loader, the game heap, other game code, the HUD routine at the frame site, and this
// library.
const CalleeCase kCases[] = {
    {"GameFrameStep", SiteFrameHook, HostGameProcess, [](FakeGame&) { return HostGameProcess; }, true},
    {"GameHud", SiteDrawHook, HostHudDraw, [](FakeGame&) { return HostHudDraw; }, true},
    // CLEO 4's routine lies wherever each build's compiler put it.
    {"CleoAnyOffset", SiteFrameHook, HostGameProcess,
     [](FakeGame& g) { return g.AddCleo(false) + 0x3F10; }, true},
    {"PluginAtFrame", SiteFrameHook, HostGameProcess, [](FakeGame& g) { return Plugin(g, 0x1230); },
     true},
    {"PluginAtHud", SiteDrawHook, HostHudDraw, [](FakeGame& g) { return Plugin(g, 0x0FFF0); }, true},
    {"NoModule", SiteDrawHook, HostHudDraw, [](FakeGame&) { return HostAddr(0x12345678); }, false},
    {"ModuleUnloaded", SiteFrameHook, HostGameProcess,
     [](FakeGame& g) {
         // CLEO is loaded and then removed, so the address its frame routine had now lies in no
         // module.
         g.AddCleo(false);
         g.memory.RemoveModule(CleoModule);
         return FakeGame::kCleoBase + CleoFrameOffset;
     },
     false},
    {"ModuleData", SiteFrameHook, HostGameProcess,
     [](FakeGame& g) { return Plugin(g, FakeGame::kPluginCodeSize + 0x40); }, false},
    {"ModuleCodeNotCommitted", SiteDrawHook, HostHudDraw,
     [](FakeGame& g) {
         const HostAddr at = Plugin(g, 0x100);
         // Only the region's state changes; the address stays inside the plug-in's code range.
         g.memory.FindRegion(at)->state = 0x2000;
         return at;
     },
     false},
    {"HandMappedCode", SiteDrawHook, HostHudDraw,
     [](FakeGame& g) {
         // Executable memory mapped by hand belongs to no module the loader knows.
         g.memory.Map(kHandMapped, 0x1000, kPageExecuteReadWrite, kHandMapped);
         return kHandMapped + 0x10;
     },
     false},
    {"GameHeap", SiteFrameHook, HostGameProcess,
     [](FakeGame&) { return FakeGame::kHeapBase + 0x100; }, false},
    {"GameOtherCode", SiteFrameHook, HostGameProcess, [](FakeGame&) { return HostAddr(0x53BEF0); },
     false},
    {"GameHudAtFrameSite", SiteFrameHook, HostGameProcess, [](FakeGame&) { return HostHudDraw; },
     false},
    {"OurOwnLibrary", SiteDrawHook, HostHudDraw,
     [](FakeGame& g) {
         // Although loaded like any plug-in, this library's own code must be refused so that a
         // site never chains back into it.
         g.AddPlugin(L"KELDOR.Wheel.asi", kLibrary);
         return kLibrary + 0x40;
     },
     false},
};

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Callees, AcceptedCalleeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ModuleCodeTest : public ::testing::Test {
protected:
    FakeGame game;
};

TEST_F(ModuleCodeTest, ASiteThatIsNoCallIsRefusedWhateverItsBytesPointAt) {
    const HostAddr routine = game.AddPlugin(L"HudTweaks.asi", kPlugin) + 0x20;
    // First a real call into plug-in code is accepted, so the refusal below rests only on the
    // opcode.
    game.memory.PokeCall(SiteDrawHook, routine);
    ASSERT_EQ(AcceptedCallee(SiteDrawHook, HostHudDraw), routine);
    // Only the opcode byte changes, to a jump with the same displacement, and a site that is not a
    // call is refused.
    game.memory.Poke(SiteDrawHook, {0xE9});  // the same displacement as a jump
    EXPECT_EQ(AcceptedCallee(SiteDrawHook, HostHudDraw), 0u);
}

TEST_F(ModuleCodeTest, NamesTheModuleWhoseCodeHoldsTheAddress) {
    game.AddPlugin(L"HudTweaks.asi", kPlugin);
    game.AddCleo(false);
    EXPECT_EQ(OtherModuleCodeAt(kPlugin + 0x10), kPlugin);
    EXPECT_EQ(OtherModuleCodeAt(FakeGame::kCleoBase + 0x10), FakeGame::kCleoBase);
    // The game's own code lies in no other module, so the result is 0.
    EXPECT_EQ(OtherModuleCodeAt(HostGameProcess), 0u);
}

// Our library is known by the handle the entry routine got, even where our routines sit in
// another allocation than the fake's.
TEST_F(ModuleCodeTest, OurLibraryByItsHandleIsRefused) {
    const HostAddr ours = game.AddPlugin(L"KELDOR.Wheel.asi", 0x32000000);
    // With the lifecycle's module handle set to this plug-in's base, its code counts as this
    // library's and is refused. Reset to 0, it is just another module.
    Lifecycle().module = ours;
    EXPECT_EQ(OtherModuleCodeAt(ours + 0x10), 0u);
    Lifecycle().module = 0;
    EXPECT_EQ(OtherModuleCodeAt(ours + 0x10), ours);
}

}  // namespace
}  // namespace keldor
