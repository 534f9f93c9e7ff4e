#pragma once
// Every address of the game executable (GTA San Andreas 1.0, image base 0x400000) that the
// plug-in reads, calls or patches, with the type or signature found there, plus the layouts
// of the game records it reads. Nothing else in the code spells a game address.
//
// Names: a routine or variable of the game is named after its public name in the game's
// reverse engineering (plugin-sdk, gta-reversed-modern), Host + class + member:
// CPad::GetTarget is HostPadGetTarget. The call sites inside the game's routines have no
// public names and are named after what the plug-in does there (Site...).
//
// Conventions of the game's routines: "cdecl" = arguments on the stack, the caller removes
// them, result in EAX (AL for a byte, ST0 for a float); "thiscall" = object in ECX, stack
// arguments removed by the callee.

#include <cstddef>
#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

// ---- The executable ------------------------------------------------------------------
inline constexpr HostAddr HostImageBase = 0x400000;
// Two code words checked at start-up: FindPlayerPed (0x56E210) starts "mov eax,[esp+4]"
// (8B 44 24 04), CPlayerPed::MakeChangesForNewWeapon(eWeaponType) (0x60B460) starts
// "push esi; mov esi,ecx; ..." (56 8B F1 0F). The region query of start-up is made at the
// second.
inline constexpr HostAddr CodeWordFindPlayerPed = 0x56E210;
inline constexpr std::uint32_t CodeWordFindPlayerPedValue = 0x0424448B;
inline constexpr HostAddr CodeWordImageProbe = 0x60B460;
inline constexpr std::uint32_t CodeWordImageProbeValue = 0x0FF18B56;
struct CodeWord {
    HostAddr address;
    std::uint32_t value;
};
inline constexpr CodeWord StartupCodeWords[2] = {
    {CodeWordFindPlayerPed, CodeWordFindPlayerPedValue},
    {CodeWordImageProbe, CodeWordImageProbeValue},
};

// ---- Game routines the plug-in calls ---------------------------------------------------
// FindPlayerPed, cdecl (int32 index) -> player character record or 0; index 0 for the
// wheel, -1 (the player in focus) for the HUD.
inline constexpr HostAddr HostFindPlayerPed = 0x56E210;
// CPad::GetPad, cdecl (int32 index = 0) -> player-0 pad record or 0.
inline constexpr HostAddr HostPadGetPad = 0x53FB70;
// CPad::GetTarget, the aim query: thiscall on the pad record, no stack arguments -> byte;
// non-zero while the player aims.
inline constexpr HostAddr HostPadGetTarget = 0x540670;
// CPlayerPed::MakeChangesForNewWeapon(int32 slot), thiscall on the player record (slot
// 0..12): the weapon switch; callee removes its argument.
inline constexpr HostAddr HostPlayerPedMakeChangesForNewWeapon = 0x60D000;
// CStats::GetPercentageProgress, cdecl () -> float in ST0: the completion percentage; at
// 100.0 or more the game gives unlimited ammunition.
inline constexpr HostAddr HostStatsGetPercentageProgress = 0x5591E0;
// CTheScripts::IsPlayerOnAMission, cdecl () -> byte; non-zero while a mission runs, when
// slow motion must not run.
inline constexpr HostAddr HostIsPlayerOnAMission = 0x464D50;
// CFont::PrintString, cdecl (float x, float y, const char* text); caller removes the
// arguments. It only queues the string: the queue reaches the screen through
// HostRenderFontBuffer.
inline constexpr HostAddr HostPrintString = 0x71A700;
// CFont::RenderFontBuffer, cdecl, no arguments: draws the queued strings and empties the
// queue. The game calls it when the queue is full and, through CFont::DrawFonts (0x71A210),
// at the end of its 2D step, after everything the HUD and the messages printed. Public
// sources: plugin-sdk, plugin_sa/game_sa/CFont.cpp; gta-reversed-modern,
// source/game_sa/Font.cpp.
inline constexpr HostAddr HostRenderFontBuffer = 0x719840;
// CHud::GetYPosBasedOnHealth, cdecl (uint8 player, float y, int8 offset) -> float in ST0:
// y moved up by `offset` rows when the player's maximum health is below 101; the
// wanted-star row's y.
inline constexpr HostAddr HostHudGetYPosBasedOnHealth = 0x588B60;

// ---- Game routines at the call sites we redirect (the callees found there) -------------
// CGame::Process, cdecl (): the game's per-frame step, called at 0x53E981 (CLEO may sit in
// between).
inline constexpr HostAddr HostGameProcess = 0x53BEE0;
// CPad::UpdatePads, static, cdecl (): reads the input devices; no object in ECX.
inline constexpr HostAddr HostUpdatePads = 0x541DD0;
// CHud::Draw, cdecl (): draws the HUD, called at 0x53E4FF.
inline constexpr HostAddr HostHudDraw = 0x58FAE0;
// Render2dStuff, cdecl (): the game's 2D step, called at 0x53EB12 after the 3D scene is
// drawn (0x53DF40). It draws the HUD (0x53E4FF), then its 2D effects, timers, messages and
// subtitles, and last the queued text; a hook on its call runs before all 2D drawing.
inline constexpr HostAddr HostRender2dStuff = 0x53E230;
// CPad::CycleWeaponRightJustDown and CPad::CycleWeaponLeftJustDown, thiscall on the pad
// record, no stack arguments -> byte (pad sites A and B).
inline constexpr HostAddr HostPadCycleWeaponRightJustDown = 0x540640;
inline constexpr HostAddr HostPadCycleWeaponLeftJustDown = 0x540610;
// CHud::DrawWeaponIcon and CHud::DrawAmmo, cdecl (CPed*, int32 x, int32 y, float alpha):
// the two weapon-display routines of the HUD.
inline constexpr HostAddr HostHudDrawWeaponIcon = 0x58D7D0;
inline constexpr HostAddr HostHudDrawAmmo = 0x5893B0;
// CTimer::GetIsSlowMotionActive, cdecl () -> byte, called at the five slow-motion sites
// (stack arguments passed through untouched by our wrapper's tail jump).
inline constexpr HostAddr HostTimerGetIsSlowMotionActive = 0x561AD0;
// CPad::GetWeapon, thiscall (CPed* player) -> int32, callee removes its argument; called
// at 0x68628E.
inline constexpr HostAddr HostPadGetWeapon = 0x540180;
// CCamera::Using1stPersonWeaponMode, thiscall on the camera in ECX, no stack arguments ->
// byte: whether it is in a first-person weapon mode; called at 0x60F259, in the player's
// fire-button block that plays the empty-weapon sound for the sniper rifle and the rocket
// launchers.
inline constexpr HostAddr HostCameraUsing1stPersonWeaponMode = 0x50BFF0;
// CHud::DrawPlayerInfo, cdecl (): the HUD routine holding the clock and money calls;
// starts 81 EC A0 01.
inline constexpr HostAddr HostHudDrawPlayerInfo = 0x58EAF0;
inline constexpr std::uint32_t HostHudDrawPlayerInfoWord = 0x01A0EC81;
// CHud::DrawWanted, cdecl (): draws the wanted stars; starts 83 EC 4C 53.
inline constexpr HostAddr HostHudDrawWanted = 0x58D9A0;
inline constexpr std::uint32_t HostHudDrawWantedWord = 0x534CEC83;

// The game's routines the plug-in calls by their address, in the words of the
// checker's report. It calls none of them before start-up has verified the image.
struct CalledRoutine {
    HostAddr address;
    const char* what;
};
inline constexpr CalledRoutine HostCalledRoutines[] = {
    {HostFindPlayerPed, "player lookup"},
    {HostPadGetPad, "pad lookup"},
    {HostPadGetTarget, "aim query"},
    {HostPlayerPedMakeChangesForNewWeapon, "weapon switch"},
    {HostStatsGetPercentageProgress, "unlimited-ammunition value"},
    {HostIsPlayerOnAMission, "on a mission"},
    {HostPrintString, "text print"},
    {HostRenderFontBuffer, "queued text drawing"},
    {HostHudGetYPosBasedOnHealth, "HUD row by health"},
    {HostHudDrawWanted, "wanted-star row"},
};

// ---- Call sites (each a five-byte E8 rel32 call) --------------------------------------
inline constexpr HostAddr SiteFrameHook = 0x53E981;   // -> HostGameProcess (or CLEO)
inline constexpr HostAddr SiteDrawHook = 0x53E4FF;    // -> HostHudDraw
inline constexpr HostAddr SiteController = 0x53BEE6;  // -> HostUpdatePads (static)
inline constexpr HostAddr SiteBackground = 0x53EB12;  // -> HostRender2dStuff
inline constexpr std::uint32_t SiteBackgroundDisplacement = 0xFFFFF719;
inline constexpr HostAddr SitePadA = 0x60D8BF;  // -> HostPadCycleWeaponRightJustDown (or GInput)
inline constexpr HostAddr SitePadB = 0x60DA7E;  // -> HostPadCycleWeaponLeftJustDown (or GInput)
// The four weapon-display calls of the HUD routine, with their callees.
inline constexpr HostAddr SiteWeaponHud[4] = {0x58F944, 0x58F9B1, 0x58FA25, 0x58FABE};
inline constexpr HostAddr SiteWeaponHudCallee[4] = {HostHudDrawWeaponIcon, HostHudDrawWeaponIcon,
                                                    HostHudDrawAmmo, HostHudDrawAmmo};
// The five calls of HostTimerGetIsSlowMotionActive, each followed by "test al,al" (84 C0).
inline constexpr HostAddr SiteSlowMotion[5] = {0x4EA03B, 0x4EF446, 0x4F06F0, 0x4F094B,
                                               0x4F09F2};
inline constexpr std::uint8_t SiteSlowMotionFollowing[2] = {0x84, 0xC0};
// Empty-weapon guard: a call followed by "test eax,eax" (85 C0) ...
inline constexpr HostAddr SiteGuardA = 0x68628E;  // -> HostPadGetWeapon (or GInput)
inline constexpr std::uint8_t SiteGuardAFollowing[2] = {0x85, 0xC0};
// ... a call followed by "test al,al; jz +0x13" (84 C0 74 13) ...
inline constexpr HostAddr SiteGuardB = 0x60F259;  // -> HostCameraUsing1stPersonWeaponMode
inline constexpr std::uint32_t SiteGuardBDisplacement = 0xFFEFCD92;
inline constexpr std::uint32_t SiteGuardBFollowingWord = 0x1374C084;
inline constexpr std::uint8_t SiteGuardBFollowing[4] = {0x84, 0xC0, 0x74, 0x13};
// ... and "test eax,eax" (85 C0) at 0x60DA1D, then "jg 0x60DBBC" (0F 8F 97 01 00 00).
inline constexpr HostAddr SiteGuardTest = 0x60DA1D;
inline constexpr std::uint16_t SiteGuardTestWord = 0xC085;
inline constexpr std::uint8_t SiteGuardTestBytes[2] = {0x85, 0xC0};
inline constexpr HostAddr SiteGuardC = 0x60DA1F;
inline constexpr std::uint8_t SiteGuardCBytes[6] = {0x0F, 0x8F, 0x97, 0x01, 0x00, 0x00};
inline constexpr HostAddr GuardJumpTaken = 0x60DBBC;     // where the jg goes
inline constexpr HostAddr GuardJumpNotTaken = 0x60DA25;  // the instruction after it
// Integrated HUD: calls of HostPrintString and HostHudDrawWanted, with their displacements.
inline constexpr HostAddr SiteClock = 0x58EC21;
inline constexpr std::uint32_t SiteClockDisplacement = 0x0018BADA;
inline constexpr HostAddr SiteMoney = 0x58F607;
inline constexpr std::uint32_t SiteMoneyDisplacement = 0x0018B0F4;
inline constexpr HostAddr SiteStarRoutine = 0x58FBDB;
inline constexpr std::uint32_t SiteStarRoutineDisplacement = 0xFFFFDDC0;
inline constexpr HostAddr SiteStarPrint = 0x58DFD3;
inline constexpr std::uint32_t SiteStarPrintDisplacement = 0x0018C728;
// "test byte [0xB7CB4C],4" (F6 05 4C CB B7 00 04): the wanted stars' blink tests. The
// operand word sits at site + 2, the immediate at site + 6.
inline constexpr HostAddr SiteBlink[2] = {0x58DDBA, 0x58DE67};
inline constexpr std::uint8_t SiteBlinkBytes[7] = {0xF6, 0x05, 0x4C, 0xCB, 0xB7, 0x00, 0x04};

// The displacements above are those of calls to the named callees, and the guard's jump
// targets follow from the jg's displacement (0x197) and length (6).
static_assert(SiteBackground + 5 + SiteBackgroundDisplacement == HostRender2dStuff);
static_assert(SiteGuardB + 5 + SiteGuardBDisplacement == HostCameraUsing1stPersonWeaponMode);
static_assert(SiteClock + 5 + SiteClockDisplacement == HostPrintString);
static_assert(SiteMoney + 5 + SiteMoneyDisplacement == HostPrintString);
static_assert(SiteStarRoutine + 5 + SiteStarRoutineDisplacement == HostHudDrawWanted);
static_assert(SiteStarPrint + 5 + SiteStarPrintDisplacement == HostPrintString);
static_assert(GuardJumpNotTaken == SiteGuardC + 6 && GuardJumpTaken == GuardJumpNotTaken + 0x197);
static_assert(SiteGuardTest + 2 == SiteGuardC);
static_assert((SiteGuardBFollowing[0] | SiteGuardBFollowing[1] << 8 | SiteGuardBFollowing[2] << 16 |
               std::uint32_t(SiteGuardBFollowing[3]) << 24) == SiteGuardBFollowingWord);
static_assert((SiteGuardTestBytes[0] | SiteGuardTestBytes[1] << 8) == SiteGuardTestWord);

// ---- Game data -----------------------------------------------------------------------
inline constexpr HostAddr HostTimerTimeScale = 0xB7CB64;     // CTimer::ms_fTimeScale; float,
                                                             // 1.0 = normal speed
inline constexpr HostAddr HostTimerFrameCounter = 0xB7CB4C;  // CTimer::m_FrameCounter; uint32
// Five bytes, all zero during normal play: the menu's m_bMenuActive (FrontEndMenuManager
// + 0x5C), CTimer::m_CodePause and m_UserPause, and two of the cut-scene manager's flags.
inline constexpr HostAddr HostBlockFlags[5] = {0xBA67A4, 0xB7CB48, 0xB7CB49, 0xB5F851,
                                               0xB5F852};
inline constexpr HostAddr HostGameCurrArea = 0xB72914;   // CGame::currArea; uint32, interior
inline constexpr HostAddr HostDevicePointer = 0xC97C28;  // RenderWare's IDirect3DDevice9* or 0
// The font's colour (CFont's details, m_Color), an RGBA byte record (as a 32-bit word
// 0xAABBGGRR): its top byte is the alpha the game draws its HUD text with.
inline constexpr HostAddr HostTextColour = 0xC71A60;
// The infinite-ammunition cheat's entry in CCheat::m_aCheatsActive; byte, non-zero = on.
inline constexpr HostAddr HostCheatInfiniteAmmo = 0x969178;
// CWorld::PlayerInFocus; byte, the player the HUD shows, passed to
// HostHudGetYPosBasedOnHealth.
inline constexpr HostAddr HostWorldPlayerInFocus = 0xB7CD74;
// TheCamera: the 16-bit m_nMode of m_aCams[min(m_nActiveCam, 2)] at 0xB6F1A8 + 0x238 * that
// index; m_nActiveCam (byte); m_PlayerWeaponMode.m_nMode (uint16); m_bTransitionState
// (byte, non-zero = set).
inline constexpr HostAddr HostCameraCamsMode = 0xB6F1A8;
inline constexpr std::uint32_t HostCameraCamStride = 0x238;
inline constexpr HostAddr HostCameraActiveCam = 0xB6F081;
inline constexpr HostAddr HostCameraPlayerWeaponMode = 0xB6F858;
inline constexpr HostAddr HostCameraTransitionState = 0xB6F080;
// The esc words of CPad::TempKeyState and CPad::NewKeyState (uint16 each); zeroed while a
// cancelling Esc stays held.
inline constexpr HostAddr HostPadTempKeyStateEsc = 0xB733A8;
inline constexpr HostAddr HostPadNewKeyStateEsc = 0xB73138;
// CPad::NewMouseControllerState and OldMouseControllerState: this frame's and the previous
// frame's mouse, one HostMouseState each.
inline constexpr HostAddr HostPadNewMouseControllerState = 0xB73418;
inline constexpr HostAddr HostPadOldMouseControllerState = 0xB7342C;
// CMenuManager::bInvertMouseX and bInvertMouseY; byte, non-zero = invert.
inline constexpr HostAddr HostMenuInvertMouseX = 0xBA6744;
inline constexpr HostAddr HostMenuInvertMouseY = 0xBA6745;

// The blink tests read the frame counter.
static_assert((SiteBlinkBytes[2] | SiteBlinkBytes[3] << 8 | SiteBlinkBytes[4] << 16 |
               std::uint32_t(SiteBlinkBytes[5]) << 24) == HostTimerFrameCounter);

// ---- Records -------------------------------------------------------------------------
// The mouse state at 0xB73418 (and its previous copy at 0xB7342C).
struct HostMouseState {
    std::uint8_t buttons[3];      // +0x00
    std::uint8_t wheelUp;         // +0x03: scroll step to the previous weapon
    std::uint8_t wheelDown;       // +0x04: scroll step to the next weapon
    std::uint8_t other[3];        // +0x05
    float wheelDelta;             // +0x08
    float moveX;                  // +0x0C
    float moveY;                  // +0x10
};
static_assert(sizeof(HostMouseState) == 20);
static_assert(offsetof(HostMouseState, wheelUp) == 0x03);
static_assert(offsetof(HostMouseState, wheelDown) == 0x04);
static_assert(offsetof(HostMouseState, wheelDelta) == 0x08);
static_assert(offsetof(HostMouseState, moveX) == 0x0C);
static_assert(offsetof(HostMouseState, moveY) == 0x10);

// One of the player's thirteen weapon slots (28 bytes each from player + 0x5A0).
struct HostWeaponSlot {
    std::int32_t type;        // +0x00 weapon type id
    std::uint32_t state;      // +0x04
    std::uint32_t clip;       // +0x08 rounds in the clip
    std::uint32_t total;      // +0x0C total rounds
    std::uint8_t other[12];   // +0x10
};
static_assert(sizeof(HostWeaponSlot) == 28);
static_assert(offsetof(HostWeaponSlot, clip) == 0x08);
static_assert(offsetof(HostWeaponSlot, total) == 0x0C);

// Offsets into the player's character record (HostFindPlayerPed).
struct PlayerRecord {
    static constexpr std::uint32_t flags41 = 0x41;        // byte; bit 0 must be clear
    static constexpr std::uint32_t flags46D = 0x46D;      // byte; low three bits clear
    static constexpr std::uint32_t wantedBlock = 0x480;   // pointer, non-zero when ready;
                                                          // its first field -> wanted record
    static constexpr std::uint32_t state = 0x530;         // uint32 player state
    static constexpr std::uint32_t health = 0x540;        // float, above 0 when alive
    static constexpr std::uint32_t weaponSlots = 0x5A0;   // 13 x HostWeaponSlot
    static constexpr std::uint32_t currentSlot = 0x718;   // byte 0..12
    static constexpr std::uint32_t slotCount = 13;
    static constexpr HostAddr Slot(HostAddr player, std::uint32_t slot) {
        return player + weaponSlots + slot * sizeof(HostWeaponSlot);
    }
};
static_assert(PlayerRecord::weaponSlots + PlayerRecord::slotCount * sizeof(HostWeaponSlot) <=
              PlayerRecord::currentSlot);

// Offsets into the wanted record (player + 0x480 -> block -> record).
struct WantedRecord {
    static constexpr std::uint32_t level = 0x2C;  // uint32, limited to 6 by the readers
    static constexpr std::uint32_t extra = 0x30;  // uint32, changes restart the blink
};

// Offsets into the player-0 pad record (HostPadGetPad, a CPad): two 48-byte controller
// states (CControllerState NewState, then OldState), then the pad's own fields. The fields
// carry the game's names.
struct PadRecord {
    static constexpr std::uint32_t stateSize = 48;
    static constexpr std::uint32_t statesSize = 96;  // both states, saved and blanked
    static constexpr std::uint32_t LeftShoulder1 = 0x08;    // uint16, NewState
    static constexpr std::uint32_t LeftShoulder2 = 0x0A;    // uint16, NewState
    static constexpr std::uint32_t ButtonCircle = 0x22;     // uint16, NewState: the B button
    static constexpr std::uint32_t OldButtonCircle = 0x52;  // uint16, OldState's ButtonCircle
    static constexpr std::uint32_t Mode = 0x10A;            // uint16; 0 for GInput's settings
    static constexpr std::uint32_t DisablePlayerControls = 0x10E;      // uint16; must be 0
    static constexpr std::uint32_t bDisablePlayerCycleWeapon = 0x11D;  // byte; must be 0
};
static_assert(PadRecord::OldButtonCircle == PadRecord::ButtonCircle + PadRecord::stateSize);

// IDirect3DDevice9's method table: Reset is entry 16 (stdcall, the device first).
inline constexpr std::uint32_t DeviceResetEntry = 16;

// ---- Other parties' plug-ins ----------------------------------------------------------
// CLEO.asi redirects 0x53E981 to its own routine at base + 0xE430.
inline constexpr const wchar_t* CleoModule = L"CLEO.asi";
inline constexpr std::uint32_t CleoFrameOffset = 0xE430;
// GInputSA.asi redirects both pad sites and 0x68628E; accepted only with these code bytes.
inline constexpr const wchar_t* GinputModule = L"GInputSA.asi";
inline constexpr const char* GinputModuleNarrow = "GInputSA.asi";
inline constexpr std::uint32_t GinputPadAOffset = 0x39B0;
inline constexpr std::uint32_t GinputPadBOffset = 0x3A10;
inline constexpr std::uint32_t GinputGuardOffset = 0x3770;
// "cmp word [ecx+0x10E],0; jz +3; xor al,al; ret; cmp byte [ecx+0x11D],0; jnz -12"
inline constexpr std::uint8_t GinputPadSignature[22] = {
    0x66, 0x83, 0xB9, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x74, 0x03, 0x32,
    0xC0, 0xC3, 0x80, 0xB9, 0x1D, 0x01, 0x00, 0x00, 0x00, 0x75, 0xF4};
// "push ebx; push esi; push edi; mov edi,[esp+0x10]; mov ebx,ecx; test edi,edi; jz ..."
inline constexpr std::uint8_t GinputGuardSignature[17] = {
    0x53, 0x56, 0x57, 0x8B, 0x7C, 0x24, 0x10, 0x8B, 0xD9,
    0x85, 0xFF, 0x0F, 0x84, 0x8A, 0x00, 0x00, 0x00};
inline constexpr const wchar_t* WindowedModeModule = L"III.VC.SA.WindowedMode.asi";

}  // namespace keldor
