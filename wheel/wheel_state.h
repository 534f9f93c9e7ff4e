#pragma once
// The wheel's one record and the rules that decide whether it may be shown: the player and
// pad conditions, the game's block flags and focus, and the way every close is done.

#include <cstdint>

#include "host/host_memory.h"
#include "weapons/inventory.h"

namespace keldor {

// Stick steering memory (gamepad-opened wheel).
struct StickState {
    bool stickEngaged = false;  // the stick counts as deflected
    bool toolsLock = false;     // TOOLS chosen with D-pad up; stick ignored until it re-centres
};

// What is highlighted.
struct WheelSelection {
    WeaponCategory category = WeaponCategory::None;
    WeaponEntry entry;
    float pointerX = 0.0f;  // accumulated mouse pointer inside the unit disc
    float pointerY = 0.0f;
    StickState stick;
};

// Rebuilt as a whole from a fresh value at every opening.
struct WheelState {
    WheelSelection selection;
    InventorySnapshot snapshot;  // entries, currentSlot, unlimitedAmmo
    HostAddr openPlayer = 0;     // kept through the fade-out
    std::uint32_t openArea = 0;
    bool isOpen = false;
    bool openedByGamepad = false;
    bool isClosing = false;       // fade-out after an animated close
    bool triggerHoldMode = false; // opened by holding the right trigger
    std::uint64_t openTime = 0;
    std::uint64_t closeTime = 0;
    std::uint64_t selectionTime = 0;
};

// The controller's own memory outside the wheel record; all false when the library loads.
struct ControllerFlags {
    bool reopenBlock = false;        // shut by force: wait until the keys are let go
    bool escapeLatch = false;        // a cancel's Esc is still down
    bool cancelButtonLatch = false;  // a cancel's B is still down
    // The game is inside our frame hook's call of its frame routine: the controller runs
    // there unless another module took 0x53E981 from us without calling us.
    bool insideFrameHook = false;
    // One-time installations, attempted on the first controller call.
    bool firstCallDone = false;
    bool tableInstalled = false;
    bool guardInstalled = false;
    bool slowMotionSitesInstalled = false;
    bool backgroundHooked = false;
};

// The program-wide records.
WheelState& CurrentWheel();
ControllerFlags& CurrentControllerFlags();

// The camera and aiming situation of the player, read in one place.
struct AimContext {
    std::int32_t state = -1;       // player state, -1 without a player
    std::int32_t weaponType = 0;   // weapon type of the current slot, 0 without a player
    std::uint16_t cameraMode = 0;
    std::uint16_t cameraWord = 0;
    bool padBusy = false;          // pad present and the game reports it busy
    bool cameraFlag = false;
};

AimContext ReadAimContext(HostAddr player, HostAddr pad);

// The player and pad conditions that do not depend on the player state: alive, in control,
// pad not disabled.
bool PlayerAndPadUsable(HostAddr player, HostAddr pad);

// The wheel may be used by this player with this pad now.
bool PlayerReady(HostAddr player, HostAddr pad);

// Any of the game's block bytes set (menu, pause, fades, ...).
bool AnyHostBlockFlag();

// The window has the focus and the game is not blocking.
bool HostReadyCheck();

// Close reasons; CloseWheel does not act on them.
inline constexpr const char* kCloseRelease = "release";
inline constexpr const char* kCloseCancel = "cancel";
inline constexpr const char* kCloseGameState = "game state";
inline constexpr const char* kCloseTransition = "transition/controller/start";
inline constexpr const char* kCloseTriggerContext = "R2 context changed";
inline constexpr const char* kCloseRendererUnavailable = "renderer unavailable";

// The only normal way to close: animate starts the fade-out.
void CloseWheel(bool animate, const char* reason);

// A forced close without fade and without a reason (focus lost, block flags, the draw
// hook's context change). The caller decides about ReopenBlock.
void ForceCloseWheel();

}  // namespace keldor
