/*
 * Carries out the wheel's three actions on the player's weapons, called from the controller step.
 * ReleaseAction equips the highlighted entry only when it may be held, switches the game slot when
 * needed and takes a fresh snapshot. It then sets the empty-weapon guard only for an empty weapon
 * that is actually in hand. CancelAction sets the Esc and B latches, which the controller keeps
 * acting on until the key or button is let go. Both close with the fade.
 */
#include "wheel/actions.h"

#include "host/host_addresses.h"
#include "host/ports.h"
#include "host/settings.h"
#include "weapons/inventory.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/wheel_state.h"

namespace keldor {

void ReleaseAction(HostAddr player, HostAddr pad) {
    WheelState& wheel = CurrentWheel();
    const WeaponEntry chosen = CurrentEntryOf(wheel.selection.entry, wheel.snapshot);
    const bool outOfAmmo = IsOutOfAmmo(chosen);
    // An empty weapon can only be held while the guard keeps the game from switching away.
    const bool equip = IsSelectable(chosen) && chosen.weaponId >= 0 &&
                       (!outOfAmmo || CurrentControllerFlags().guardInstalled);
    if (equip) {
        // Any guard left from an earlier choice is dropped before a new one may be set.
        ClearGuard();
        if (chosen.slot != wheel.snapshot.currentSlot) {
            Routines().SetWeaponSlot(player, chosen.slot);
            // The snapshot is retaken so the weapon in hand below shows the result of the slot
            // switch.
            TakeSnapshot(player, wheel.snapshot);
        }
        const WeaponEntry& inHand = wheel.snapshot.entries[wheel.snapshot.currentSlot];
        // The guard is set only when the switch put the chosen weapon in hand and it is still
        // empty.
        if (outOfAmmo && SameWeapon(inHand, chosen) && IsOutOfAmmo(inHand)) {
            SetGuard(player, ReadHost<std::uint32_t>(Memory(), HostGameCurrArea), chosen.slot,
                     chosen.weaponId);
        }
    }
    CurrentWheelLinks().savePadData(pad);
    CloseWheel(true, kCloseRelease);
}

void CancelAction(HostAddr pad, const InputFrame& input) {
    WheelState& wheel = CurrentWheel();
    ControllerFlags& flags = CurrentControllerFlags();
    const WheelLinks& links = CurrentWheelLinks();
    if (wheel.triggerHoldMode) links.settleGesture();
    flags.escapeLatch = input.escDown;
    flags.cancelButtonLatch = wheel.openedByGamepad && (input.buttons & kPadB) != 0;
    if (input.escDown) links.suppressCameraWords();
    if (flags.cancelButtonLatch) links.suppressBWords(pad);
    links.savePadData(pad);
    CloseWheel(true, kCloseCancel);
}

void TapUnarm(HostAddr player, const InputFrame& input, const TriggerOutcome& trigger) {
    if (trigger.action != GestureAction::Tap) return;
    if (!CurrentSettings().GamepadR2TapUnarmed || !trigger.openAllowed) return;
    if (CurrentWheel().isOpen || input.escDown || input.chordHeld) return;
    if (CurrentControllerFlags().reopenBlock || player == 0) return;
    // Already on slot 0: nothing to switch.
    if (ReadHost<std::uint8_t>(Memory(), player + PlayerRecord::currentSlot) == 0) return;
    Routines().SetWeaponSlot(player, 0);
}

}  // namespace keldor
