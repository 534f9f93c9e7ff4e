#pragma once
// The game's functions that the core calls. Each call is made at a fixed address with the
// game's own calling convention by host_routines_win32.cpp; the addresses and conventions
// are listed once in host_addresses.h. Native tests answer these with fake game routines.

#include <cstdint>

#include "host/host_memory.h"

namespace keldor {

class HostRoutines {
public:
    // HostFindPlayerPed, cdecl (int index) -> player record or 0.
    virtual HostAddr FindPlayer(std::int32_t index) = 0;
    // HostPadGetPad, cdecl (int index) -> pad record or 0.
    virtual HostAddr FindPad(std::int32_t index) = 0;
    // HostPadGetTarget, thiscall on the pad record, byte result.
    virtual std::uint8_t PadBusy(HostAddr pad) = 0;
    // HostPlayerPedMakeChangesForNewWeapon, thiscall on the player record, one stack argument
    // the callee removes.
    virtual void SetWeaponSlot(HostAddr player, std::int32_t slot) = 0;
    // Unlimited-ammunition value, cdecl, float result on the x87 stack.
    virtual float UnlimitedAmmoValue() = 0;
    // Slow-motion veto, cdecl, byte result; non-zero forbids slow motion.
    virtual std::uint8_t SlowMotionVeto() = 0;
    // HostPrintString, cdecl (float x, float y, const char* text); the caller cleans up.
    virtual void PrintString(float x, float y, HostAddr text) = 0;
    // HostRenderFontBuffer, cdecl, no arguments: draws the strings the game has queued.
    virtual void RenderFontBuffer() = 0;
    // HostHudDrawWanted, cdecl, no arguments: the game's row of wanted stars.
    virtual void DrawStarRow() = 0;
    // HostHudGetYPosBasedOnHealth, cdecl (uint8 mode, float y, int32 rows) -> float in ST0.
    virtual float StarRowY(std::uint8_t mode, float y, std::int32_t rows) = 0;

    // Routines whose address is only known at run time (a callee found at a call site,
    // possibly another plug-in's): thiscall with no stack argument and a byte result ...
    virtual std::uint8_t CallThiscallByte(HostAddr routine, HostAddr self) = 0;
    // ... and thiscall with one stack argument the callee removes, 32-bit result.
    virtual std::uint32_t CallThiscall1(HostAddr routine, HostAddr self, std::uint32_t argument) = 0;

protected:
    ~HostRoutines() = default;
};

}  // namespace keldor
