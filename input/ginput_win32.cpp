// GInputSA.asi inside the game. Its export with ordinal 1 takes no arguments and returns its
// pad object in EAX. The object's first word points at its method table; every method is
// called with the object in ECX (thiscall) and removes its own stack arguments, byte
// results in AL, 32-bit results in EAX.

#include <windows.h>

#include <cstdint>

#include "host/host_addresses.h"
#include "input/ginput.h"

namespace keldor {

namespace {

struct PadMethods {
    void* destructor;  // slot 0, never called
    std::uint8_t(__attribute__((thiscall)) * slot1)(void* self);
    std::uint8_t(__attribute__((thiscall)) * slot2)(void* self);
    std::int32_t(__attribute__((thiscall)) * slot3)(void* self);
    std::uint32_t(__attribute__((thiscall)) * slot4)(void* self, std::uint32_t, std::uint32_t);
    std::uint32_t(__attribute__((thiscall)) * slot5)(void* self, std::uint32_t, void*);
};

struct PadObject {
    const PadMethods* methods;
};

using PadExportFn = PadObject*(__attribute__((cdecl)) *)();

// GInput's object behind the core's view of the interface.
class ForeignPad final : public IGInputPad {
public:
    PadObject* object = nullptr;

    std::uint8_t Slot1() override { return object->methods->slot1(object); }
    std::uint8_t Slot2() override { return object->methods->slot2(object); }
    std::int32_t Slot3() override { return object->methods->slot3(object); }
    std::uint32_t Slot4(std::uint32_t first, std::uint32_t second) override {
        return object->methods->slot4(object, first, second);
    }
    std::uint32_t SendEvent(std::uint32_t event, void* record) override {
        return object->methods->slot5(object, event, record);
    }
};

class Win32GinputPlugin final : public GinputPlugin {
public:
    bool TakeReference() override {
        HMODULE module = nullptr;
        if (!GetModuleHandleExA(0, GinputModuleNarrow, &module)) return false;
        module_ = module;
        return true;
    }
    IGInputPad* CallPadExport() override {
        auto padExport = reinterpret_cast<PadExportFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(1))));
        if (!padExport) return nullptr;
        PadObject* object = padExport();
        if (!object) return nullptr;
        pad_.object = object;
        return &pad_;
    }
    // At a dynamic unload only: FreeLibrary inside the entry routine is safe then.
    void ReleaseReference() override {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        pad_.object = nullptr;
    }

private:
    HMODULE module_ = nullptr;
    ForeignPad pad_;
};

Win32GinputPlugin gPlugin;

}  // namespace

GinputPlugin& SystemGinputPlugin() { return gPlugin; }

}  // namespace keldor
