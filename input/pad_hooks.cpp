#include "input/pad_hooks.h"

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"
#include "host/ports.h"
#include "input/call_site_table.h"
#include "input/gamepad.h"

namespace keldor {

namespace {

bool NeverOpen() { return false; }

// The query is about the player's own pad, and the player is alive and in control.
bool PlayersPad(HostAddr pad) {
    if (pad != Routines().FindPad(0)) return false;
    const HostAddr player = Routines().FindPlayer(0);
    if (player == 0) return false;
    const float health = ReadHost<float>(Memory(), player + PlayerRecord::health);
    const std::uint8_t flags = ReadHost<std::uint8_t>(Memory(), player + PlayerRecord::flags46D);
    return health > 0.0f && (flags & 1) == 0;
}

}  // namespace

PadHookLinks InertPadHookLinks() { return PadHookLinks{NeverOpen}; }

PadHookLinks& CurrentPadHookLinks() {
    static PadHookLinks links = InertPadHookLinks();
    return links;
}

std::uint8_t AnswerPadQuery(HostAddr callee, HostAddr pad) {
    const std::uint8_t answer = Routines().CallThiscallByte(callee, pad);
    if (PassingThrough()) return answer;
    // The lookups are only worth making while the input is the wheel's.
    const bool wheelHasInput = CurrentPadHookLinks().wheelOpen() || CurrentGamepad().triggerClaimed;
    if (wheelHasInput && PlayersPad(pad)) return 0;
    return answer;
}

std::uint8_t PadHookA(HostAddr pad) { return AnswerPadQuery(CallSites().expectedA, pad); }

std::uint8_t PadHookB(HostAddr pad) { return AnswerPadQuery(CallSites().expectedB, pad); }

}  // namespace keldor
