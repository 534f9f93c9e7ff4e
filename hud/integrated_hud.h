#pragma once
// The Integrated HUD: the game's clock, money and wanted stars drawn by the plug-in, from
// redirected calls inside the game's HUD code. This is its one program-wide record, its
// entry (start-up) and its exit (unload). The drawing of each element lives in its own file;
// each falls back to the game's own printer whenever it cannot draw.

#include <cstdint>

#include "graphics/gpu.h"
#include "graphics/pass_state.h"
#include "host/host_memory.h"

namespace keldor {

// printf-style receiver of the HUD's diagnostic lines.
using HudLogSink = void (*)(const char* format, ...);

// The characters the HUD has glyphs for; a character's index is its place here.
inline constexpr char kHudCharset[] = "0123456789:$-";
inline constexpr std::uint32_t kHudCharCount = sizeof kHudCharset - 1;
static_assert(kHudCharCount == 13);

// The two type styles: bold oblique for the clock, bold upright for the money.
enum HudGlyphSet : std::uint32_t {
    ClockGlyphs = 0,
    MoneyGlyphs = 1,
};
inline constexpr std::uint32_t kHudGlyphSetCount = 2;

// One character of one style: metrics in pixels and its cell, the same in both atlases.
struct HudGlyph {
    float advance = 0.0f;  // pen advance
    float offsetX = 0.0f;  // cell's left edge relative to the pen
    float offsetY = 0.0f;  // cell's top edge relative to the baseline (negative above)
    std::uint32_t atlasX = 0;
    std::uint32_t atlasY = 0;
    std::uint32_t cellWidth = 0;   // glyph bitmap + the outline margin on both sides
    std::uint32_t cellHeight = 0;
    // The cell's edges as texture coordinates, made with the cell (SetHudGlyphCell): the
    // text would otherwise convert and divide them again for every glyph of every frame.
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 0.0f;
    float vMax = 0.0f;
};

// The clock's last call, which decides when the badge fades in again and anchors the stars.
struct ClockTransition {
    float lastX = 0.0f;
    float lastY = 0.0f;
    std::uint32_t lastFrame = 0xFFFFFFFFu;
    HostAddr lastPlayer = 0;
    std::uint64_t lastTick = 0;
    std::uint32_t lastWanted = 0;
    std::uint64_t transitionStart = 0;
};

// One star the game's star routine printed in this frame.
struct CapturedStar {
    bool present = false;
    bool lit = false;
    float alpha = 0.0f;
};
inline constexpr std::uint32_t kStarSlotCount = 6;

// What the current drawing pass has put on stage 0 and sampler 0, so that each draw sets
// only what differs. Filled when a pass opens.
struct HudDrawState {
    GpuTexture texture = GpuTexture::None;  // stage 0's texture, when textureKnown
    bool textureKnown = false;
    std::uint32_t srcBlend = 0;
    std::uint32_t filter = 0;  // sampler 0's minification and magnification filter
    // The text block to apply for this pass, or None: set the text's states one by one.
    GpuStateBlock textState = GpuStateBlock::None;
};

// When the current blink cycle started, and what it started for.
struct BlinkPhase {
    std::uint64_t phaseStart = 0;
    std::uint64_t lastTick = 0;
    HostAddr lastPlayer = 0;
    std::uint32_t lastLevel = 0;
    std::uint32_t lastExtra = 0;
    std::uint32_t lastFrame = 0;
    bool valid = false;
};

struct IntegratedHud {
    // ---- Configuration, from start-up and [HUD] ----
    HudLogSink logSink = nullptr;
    bool diagnostics = false;           // send the "HUD ready" line
    bool nativeWeaponHudShown = false;  // the clock's badge leaves room for the game's display
    float textSupportOpacity = 0.28f;   // plate behind the numbers, 0..0.45
    std::uint32_t clockTransitionMs = 0;
    bool pulse = false;
    std::uint32_t wantedBlinkCycleMs = 0;  // 0: the game's own blink
    std::uint32_t blinkPatchCount = 0;     // blink tests re-pointed at NativeBlinkByte
    // The byte the re-pointed blink tests read; only bit 2 matters to them.
    std::uint8_t NativeBlinkByte = 4;
    std::uint32_t lastLoggedPreparations = 0;

    // ---- Resources for one device at one scale ----
    // Declared in this order so that the program's exit releases them plate first, star
    // pair last.
    GpuDevice device = GpuDevice::None;  // borrowed; no reference held
    GpuRef<GpuTexture> starPair;
    GpuRef<GpuTexture> badge;
    GpuRef<GpuTexture> glyphAtlas;
    GpuRef<GpuTexture> shadowAtlas;
    GpuRef<GpuTexture> plate;
    // The drawing passes' state blocks (graphics/pass_state.h). Ours binds the plate and
    // the text block the shadow atlas, so they go with the textures (and, being blocks,
    // before the game's Reset). Declared after the textures so that they go first.
    PassStateBlocks passState;
    GpuRef<GpuStateBlock> textState;  // the text's blend, point filtering and shadow atlas
    bool textStateRefused = false;    // recording it failed: the text sets its states itself
    HudDrawState drawState;
    HudGlyph glyphs[kHudGlyphSetCount][kHudCharCount] = {};
    float scale = 0.0f;
    // The viewport size of the last successful build: the same size is the same scale.
    std::uint32_t builtWidth = 0;
    std::uint32_t builtHeight = 0;
    std::uint32_t starCell = 0;
    std::uint32_t badgeWidth = 0;
    std::uint32_t badgeHeight = 0;
    std::uint32_t atlasHeight = 256;
    bool ready = false;
    bool failedAtScale = false;  // do not try again at this device and scale
    HResult lastCreateResult = 0;
    HResult lastDrawResult = 0;
    std::uint32_t preparations = 0;  // successful builds since load
    std::uint32_t cachedBytes = 0;   // texture memory of the last successful build

    // ---- Per element ----
    ClockTransition clock;
    bool captureEnabled = false;  // the star routine runs for us: record, do not print
    CapturedStar slots[kStarSlotCount];
    BlinkPhase blink;
};

// The program-wide record.
IntegratedHud& Hud();

// Reads [HUD] from `iniPath`, checks the game's HUD code and installs what passes.
void StartIntegratedHud(const wchar_t* iniPath, HudLogSink logSink, bool diagnostics,
                        bool nativeWeaponHudShown);
// Takes every HUD change back where the game still holds it, and releases the textures.
void ShutdownIntegratedHud();

// The game's weapon display stays on screen after all (its gates could not be installed on
// the first frame): the clock's badge leaves it room.
void KeepRoomForWeaponDisplay();

// The diagnostics step every element hook ends with: one "HUD ready" line per new
// successful preparation, with diagnostics on.
void LogHudReady(IntegratedHud& hud);

// Back to the state at load (textures released, tables emptied). For test fixtures.
void ResetIntegratedHud();

}  // namespace keldor
