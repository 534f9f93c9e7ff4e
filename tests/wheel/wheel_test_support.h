#pragma once
// Shared set-up of the wheel tests: a fake game with a ready player and pad, the wheel's
// program-wide records reset, and recorders in place of the other subsystems' routines.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_addresses.h"
#include "input/input_frame.h"
#include "tests/fakes/fake_game.h"
#include "weapons/inventory.h"
#include "wheel/wheel_frame.h"
#include "wheel/wheel_links.h"
#include "wheel/wheel_state.h"

namespace keldor::wheel_tests {

// A weapon entry as the snapshot would hold it.
WeaponEntry Entry(std::int32_t slot, std::int32_t id, std::uint32_t total = 30,
                  bool available = true);

// A snapshot with fists, bat, 9mm, shotgun, micro SMG, AK-47, country rifle, RPG, grenades,
// spray can and parachute, the fists current.
InventorySnapshot StockedSnapshot();

// What the recorder links saw, and what they answer.
struct LinkRecorder {
    std::vector<std::string> calls;
    bool graphicsReady = true;
    bool deviceOperational = true;
    bool drawResult = true;
    // What the first-frame installation of the call-site table reports.
    bool tableInstalled = true;
    std::int32_t backgroundFrame = -1;
    TriggerOutcome trigger;
    // Gamepad values copied into every frame sample.
    InputFrame pad;
    // The frame of the last drawWheel call.
    WheelFrame frame;

    int Count(const std::string& call) const;
};

LinkRecorder& Recorder();

// Resets every program-wide record the wheel owns and installs the recorder links.
void ResetWheelRecords();

// Writes one weapon into a slot of a player record.
void PutWeapon(fakes::FakeHostMemory& memory, HostAddr player, std::int32_t slot,
               std::int32_t id, std::uint32_t total, std::uint32_t clip = 0);
void SetCurrentSlot(fakes::FakeHostMemory& memory, HostAddr player, std::uint8_t slot);

// The game's weapon-slot routine switches the current slot, as the real one does.
class SwitchingRoutines final : public fakes::FakeHostRoutines {
public:
    explicit SwitchingRoutines(fakes::FakeHostMemory& memory) : memory_(memory) {}
    void SetWeaponSlot(HostAddr who, std::int32_t slot) override {
        FakeHostRoutines::SetWeaponSlot(who, slot);
        SetCurrentSlot(memory_, who, std::uint8_t(slot));
    }

private:
    fakes::FakeHostMemory& memory_;
};

}  // namespace keldor::wheel_tests
