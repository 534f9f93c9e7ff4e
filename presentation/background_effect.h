#pragma once
// The world behind the open wheel: softened by a blurred copy of the back buffer laid over
// it, darkened by a soft shade behind the wheel and, while the player is wanted and the
// police setting is on, washed with a red glow from the left edge and a blue one from the
// right that pulse against each other. The pass runs at the game's call of its 2D step, after
// the 3D scene and before all 2D drawing (the HUD, the game's text and the wheel); when it has drawn it stamps the frame so that the wheel
// leaves out its own flat backdrop.
//
// Everything here is in screen pixels. One program-wide record, zero at load, render thread
// only; the pass's glows are built in the record's own array, nothing is allocated per frame.
// Two draws a pass: the blur, then the shade and the glows together.

#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/gpu.h"
#include "graphics/pass_state.h"
#include "graphics/soft_focus_capture.h"

namespace keldor {

struct Settings;

// Police level: a full change takes this long.
inline constexpr float kPoliceRiseMs = 250.0f;
// The police pulse's period is kept within these.
inline constexpr std::uint32_t kPolicePulseMinMs = 900;
inline constexpr std::uint32_t kPolicePulseMaxMs = 1800;
// A glow is 8 rings of 48 sectors, two triangles each.
inline constexpr int kGlowRings = 8;
inline constexpr int kGlowSectors = 48;
inline constexpr int kGlowVertexCount = kGlowRings * kGlowSectors * 6;  // 2304
// The shade and the two police glows.
inline constexpr int kMaxGlows = 3;
// Colours of the shade and the two police glows.
inline constexpr std::uint32_t kShadeRgb = 0x101916;
inline constexpr std::uint32_t kPoliceRedRgb = 0xF43A43;
inline constexpr std::uint32_t kPoliceBlueRgb = 0x327CFF;
// The wanted level is read up to this.
inline constexpr std::uint32_t kMaxWantedLevel = 6;

struct BackgroundEffectState {
    bool policeStarted = false;        // the police level belongs to an opening
    std::uint64_t policeOpenTime = 0;  // the opening's openTime
    std::uint64_t policeLastTime = 0;  // tick of the last police-level update
    float policeLevel = 0.0f;          // smoothed police presence, 0..1
    SoftFocusCapture capture;          // the blur's targets and the Reset hook
    // The current pass.
    std::uint32_t viewportWidth = 0;
    std::uint32_t viewportHeight = 0;
    std::uint32_t savedShadeMode = 0;  // the game's, given back at the end
    float viewportX = 0.0f;
    float viewportY = 0.0f;
    float redAmount = 0.0f;
    float blueAmount = 0.0f;
    float shadeAmount = 0.0f;
    HResult lastDrawError = kD3dOk;  // the last failing draw of the pass
    std::uint32_t drawCount = 0;     // draws submitted in the pass
    // The pass's two state blocks (graphics/pass_state.h).
    PassStateBlocks passState;
    // The pass's glows, one after the other, sent as one draw: they share the untextured
    // stage and every state, and their triangles reach the screen in the same order as three
    // draws would send them. Too large for the game's stack, so it lives here.
    Vertex2D glowVertices[kMaxGlows * kGlowVertexCount];
};

// The program-wide record.
BackgroundEffectState& BackgroundEffect();

// The game frame (its frame counter) in which the pass last drew, or kNoBackgroundFrame:
// cleared at each call of the background hook, set when its pass succeeded. The wheel
// compares it with the frame counter to leave out its backdrop.
inline constexpr std::int32_t kNoBackgroundFrame = -1;
std::int32_t& BackgroundFrame();
// That frame, for the program's list of records.
ProgramRecord BackgroundFrameRecord();

// 0..1: sin(phase x 2 pi / P) x 0.5 + 0.5 with P = periodMs clamped to 900..1800 and the
// phase now modulo P.
float PolicePulse(std::uint64_t now, std::uint32_t periodMs);

// The player's wanted level (player + 0x480 -> block -> record + 0x2C), at most 6; 0 when
// the player or a pointer on the way is missing.
std::uint32_t ReadWantedLevel(HostAddr player);

// An elliptical glow centred at (cx, cy) with radii (rx, ry), alpha falling from `alpha` at
// the centre to 0 at the rim as (1 - r^2)^2: 8 rings of 48 cells, two triangles each, as a
// triangle list of kGlowVertexCount vertices.
void BuildRadialGlow(Vertex2D* vertices, float cx, float cy, float rx, float ry,
                     std::uint32_t rgb, float alpha);

// The same glow drawn on its own: untextured, one draw of 768 triangles; counted in the
// pass, a failure kept in lastDrawError.
HResult FillRadialGlow(BackgroundEffectState& state, GpuDevice device, float cx, float cy,
                       float rx, float ry, std::uint32_t rgb, float alpha);

// The background pass's states as its blocks record them: its pipeline, with no texture
// and no vertex stream bound.
bool WriteBackgroundPassState(GpuDevice device);

// One pass on the game's device. True when everything submitted succeeded and the device is
// still operational; the device state is given back on every path.
bool RenderBackgroundEffect(BackgroundEffectState& state, GpuDevice device,
                            const Settings& settings, std::uint64_t now, std::uint64_t openTime,
                            std::uint32_t wantedLevel, float opacity);

// The capture as an owner of device resources: its render targets go at unload, when the
// game changes device and before the game's Reset. Called once by the program's wiring;
// a second call changes nothing.
void RegisterBackgroundCaptureOwner();

// The capture's preparation for the wheel's graphics loading (Prepare on the program-wide
// capture).
bool PrepareBackgroundCapture(GpuDevice device);

// At a dynamic unload: the targets go and the Reset entry gets its old value back.
void UnhookBackgroundCapture();

// The background hook's work at 0x53EB12, before the game's 2D step, which the entry stub
// calls afterwards whatever happened here.
void BackgroundHookStep();

struct ProgramRoutines;
// Entry stub, in background_stub_win32.cpp: fills backgroundHook.
void RegisterBackgroundStub(ProgramRoutines& routines);

}  // namespace keldor
