// A HUD frame (clock, money and six stars through the hooks) allocates nothing once the
// resources are built: counted by the test allocator.

#include "hud/money_display.h"
#include "hud/reactive_clock.h"
#include "hud/wanted_stars.h"
#include "tests/fakes/counting_allocator.h"
#include "tests/hud/hud_fixture.h"

namespace keldor {
namespace {

void QuietSink(const char*, ...) {}

class HudAllocationTest : public HudTest {
public:
    HudAllocationTest() {
        IntegratedHud& hud = Hud();
        hud.clockTransitionMs = 140;
        hud.blinkPatchCount = 2;
        hud.wantedBlinkCycleMs = 800;
        hud.pulse = true;
        hud.diagnostics = true;
        hud.logSink = QuietSink;
        MakePlayer(6);
        clock = GameString("21:47");
        money = GameString("-$00012345");
        star = GameString("]");
        game.routines.starRow = [this] {
            for (std::uint32_t i = 0; i < 6; ++i) StarCaptureHook(1850.0f, 130.0f, star, i);
        };
        gpu.BindGameObjects(true);
    }
    void HudFrame() {
        game.platform.now += 16;
        game.memory.Put(HostTimerFrameCounter, ++frame);
        ClockHook(1800.0f, 40.0f, clock);
        MoneyHook(1860.0f, 90.0f, money);
        WantedStarsHook();
    }
    HostAddr clock = 0, money = 0, star = 0;
    std::uint32_t frame = 1;
};

TEST_F(HudAllocationTest, AFrameOfClockMoneyAndSixStarsAllocatesNothing) {
    // The first frame builds the resources; the recording device's log grows in it.
    HudFrame();
    gpu.Reserve(4096, 1 << 20);
    gpu.ClearLog();
    // The fake game's own records of the calls made to it.
    game.routines.findPlayerCalls.reserve(64);
    game.routines.rowYCalls.reserve(64);

    fakes::AllocationCounter counter;
    HudFrame();
    HudFrame();
    const long allocations = counter.Stop();
    EXPECT_EQ(allocations, 0);
    // It really drew: per frame the clock's plate, badge and two text passes, the money's
    // plate and two passes, and the stars.
    EXPECT_EQ(gpu.CountOf(fakes::GpuOp::DrawPrimitiveUP), 2u * (4u + 3u + 1u));
    EXPECT_TRUE(game.routines.printCalls.empty());
}

}  // namespace
}  // namespace keldor
