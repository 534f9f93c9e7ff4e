#pragma once
// A drawing pass's hold on the game's device state (the wheel's, the background's and each of
// the HUD's hooks, each with its own pair of blocks) through two Direct3D 9 state blocks,
// recorded once per device over the same set of states: "ours" holds the pass's own values,
// "saved" is refilled from the game every frame. A frame then costs three calls of state
// traffic (saved.Capture, ours.Apply, saved.Apply) instead of a getter and a setter per
// state. The set must cover everything the getter path (DeviceStateSnapshot and the
// texture-coordinate guard) gives back, so the game finds every value as it left it.
//
// Where the device will not make the blocks (recording or a final restore failed), the pass
// goes on with the getter path on that device until its next Reset, a new device or unload,
// when the blocks are released and recorded again on first use. Direct3D 9 refuses a Reset
// while state blocks live, so their owner gives them back before the game's Reset: blocks
// are kept only on a device whose Reset reaches our Reset hook first (the background's, see
// soft_focus_capture.h). On any other device, or once the hook is gone, the getters serve.
//
// A device created with D3DCREATE_PUREDEVICE answers none of those getters, while its state
// blocks work. There, where no block may be kept, the pass records its two blocks for itself
// and releases them when it gives the game's state back: nothing of it lives between frames,
// so the game's Reset finds nothing of ours. Where blocks will not work at all on such a
// device, the pass draws nothing.
//
// Faults, each leaving the game's state as it was:
//   recording fails (Begin, a Set, End)  nothing reached the device; the getter path serves
//   saved.Capture fails                  nothing is drawn this frame
//   ours.Apply fails                     saved.Apply, nothing is drawn this frame
//   the final saved.Apply fails          it is tried once more; if that fails too the game's
//                                        values are lost for this frame, and the getter path
//                                        serves the device from the next frame on
// A recording is always ended once begun, on every path.

#include <cstdint>

#include "graphics/draw_context.h"
#include "graphics/gpu.h"
#include "graphics/state_capture.h"
#include "host/program_record.h"

namespace keldor {

// Whether a Reset of `device` passes through our Reset hook, which releases the blocks
// before the game's Reset runs. The program's wiring installs it; null (at load) keeps every
// pass on the getters.
using ResetCoveredFn = bool (*)(GpuDevice device);
void SetPassStateResetCovered(ResetCoveredFn covered);
// That link, for the program's list of records.
ProgramRecord ResetCoveredRecord();

// Writes the pass's states with its values, stopping at the first failing call: false then.
// Run while recording, so it must write every state of the set, each once.
using PassStateWriter = bool (*)(GpuDevice device);

// The two state blocks of one pass kind on the device they were recorded on (see
// pass_state.h). Zero at load; they go at unload, on a new device and before Reset.
struct PassStateBlocks {
    GpuDevice device = GpuDevice::None;  // the device the blocks (or the refusal) belong to
    GpuRef<GpuStateBlock> ours;   // the pass's states with its values
    GpuRef<GpuStateBlock> saved;  // the same states, refilled from the game each frame
    bool refused = false;         // the getter path serves `device`
    bool pure = false;            // `device` answers no state getter (D3DCREATE_PUREDEVICE)
};

// Releases both blocks and forgets the device and any refusal.
void ReleasePassStateBlocks(PassStateBlocks& blocks);

// One pass's hold on the game's state. Destruction gives it back on every exit path.
struct PassState {
    GpuDevice device = GpuDevice::None;
    PassStateBlocks* blocks = nullptr;  // the block path while the game's state is held
    bool passOnly = false;               // the blocks were made for this pass and go with it
    bool gettersHeld = false;            // the getter path holds the game's state
    DeviceStateSnapshot snapshot;        // the getter path
    TexCoordStateGuard texCoords;        // the getter path

    PassState() = default;
    PassState(const PassState&) = delete;
    PassState& operator=(const PassState&) = delete;
    ~PassState();
};

// Holds the game's state before a pass: in `blocks` (recorded with `writer` on first use
// with the device) or, where the device refuses blocks, with the getters. False when nothing
// is held: draw nothing; the game's state is untouched.
bool SavePassState(PassState& pass, PassStateBlocks& blocks, GpuDevice device,
                   PassStateWriter writer);
// Gives the game's state back (at most once).
void EndPassState(PassState& pass);

// A pass's own pipeline after SavePassState: the ours block, or on the getter path the
// texture-coordinate guard and `setUp` (which writes the pass's states; its answer is not
// looked at). False (the game's state given back already) when it could not be set: draw
// nothing.
bool BeginPassPipeline(PassState& pass, PassStateWriter setUp);

// Whether the device was created with D3DCREATE_PUREDEVICE (one GetCreationParameters).
bool IsPureDevice(GpuDevice device);

// The wheel's pipeline after SavePassState: the ours block with sampler 0's filters, or on
// the getter path the texture-coordinate guard and Begin2D. False (the game's state given
// back already) when it could not be set: draw nothing.
bool BeginWheelPipeline(PassState& pass, const DrawContext& context, std::uint32_t minMagFilter,
                        std::uint32_t mipFilter);

// The wheel pass's states: Begin2D's with its default filters, stage 0's operations as the
// stream sets them, no texture and no vertex stream bound, and stage 1's alpha operation.
bool WriteWheelPassState(GpuDevice device);

// The wheel pass's program-wide blocks (WheelRenderer().passState).
PassStateBlocks& WheelPassState();

}  // namespace keldor
