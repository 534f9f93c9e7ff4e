#include "input/ginput.h"

#include <cstring>

#include "host/host_addresses.h"
#include "host/ports.h"

namespace keldor {

namespace {

// Without GInput's module port: nothing to reference, nothing to fetch.
class NoGinputPlugin final : public GinputPlugin {
public:
    bool TakeReference() override { return false; }
    IGInputPad* CallPadExport() override { return nullptr; }
    void ReleaseReference() override {}
};

NoGinputPlugin gNoPlugin;

GinputPlugin* NoPlugin() { return &gNoPlugin; }

}  // namespace

IGInputPad* _GInput_SafeMode() {
    static CDummyPad pad;
    return &pad;
}

GinputPlugin*& CurrentGinputPlugin() {
    static GinputPlugin* plugin = &gNoPlugin;
    return plugin;
}

ProgramRecord GinputPluginRecord() {
    return RecordOf<CurrentGinputPlugin, NoPlugin>("input/ginput.cpp", "CurrentGinputPlugin", "gamepad");
}

GinputState& CurrentGinput() {
    static GinputState state;
    return state;
}

void ObtainGinputPad() {
    GinputState& state = CurrentGinput();
    // Until GInput is loaded the fetch waits: a loader may bring it in after our first frames.
    if (state.ginputTried || Memory().ModuleBase(GinputModule) == 0) return;
    state.ginputTried = true;
    if (state.ginputPad) return;
    IGInputPad* pad = nullptr;
    if (CurrentGinputPlugin()->TakeReference()) {
        state.referenceTaken = true;
        pad = CurrentGinputPlugin()->CallPadExport();
    }
    state.ginputPad = pad ? pad : _GInput_SafeMode();
}

bool QueryPadSettings(HostAddr pad) {
    std::uint8_t record[kPadSettingsSize] = {};
    const std::uint32_t size = kPadSettingsSize;
    std::memcpy(record, &size, sizeof size);
    IGInputPad* ginputPad = CurrentGinput().ginputPad;
    if (ginputPad && ginputPad->Slot1() != 0) ginputPad->SendEvent(kPadSettingsEvent, record);
    return (record[4] & 0x0F) == 1 && ReadHost<std::uint16_t>(Memory(), pad + PadRecord::Mode) == 0;
}

bool GinputSlot2() {
    IGInputPad* ginputPad = CurrentGinput().ginputPad;
    return ginputPad && ginputPad->Slot2() != 0;
}

void ReleaseGinput() {
    // The pad lives in GInput's module: forget it before the module may go.
    const bool referenceTaken = CurrentGinput().referenceTaken;
    CurrentGinput() = GinputState{};
    if (referenceTaken) CurrentGinputPlugin()->ReleaseReference();
}

}  // namespace keldor
