#pragma once
// GInput as the tests script it: a pad that answers its slots from fields and records its
// calls, and the plug-in port that hands it out. Header-only, for the suites that link the
// input folder; installing a FakeGinputPlugin makes it the port until it is destroyed.

#include <cstdint>
#include <cstring>

#include "input/ginput.h"

namespace keldor::fakes {

class FakeGinputPad final : public IGInputPad {
public:
    std::uint8_t slot1 = 1;       // answers events
    std::uint8_t slot2 = 0;       // trigger in use
    std::uint8_t controlsSet = 1;  // written into the low nibble of byte 4 of event 7's record
    int slot1Calls = 0, slot2Calls = 0, events = 0;
    std::uint32_t lastEvent = 0;
    std::uint8_t lastRecord[kPadSettingsSize] = {};  // the record as it arrived

    std::uint8_t Slot1() override { ++slot1Calls; return slot1; }
    std::uint8_t Slot2() override { ++slot2Calls; return slot2; }
    std::int32_t Slot3() override { return 0; }
    std::uint32_t Slot4(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t SendEvent(std::uint32_t event, void* record) override {
        ++events;
        lastEvent = event;
        auto* bytes = static_cast<std::uint8_t*>(record);
        std::memcpy(lastRecord, bytes, kPadSettingsSize);
        if (event == kPadSettingsEvent)
            bytes[4] = std::uint8_t((bytes[4] & 0xF0) | (controlsSet & 0x0F));
        return 1;
    }
};

class FakeGinputPlugin final : public GinputPlugin {
public:
    FakeGinputPlugin() : saved_(CurrentGinputPlugin()) {
        CurrentGinputPlugin() = this;
        CurrentGinput() = GinputState{};
    }
    ~FakeGinputPlugin() {
        CurrentGinput() = GinputState{};
        CurrentGinputPlugin() = saved_;
    }
    FakeGinputPlugin(const FakeGinputPlugin&) = delete;
    FakeGinputPlugin& operator=(const FakeGinputPlugin&) = delete;

    bool referenceAvailable = true;
    bool exportPresent = true;
    bool exportReturnsNull = false;
    FakeGinputPad pad;
    int references = 0;  // taken and not yet released
    int referencesTaken = 0, exportCalls = 0, releases = 0;

    bool TakeReference() override {
        if (!referenceAvailable) return false;
        ++references;
        ++referencesTaken;
        return true;
    }
    IGInputPad* CallPadExport() override {
        if (!exportPresent) return nullptr;
        ++exportCalls;
        return exportReturnsNull ? nullptr : &pad;
    }
    void ReleaseReference() override {
        --references;
        ++releases;
    }

private:
    GinputPlugin* saved_;
};

}  // namespace keldor::fakes
