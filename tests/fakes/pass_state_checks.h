#pragma once
// Checks shared by the wheel's, the background's and the HUD's state-block tests: what a pass
// may still hold once its owners have released, and the faults of a pass's block path.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fakes/recording_gpu.h"

namespace keldor::fakes {

// Everything a pass took is given back: no block, no object, no reference left over, and no
// call on something already released.
inline void ExpectNothingHeld(const RecordingGpu& gpu) {
    EXPECT_EQ(gpu.LiveStateBlocks(), 0);
    EXPECT_EQ(gpu.LiveCreatedObjects(), 0);
    EXPECT_EQ(gpu.referencesHandedOut, gpu.referencesReleased);
    EXPECT_EQ(gpu.overReleases, 0);
    EXPECT_EQ(gpu.useAfterRelease, 0);
}

// One draw as the device saw it: what was drawn and the state it was drawn with (stream 0
// aside, which DrawPrimitiveUP does not read).
struct DrawWithState {
    GpuCall call;
    std::vector<Vertex2D> vertices;
    RecordedDeviceState state;
};

inline std::vector<DrawWithState> DrawsWithState(const RecordingGpu& gpu) {
    std::vector<DrawWithState> draws;
    for (const GpuCall& call : gpu.CallsOf(GpuOp::DrawPrimitiveUP)) {
        RecordedDeviceState state = gpu.StateAtDraw(call);
        state.streamBuffer = 0;
        state.streamOffset = state.streamStride = 0;
        draws.push_back({call, gpu.Vertices(call), state});
    }
    return draws;
}

// The same draws, to the byte, with the same device state: what a pass's block path must send
// where its getter path does.
inline void ExpectSameDraws(const std::vector<DrawWithState>& withBlocks,
                            const std::vector<DrawWithState>& withGetters) {
    ASSERT_EQ(withBlocks.size(), withGetters.size());
    for (std::size_t i = 0; i < withBlocks.size(); ++i) {
        SCOPED_TRACE("draw " + std::to_string(i));
        EXPECT_EQ(withBlocks[i].call.state, withGetters[i].call.state);
        EXPECT_EQ(withBlocks[i].call.count, withGetters[i].call.count);
        ASSERT_EQ(withBlocks[i].vertices.size(), withGetters[i].vertices.size());
        EXPECT_EQ(0, std::memcmp(withBlocks[i].vertices.data(), withGetters[i].vertices.data(),
                                 withBlocks[i].vertices.size() * sizeof(Vertex2D)));
        EXPECT_TRUE(withBlocks[i].state == withGetters[i].state)
            << StateDifferences(withGetters[i].state, withBlocks[i].state);
    }
}

// One device call of a pass that keeps an "ours" and a "saved" block failing at a time, with
// what the pass must do about it. The first pass records the blocks, so the nth call of an op
// counts from there.
struct PassBlockFault {
    const char* what;
    GpuOp op;
    int nth;
    int nthAgain;      // a second failing call of the same op (0: none)
    bool drawn;        // the pass with the fault draws
    bool keepsState;   // and gives the game its state back
    bool blocksAfter;  // the next pass runs on the blocks (else on the getters)
};

inline constexpr PassBlockFault kPassBlockFaults[] = {
    {"BeginStateBlock", GpuOp::BeginStateBlock, 1, 0, true, true, false},
    {"second BeginStateBlock", GpuOp::BeginStateBlock, 2, 0, true, true, false},
    {"EndStateBlock", GpuOp::EndStateBlock, 1, 0, true, true, false},
    {"a Set while recording", GpuOp::SetRenderState, 3, 0, true, true, false},
    {"saved.Capture", GpuOp::CaptureStateBlock, 1, 0, false, true, true},
    {"ours.Apply", GpuOp::ApplyStateBlock, 1, 0, false, true, true},
    {"the final saved.Apply", GpuOp::ApplyStateBlock, 2, 0, true, true, true},
    // Both tries of giving the state back fail: the game's state is lost for this frame, and
    // the blocks, which could not be trusted, are gone.
    {"both tries of the final saved.Apply", GpuOp::ApplyStateBlock, 2, 3, true, false, false},
};

}  // namespace keldor::fakes
