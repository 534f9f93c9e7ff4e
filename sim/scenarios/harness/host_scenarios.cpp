// The simulated game on its own, before any plug-in: its routines are reached the way the
// plug-in expects the game to reach them. If this fails, nothing else here means much.

#include <cmath>
#include <cstring>

#include "game/runner/scenario.h"

using namespace sim;
using namespace sim::game;

SIM_SCENARIO(host_alone_runs_its_frames) {
    HostGame& g = sim.game;
    // A positive value makes the game's jg at the guard test jump (branch 2); the scenario's last
    // frame sets -1 to see the fall-through branch.
    g.script.guardTestValue = 5;
    // Not wanted: the star routine prints no stars.
    sim.Frames(1);
    // With no wanted level the frame prints only the clock and the money, and the star routine
    // runs no blink tests.
    sim.Check(g.seen.prints.size() == 2 && g.seen.blinkShown.empty(),
              "not wanted, the game printed %u strings and ran %u blink tests", unsigned(g.seen.prints.size()),
              unsigned(g.seen.blinkShown.size()));
    // Wanted level 2 makes the next frame's star routine print its six stars and run its six blink
    // tests.
    At<std::uint32_t>(WantedRecord + WantedLevelOffset) = 2;
    sim.Frames(1);
    const HostObservations& s = g.seen;
    // Call counts add up over both frames, so a routine reached once per frame shows 2.
    sim.Check(s.frameStep.calls == 2 && s.updatePads.calls == 2 && s.twoDStep.calls == 2 &&
                  s.drawHud.calls == 2 && s.hudRoutine.calls == 2 && s.starRoutine.calls == 2,
              "frame routines reached %u/%u/%u/%u/%u/%u times, not twice each", s.frameStep.calls,
              s.updatePads.calls, s.twoDStep.calls, s.drawHud.calls, s.hudRoutine.calls,
              s.starRoutine.calls);
    // The pad update must get whatever ECX the frame step left (StepEcxMark), so nothing between
    // the two may change ECX.
    sim.Check(s.updatePads.ecx == StepEcxMark, "the pad update got ECX 0x%08X, not the value the game left there", s.updatePads.ecx);
    sim.Check(s.padQueryA.ecx == PadRecord && s.padQueryASeen == 1 && s.padQueryBSeen == 1,
              "pad queries: ECX 0x%08X, results %u and %u", s.padQueryA.ecx, s.padQueryASeen,
              s.padQueryBSeen);
    // The scripted result 7 must reach the caller, with the player record pushed as the argument
    // and the guard object in ECX.
    sim.Check(s.emptyWeaponSeen == 7 && s.emptyWeaponCheck.args[0] == PlayerRecord &&
                  s.emptyWeaponCheck.ecx == GuardObject,
              "empty-weapon check: result %u, argument 0x%08X", s.emptyWeaponSeen, s.emptyWeaponCheck.args[0]);
    sim.Check(s.weaponSwitchBranch == 1, "weapon switch check took branch %u", s.weaponSwitchBranch);
    sim.Check(s.guardJumpBranch == 2 && s.guardRegistersKept, "jg with EAX 5: branch %u, registers %s",
              s.guardJumpBranch, s.guardRegistersKept ? "kept" : "changed");
    for (std::uint32_t i = 0; i < 5; ++i)
        sim.Check(s.slowMotionSeen[i] == 1, "slow-motion site %u saw %u", i, s.slowMotionSeen[i]);
    // Every entry must come with a stack that is not 16-byte aligned, as the game's own calls
    // leave it: five sites in each of the two frames make the 10.
    sim.Check(s.slowMotionQuery.misalignedEntries == 10,
              "the slow-motion query was entered with a 16-byte aligned stack");
    // Two call sites per routine over two frames give four calls each.
    sim.Check(s.weaponIconDraw.calls == 4 && s.weaponAmmoDraw.calls == 4,
              "weapon display routines reached %u and %u times", s.weaponIconDraw.calls, s.weaponAmmoDraw.calls);
    // The print list holds only the latest frame: clock, money and six stars.
    sim.Check(s.prints.size() == 8, "%u strings printed in a frame, not 8", static_cast<unsigned>(s.prints.size()));
    if (s.prints.size() == 8) {
        // On a screen 1080 high with the short health bar: the clock at 22 x 1080 / 448, the
        // money at (89 - 12) x 1080 / 448, the stars at (114 - 12) x 1080 / 448.
        sim.Check(s.prints[0].site == SiteClock && s.prints[0].text == "12:34" &&
                      std::fabs(s.prints[0].y - 53.0357f) < 1e-3f,
                  "first print from 0x%06X: \"%s\" at y = %.4f", s.prints[0].site, s.prints[0].text.c_str(),
                  s.prints[0].y);
        // 22 x 1080 / 448 = 53.0357 and 77 x 1080 / 448 = 185.625, within 0.001.
        sim.Check(s.prints[1].site == SiteMoney && s.prints[1].text == "$00001234" &&
                      std::fabs(s.prints[1].y - 185.625f) < 1e-3f,
                  "second print from 0x%06X: \"%s\" at y = %.4f", s.prints[1].site, s.prints[1].text.c_str(),
                  s.prints[1].y);
        // All six stars share one row, 102 x 1080 / 448 = 245.893, and EDI counts them 0 to 5.
        for (std::uint32_t i = 0; i < 6; ++i)
            sim.Check(s.prints[2 + i].site == SiteStarPrint && s.prints[2 + i].edi == i &&
                          std::fabs(s.prints[2 + i].y - 245.893f) < 1e-3f,
                      "star print %u came from 0x%06X with EDI %u at y = %.4f", i, s.prints[2 + i].site,
                      s.prints[2 + i].edi, s.prints[2 + i].y);
    }
    // 0x588B60: the row raised by the offset while the maximum health is below 101.
    using RowY = float(__cdecl*)(std::uint32_t focus, float y, std::int32_t offset);
    // The routine is called directly at its address in the image, outside any frame.
    const RowY rowY = reinterpret_cast<RowY>(static_cast<std::uintptr_t>(HostHudGetYPosBasedOnHealth));
    // With maximum health 100 the row rises by 12 x 1080 / 448 = 28.9286, giving 274 - 28.9286 =
    // 245.0714.
    const float shortBar = rowY(0, 274.0f, 12);
    // At 101 the long bar is in use, so the row must stay at 274.
    g.script.maxHealth[0] = 101;
    const float longBar = rowY(0, 274.0f, 12);
    sim.Check(std::fabs(shortBar - (274.0f - 12 * 1080 / 448.0f)) < 1e-3f && longBar == 274.0f,
              "0x588B60(0, 274, 12) answered %.4f at maximum health 100 and %.4f at 101", shortBar, longBar);
    // Putting 100 back keeps the short bar for the frame still to come.
    g.script.maxHealth[0] = 100;
    // Frame counter 2: bit 2 clear, so the blink test reads "not shown".
    sim.Check(s.blinkShown.size() == 6 && !s.blinkShown[0], "blink tests did not read the frame counter");

    // EAX -1 is not greater than zero, so jg falls through to branch 1, and the registers must
    // still come through unchanged.
    g.script.guardTestValue = -1;
    sim.Frames(1);
    sim.Check(s.guardJumpBranch == 1 && s.guardRegistersKept, "jg with EAX -1: branch %u", s.guardJumpBranch);
}

SIM_SCENARIO(host_alone_holds_the_verified_bytes) {
    // Reads the 32-bit little-endian word at an absolute address in the loaded image.
    const auto word = [](std::uint32_t a) { return At<std::uint32_t>(a); };
    sim.Check(word(HostFindPlayerPed) == 0x0424448B && word(CodeWordImageProbe) == 0x0FF18B56 &&
                  word(HostHudDrawPlayerInfo) == 0x01A0EC81 && word(HostHudDrawWanted) == 0x534CEC83,
              "a code word differs");
    // Each site is paired with the routine its call instruction must reach, as CallTarget resolves
    // it from the site's bytes.
    const struct { std::uint32_t site, callee; } calls[] = {
        {SiteFrameHook, HostGameProcess}, {SiteController, HostUpdatePads}, {SiteDrawHook, HostHudDraw},
        {SiteBackground, HostRender2dStuff}, {SitePadA, HostPadCycleWeaponRightJustDown}, {SitePadB, HostPadCycleWeaponLeftJustDown},
        {SiteWeaponHud[0], HostHudDrawWeaponIcon}, {SiteWeaponHud[1], HostHudDrawWeaponIcon},
        {SiteWeaponHud[2], HostHudDrawAmmo}, {SiteWeaponHud[3], HostHudDrawAmmo},
        {SiteGuardA, HostPadGetWeapon}, {SiteGuardB, HostCameraUsing1stPersonWeaponMode},
        {SiteClock, HostPrintString}, {SiteMoney, HostPrintString}, {SiteStarPrint, HostPrintString},
        {SiteStarRoutine, HostHudDrawWanted}, {SiteSlowMotion[0], HostTimerGetIsSlowMotionActive},
        {SiteSlowMotion[1], HostTimerGetIsSlowMotionActive}, {SiteSlowMotion[2], HostTimerGetIsSlowMotionActive},
        {SiteSlowMotion[3], HostTimerGetIsSlowMotionActive}, {SiteSlowMotion[4], HostTimerGetIsSlowMotionActive},
    };
    for (const auto& c : calls)
        sim.Check(CallTarget(c.site) == c.callee, "0x%06X calls 0x%06X, not 0x%06X", c.site,
                  CallTarget(c.site), c.callee);
    // The raw displacements are checked as well as the targets, so that the call's bytes
    // themselves are the game's.
    sim.Check(At<std::uint32_t>(SiteBackground + 1) == 0xFFFFF719, "2D step call displacement");
    sim.Check(At<std::uint32_t>(SiteGuardB + 1) == 0xFFEFCD92 &&
                  At<std::uint32_t>(SiteGuardB + 5) == 0x1374C084,
              "weapon switch check bytes");
    sim.Check(At<std::uint16_t>(SiteGuardA + 5) == 0xC085, "empty-weapon check not followed by 85 C0");
    // The test and the jg with its 32-bit displacement, compared byte for byte.
    const std::uint8_t jump[8] = {0x85, 0xC0, 0x0F, 0x8F, 0x97, 0x01, 0x00, 0x00};
    sim.Check(std::memcmp(&At<std::uint8_t>(SiteGuardTest), jump, 8) == 0, "test/jg bytes at 0x60DA1D");
    // After each 5-byte call the next two bytes must be 84 C0.
    for (std::uint32_t s : SiteSlowMotion)
        sim.Check(At<std::uint16_t>(s + 5) == 0xC084, "0x%06X not followed by 84 C0", s);
    sim.Check(At<std::uint32_t>(SiteClock + 1) == 0x0018BADA && At<std::uint32_t>(SiteMoney + 1) == 0x0018B0F4 &&
                  At<std::uint32_t>(SiteStarRoutine + 1) == 0xFFFFDDC0 && At<std::uint32_t>(SiteStarPrint + 1) == 0x0018C728,
              "HUD call displacements");
    const std::uint8_t blink[7] = {0xF6, 0x05, 0x4C, 0xCB, 0xB7, 0x00, 0x04};
    for (std::uint32_t s : SiteBlink)
        sim.Check(std::memcmp(&At<std::uint8_t>(s), blink, 7) == 0, "blink test bytes at 0x%06X", s);
    // 0xE0 covers PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE and PAGE_EXECUTE_WRITECOPY, so the
    // probe's page must be committed, executable and part of the image's own allocation.
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<void*>(CodeWordImageProbe), &info, sizeof info);
    sim.Check(info.AllocationBase == reinterpret_cast<void*>(ImageBase) && info.State == MEM_COMMIT &&
                  (info.Protect & 0xE0) != 0,
              "0x60B460: allocation base %p, state 0x%lx, protection 0x%lx", info.AllocationBase, info.State,
              info.Protect);
    // GetModuleHandleW(nullptr) gives the executable's base, which must be ImageBase.
    sim.Check(GetModuleHandleW(nullptr) == reinterpret_cast<HMODULE>(ImageBase), "the image is not at 0x400000");
}

// The code other mods write into runs every frame, as the game runs it, so that a write
// there shows in what it does (the neighbours' scenarios check that it changed): the frame
// limiter, the lights, the mouse's re-centring, the frame shown, the keyboard's states moved,
// the crosshairs' three render states and weapon info, the icons' filter, and the HUD's width
// scale read at every place the widescreen fix points elsewhere (the last in the star loop,
// so the player is wanted here); WinMain's call at 0x74872D runs at the game's start.
SIM_SCENARIO(host_alone_runs_the_code_other_mods_write_into) {
    HostGame& g = sim.game;
    // Wanted level 1 makes the star loop run, so its HUD scale read is among those checked below.
    At<std::uint32_t>(WantedRecord + WantedLevelOffset) = 1;
    // Runs the game's start once; the routine at 0x7468E0 must be reached once and answer 0.
    g.StartGame();
    sim.Check(g.seen.alreadyRunning.calls == 1 && g.seen.startAnswer == 0,
              "the game's start called 0x7468E0 %u times, which answered %u", g.seen.alreadyRunning.calls,
              g.seen.startAnswer);
    std::uint32_t keyboardWrong = 0;
    // Keyboard bytes 1, 2 and 3 in three frames: each frame's new state must hold that frame's
    // byte, and from the second frame on the old state must hold the previous frame's byte.
    for (std::uint8_t key = 1; key <= 3; ++key) {
        g.script.keyboardByte = key;
        sim.Frames(1);
        keyboardWrong += g.seen.stepKeyNew != key || (key > 1 && g.seen.stepKeyOld != key - 1);
    }
    const HostObservations& s = g.seen;
    // Three frames: one call each per frame, except the render states, three per frame, giving 9.
    sim.Check(s.frameLimiterWaits == 3 && s.lights.calls == 3 && s.mouseCentre.calls == 3 && s.showRaster.calls == 3 &&
                  s.clearSimButtons.calls == 3 && s.weaponInfo.calls == 3 && s.renderStateSet.calls == 9,
              "in 3 frames: limiter %u, lights %u, mouse %u, shown %u, buttons %u, weapon info %u, render states %u",
              s.frameLimiterWaits, s.lights.calls, s.mouseCentre.calls, s.showRaster.calls, s.clearSimButtons.calls,
              s.weaponInfo.calls, s.renderStateSet.calls);
    sim.Check(keyboardWrong == 0, "the keyboard's states were not moved in %u of 3 frames", keyboardWrong);
    sim.Check(s.iconFilter == IconFilterLinear, "the icons were drawn with filter %u", s.iconFilter);
    // Each of the 11 reads must see 1/640, and the 32-bit address two bytes into its instruction
    // must still be HudWidthScale.
    for (std::uint32_t i = 0; i < 11; ++i)
        sim.Check(s.hudScales[i] == 1.0f / 640.0f && At<std::uint32_t>(HudScaleReads[i] + 2) == HudWidthScale,
                  "the HUD's scale at 0x%06X read %g", HudScaleReads[i], s.hudScales[i]);
}
