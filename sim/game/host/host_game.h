#pragma once
// The simulated game: its image at the game's addresses, the values a scenario scripts
// into it, and what its routines saw while a frame ran.

#include <cstdint>
#include <string>
#include <vector>

#include "game/host/game_layout.h"

namespace sim {

// How one of the game's routines was called.
struct RoutineLog {
    std::uint32_t calls = 0;
    std::uint32_t ecx = 0;           // at the last call
    std::uint32_t args[4] = {};      // stack arguments of the last call
    std::uint32_t returnAddress = 0; // of the last call
    std::uint32_t misalignedEntries = 0;  // calls made with (esp + 4) % 16 != 0 at entry
};

// One call of the game's string printer.
struct PrintCall {
    std::uint32_t site = 0;          // the call instruction (return address - 5)
    float x = 0, y = 0;
    std::string text;
    std::uint32_t edi = 0;
    std::uint32_t colour = 0;        // the text colour in force
};

// How the game's font lays a string out against its x (CFont's orientation).
enum class TextAlign : std::uint8_t { Left, Centre, Right };

// One string in the game's text queue: PrintString only queues, RenderFontBuffer draws.
struct QueuedText {
    float x = 0, y = 0;
    std::string text;
    std::uint32_t colour = 0;        // the font colour in force: RGBA bytes (0xAABBGGRR)
    TextAlign align = TextAlign::Left;
    std::uint32_t size = 1;          // 1: body text, 2: the large zone-name text
};

// One call of RenderFontBuffer: who called it, what it drew and when on the device.
struct FontRender {
    std::uint32_t returnAddress = 0;
    std::vector<std::string> texts;  // in the order they were queued
    std::uint32_t deviceCalls = 0;   // device calls recorded before it drew (see deviceCallCount)
};

// The registers the game's code held at one point of a frame, in the order of pushfd after
// pushad (esp: the stack pointer at that point).
struct SiteRegisters {
    std::uint32_t eflags = 0;
    std::uint32_t edi = 0, esi = 0, ebp = 0, esp = 0, ebx = 0, edx = 0, ecx = 0, eax = 0;
};

// Values the scenario sets; the game's routines answer with them.
struct HostScript {
    std::uint32_t player = game::PlayerRecord;  // what the player lookup returns (0: none)
    std::uint32_t pad = game::PadRecord;        // what the pad lookup returns (0: none)
    std::uint8_t padQueryA = 1;                 // byte results of the two pad queries
    std::uint8_t padQueryB = 1;
    std::uint8_t padGetTarget = 0;
    std::uint8_t isPlayerOnAMission = 0;
    std::uint8_t slowMotionQuery = 1;           // byte result at the five sites
    std::int32_t emptyWeaponCheck = 7;          // 32-bit result at 0x68628E
    std::uint8_t weaponSwitchCheck = 1;         // byte result at 0x60F259
    std::int32_t guardTestValue = 5;            // EAX tested at 0x60DA1D (> 0: jump taken)
    float percentageProgress = 0.0f;
    // The screen's height the game lays its HUD out on (Sim::CreateDevice sets it to the
    // back buffer's), and the maximum health of players 0 and 1 (the byte at 0xB7CD74 says
    // which is in focus; below 101, 0x588B60 raises the rows it is asked for).
    std::uint32_t screenHeight = 1080;
    std::uint32_t screenWidth = 1920;           // the back buffer's width, as the height
    std::uint32_t maxHealth[2] = {100, 100};
    std::uint32_t stars = 6;                    // stars the star routine prints while wanted
    std::uint32_t litStars = 2;                 // the first n of them in colour
    char clockText[16] = "12:34";
    char moneyText[32] = "$00001234";
    // Where the game prints them: the clock and money right-aligned at GameHudRightX (of a
    // 1920-wide screen here; Sim::CreateDevice sets them for the back buffer's width).
    float clockX = 1824.0f, moneyX = 1824.0f, starX = 1850.0f;
    // Text of the game's own HUD and messages, printed only when not empty: a help text and
    // the zone's name by the HUD (before the draw hook's return), a subtitle after the HUD
    // in the 2D step. All go through PrintString into the queue.
    char helpText[256] = "";
    char zoneName[32] = "";
    char subtitle[96] = "";
    // Whether RenderFontBuffer puts the queued text into the picture (as blocks of a plain
    // bitmap font filled into the render target); the queue is kept and drawn either way.
    bool drawGameText = false;
    std::uint8_t padStates[96] = {};            // what the input read puts in the pad record
    std::uint8_t mouse[20] = {};                // what it puts at the mouse record
    // The world the game draws right after BeginScene, before the call of the 2D step:
    // vertical stripes this many pixels wide, alternately light and dark, sharp-edged.
    // 0: no world is drawn (the back buffer keeps what it holds).
    std::uint32_t worldStripe = 0;
    std::uint32_t worldLight = 0xFFD0D0D0u;
    std::uint32_t worldDark = 0xFF303030u;
    // The first byte of the keyboard's state the input read puts down (0: the states stay
    // zero, as the image was laid down).
    std::uint8_t keyboardByte = 0;
};

// What the game's code saw in the last frame (reset at the start of every frame) and
// in total since the image was laid down.
struct HostObservations {
    RoutineLog frameStep, updatePads, twoDStep, drawHud, hudRoutine, starRoutine;
    RoutineLog playerLookup, padLookup, padQueryA, padQueryB, padGetTarget, setWeaponSlot;
    RoutineLog getPercentageProgress, isPlayerOnAMission, slowMotionQuery, emptyWeaponCheck;
    RoutineLog weaponSwitchCheck, weaponIconDraw, weaponAmmoDraw, getYPosBasedOnHealth, print;
    std::vector<std::uint32_t> setWeaponSlotArgs;  // every slot switch, in order

    // Per frame: the results the game's code got back at the patched sites.
    std::uint32_t padQueryASeen = 0xFFFFFFFF, padQueryBSeen = 0xFFFFFFFF;
    std::uint32_t emptyWeaponSeen = 0xFFFFFFFF;
    std::uint8_t weaponSwitchBranch = 0;   // 1: result non-zero, 2: zero (jz taken)
    std::uint8_t guardJumpBranch = 0;      // 1: fell through to 0x60DA25, 2: went to 0x60DBBC
    bool guardRegistersKept = false;       // EBX, ECX, EDX, EDI, ESI, EBP as before the jump
    // Around the guard sites: the registers with the argument pushed just before the call
    // at 0x68628E / 0x60F259 and after the game's test of its result; before the test at
    // 0x60DA1D and where the jump landed (either branch).
    SiteRegisters emptyWeaponBefore, emptyWeaponAfter, weaponSwitchBefore, weaponSwitchAfter;
    SiteRegisters guardJumpBefore, guardJumpLanded;
    std::uint32_t slowMotionSeen[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                       0xFFFFFFFF};
    // The time scale as the frame step read its input devices: after the frame hook's work,
    // before the controller's.
    float stepTimeScale = 0.0f;
    std::vector<PrintCall> prints;
    std::vector<QueuedText> fontQueue;     // what is queued now (DrawFonts empties it)
    std::vector<FontRender> fontRenders;   // this frame's calls of RenderFontBuffer
    std::vector<bool> blinkShown;          // per star: bit 2 seen set by the first test
    // Where the game's HUD routines put the clock, the money and the stars in the last frame
    // (see GameHudY), the number of stars the star routine printed, and the row 0x588B60
    // answered its last caller.
    float clockY = 0.0f, moneyY = 0.0f, starY = 0.0f;
    std::uint32_t starsShown = 0;
    float getYPosBasedOnHealthAnswer = 0.0f;
    // The input the rest of the frame step saw after the controller's site returned.
    std::uint8_t stepPadStates[96] = {};
    std::uint8_t stepMouse[20] = {};
    std::uint8_t stepMouseOld[20] = {};
    std::uint16_t stepEscapeWords[2] = {};
    std::uint16_t stepBWords[2] = {};      // the pad's B word in this and last frame's state
    bool sceneOpen = false;                // between the game's BeginScene and EndScene
    // The code other mods write into (see game_layout.h): the game's routines called there,
    // the frame limiter's waits, the texture filter the weapon icon routine stored in the
    // last frame, the HUD's width scale as read at each of HudScaleReads in the last frame
    // (-1: not read), the first byte of the keyboard's states as the rest of the frame step
    // saw them, and what 0x74872D's callee answered.
    RoutineLog lights, mouseCentre, showRaster, clearSimButtons, weaponInfo, renderStateSet;
    RoutineLog alreadyRunning;
    std::uint32_t frameLimiterWaits = 0;
    std::uint8_t iconFilter = 0;
    float hudScales[11] = {};
    std::uint8_t stepKeyNew = 0, stepKeyOld = 0;
    std::uint32_t startAnswer = 0xFFFFFFFF;
};

class HostGame {
public:
    // Lays the whole image down afresh: code, the game's data with a ready player.
    void LayDown();
    // One game frame: the frame counter advances, then the game's Idle routine runs.
    void RunFrame();
    // The game's start after the ASI loader has loaded every plug-in: WinMain up to its call
    // at 0x74872D (where SilentPatch runs its delayed patches), before the device and the
    // first frame.
    void StartGame();

    HostScript script;
    HostObservations seen;
    std::uint32_t frames = 0;
    // The device's count of recorded calls, for FontRender::deviceCalls; set with the device.
    std::uint32_t (*deviceCallCount)(void* device) = nullptr;

    // The image bytes, for before/after comparisons.
    std::vector<std::uint8_t> Snapshot() const;
};

HostGame& Host();

// The game lays its HUD out on 448 rows scaled to the screen's height: the clock at row 22,
// the money at row 89 and the stars at row 114, the last two through 0x588B60 (GetYPosBasedOnHealth).
inline constexpr float HudClockRow = 22.0f, HudMoneyRow = 89.0f, HudStarRow = 114.0f;
inline constexpr std::int32_t HudRowOffset = 12;

inline float HudRows(float rows, std::uint32_t height) { return rows * float(height) / 448.0f; }

// 0x588B60: `pos`, raised by `offset` rows while the player's maximum health is below 101.
inline float GetYPosBasedOnHealth(float pos, std::int32_t offset, std::uint32_t height, std::uint32_t maxHealth) {
    return maxHealth < 101 ? pos - float(offset) * float(height) / 448.0f : pos;
}

// The right edge the game aligns its clock and money to on a screen `width` pixels wide: 32
// of its 640 columns from the right.
constexpr float GameHudRightX(std::uint32_t width) { return float(width) - 32.0f * float(width) / 640.0f; }

// Where the game prints its clock, money and stars on a screen `height` pixels high for a
// player of that maximum health.
inline float GameClockY(std::uint32_t height) { return HudRows(HudClockRow, height); }
inline float GameMoneyY(std::uint32_t height, std::uint32_t maxHealth) {
    return GetYPosBasedOnHealth(HudRows(HudMoneyRow, height), HudRowOffset, height, maxHealth);
}
inline float GameStarY(std::uint32_t height, std::uint32_t maxHealth) {
    return GetYPosBasedOnHealth(HudRows(HudStarRow, height), HudRowOffset, height, maxHealth);
}

// Typed access to game memory.
template <typename T>
T& At(std::uint32_t address) {
    return *reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

// A weapon in one of the player's slots: its type, the rounds in the clip and in all.
inline void SetWeapon(std::uint32_t slot, std::int32_t type, std::uint32_t clip, std::uint32_t total) {
    const std::uint32_t at = game::PlayerRecord + game::player::WeaponSlots + slot * game::player::WeaponSlotSize;
    At<std::int32_t>(at) = type;
    At<std::uint32_t>(at + 8) = clip;
    At<std::uint32_t>(at + 12) = total;
}

// The callee of the E8 call at `site`, or 0 when the byte there is not E8.
std::uint32_t CallTarget(std::uint32_t site);
// Redirects an E8 call as another module would (protect, write, flush, restore).
void RedirectCall(std::uint32_t site, std::uint32_t target);
// Writes bytes into the game's code the way a patching module would.
void WriteCodeBytes(std::uint32_t address, const void* bytes, std::uint32_t size);

}  // namespace sim
