// The empty-weapon guard switched on by the wheel: the player equips a weapon without
// ammunition by releasing F6 on its sector, the game's weapon-slot routine makes it current,
// and from then on the three guard sites keep the game from switching away from it: 0x68628E
// gives 0 whatever the game's routine says, the jg at 0x60DA1F is taken whatever EAX holds,
// and for a scoped rifle 0x60F259 gives 0 without asking the game. Ammunition or another
// slot ends the guard on the next frame, and it stays off when the weapon is empty and
// current again.

#include <cstdint>

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

namespace {

constexpr int KeyF6 = 0x75;

void SetMouseMove(HostScript& script, float x, float y) {
    std::memcpy(script.mouse + 0x0C, &x, 4);
    std::memcpy(script.mouse + 0x10, &y, 4);
}

std::uint8_t CurrentSlot() { return At<std::uint8_t>(PlayerRecord + player::CurrentSlot); }

// Draw calls the device logged in one frame.
std::uint32_t DrawsInFrame(Sim& sim, IDirect3DDevice9* device) {
    const DeviceApi& api = sim.Device();
    const std::uint32_t from = api.callCount(device);
    sim.Frames(1);
    const std::uint32_t total = api.callCount(device);
    const std::uint32_t oldest = total > SimD3D_LogCapacity ? total - SimD3D_LogCapacity : 0;
    std::uint32_t n = 0;
    SimCall call;
    for (std::uint32_t i = from > oldest ? from : oldest; i < total; ++i)
        if (api.getCall(device, i, &call) && call.method == SimMethod_DeviceDrawPrimitiveUP) ++n;
    return n;
}

// One frame with 0x68628E's routine answering `value`: what the game got, and how often the
// game's 0x540180 ran.
struct SiteA {
    std::uint32_t seen, calls;
};
SiteA RunSiteA(Sim& sim, std::int32_t value) {
    sim.game.script.emptyWeaponCheck = value;
    const std::uint32_t calls = sim.game.seen.emptyWeaponCheck.calls;
    sim.Frames(1);
    return {sim.game.seen.emptyWeaponSeen, sim.game.seen.emptyWeaponCheck.calls - calls};
}

// One frame with 0x50BFF0 answering `value`: the branch after 0x60F259, the AL the game
// tested, how often 0x50BFF0 ran.
struct SiteB {
    std::uint8_t branch, al;
    std::uint32_t calls;
};
SiteB RunSiteB(Sim& sim, std::uint8_t value) {
    sim.game.script.weaponSwitchCheck = value;
    const std::uint32_t calls = sim.game.seen.weaponSwitchCheck.calls;
    sim.Frames(1);
    const HostObservations& s = sim.game.seen;
    return {s.weaponSwitchBranch, static_cast<std::uint8_t>(s.weaponSwitchAfter.eax & 0xFF),
            s.weaponSwitchCheck.calls - calls};
}

// One frame with EAX = `value` at the test before 0x60DA1F: where the game went, and whether
// it got there with its registers and stack as before the test.
struct SiteC {
    std::uint8_t branch;
    bool kept;
};
SiteC RunSiteC(Sim& sim, std::int32_t value) {
    sim.game.script.guardTestValue = value;
    sim.Frames(1);
    const HostObservations& s = sim.game.seen;
    const SiteRegisters& b = s.guardJumpBefore;
    const SiteRegisters& l = s.guardJumpLanded;
    const bool kept = b.eax == l.eax && b.ebx == l.ebx && b.ecx == l.ecx && b.edx == l.edx && b.esi == l.esi &&
                      b.edi == l.edi && b.ebp == l.ebp && b.esp == l.esp;
    return {s.guardJumpBranch, kept};
}

void ResetScript(Sim& sim) {
    sim.game.script.emptyWeaponCheck = 7;
    sim.game.script.weaponSwitchCheck = 1;
    sim.game.script.guardTestValue = 5;
}

// With the guard off all three sites give the game what its own code gives.
void ExpectGuardOff(Sim& sim, const char* when) {
    for (std::int32_t v : {7, -1, 0}) {
        const SiteA a = RunSiteA(sim, v);
        sim.Check(a.seen == static_cast<std::uint32_t>(v) && a.calls == 1,
                  "%s: 0x68628E gave 0x%08X for the game's 0x%08X (0x540180 ran %u times)", when, a.seen,
                  static_cast<std::uint32_t>(v), a.calls);
    }
    for (std::int32_t v : {0, -3, 5}) {
        const SiteC c = RunSiteC(sim, v);
        const std::uint8_t expected = v > 0 ? 2 : 1;
        sim.Check(c.branch == expected && c.kept, "%s: at 0x60DA1F with EAX %d the game went to branch %u (%u expected), "
                  "registers %s", when, v, c.branch, expected, c.kept ? "kept" : "changed");
    }
    for (std::uint8_t v : {std::uint8_t{1}, std::uint8_t{0}}) {
        const SiteB b = RunSiteB(sim, v);
        const std::uint8_t expected = v ? 1 : 2;
        sim.Check(b.branch == expected && b.al == v && b.calls == 1,
                  "%s: 0x60F259 with the game's result %u gave AL %u, branch %u (%u expected), 0x50BFF0 ran %u times",
                  when, v, b.al, b.branch, expected, b.calls);
    }
    ResetScript(sim);
}

// With the guard on: 0x68628E gives 0 although the game's routine ran and answered
// non-zero, the jg is taken for EAX not greater than 0, and 0x60F259 gives 0 without the
// game's routine only for a scoped rifle.
void ExpectGuardOn(Sim& sim, bool scopedRifle, const char* when) {
    for (std::int32_t v : {7, -1, 0x100}) {
        const SiteA a = RunSiteA(sim, v);
        sim.Check(a.seen == 0 && a.calls == 1,
                  "%s: 0x68628E gave 0x%08X for the game's 0x%08X (0x540180 ran %u times), 0 expected", when, a.seen,
                  static_cast<std::uint32_t>(v), a.calls);
    }
    const SiteA zero = RunSiteA(sim, 0);
    sim.Check(zero.seen == 0 && zero.calls == 1, "%s: 0x68628E gave 0x%08X for the game's 0", when, zero.seen);
    for (std::int32_t v : {0, -3, 5}) {
        const SiteC c = RunSiteC(sim, v);
        sim.Check(c.branch == 2 && c.kept,
                  "%s: at 0x60DA1F with EAX %d the game went to branch %u, not to 0x60DBBC; registers %s", when, v,
                  c.branch, c.kept ? "kept" : "changed");
    }
    const SiteB b = RunSiteB(sim, 1);
    if (scopedRifle)
        sim.Check(b.branch == 2 && b.al == 0 && b.calls == 0,
                  "%s: 0x60F259 gave AL %u, branch %u, and 0x50BFF0 ran %u times (0 without the game's routine "
                  "expected)", when, b.al, b.branch, b.calls);
    else
        sim.Check(b.branch == 1 && b.al == 1 && b.calls == 1,
                  "%s: 0x60F259 gave AL %u, branch %u, and 0x50BFF0 ran %u times (the game's answer expected)", when,
                  b.al, b.branch, b.calls);
    const SiteB b0 = RunSiteB(sim, 0);
    sim.Check(b0.branch == 2 && b0.al == 0 && b0.calls == (scopedRifle ? 0u : 1u),
              "%s: 0x60F259 with the game's 0 gave AL %u, branch %u, 0x50BFF0 ran %u times", when, b0.al, b0.branch,
              b0.calls);
    ResetScript(sim);
}

// Loads the plug-in, lets the wheel's graphics load, and equips the weapon of `slot` by
// releasing F6 with the mouse moved by (x, y). False when the equip did not happen.
bool EquipThroughTheWheel(Sim& sim, IDirect3DDevice9* device, std::uint32_t slot, float x, float y) {
    if (!sim.Load()) return false;
    sim.Frames(20);
    const std::uint32_t closed = DrawsInFrame(sim, device);
    if (!sim.Check(sim.CallsPlugin(SiteGuardA) && sim.CallsPlugin(SiteGuardB) &&
                       At<std::uint8_t>(SiteGuardC) == 0xE9,
                   "the guard was not installed"))
        return false;
    ExpectGuardOff(sim, "the empty weapon carried but not in hand");

    sim.platform.keyDown[KeyF6] = true;
    const std::uint32_t open = DrawsInFrame(sim, device);
    if (!sim.Check(open > closed, "F6 did not open the wheel: %u draw calls, %u in a closed frame", open, closed))
        return false;
    SetMouseMove(sim.game.script, x, y);
    sim.Frames(6);
    SetMouseMove(sim.game.script, 0.0f, 0.0f);
    sim.Frames(1);
    sim.Check(sim.game.seen.setWeaponSlot.calls == 0, "the weapon was switched while F6 was held");
    sim.platform.keyDown[KeyF6] = false;
    sim.Frames(1);
    const HostObservations& s = sim.game.seen;
    return sim.Check(s.setWeaponSlot.calls == 1 && s.setWeaponSlotArgs.size() == 1 && s.setWeaponSlotArgs[0] == slot &&
                         s.setWeaponSlot.ecx == PlayerRecord && CurrentSlot() == slot,
                     "releasing F6: %u weapon-slot calls, the last for slot %u with ECX 0x%08X, current slot %u "
                     "(slot %u of player 0x%08X expected)",
                     s.setWeaponSlot.calls, s.setWeaponSlot.args[0], s.setWeaponSlot.ecx, CurrentSlot(), slot,
                     PlayerRecord);
}

}  // namespace

SIM_SCENARIO(guard_on_for_an_empty_pistol_until_it_gets_ammunition) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    SetWeapon(2, 22, 0, 0);  // the 9mm without a round
    // Up and to the right: the pistols' sector.
    if (!EquipThroughTheWheel(sim, device, 2, 3.0f, -3.0f)) return;
    ExpectGuardOn(sim, false, "empty 9mm in hand");
    sim.Frames(10);  // the wheel has faded out; the guard holds on
    ExpectGuardOn(sim, false, "empty 9mm in hand after the fade");

    // The player picks up ammunition: from the next frame on the game decides again.
    SetWeapon(2, 22, 17, 34);
    sim.Frames(1);
    ExpectGuardOff(sim, "9mm with ammunition");
    // Emptied again without the wheel: the guard stays off.
    SetWeapon(2, 22, 0, 0);
    ExpectGuardOff(sim, "9mm emptied again");
    sim.Check(CurrentSlot() == 2 && sim.game.seen.setWeaponSlot.calls == 1,
              "the weapon in hand changed: slot %u, %u weapon-slot calls", CurrentSlot(),
              sim.game.seen.setWeaponSlot.calls);
}

SIM_SCENARIO(guard_on_for_an_empty_sniper_rifle_until_another_slot_is_current) {
    IDirect3DDevice9* device = sim.CreateDevice(640, 360);
    if (!device) return;
    sim.Rasterise(false);
    SetWeapon(6, 34, 0, 0);  // the sniper rifle without a round
    // Down and to the left: the rifles' sector.
    if (!EquipThroughTheWheel(sim, device, 6, -3.0f, 3.0f)) return;
    ExpectGuardOn(sim, true, "empty sniper rifle in hand");

    // The game switches to the fists: from the next frame on it decides again.
    At<std::uint8_t>(PlayerRecord + player::CurrentSlot) = 0;
    sim.Frames(1);
    ExpectGuardOff(sim, "fists in hand");
    // Back to the still empty rifle without the wheel: the guard stays off.
    At<std::uint8_t>(PlayerRecord + player::CurrentSlot) = 6;
    ExpectGuardOff(sim, "empty sniper rifle back in hand");
}
