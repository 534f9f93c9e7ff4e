#pragma once
// The background blur's copies of the game's picture and the hook that keeps them from
// blocking the device's Reset.
//
// The blur downsamples the back buffer into three render-target textures (a half, a quarter
// and an eighth of its size, plus a full-size resolve target when the back buffer is
// multisampled). They are the only default-pool resources the system makes, and Direct3D 9
// refuses Reset while any of them is alive. So the first Prepare on a device puts our
// routine into entry 16 (Reset) of the device's method table; it releases the targets and
// forwards to the routine that was there. Prepare re-creates the targets lazily.
//
// Reset is hooked only over the system's own d3d9.dll routine or over the windowed-mode
// plug-in's replacement of it; with any other module in the entry the blur stays off and
// everything else works as before.
//
// Render thread only. The method-table entry changes only by compare-and-swap, so another
// module's replacement made meanwhile is seen, never overwritten.

#include <cstdint>

#include "graphics/gpu.h"
#include "host/patch_table.h"

namespace keldor {

// The two modules whose Reset routine we hook over.
inline constexpr wchar_t kSystemDirect3DModule[] = L"d3d9.dll";
inline constexpr wchar_t kWindowedModeModule[] = L"III.VC.SA.WindowedMode.asi";
inline constexpr std::uint32_t kModulePathCapacity = 260;

struct SoftFocusCapture {
    GpuRef<GpuTexture> halfTexture;
    GpuRef<GpuTexture> quarterTexture;
    GpuRef<GpuTexture> eighthTexture;  // its presence means the targets exist
    GpuRef<GpuSurface> halfSurface;    // level 0 of each texture
    GpuRef<GpuSurface> quarterSurface;
    GpuRef<GpuSurface> eighthSurface;
    GpuRef<GpuSurface> resolveTarget;  // full size, only for a multisampled back buffer

    GpuDevice hookedDevice = GpuDevice::None;  // whose method table holds our Reset; borrowed
    HostAddr resetSlot = 0;      // address of that table's entry 16; 0 when not hooked
    HostAddr previousReset = 0;  // what the entry held before: the routine we forward to
    PatchTable resetPatch;       // the entry as one code-word step

    // The back buffer the targets were made for.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    GpuFormat format = GpuFormat::Unknown;
    std::uint32_t multiSampleType = 0;

    bool failed = false;  // creation or capture failed: no new attempt until the next Release
    HResult lastError = kD3dOk;         // last device call of Prepare
    HResult lastCaptureError = kD3dOk;  // last device call of the per-frame capture
    HResult lastResetResult = kD3dOk;   // what the forwarded Reset answered last
    std::uint32_t resetCount = 0;       // Resets of the hooked device seen by the hook
    std::uint32_t creationCount = 0;    // successful creations of the targets
    std::uint32_t memoryBytes = 0;      // 4 bytes per pixel of every target
    bool captured = false;              // this frame's capture succeeded
    bool hookActive = false;            // the hook is in place for the current device
};

// Makes sure the hook sits on this device's Reset and the targets match its back buffer.
// True when the targets exist afterwards. A lost device releases the targets (the hook
// stays); a device other than the hooked one moves the hook.
bool Prepare(SoftFocusCapture& capture, GpuDevice device);

// Gives every target back (surfaces, the resolve target, then the textures) and clears the
// sizes, `captured` and `failed`.
void Release(SoftFocusCapture& capture);

// Release, then every Reset entry we wrote (the hooked one, and one left under another
// module when the hook moved to a new device) gets its old value back where it still holds
// our routine. At a dynamic unload; an entry left under another module keeps our routine in
// that module's chain, and unload keeps the library mapped for it.
void Unhook(SoftFocusCapture& capture);

// One frame's copy of the back buffer, downsampled to an eighth of its size with linear
// filtering (resolved first when multisampled). The eighth-size texture, or None. A failed
// copy sets `failed`.
GpuTexture CaptureSoftFocus(SoftFocusCapture& capture, GpuDevice device);

// The replacement of IDirect3DDevice9::Reset. For the hooked device the default-pool
// resources go first (ReleaseBeforeReset); every call is forwarded to the routine the entry
// held before us, whose result is returned.
// When the hook moves to a new device while another module sits on top of it in the entry,
// our routine stays in that module's chain: calls reaching it that way are forwarded
// unchanged to the routine it replaced, and no new hook is made (we would sit in the chain
// twice and forward to ourselves) until that module gives the entry back to our routine;
// the next hook then takes it over. After Unhook, and from the start of unload, a call
// reaching us through another module is forwarded the same way and releases nothing.
HResult ResetHook(GpuDevice device, std::uintptr_t presentationParameters);

// The capture whose hook is installed, or null; at most one.
SoftFocusCapture* ResetHookOwner();

// The rule for everything Direct3D 9 wants gone before Reset (default-pool targets, state
// blocks): it may be kept past a frame on `device` only while this is true. True when the
// capture's hook is on this device and its Reset entry holds our routine right now, so the
// game's Reset walks ReleaseBeforeReset first. Costs one read of the method table; a module
// that has replaced the entry since (chaining to us or not) makes it false.
bool ResetHookCovers(GpuDevice device);

// Once per frame, before anything is kept past it: where ResetHookCovers(device) is false,
// ReleaseBeforeReset(device) runs at once, so a Reset that no longer reaches our routine
// finds nothing of ours alive.
void KeepOnlyWhatResetReleases(GpuDevice device);

// Back to the state at load (no owner, nothing stranded). Native test fixtures use it.
void ClearResetHookLink();
// That link, for the program's list of records.
ProgramRecord ResetHookLinkRecord();

struct ProgramRoutines;
// Entry stub, in reset_hook_win32.cpp: fills resetHook.
void RegisterResetHookStub(ProgramRoutines& routines);

}  // namespace keldor
