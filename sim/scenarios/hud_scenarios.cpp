// The Integrated HUD's sites in the game's HUD code, before any drawing: what it takes at
// load, and that without a device the game's own clock, money and stars come through.

#include "scenarios/scenario_helpers.h"

using namespace sim;
using namespace sim::game;

SIM_SCENARIO(hud_takes_its_sites_at_load) {
    // Skipped, not failed, while the Integrated HUD is not built.
    if (!kIntegratedHudBuilt) return sim.Skip("the Integrated HUD is not built yet");
    if (!sim.Load()) return;
    sim.Check(sim.CallsPlugin(SiteClockPrint) && sim.CallsPlugin(SiteMoneyPrint), "clock or money print not taken");
    sim.Check(sim.CallsPlugin(SiteStarRoutine) && sim.CallsPlugin(SiteStarPrint), "star routine or star print not taken");
    // Only the 32-bit address at site + 2 may change, and it must point into the plug-in; the
    // opcode bytes before it and the mask byte after it stay the game's.
    for (std::uint32_t site : BlinkTests) {
        const std::uint32_t operand = At<std::uint32_t>(site + 2);
        sim.Check(sim.InPlugin(operand) && At<std::uint8_t>(site) == 0xF6 && At<std::uint8_t>(site + 1) == 0x05 &&
                      At<std::uint8_t>(site + 6) == 0x04,
                  "blink test at 0x%06X reads 0x%08X, not a byte of the plug-in", site, operand);
    }
}

SIM_SCENARIO(hud_without_a_device_leaves_the_game_its_own_stars_and_blink) {
    if (!sim.Load()) return;
    HostGame& g = sim.game;
    // Three of the six stars are scripted lit.
    g.script.litStars = 3;
    // Eight frames take bit 2 of the frame counter through both set and clear as it advances.
    for (std::uint32_t frame = 0; frame < 8; ++frame) {
        sim.Frames(1);
        const HostObservations& s = g.seen;
        // Without a device the first and last blink tests must follow the game's own bit 2.
        const bool bit = (At<std::uint32_t>(FrameCounter) & 4) != 0;
        sim.Check(s.blinkShown.size() == 6 && s.blinkShown[0] == bit && s.blinkShown[5] == bit,
                  "frame counter %u: the blink test read %s, the counter's bit 2 is %d", At<std::uint32_t>(FrameCounter),
                  s.blinkShown.empty() ? "nothing" : (s.blinkShown[0] ? "set" : "clear"), bit);
        std::uint32_t stars = 0, lit = 0;
        for (const PrintCall& p : s.prints)
            if (p.text == "]") {
                ++stars;
                lit += (p.colour & 0xFFFFFF) != 0;
            }
        sim.Check(stars == 6 && lit == 3, "frame %u: %u stars printed, %u lit (6 and 3 expected)", frame, stars, lit);
    }
}
