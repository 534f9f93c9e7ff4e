// Stand-in for GInputSA.asi, the gamepad plug-in of another party. It carries what the
// plug-in under test relies on: the module name, a pad interface from the export with
// ordinal 1, and three routines at fixed offsets that begin with the code bytes the
// plug-in compares before it accepts GInput's redirects of the game's call sites.

#include <windows.h>

#include <cstring>

#include "game/host/game_layout.h"
#include "mods/standin_api.h"
#include "game/x86/emitter.h"

namespace {

using namespace sim;

GinputLog ginputLog;

// The routines must lie inside this module at fixed offsets; the linker places this area
// at RVA 0x1000 (see sim/CMakeLists.txt), so it spans RVA 0x1000..0x6000.
__attribute__((section(".gicode"), used)) unsigned char codeArea[0x5000];

constexpr std::uint32_t PadAOffset = 0x39B0;
constexpr std::uint32_t PadBOffset = 0x3A10;
constexpr std::uint32_t WeaponOffset = 0x3770;

HMODULE self;

std::uint32_t Base() { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self)); }

std::uint32_t AddressOf(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// cmp word [ecx+0x10E],0; jz +3; xor al,al; ret; cmp byte [ecx+0x11D],0; jnz -12; then
// GInput's own answer.
void EmitPadRoutine(std::uint32_t address, std::uint32_t* calls, std::uint32_t* ecx,
                    const std::uint8_t* result) {
    X86Code c(address);
    c.Raw({0x66, 0x83, 0xB9, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x74, 0x03, 0x32,
           0xC0, 0xC3, 0x80, 0xB9, 0x1D, 0x01, 0x00, 0x00, 0x00, 0x75, 0xF4});
    c.IncMem(AddressOf(calls)).MovToMem(AddressOf(ecx), Reg::Ecx);
    c.MovAlFromMem(AddressOf(result)).Ret();
    WriteCode(c);
}

// push ebx; push esi; push edi; mov edi,[esp+0x10]; mov ebx,ecx; test edi,edi; jz far;
// then GInput's answer, removing the one stack argument.
void EmitWeaponRoutine(std::uint32_t address) {
    X86Code c(address);
    c.Raw({0x53, 0x56, 0x57, 0x8B, 0x7C, 0x24, 0x10, 0x8B, 0xD9,
           0x85, 0xFF, 0x0F, 0x84, 0x8A, 0x00, 0x00, 0x00});
    c.IncMem(AddressOf(&ginputLog.guardCalls));
    c.MovToMem(AddressOf(&ginputLog.guardEcx), Reg::Ebx);
    c.MovToMem(AddressOf(&ginputLog.guardArg), Reg::Edi);
    c.MovFromMem(Reg::Eax, AddressOf(&ginputLog.guardResult));
    c.Pop(Reg::Edi).Pop(Reg::Esi).Pop(Reg::Ebx).Ret(4);
    c.PadTo(address + 17 + 0x8A);  // no character: nothing to check
    c.XorSelf(Reg::Eax).Pop(Reg::Edi).Pop(Reg::Esi).Pop(Reg::Ebx).Ret(4);
    WriteCode(c);
}

void LayDownRoutines() {
    const std::uint32_t base = Base();
    DWORD previous;
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READWRITE, &previous);
    EmitPadRoutine(base + PadAOffset, &ginputLog.padACalls, &ginputLog.padAEcx, &ginputLog.padAResult);
    EmitPadRoutine(base + PadBOffset, &ginputLog.padBCalls, &ginputLog.padBEcx, &ginputLog.padBResult);
    EmitWeaponRoutine(base + WeaponOffset);
    VirtualProtect(codeArea, sizeof codeArea, PAGE_EXECUTE_READ, &previous);
}

// The pad interface: an object whose first word points at its method table; every method
// finds the object in ECX (thiscall) and removes its own stack arguments. Each records the
// ECX it got, so a scenario sees how the plug-in called it.
struct PadObject {
    void* const* methods;
};

void Note(std::uint32_t slot, PadObject* self) {
    ++ginputLog.slotCalls[slot];
    ginputLog.slotEcx[slot] = AddressOf(self);
}

__attribute__((thiscall)) void PadDestroy(PadObject* self, int) { Note(0, self); }
__attribute__((thiscall)) std::uint8_t PadSlot1(PadObject* self) {
    Note(1, self);
    return ginputLog.slot1Result;
}
__attribute__((thiscall)) std::uint8_t PadSlot2(PadObject* self) {
    Note(2, self);
    return ginputLog.slot2Result;
}
__attribute__((thiscall)) int PadSlot3(PadObject* self) {
    Note(3, self);
    return 0;
}
__attribute__((thiscall)) int PadSlot4(PadObject* self, int, int) {
    Note(4, self);
    return 0;
}
__attribute__((thiscall)) int PadSlot5(PadObject* self, int event, void* record) {
    Note(5, self);
    ++ginputLog.eventCalls;
    ginputLog.lastEvent = static_cast<std::uint32_t>(event);
    if (record) std::memcpy(&ginputLog.lastEventSize, record, 4);
    if (event == 7 && record) {
        auto* bytes = static_cast<std::uint8_t*>(record);
        bytes[4] = static_cast<std::uint8_t>((bytes[4] & 0xF0) | (ginputLog.controlsSet & 0x0F));
    }
    return 1;
}

void* const padMethods[6] = {
    reinterpret_cast<void*>(&PadDestroy), reinterpret_cast<void*>(&PadSlot1),
    reinterpret_cast<void*>(&PadSlot2),   reinterpret_cast<void*>(&PadSlot3),
    reinterpret_cast<void*>(&PadSlot4),   reinterpret_cast<void*>(&PadSlot5)};

PadObject thePad{padMethods};

bool CallsHost(std::uint32_t site, std::uint32_t callee) {
    return *reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(site)) == 0xE8 &&
           RelTarget(site) == callee;
}

void Redirect(std::uint32_t site, std::uint32_t target) {
    void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(site + 1));
    DWORD previous, scratch;
    VirtualProtect(at, 4, PAGE_EXECUTE_READWRITE, &previous);
    const std::uint32_t rel = target - (site + 5);
    std::memcpy(at, &rel, 4);
    FlushInstructionCache(GetCurrentProcess(), at, 4);
    VirtualProtect(at, 4, previous, &scratch);
}

}  // namespace

extern "C" {

// Ordinal 1 (the .def files decide what is exported: the build without it leaves it out).
void* GInputPadInterface() {
    ++ginputLog.interfaceCalls;
    if (ginputLog.returnNullPad) return nullptr;
    ginputLog.padObject = AddressOf(&thePad);
    return &thePad;
}

// GInput takes over the two pad queries and the empty-weapon check, as it does when the
// game starts; only sites that still call the game's routines are taken.
bool SimGinputRedirectSites() {
    const std::uint32_t base = Base();
    if (!CallsHost(game::SitePadA, game::HostPadCycleWeaponRightJustDown) ||
        !CallsHost(game::SitePadB, game::HostPadCycleWeaponLeftJustDown) ||
        !CallsHost(game::SiteGuardA, game::HostPadGetWeapon))
        return false;
    Redirect(game::SitePadA, base + PadAOffset);
    Redirect(game::SitePadB, base + PadBOffset);
    Redirect(game::SiteGuardA, base + WeaponOffset);
    return true;
}

GinputLog* SimGinputLog() { return &ginputLog; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = module;
        LayDownRoutines();
    }
    return TRUE;
}

}  // extern "C"
