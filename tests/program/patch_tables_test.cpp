// Every table of game changes the program makes, with the page protection failing at each of
// its steps in turn: the installer reports failure and the game is byte-identical.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/device_resources.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "hud/hud_sites.h"
#include "hud/integrated_hud.h"
#include "input/call_site_table.h"
#include "presentation/background_site.h"
#include "program/program.h"
#include "tests/fakes/fake_game.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/slow_motion_sites.h"

namespace keldor {
namespace {

constexpr std::uintptr_t kModule = 0x6E000000;

bool StartUp() {
    LibraryEntry(kModule, ReasonProcessAttach, false);
    return Lifecycle().initialized;
}
PatchTable& CallSiteSteps() { return CallSites(); }
PatchTable& GuardSteps() { return CurrentGuardPatches().steps; }

struct TableCase {
    const char* name;
    bool (*install)();
    PatchTable& (*table)();
};

const TableCase kTables[] = {
    {"FrameSites", StartUp, FrameSites},
    {"CallSiteTable", InstallCallSiteTable, CallSiteSteps},
    {"EmptyWeaponGuard", InstallGuard, GuardSteps},
    {"SlowMotionSites", InstallSlowMotionSites, SlowMotionSites},
    {"BackgroundSite", HookBackgroundSite, BackgroundSite},
    // The Integrated HUD: one table per element.
    {"HudClockSite", InstallClockSite, ClockSite},
    {"HudMoneySite", InstallMoneySite, MoneySite},
    {"HudStarSites", InstallStarSites, StarSites},
    {"HudBlinkTests", PatchBlinkPredicates, BlinkSites},
};

class EveryPatchTable : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override { WireProgram(); }
    void TearDown() override {
        CurrentFeatures() = ProgramFeatures{};
        CurrentWheelLinks() = InertWheelLinks();
        ClearDeviceResourceOwners();
        CurrentGuardPatches() = GuardPatches{};
        ResetIntegratedHud();
    }
};

TEST_P(EveryPatchTable, ProtectionFailureAtAnyStepLeavesTheGameByteIdentical) {
    const TableCase& table = GetParam();
    std::vector<PatchStep> steps;
    {
        fakes::FakeGame game;
        ASSERT_TRUE(table.install());
        const PatchTable& installed = table.table();
        ASSERT_EQ(installed.installedCount, installed.entryCount);
        steps.assign(installed.steps, installed.steps + installed.entryCount);
        CurrentGuardPatches() = GuardPatches{};
    }
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        fakes::FakeGame game;
        CurrentGuardPatches() = GuardPatches{};
        // The last byte the step writes: inside its protection change only.
        game.memory.FailProtectAt(steps[i].site + HostAddr(WrittenSize(steps[i]) - 1));
        const auto before = game.memory.Snapshot();
        EXPECT_FALSE(table.install()) << "step " << i;
        EXPECT_EQ(game.memory.Snapshot(), before) << "step " << i;
        EXPECT_EQ(table.table().installedCount, 0u) << "step " << i;
        EXPECT_EQ(game.memory.UnprotectedCodeWrites(), 0) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, EveryPatchTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keldor
