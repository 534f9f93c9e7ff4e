// The simulated game's addresses against the plug-in's table: both were written from the
// game's public reverse engineering, each on its own; a difference stops the build.

#include <cstddef>
#include <iterator>

#include "game/host/game_layout.h"
#include "host/host_addresses.h"

namespace sim::game {
namespace {

// Pairs one value from the simulator's own layout with the same value from the plug-in's table.
// Both sides are 32-bit, so absolute addresses and offsets within records fit the same row.
struct SameAddress {
    // The side taken from sim::game, the layout the simulated game is built on.
    std::uint32_t game;
    // The side taken from the keldor namespace, the table the plug-in is built on.
    std::uint32_t plugin;
};

// The check covers only what is listed here, so a new address or a new array element on either
// side goes unchecked until a row is added. Array members such as SiteSlowMotion are paired index
// by index. HostFindPlayerPed appears twice, so the plug-in's HostFindPlayerPed and
// CodeWordFindPlayerPed must both equal it. HostMenuInvertMouse + 1 must equal the plug-in's Y
// flag, which requires the game's Y flag to sit one byte past its X flag. Rows after the offsets
// comment compare field offsets inside records, not absolute addresses.
constexpr SameAddress kSameAddresses[] = {
    {HostFindPlayerPed, keldor::HostFindPlayerPed},
    {HostFindPlayerPed, keldor::CodeWordFindPlayerPed},
    {CodeWordImageProbe, keldor::CodeWordImageProbe},
    {HostHudDrawPlayerInfo, keldor::HostHudDrawPlayerInfo},
    {HostHudDrawWanted, keldor::HostHudDrawWanted},
    {SiteBlink[0], keldor::SiteBlink[0]},
    {SiteBlink[1], keldor::SiteBlink[1]},
    {HostGameProcess, keldor::HostGameProcess},
    {HostUpdatePads, keldor::HostUpdatePads},
    {HostRender2dStuff, keldor::HostRender2dStuff},
    {HostHudDraw, keldor::HostHudDraw},
    {HostPadGetPad, keldor::HostPadGetPad},
    {HostPadCycleWeaponRightJustDown, keldor::HostPadCycleWeaponRightJustDown},
    {HostPadCycleWeaponLeftJustDown, keldor::HostPadCycleWeaponLeftJustDown},
    {HostPadGetTarget, keldor::HostPadGetTarget},
    {HostPlayerPedMakeChangesForNewWeapon, keldor::HostPlayerPedMakeChangesForNewWeapon},
    {HostStatsGetPercentageProgress, keldor::HostStatsGetPercentageProgress},
    {HostIsPlayerOnAMission, keldor::HostIsPlayerOnAMission},
    {HostTimerGetIsSlowMotionActive, keldor::HostTimerGetIsSlowMotionActive},
    {HostPadGetWeapon, keldor::HostPadGetWeapon},
    {HostCameraUsing1stPersonWeaponMode, keldor::HostCameraUsing1stPersonWeaponMode},
    {HostHudDrawWeaponIcon, keldor::HostHudDrawWeaponIcon},
    {HostHudDrawAmmo, keldor::HostHudDrawAmmo},
    {HostPrintString, keldor::HostPrintString},
    {HostRenderFontBuffer, keldor::HostRenderFontBuffer},
    {HostHudGetYPosBasedOnHealth, keldor::HostHudGetYPosBasedOnHealth},
    {SiteFrameHook, keldor::SiteFrameHook},
    {SiteController, keldor::SiteController},
    {SiteBackground, keldor::SiteBackground},
    {SiteDrawHook, keldor::SiteDrawHook},
    {SitePadA, keldor::SitePadA},
    {SitePadB, keldor::SitePadB},
    {SiteWeaponHud[0], keldor::SiteWeaponHud[0]},
    {SiteWeaponHud[1], keldor::SiteWeaponHud[1]},
    {SiteWeaponHud[2], keldor::SiteWeaponHud[2]},
    {SiteWeaponHud[3], keldor::SiteWeaponHud[3]},
    {SiteSlowMotion[0], keldor::SiteSlowMotion[0]},
    {SiteSlowMotion[1], keldor::SiteSlowMotion[1]},
    {SiteSlowMotion[2], keldor::SiteSlowMotion[2]},
    {SiteSlowMotion[3], keldor::SiteSlowMotion[3]},
    {SiteSlowMotion[4], keldor::SiteSlowMotion[4]},
    {SiteGuardA, keldor::SiteGuardA},
    {SiteGuardB, keldor::SiteGuardB},
    {SiteGuardTest, keldor::SiteGuardTest},
    {SiteGuardC, keldor::SiteGuardC},
    {GuardJumpTaken, keldor::GuardJumpTaken},
    {GuardJumpNotTaken, keldor::GuardJumpNotTaken},
    {SiteClock, keldor::SiteClock},
    {SiteMoney, keldor::SiteMoney},
    {SiteStarRoutine, keldor::SiteStarRoutine},
    {SiteStarPrint, keldor::SiteStarPrint},
    {HostTimerTimeScale, keldor::HostTimerTimeScale},
    {HostTimerFrameCounter, keldor::HostTimerFrameCounter},
    {HostBlockFlags[0], keldor::HostBlockFlags[0]},
    {HostBlockFlags[1], keldor::HostBlockFlags[1]},
    {HostBlockFlags[2], keldor::HostBlockFlags[2]},
    {HostBlockFlags[3], keldor::HostBlockFlags[3]},
    {HostBlockFlags[4], keldor::HostBlockFlags[4]},
    {HostGameCurrArea, keldor::HostGameCurrArea},
    {HostDevicePointer, keldor::HostDevicePointer},
    {HostTextColour, keldor::HostTextColour},
    {HostCheatInfiniteAmmo, keldor::HostCheatInfiniteAmmo},
    {HostWorldPlayerInFocus, keldor::HostWorldPlayerInFocus},
    {HostCameraCamsMode, keldor::HostCameraCamsMode},
    {HostCameraActiveCam, keldor::HostCameraActiveCam},
    {HostCameraPlayerWeaponMode, keldor::HostCameraPlayerWeaponMode},
    {HostCameraTransitionState, keldor::HostCameraTransitionState},
    {HostPadTempKeyStateEsc, keldor::HostPadTempKeyStateEsc},
    {HostPadNewKeyStateEsc, keldor::HostPadNewKeyStateEsc},
    {HostPadNewMouseControllerState, keldor::HostPadNewMouseControllerState},
    {HostPadOldMouseControllerState, keldor::HostPadOldMouseControllerState},
    {HostMenuInvertMouse, keldor::HostMenuInvertMouseX},
    {HostMenuInvertMouse + 1, keldor::HostMenuInvertMouseY},
    // Offsets in the game's records.
    {player::Flags41, keldor::PlayerRecord::flags41},
    {player::Flags46D, keldor::PlayerRecord::flags46D},
    {player::WantedBlockPointer, keldor::PlayerRecord::wantedBlock},
    {player::State, keldor::PlayerRecord::state},
    {player::Health, keldor::PlayerRecord::health},
    {player::WeaponSlots, keldor::PlayerRecord::weaponSlots},
    {player::CurrentSlot, keldor::PlayerRecord::currentSlot},
    {pad::StateSize, keldor::PadRecord::stateSize},
    {pad::StatesSize, keldor::PadRecord::statesSize},
    {pad::ButtonCircle, keldor::PadRecord::ButtonCircle},
    {pad::OldButtonCircle, keldor::PadRecord::OldButtonCircle},
    {pad::DisablePlayerControls, keldor::PadRecord::DisablePlayerControls},
    {pad::bDisablePlayerCycleWeapon, keldor::PadRecord::bDisablePlayerCycleWeapon},
    {WantedLevelOffset, keldor::WantedRecord::level},
};

// The first entry whose two sides differ, or the count when none does.
constexpr std::size_t FirstDifference() {
    // The scan runs from the front and is evaluated at compile time, so every value in the table
    // must be a constant expression.
    std::size_t i = 0;
    while (i < std::size(kSameAddresses) && kSameAddresses[i].game == kSameAddresses[i].plugin) ++i;
    // The loop stops at the first mismatch, so the result is the index of that entry and not a
    // count of mismatches. For example, if only the row at index 2 differs, the function returns 2
    // even when later rows match. It reaches std::size(kSameAddresses) only when every row
    // matched.
    return i;
}

// This assert succeeds only if FirstDifference scanned past the last row. It fails on any single
// mismatching pair, including one among the record offsets, and the build stops there instead of
// producing a simulator and plug-in that disagree.
static_assert(FirstDifference() == std::size(kSameAddresses),
              "the simulated game and the plug-in's table disagree on an address");

}  // namespace
}  // namespace sim::game
