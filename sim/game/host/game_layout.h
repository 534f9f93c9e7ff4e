#pragma once
// Where the simulated game keeps things. The addresses of the game executable are written
// here once more, independently of the plug-in's own table (host/host_addresses.h), under the
// same names: the game's public names (Host + class + member) and the plug-in's site names.
// game/host/same_addresses.cpp compares the two tables when the simulator is built, so a
// wrong address on either side stops the build instead of being shared by both.

#include <cstdint>

namespace sim::game {

// ---- The image -------------------------------------------------------------------------
inline constexpr std::uint32_t ImageBase = 0x400000;
inline constexpr std::uint32_t ImageStart = 0x401000;     // first byte of the .hostmem section
inline constexpr std::uint32_t ImageEnd = 0xCFF000;       // one past the last byte
// The game's code pages end here; everything after is data (read-write, not executable).
inline constexpr std::uint32_t CodeEnd = 0x858000;

// ---- Code words the plug-in verifies -------------------------------------------------
inline constexpr std::uint32_t HostFindPlayerPed = 0x56E210;  // starts 8B 44 24 04
inline constexpr std::uint32_t CodeWordImageProbe = 0x60B460;  // starts 56 8B F1 0F
inline constexpr std::uint32_t HostHudDrawPlayerInfo = 0x58EAF0;  // starts 81 EC A0 01
inline constexpr std::uint32_t HostHudDrawWanted = 0x58D9A0;  // starts 83 EC 4C 53
inline constexpr std::uint32_t SiteBlink[2] = {0x58DDBA, 0x58DE67};  // F6 05 4C CB B7 00 04

// ---- The game's routines ---------------------------------------------------------------
inline constexpr std::uint32_t HostIdle = 0x53E920;           // one frame: step, 3D scene, 2D step
inline constexpr std::uint32_t HostGameProcess = 0x53BEE0;
inline constexpr std::uint32_t HostUpdatePads = 0x541DD0;  // static: no object in ECX
inline constexpr std::uint32_t HostRender2dStuff = 0x53E230;  // all 2D drawing, HUD first
inline constexpr std::uint32_t HostHudDraw = 0x58FAE0;
inline constexpr std::uint32_t HostPadGetPad = 0x53FB70;
inline constexpr std::uint32_t HostPadCycleWeaponRightJustDown = 0x540640;
inline constexpr std::uint32_t HostPadCycleWeaponLeftJustDown = 0x540610;
inline constexpr std::uint32_t HostPadGetTarget = 0x540670;
inline constexpr std::uint32_t HostPlayerPedMakeChangesForNewWeapon = 0x60D000;
inline constexpr std::uint32_t HostStatsGetPercentageProgress = 0x5591E0;
inline constexpr std::uint32_t HostIsPlayerOnAMission = 0x464D50;
inline constexpr std::uint32_t HostTimerGetIsSlowMotionActive = 0x561AD0;
inline constexpr std::uint32_t HostPadGetWeapon = 0x540180;
inline constexpr std::uint32_t HostCameraUsing1stPersonWeaponMode = 0x50BFF0;
inline constexpr std::uint32_t HostHudDrawWeaponIcon = 0x58D7D0;
inline constexpr std::uint32_t HostHudDrawAmmo = 0x5893B0;
inline constexpr std::uint32_t HostPrintString = 0x71A700;  // queues a string
inline constexpr std::uint32_t HostRenderFontBuffer = 0x719840;  // draws the queued strings
inline constexpr std::uint32_t HostDrawFonts = 0x71A210;      // the 2D step's last: the queue
inline constexpr std::uint32_t HostHudGetYPosBasedOnHealth = 0x588B60;

// ---- Call sites (E8 rel32) -------------------------------------------------------------
inline constexpr std::uint32_t SiteFrameHook = 0x53E981;  // -> HostGameProcess
inline constexpr std::uint32_t SiteController = 0x53BEE6;  // -> HostUpdatePads
inline constexpr std::uint32_t SiteBackground = 0x53EB12;  // -> HostRender2dStuff
inline constexpr std::uint32_t SiteDrawHook = 0x53E4FF;   // -> HostHudDraw
inline constexpr std::uint32_t SitePadA = 0x60D8BF;       // -> HostPadCycleWeaponRightJustDown
inline constexpr std::uint32_t SitePadB = 0x60DA7E;       // -> HostPadCycleWeaponLeftJustDown
inline constexpr std::uint32_t SiteWeaponHud[4] = {0x58F944, 0x58F9B1, 0x58FA25, 0x58FABE};
inline constexpr std::uint32_t SiteSlowMotion[5] = {0x4EA03B, 0x4EF446, 0x4F06F0, 0x4F094B,
                                                    0x4F09F2};
inline constexpr std::uint32_t SiteGuardA = 0x68628E;     // then 85 C0
inline constexpr std::uint32_t SiteGuardB = 0x60F259;     // then 84 C0 74 13
inline constexpr std::uint32_t SiteGuardTest = 0x60DA1D;  // 85 C0
inline constexpr std::uint32_t SiteGuardC = 0x60DA1F;     // 0F 8F 97 01 00 00
inline constexpr std::uint32_t GuardJumpTaken = 0x60DBBC;
inline constexpr std::uint32_t GuardJumpNotTaken = 0x60DA25;
inline constexpr std::uint32_t SiteClock = 0x58EC21;      // -> HostPrintString
inline constexpr std::uint32_t SiteMoney = 0x58F607;      // -> HostPrintString
inline constexpr std::uint32_t SiteStarRoutine = 0x58FBDB;  // -> HostHudDrawWanted
inline constexpr std::uint32_t SiteStarPrint = 0x58DFD3;  // -> HostPrintString, EDI = star

// ---- Where the game's other mods write (SilentPatch, the widescreen fix) -----------------
// The code at these addresses has the shape those writes expect and runs every frame, so a
// write that lands right changes only what it means to, and one that lands elsewhere breaks.
inline constexpr std::uint32_t WinMain = 0x748710;
inline constexpr std::uint32_t SiteAlreadyRunning = 0x74872D;  // -> AlreadyRunning
inline constexpr std::uint32_t AlreadyRunning = 0x7468E0;
// The main loop's frame: aligns the stack as the game's does, then calls Idle.
inline constexpr std::uint32_t MainLoopFrame = 0x748D90;
// Idle: the frame limiter's block (its wait pushed at 0x53E923, its time stamp left on the
// stack) up to 0x53E968; the lights call at 0x53E997, whose clean-up at 0x53E99D (imm8 at
// 0x53E99F) and 0x53E9A5 (pop ecx) also takes the limiter's two words; the mouse's
// re-centring call at 0x53E9F1; the frame shown through the call at 0x53EC01.
inline constexpr std::uint32_t IdleLimiterStart = 0x53E923;     // 6A 0E: push 14
inline constexpr std::uint32_t IdleLimiterEnd = 0x53E968;
inline constexpr std::uint32_t SiteLights = 0x53E997;           // -> Lights
inline constexpr std::uint32_t IdleCleanUp = 0x53E99D;          // 83 C4 14
inline constexpr std::uint32_t IdleLimiterPop = 0x53E9A5;       // 59
inline constexpr std::uint32_t SiteMouseCentre = 0x53E9F1;      // -> MouseCentre
inline constexpr std::uint32_t SiteShowRaster = 0x53EC01;       // -> ShowRaster
inline constexpr std::uint32_t Lights = 0x7354E0;               // cdecl, four arguments
inline constexpr std::uint32_t MouseCentre = 0x7453F0;
inline constexpr std::uint32_t ShowRaster = 0x619440;           // cdecl (camera): EndScene, Present
// UpdatePads: its handler, then the call at 0x541DEB, then the keyboard states moved with
// two rep movsd (count at 0x541E1C+1, sources and targets at 0x541E21+1, 0x541E26+1,
// 0x541E32+1 and 0x541E37+1).
inline constexpr std::uint32_t SiteClearSimButtons = 0x541DEB;  // -> ClearSimButtons
inline constexpr std::uint32_t ClearSimButtons = 0x541D70;
inline constexpr std::uint32_t KeyCopyCount = 0x541E1C;         // B9 imm32
inline constexpr std::uint32_t KeyCopyNewToOld = 0x541E2B;      // F3 A5
inline constexpr std::uint32_t KeyCopyTempToNew = 0x541E3C;     // F3 A5
inline constexpr std::uint32_t KeyStateNew = 0xC11600, KeyStateOld = 0xC11880, KeyStateTemp = 0xC11B00;
inline constexpr std::uint32_t KeyStateDwords = 0x9C;
// The crosshair routine, called by the HUD first: render-state calls through the engine's
// table (call [eax+20h], 3 bytes) at 0x58E210, 0x58EAB7 and 0x58EAE1, the weapon-info call
// at 0x58E842.
inline constexpr std::uint32_t Crosshairs = 0x58E1F0;
inline constexpr std::uint32_t RenderStateCalls[3] = {0x58E210, 0x58EAB7, 0x58EAE1};
inline constexpr std::uint32_t SiteWeaponInfo = 0x58E842;       // -> WeaponInfo
inline constexpr std::uint32_t WeaponInfo = 0x743C60;           // cdecl (type, skill)
inline constexpr std::uint32_t RenderStateSet = 0x7FC2D0;       // cdecl (state, value)
inline constexpr std::uint32_t EngineInstance = 0xC97B24;       // -> the engine's table
inline constexpr std::uint32_t EngineTable = 0xC11E00;          // + 0x20: RenderStateSet
// The weapon icon routine stores its texture filter (C6 05 addr imm8, the imm8 at 0x58D7DA).
inline constexpr std::uint32_t IconFilterByte = 0x58D7DA;
inline constexpr std::uint8_t IconFilterLinear = 2;
// The HUD's width scale, read with `fld dword [HudWidthScale]` (D9 05, the pointer at +2)
// at each of these, the result kept per place (HostObservations::hudScales).
inline constexpr std::uint32_t HudWidthScale = 0x859520;        // 1/640
inline constexpr std::uint32_t HudScaleReads[11] = {0x58EB3F, 0x58EC0C, 0x58F55C, 0x58F5F4, 0x58F92D,
                                                    0x58F972, 0x58F993, 0x58F9A0, 0x58F9F5, 0x58FA8E,
                                                    0x58DFE5};

// ---- Game data -------------------------------------------------------------------------
inline constexpr std::uint32_t HostTimerTimeScale = 0xB7CB64;
inline constexpr std::uint32_t HostTimerFrameCounter = 0xB7CB4C;
inline constexpr std::uint32_t HostBlockFlags[5] = {0xBA67A4, 0xB7CB48, 0xB7CB49, 0xB5F851,
                                                0xB5F852};
inline constexpr std::uint32_t HostGameCurrArea = 0xB72914;
inline constexpr std::uint32_t HostDevicePointer = 0xC97C28;
inline constexpr std::uint32_t HostTextColour = 0xC71A60;  // RGBA bytes: as a word 0xAABBGGRR
inline constexpr std::uint32_t HostCheatInfiniteAmmo = 0x969178;
// Byte: which player the HUD shows.
inline constexpr std::uint32_t HostWorldPlayerInFocus = 0xB7CD74;
inline constexpr std::uint32_t HostCameraCamsMode = 0xB6F1A8;  // + 0x238 * min(active, 2)
inline constexpr std::uint32_t HostCameraActiveCam = 0xB6F081;
inline constexpr std::uint32_t HostCameraPlayerWeaponMode = 0xB6F858;
inline constexpr std::uint32_t HostCameraTransitionState = 0xB6F080;
inline constexpr std::uint32_t HostPadTempKeyStateEsc = 0xB733A8;
inline constexpr std::uint32_t HostPadNewKeyStateEsc = 0xB73138;
inline constexpr std::uint32_t HostPadNewMouseControllerState = 0xB73418;
inline constexpr std::uint32_t HostPadOldMouseControllerState = 0xB7342C;
inline constexpr std::uint32_t MouseSize = 20;
inline constexpr std::uint32_t HostMenuInvertMouse = 0xBA6744;  // two bytes: x, y

// ---- Records the simulation places in free game memory ---------------------------------
inline constexpr std::uint32_t PlayerRecord = 0xC10000;   // the player's character
inline constexpr std::uint32_t WantedBlock = 0xC10800;    // player + 0x480 points here
inline constexpr std::uint32_t WantedRecord = 0xC10900;   // the block's first field
inline constexpr std::uint32_t PadRecord = 0xC11000;      // player 0's pad
// Whatever ECX holds when the frame step calls HostUpdatePads, which is static and reads no
// object there: a mark, so a stub that changed ECX on the way would show.
inline constexpr std::uint32_t StepEcxMark = 0xC11400;
inline constexpr std::uint32_t GuardObject = 0xC11500;    // ECX at the guard sites
inline constexpr std::uint32_t SecondPlayerRecord = 0xC12000;  // for "another player" cases

// Offsets in the player record.
namespace player {
inline constexpr std::uint32_t Flags41 = 0x41;
inline constexpr std::uint32_t Flags46D = 0x46D;
inline constexpr std::uint32_t WantedBlockPointer = 0x480;
inline constexpr std::uint32_t State = 0x530;
inline constexpr std::uint32_t Health = 0x540;
inline constexpr std::uint32_t WeaponSlots = 0x5A0;       // 13 records of 28 bytes
inline constexpr std::uint32_t WeaponSlotSize = 28;
inline constexpr std::uint32_t CurrentSlot = 0x718;
}  // namespace player

// Offsets in the pad record.
namespace pad {
inline constexpr std::uint32_t StatesSize = 96;           // this frame's and last frame's
inline constexpr std::uint32_t StateSize = 48;
inline constexpr std::uint32_t ButtonCircle = 0x22;         // 16-bit, this frame's state
inline constexpr std::uint32_t OldButtonCircle = 0x52;      // 16-bit, last frame's state
inline constexpr std::uint32_t DisablePlayerControls = 0x10E;
inline constexpr std::uint32_t bDisablePlayerCycleWeapon = 0x11D;
}  // namespace pad

inline constexpr std::uint32_t WantedLevelOffset = 0x2C;

}  // namespace sim::game
