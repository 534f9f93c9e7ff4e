#pragma once
// The game as the tests see it: a fake address space holding the executable's image at
// 0x400000 with the expected code at every site the plug-in verifies or patches, the game's
// data pages, a heap for player and pad records, and the fake platform and game routines.
// Constructing one installs the three fake ports into CurrentPorts(), fills OurRoutines()
// with made-up addresses, resets the settings and the host integration records; destroying
// it puts all of that back. Use one per test (a fixture member).

#include <cstdint>

#include "host/ports.h"
#include "host/program_routines.h"
#include "host/settings.h"
#include "tests/fakes/fake_host_memory.h"
#include "tests/fakes/fake_host_routines.h"
#include "tests/fakes/fake_platform.h"

namespace keldor::fakes {

class FakeGame {
public:
    // The image: code pages (execute-read) and data pages (read-write), both of the
    // allocation 0x400000, like the game's own image.
    static constexpr HostAddr kCodeBase = 0x400000;
    static constexpr std::uint32_t kCodeSize = 0x460000;  // up to 0x860000
    static constexpr HostAddr kDataBase = 0x860000;
    static constexpr std::uint32_t kDataSize = 0x4A0000;  // up to 0xD00000
    // Heap for records made by the tests (player, pad, device, ...).
    static constexpr HostAddr kHeapBase = 0x02000000;
    static constexpr std::uint32_t kHeapSize = 0x00400000;
    // Where the other parties' plug-ins are mapped when added.
    static constexpr HostAddr kGinputBase = 0x10000000;
    static constexpr HostAddr kCleoBase = 0x20000000;
    // Our own routines: made-up addresses in a range nothing maps.
    static constexpr HostAddr kOurBase = 0x6F000000;

    FakeGame();
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    FakeHostMemory memory;
    FakeHostRoutines routines;
    FakePlatform platform;

    // The library's file and settings file as start-up will find them.
    static constexpr const wchar_t* kModuleDir = L"C:\\Games\\GTA San Andreas\\";
    static constexpr const wchar_t* kIniPath = L"C:\\Games\\GTA San Andreas\\KELDOR.Wheel.ini";

    // Maps GInputSA.asi with the code of its three routines; with `redirect`, also points
    // the two pad sites and 0x68628E at them as GInput does when it loads first.
    HostAddr AddGinput(bool redirect = true);
    // Maps CLEO.asi; with `redirect`, points 0x53E981 at its routine (base + 0xE430).
    HostAddr AddCleo(bool redirect = true);
    // Maps a loaded plug-in of another party at `base`: 64 KiB of code (execute-read), then
    // 64 KiB of data (read-write), one allocation, registered under `name`.
    static constexpr std::uint32_t kPluginCodeSize = 0x10000;
    HostAddr AddPlugin(const wchar_t* name, HostAddr base);

    // Zeroed memory on the heap, 16-byte aligned.
    HostAddr Allocate(std::uint32_t size);
    // A player record that passes every readiness check (alive, wanted block present,
    // normal state, slot 0) with the given wanted level.
    HostAddr NewPlayer(std::uint32_t wantedLevel = 0);
    // A pad record with every field zero.
    HostAddr NewPad();
    // Both of the above, made the answers of HostFindPlayerPed and HostPadGetPad.
    void MakeReady();

    // E8 call at `site`: the callee it holds now (0 when the byte is not E8).
    HostAddr CalleeAt(HostAddr site) const;

private:
    Ports savedPorts_;
    ProgramRoutines savedRoutines_;
    Settings savedSettings_;
    HostAddr heapNext_ = kHeapBase;
};

}  // namespace keldor::fakes
