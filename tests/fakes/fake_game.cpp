/*
 * Builds the fake game that the tests run against. The constructor saves the global ports, routine
 * table and settings, then maps the image and heap. It writes the expected instructions at every
 * site, points the ports at its own members and fills the routine table with made-up addresses.
 * The destructor resets the host integration and restores the saved globals. The Add methods map
 * other plug-ins and can repoint call sites at them, and records come from a bump allocator on the
 * heap.
 */
#include "tests/fakes/fake_game.h"

#include "host/host_addresses.h"
#include "host/lifecycle.h"
#include "host/patching.h"

namespace keldor::fakes {

namespace {

// Writes the word as four little-endian bytes.
void PokeWord(FakeHostMemory& memory, HostAddr address, std::uint32_t word) {
    memory.Poke(address, {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                          std::uint8_t(word >> 24)});
}

// The array length is deduced from its type, so the whole table is poked and nothing more.
template <std::size_t N>
void PokeArray(FakeHostMemory& memory, HostAddr address, const std::uint8_t (&bytes)[N]) {
    memory.Poke(address, std::vector<std::uint8_t>(bytes, bytes + N));
}

}  // namespace

// The globals are saved before anything changes them, so the destructor can put back exactly what
// was there.
FakeGame::FakeGame() {
    savedPorts_ = CurrentPorts();
    savedRoutines_ = OurRoutines();
    savedSettings_ = CurrentSettings();

    memory.Map(kCodeBase, kCodeSize, kPageExecuteRead, kCodeBase);
    // The last argument is the allocation base. Giving the data pages kCodeBase makes code and
    // data one allocation, as in the real image, while the heap stands alone.
    memory.Map(kDataBase, kDataSize, 0x04 /* PAGE_READWRITE */, kCodeBase);
    memory.Map(kHeapBase, kHeapSize, 0x04, kHeapBase);
    memory.SetExecutableBase(HostImageBase);

    // Start-up's code words.
    PokeWord(memory, CodeWordFindPlayerPed, CodeWordFindPlayerPedValue);
    PokeWord(memory, CodeWordImageProbe, CodeWordImageProbeValue);
    // The three frame sites and the background site.
    memory.PokeCall(SiteFrameHook, HostGameProcess);
    memory.PokeCall(SiteDrawHook, HostHudDraw);
    memory.PokeCall(SiteController, HostUpdatePads);
    memory.PokeCall(SiteBackground, HostRender2dStuff);
    // The call-site table.
    memory.PokeCall(SitePadA, HostPadCycleWeaponRightJustDown);
    memory.PokeCall(SitePadB, HostPadCycleWeaponLeftJustDown);
    for (int i = 0; i < 4; ++i) memory.PokeCall(SiteWeaponHud[i], SiteWeaponHudCallee[i]);
    // Slow motion: call, then "test al,al".
    for (HostAddr site : SiteSlowMotion) {
        memory.PokeCall(site, HostTimerGetIsSlowMotionActive);
        // A call instruction takes 5 bytes, so the instruction after it begins at site + 5.
        memory.Poke(site + 5, {0x84, 0xC0});
    }
    // Empty-weapon guard.
    memory.PokeCall(SiteGuardA, HostPadGetWeapon);
    // 0x85 0xC0 is test eax,eax, placed right after the call.
    memory.Poke(SiteGuardA + 5, {0x85, 0xC0});
    memory.PokeCall(SiteGuardB, HostCameraUsing1stPersonWeaponMode);
    PokeWord(memory, SiteGuardB + 5, SiteGuardBFollowingWord);
    memory.Poke(SiteGuardTest, {0x85, 0xC0});
    PokeArray(memory, SiteGuardC, SiteGuardCBytes);
    // Integrated HUD.
    PokeWord(memory, HostHudDrawPlayerInfo, HostHudDrawPlayerInfoWord);
    PokeWord(memory, HostHudDrawWanted, HostHudDrawWantedWord);
    memory.PokeCall(SiteClock, HostPrintString);
    memory.PokeCall(SiteMoney, HostPrintString);
    memory.PokeCall(SiteStarRoutine, HostHudDrawWanted);
    memory.PokeCall(SiteStarPrint, HostPrintString);
    for (HostAddr site : SiteBlink) PokeArray(memory, site, SiteBlinkBytes);
    // Game data at its start values.
    memory.Put(HostTimerTimeScale, 1.0f);

    // The ports point into this object, so it must outlive every use of them; copying is deleted
    // for the same reason.
    CurrentPorts().memory = &memory;
    CurrentPorts().routines = &routines;
    CurrentPorts().platform = &platform;
    ProgramRoutines& ours = OurRoutines();
    // Distinct offsets from kOurBase let a test tell which of our routines a patched site calls
    // just by comparing addresses.
    ours.frameHook = kOurBase + 0x100;
    ours.drawHook = kOurBase + 0x200;
    ours.controller = kOurBase + 0x300;
    ours.padHookA = kOurBase + 0x400;
    ours.padHookB = kOurBase + 0x500;
    ours.weaponHudGateA = kOurBase + 0x600;
    ours.weaponHudGateB = kOurBase + 0x700;
    ours.slowMotionWrapper = kOurBase + 0x800;
    ours.guardHookA = kOurBase + 0x900;
    ours.guardStubB = kOurBase + 0xA00;
    ours.guardStubC = kOurBase + 0xB00;
    ours.backgroundHook = kOurBase + 0xC00;
    ours.resetHook = kOurBase + 0x1100;
    ours.clockHook = kOurBase + 0xD00;
    ours.moneyHook = kOurBase + 0xE00;
    ours.wantedStarsHook = kOurBase + 0xF00;
    ours.starCaptureHook = kOurBase + 0x1000;
    ours.nativeBlinkByte = kOurBase + 0x2000;
    CurrentSettings() = Settings{};
    ResetHostIntegration();

    // Gives start-up a module path inside kModuleDir, the same folder as kIniPath.
    platform.moduleFileName = std::wstring(kModuleDir) + L"KELDOR.Wheel.asi";
    platform.profilePath = kIniPath;
}

FakeGame::~FakeGame() {
    // The host integration is reset while this game's ports are still installed, and only then are
    // the saved globals put back.
    ResetHostIntegration();
    CurrentPorts() = savedPorts_;
    OurRoutines() = savedRoutines_;
    CurrentSettings() = savedSettings_;
}

HostAddr FakeGame::AddGinput(bool redirect) {
    // Maps 64 KiB of execute-read code, places the signatures at their offsets and registers the
    // module. Redirecting repoints both pad sites and the first guard site into that code.
    memory.Map(kGinputBase, 0x10000, kPageExecuteRead, kGinputBase);
    memory.AddModule(GinputModule, kGinputBase);
    PokeArray(memory, kGinputBase + GinputPadAOffset, GinputPadSignature);
    PokeArray(memory, kGinputBase + GinputPadBOffset, GinputPadSignature);
    PokeArray(memory, kGinputBase + GinputGuardOffset, GinputGuardSignature);
    if (redirect) {
        memory.PokeCall(SitePadA, kGinputBase + GinputPadAOffset);
        memory.PokeCall(SitePadB, kGinputBase + GinputPadBOffset);
        memory.PokeCall(SiteGuardA, kGinputBase + GinputGuardOffset);
    }
    return kGinputBase;
}

HostAddr FakeGame::AddCleo(bool redirect) {
    memory.Map(kCleoBase, 0x20000, kPageExecuteRead, kCleoBase);
    memory.AddModule(CleoModule, kCleoBase);
    // Only the frame-hook site is repointed, into CLEO's code at CleoFrameOffset.
    if (redirect) memory.PokeCall(SiteFrameHook, kCleoBase + CleoFrameOffset);
    return kCleoBase;
}

HostAddr FakeGame::AddPlugin(const wchar_t* name, HostAddr base) {
    // Code and data are both mapped with `base` as their allocation base, so they count as one
    // allocation.
    memory.Map(base, kPluginCodeSize, kPageExecuteRead, base);
    memory.Map(base + kPluginCodeSize, kPluginCodeSize, 0x04 /* PAGE_READWRITE */, base);
    memory.AddModule(name, base);
    return base;
}

// A bump allocator with no freeing: each size is rounded up to 16, so 0x41 bytes advance the
// cursor by 0x50.
HostAddr FakeGame::Allocate(std::uint32_t size) {
    const HostAddr at = heapNext_;
    heapNext_ += (size + 15u) & ~15u;
    return at;
}

// Layout: the player record holds a pointer to a small block. That block's first word points to
// the wanted record, which holds the level. Health is set to 100.
HostAddr FakeGame::NewPlayer(std::uint32_t wantedLevel) {
    const HostAddr player = Allocate(0x800);
    const HostAddr block = Allocate(0x10);
    const HostAddr wanted = Allocate(0x40);
    memory.Put(block, wanted);
    memory.Put(wanted + WantedRecord::level, wantedLevel);
    memory.Put(player + PlayerRecord::wantedBlock, block);
    memory.Put(player + PlayerRecord::health, 100.0f);
    return player;
}

HostAddr FakeGame::NewPad() { return Allocate(0x200); }

void FakeGame::MakeReady() {
    routines.player = NewPlayer();
    routines.pad = NewPad();
}

// Reads the target of the call currently stored at the site, so tests can see whether a site was
// patched.
HostAddr FakeGame::CalleeAt(HostAddr site) const {
    return CallTargetAt(memory, site);
}

}  // namespace keldor::fakes
