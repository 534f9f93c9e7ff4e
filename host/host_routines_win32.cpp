// The game's routines, called at their fixed addresses with the game's conventions:
// cdecl (the caller removes the arguments) and thiscall (object in ECX, the callee removes
// the stack arguments); byte results in AL, float results in ST0.

#include <cstdint>

#include "host/host_addresses.h"
#include "host/system_ports.h"

namespace keldor {

namespace {

template <class Function>
Function At(HostAddr address) {
    return reinterpret_cast<Function>(static_cast<std::uintptr_t>(address));
}

using LookupFn = std::uint32_t(__attribute__((cdecl)) *)(std::int32_t);
using ThiscallByteFn = std::uint8_t(__attribute__((thiscall)) *)(std::uint32_t);
using Thiscall1Fn = std::uint32_t(__attribute__((thiscall)) *)(std::uint32_t, std::uint32_t);
using FloatFn = float(__attribute__((cdecl)) *)();
using ByteFn = std::uint8_t(__attribute__((cdecl)) *)();
using PrintFn = void(__attribute__((cdecl)) *)(float, float, std::uint32_t);
using VoidFn = void(__attribute__((cdecl)) *)();
// The byte argument travels in a 32-bit slot; zero-extended here.
using RowYFn = float(__attribute__((cdecl)) *)(std::uint32_t, float, std::int32_t);

class GameRoutines final : public HostRoutines {
public:
    HostAddr FindPlayer(std::int32_t index) override {
        return At<LookupFn>(HostFindPlayerPed)(index);
    }
    HostAddr FindPad(std::int32_t index) override { return At<LookupFn>(HostPadGetPad)(index); }
    std::uint8_t PadBusy(HostAddr pad) override { return At<ThiscallByteFn>(HostPadGetTarget)(pad); }
    void SetWeaponSlot(HostAddr player, std::int32_t slot) override {
        At<Thiscall1Fn>(HostPlayerPedMakeChangesForNewWeapon)(player,
                                                              static_cast<std::uint32_t>(slot));
    }
    float UnlimitedAmmoValue() override { return At<FloatFn>(HostStatsGetPercentageProgress)(); }
    std::uint8_t SlowMotionVeto() override { return At<ByteFn>(HostIsPlayerOnAMission)(); }
    void PrintString(float x, float y, HostAddr text) override {
        At<PrintFn>(HostPrintString)(x, y, text);
    }
    void RenderFontBuffer() override { At<VoidFn>(HostRenderFontBuffer)(); }
    void DrawStarRow() override { At<VoidFn>(HostHudDrawWanted)(); }
    float StarRowY(std::uint8_t mode, float y, std::int32_t rows) override {
        return At<RowYFn>(HostHudGetYPosBasedOnHealth)(mode, y, rows);
    }
    std::uint8_t CallThiscallByte(HostAddr routine, HostAddr self) override {
        return At<ThiscallByteFn>(routine)(self);
    }
    std::uint32_t CallThiscall1(HostAddr routine, HostAddr self, std::uint32_t argument) override {
        return At<Thiscall1Fn>(routine)(self, argument);
    }
};

GameRoutines gRoutines;

}  // namespace

HostRoutines& GameHostRoutines() { return gRoutines; }

}  // namespace keldor
