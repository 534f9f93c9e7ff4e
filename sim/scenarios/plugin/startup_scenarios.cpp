// Loading and unloading the real plug-in: which game sites it takes at start-up, when it
// stays inert, and that unloading gives the game back byte for byte.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

// The three call sites that a default load redirects into the plug-in; the scenarios below loop
// over them to check which module each call lands in.
const std::uint32_t frameSites[3] = {SiteFrameHook, SiteDrawHook, SiteController};

}  // namespace

SIM_SCENARIO(startup_default_load_redirects_the_three_frame_sites) {
    const Image before = sim.Snapshot();
    // A failed load ends the scenario here, so none of the checks below run against a game without
    // the plug-in.
    if (!sim.Load()) return;
    for (std::uint32_t site : frameSites)
        sim.Check(sim.CallsPlugin(site), "0x%06X calls 0x%08X, not the plug-in", site, CallTarget(site));
    // After the load the image may differ from the snapshot only within the frame sites and the
    // HUD's start-up bytes; any other changed byte fails the check.
    sim.ExpectSameImage(before, "after load", Join(FrameSiteBytes(), HudStartBytes()));
    sim.Check(InstanceMutexExists(), "no instance mutex while loaded");
    ExpectFramesReachTheGame(sim, 3, "with the plug-in loaded");
    // The exact compare with 1.0f holds because nothing should have scaled time while the wheel
    // has never been opened.
    sim.Check(At<float>(HostTimerTimeScale) == 1.0f, "time scale %.3f with the wheel closed", At<float>(HostTimerTimeScale));
}

SIM_SCENARIO(startup_unload_restores_the_whole_image) {
    const Image before = sim.Snapshot();
    if (!sim.Load()) return;
    sim.Frames(5);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload");
    sim.Check(!InstanceMutexExists(), "the instance mutex outlives the unload");
    // The count is taken after unload and before the frames, so the difference counts only draws
    // the game makes on its own.
    const std::uint32_t drawn = sim.game.seen.weaponIconDraw.calls;
    ExpectFramesReachTheGame(sim, 2, "after unload");
    // The HUD routine's weapon display is the game's own again.
    sim.Check(sim.game.seen.weaponIconDraw.calls == drawn + 4, "the weapon display was drawn %u times in 2 frames after unload",
              sim.game.seen.weaponIconDraw.calls - drawn);
}

SIM_SCENARIO(startup_general_enabled_0_leaves_the_game_untouched) {
    const Image before = sim.Snapshot();
    // With Enabled=0 the load must neither patch any byte nor take the instance mutex.
    if (!sim.Load("[General]\r\nEnabled=0\r\n")) return;
    sim.ExpectSameImage(before, "after load with [General] Enabled=0");
    sim.Check(!InstanceMutexExists(), "[General] Enabled=0 created the instance mutex");
    ExpectFramesReachTheGame(sim, 3, "with [General] Enabled=0");
    sim.ExpectSameImage(before, "after frames with [General] Enabled=0");
    sim.Check(sim.game.seen.weaponIconDraw.calls == 6, "weapon icon display drawn %u times in 3 frames, not 6",
              sim.game.seen.weaponIconDraw.calls);
    sim.Unload();
    sim.ExpectSameImage(before, "after unload with [General] Enabled=0");
}

SIM_SCENARIO(startup_second_copy_stays_inert) {
    const Image original = sim.Snapshot();
    HMODULE first = sim.Load();
    if (!first) return;
    sim.Frames(1);
    const Image withFirst = sim.Snapshot();
    // The second copy loads with no ini text, as a separate module, while the first copy still
    // holds the sites and the mutex.
    HMODULE second = sim.Load(nullptr, "copy");
    if (!second) return;
    sim.Check(second != first, "the second copy is the same module");
    sim.ExpectSameImage(withFirst, "after loading a second copy");
    ExpectFramesReachTheGame(sim, 3, "with two copies loaded");
    for (std::uint32_t site : frameSites)
        sim.Check(sim.InModule(first, CallTarget(site)), "0x%06X no longer calls the first copy", site);
    sim.ExpectSameImage(withFirst, "after frames with two copies");
    sim.Unload();  // the second copy
    sim.ExpectSameImage(withFirst, "after unloading the second copy");
    // Unloading the inert copy must not release the mutex that the loaded first copy still owns.
    sim.Check(InstanceMutexExists(), "unloading the second copy removed the first copy's mutex");
    ExpectFramesReachTheGame(sim, 2, "after unloading the second copy");
    sim.Unload();
    sim.ExpectSameImage(original, "after unloading both copies");
}

namespace {

// Each entry pairs a label for the failure messages with a function that alters the host's code
// before the load, so the plug-in finds the host unlike what it expects.
struct HostVariant {
    const char* what;
    void (*apply)();
};

// The word is copied in the machine's byte order, so its low byte lands at the given address.
void ChangeWord(std::uint32_t address, std::uint32_t word) { WriteCodeBytes(address, &word, 4); }

const HostVariant variants[] = {
    {"the code word at 0x56E210", [] { ChangeWord(HostFindPlayerPed, 0x0824448B); }},
    {"the code word at 0x60B460", [] { ChangeWord(CodeWordImageProbe, 0x0FF18B57); }},
    {"the call target at 0x53E981", [] { RedirectCall(SiteFrameHook, ForeignRoutine(0, HostGameProcess)); }},
    {"the call target at 0x53BEE6", [] { RedirectCall(SiteController, ForeignRoutine(1, HostUpdatePads)); }},
    {"the call target at 0x53E4FF", [] { RedirectCall(SiteDrawHook, ForeignRoutine(2, HostHudDraw)); }},
    {"the opcode at 0x53E981", [] {
         // call rel32 becomes jmp rel32 to a routine that calls the frame step and comes back.
         const std::uint32_t back = SiteFrameHook + 5;
         const std::uint32_t at = 0x7F0100;
         // 0xE8 is call rel32 and 0xE9 is jmp rel32; their four-byte displacements are filled in
         // below.
         std::uint8_t code[10] = {0xE8, 0, 0, 0, 0, 0xE9, 0, 0, 0, 0};
         // Each displacement counts from the end of its own instruction: the call ends at 0x7F0105
         // and the jmp at 0x7F010A.
         const std::uint32_t toStep = HostGameProcess - (at + 5), toBack = back - (at + 10);
         std::memcpy(code + 1, &toStep, 4);
         std::memcpy(code + 6, &toBack, 4);
         WriteCodeBytes(at, code, 10);
         std::uint8_t jump[5] = {0xE9};
         // The jmp at SiteFrameHook ends at back (SiteFrameHook + 5), so its displacement is at -
         // back.
         const std::uint32_t rel = at - back;
         std::memcpy(jump + 1, &rel, 4);
         WriteCodeBytes(SiteFrameHook, jump, 5);
     }},
};

}  // namespace

SIM_SCENARIO(startup_a_code_word_or_call_target_that_differs_patches_nothing) {
    // Each variant begins with LayDown and is snapshotted after its change, so the plug-in must
    // leave that altered image unchanged. A failed load returns and skips the variants that
    // remain.
    for (const HostVariant& v : variants) {
        sim.game.LayDown();
        v.apply();
        const Image before = sim.Snapshot();
        if (!sim.Load()) return;
        char when[96];
        // snprintf truncates any message longer than the 96-byte buffer rather than overflowing
        // it.
        std::snprintf(when, sizeof when, "with %s changed, after load", v.what);
        sim.ExpectSameImage(before, when);
        std::snprintf(when, sizeof when, "with %s changed", v.what);
        ExpectFramesReachTheGame(sim, 2, when);
        std::snprintf(when, sizeof when, "with %s changed, after frames", v.what);
        sim.ExpectSameImage(before, when);
        sim.Unload();
        std::snprintf(when, sizeof when, "with %s changed, after unload", v.what);
        sim.ExpectSameImage(before, when);
    }
}

SIM_SCENARIO(startup_weapon_wheel_enabled_0_starts_the_hud_alone) {
    const Image before = sim.Snapshot();
    if (!sim.Load("[WeaponWheel]\r\nEnabled=0\r\n")) return;
    // With the wheel off, none of the frame sites may be taken, but each of the four HUD sites
    // must be.
    for (std::uint32_t site : frameSites)
        sim.Check(!sim.CallsPlugin(site), "0x%06X was redirected with [WeaponWheel] Enabled=0", site);
    sim.Check(sim.CallsPlugin(SiteClock) && sim.CallsPlugin(SiteMoney) &&
                  sim.CallsPlugin(SiteStarRoutine) && sim.CallsPlugin(SiteStarPrint),
              "the Integrated HUD's sites were not all taken");
    sim.ExpectSameImage(before, "after load with [WeaponWheel] Enabled=0", HudStartBytes());
    ExpectFramesReachTheGame(sim, 3, "with the HUD alone");
    sim.ExpectSameImage(before, "after frames with the HUD alone", HudStartBytes());
    sim.Unload();
    sim.ExpectSameImage(before, "after unload with the HUD alone");
}

SIM_SCENARIO(startup_hud_enabled_0_leaves_the_hud_sites_alone) {
    const Image before = sim.Snapshot();
    if (!sim.Load("[HUD]\r\nEnabled=0\r\n")) return;
    // With the HUD off, only the frame sites' bytes may change.
    sim.ExpectSameImage(before, "after load with [HUD] Enabled=0", FrameSiteBytes());
    sim.Unload();
    sim.ExpectSameImage(before, "after unload with [HUD] Enabled=0");
}
