/*
 * One program-wide flag kept in a function-local static, read and set through two functions.
 */
#include "input/trigger_claim.h"

namespace keldor {

namespace {

bool& Claimed() {
    static bool claimed = false;
    return claimed;
}

}  // namespace

bool TriggerClaimed() { return Claimed(); }

void SetTriggerClaimed(bool claimed) { Claimed() = claimed; }

}  // namespace keldor
