// A whole wheel frame allocates nothing: counted by the test allocator.

#include <gtest/gtest.h>


#include "graphics/draw_stream.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/presentation/wheel_frame_fixture.h"

namespace keldor {
namespace {

using fakes::AllocationCounter;

class WheelAllocationTest : public WheelFrameTest {};

TEST_F(WheelAllocationTest, TheCounterSeesHeapAllocations) {
    // Through a volatile pointer, so the optimiser cannot drop the pair of new and delete.
    static int* volatile probe = nullptr;
    AllocationCounter counter;
    probe = new int(7);
    EXPECT_EQ(counter.Stop(), 1);
    delete probe;
}

TEST_F(WheelAllocationTest, AWholeOpenWheelFrameAllocatesNothing) {
    AddArt(22, 64, 32);
    AddArt(31, 128, 48);
    LoadGraphics();

    // Every kind of element: pictures and names, an empty dashed panel, a selected panel,
    // the ammunition read-out, the backdrop, the TOOLS pill with a tool and the hint bar.
    WheelFrame f;
    const WeaponEntry pistol = HeldWeapon(22, 17, 102);
    Carry(f, pistol);
    Carry(f, HeldWeapon(31, 30, 90));
    Carry(f, HeldWeapon(25, 0, 8));
    Carry(f, HeldWeapon(41, 300, 300));
    Carry(f, HeldWeapon(40, 0, 0, false));
    Select(f, WeaponCategory::Pistols, pistol);
    f.snapshot.currentSlot = pistol.slot;
    f.opacity = 0.6f;
    f.scaleFactor = 0.98f;
    f.selectionProgress = 0.4f;
    f.dimPercent = 25;
    f.showControlHint = true;

    // The first frame grows the recording's own log; after that it records in place.
    ASSERT_TRUE(Draw(f));

    // A frame made anew (the selection bar has grown), then the same frame sent again.
    struct Case {
        const char* name;
        bool madeAnew;
    };
    for (const Case& c : {Case{"made anew", true}, Case{"sent again", false}}) {
        SCOPED_TRACE(c.name);
        f.selectionProgress = 0.5f;
        const std::uint32_t recordings = WheelStream().recording;
        gpu.ClearLog();
        AllocationCounter counter;
        const bool drawn = Draw(f);
        const long allocations = counter.Stop();
        EXPECT_TRUE(drawn);
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(WheelStream().recording, recordings + (c.madeAnew ? 1u : 0u));
        // The stream, broken by the three pictures.
        EXPECT_EQ(gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP), 7u);
    }
}

}  // namespace
}  // namespace keldor
