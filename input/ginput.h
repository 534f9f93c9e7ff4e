#pragma once
// GInput (GInputSA.asi), another party's gamepad plug-in: its pad interface tells whether the
// player uses the control set in which the right trigger is free for the wheel. The pad is
// fetched once GInput is loaded; without it a do-nothing pad answers, so callers only ever
// check that a pad has been fetched at all.

#include <cstdint>

#include "host/host_memory.h"
#include "host/program_record.h"

namespace keldor {

// GInput's pad interface as the core calls it, by the slots of its method table (slot 0, the
// destructor, is never called). ginput_win32.cpp makes the calls on GInput's own object.
class IGInputPad {
public:
    virtual std::uint8_t Slot1() = 0;  // non-zero: the pad answers events
    virtual std::uint8_t Slot2() = 0;  // non-zero: GInput counts the trigger as in use
    virtual std::int32_t Slot3() = 0;
    virtual std::uint32_t Slot4(std::uint32_t first, std::uint32_t second) = 0;
    virtual std::uint32_t SendEvent(std::uint32_t event, void* record) = 0;  // slot 5

protected:
    ~IGInputPad() = default;
};

// The pad used when GInput offers none: answers nothing, keeps no data.
class CDummyPad final : public IGInputPad {
public:
    std::uint8_t Slot1() override { return 0; }
    std::uint8_t Slot2() override { return 0; }
    std::int32_t Slot3() override { return -1; }
    std::uint32_t Slot4(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t SendEvent(std::uint32_t, void*) override { return 0; }
};

// The one CDummyPad, made on first use.
IGInputPad* _GInput_SafeMode();

// GInputSA.asi as the program reaches it: ginput_win32.cpp inside the game, fakes in tests.
class GinputPlugin {
public:
    // GetModuleHandleExA(0, "GInputSA.asi"): a reference that keeps GInput loaded while
    // its pad is in use; false when it could not be taken.
    virtual bool TakeReference() = 0;
    // The export with ordinal 1, called without arguments: GInput's pad, or null when the
    // export is missing or returns null.
    virtual IGInputPad* CallPadExport() = 0;
    // FreeLibrary of the reference taken.
    virtual void ReleaseReference() = 0;

protected:
    ~GinputPlugin() = default;
};

// The plug-in port in use. Until one is installed GInput's reference can never be taken,
// so its loaded plug-in only ever yields the do-nothing pad.
GinputPlugin*& CurrentGinputPlugin();
// That pointer, for the program's list of records: at load it points at no plug-in.
ProgramRecord GinputPluginRecord();
// The production port, in ginput_win32.cpp.
GinputPlugin& SystemGinputPlugin();

// Pad settings record sent with event 7: 40 bytes, its size first; afterwards the low four
// bits of byte 4 hold the control set.
inline constexpr std::uint32_t kPadSettingsEvent = 7;
inline constexpr std::uint32_t kPadSettingsSize = 40;

struct GinputState {
    IGInputPad* ginputPad = nullptr;  // null until fetched
    bool ginputTried = false;         // the fetch has been made
    bool referenceTaken = false;      // GInput is kept loaded on our account
};

// The program-wide record.
GinputState& CurrentGinput();

// Fetches GInput's pad once GInputSA.asi is loaded, on the first frame it is asked for
// after that; the do-nothing pad when GInput offers none.
void ObtainGinputPad();

// The control set GInput reports is 1 and the game's pad record has no settings of its own
// pending (its 16-bit word at +0x10A is 0).
bool QueryPadSettings(HostAddr pad);

// GInput's pad reports the trigger in use.
bool GinputSlot2();

// Dynamic unload: GInput's reference goes back and the pad is forgotten.
void ReleaseGinput();

}  // namespace keldor
