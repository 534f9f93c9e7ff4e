#pragma once
// The game's routines answered from fields a test sets, with every call recorded.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/host_routines.h"

namespace keldor::fakes {

class FakeHostRoutines : public HostRoutines {
public:
    struct PrintCall {
        float x, y;
        HostAddr text;
    };
    struct ThiscallCall {
        HostAddr routine, self;
        std::uint32_t argument;
    };

    // Answers. `findPlayer`, when set, overrides `player` (it gets the index).
    HostAddr player = 0;
    HostAddr pad = 0;
    std::function<HostAddr(std::int32_t)> findPlayer;
    std::uint8_t padBusy = 0;
    float unlimitedAmmoValue = 0.0f;
    std::uint8_t slowMotionVeto = 0;
    // Run-time routines (callees found at call sites): answered by these when set,
    // otherwise 0.
    std::function<std::uint8_t(HostAddr routine, HostAddr self)> thiscallByte;
    std::function<std::uint32_t(HostAddr routine, HostAddr self, std::uint32_t)> thiscall1;
    // The game's star row: what it does when called (print its stars, say), and the y it
    // answers for the row.
    std::function<void()> starRow;
    // What the game's text queue does when it is drawn (record the order, say).
    std::function<void()> renderFontBuffer;
    float starRowY = 0.0f;
    // When set, the row's y worked out as the game does from the call's arguments, in place
    // of starRowY.
    std::function<float(std::uint8_t mode, float y, std::int32_t rows)> starRowYOf;

    // Records.
    std::vector<std::int32_t> findPlayerCalls;
    int findPadCalls = 0;
    int padBusyCalls = 0;
    int unlimitedAmmoCalls = 0;
    int slowMotionVetoCalls = 0;
    std::vector<std::pair<HostAddr, std::int32_t>> setWeaponSlotCalls;
    std::vector<PrintCall> printCalls;
    std::vector<ThiscallCall> thiscallCalls;
    int starRowCalls = 0;
    int renderFontBufferCalls = 0;
    struct RowYCall {
        std::uint8_t mode;
        float y;
        std::int32_t rows;
    };
    std::vector<RowYCall> rowYCalls;

    HostAddr FindPlayer(std::int32_t index) override;
    HostAddr FindPad(std::int32_t index) override;
    std::uint8_t PadBusy(HostAddr pad) override;
    void SetWeaponSlot(HostAddr player, std::int32_t slot) override;
    float UnlimitedAmmoValue() override;
    std::uint8_t SlowMotionVeto() override;
    void PrintString(float x, float y, HostAddr text) override;
    void RenderFontBuffer() override;
    void DrawStarRow() override;
    float StarRowY(std::uint8_t mode, float y, std::int32_t rows) override;
    std::uint8_t CallThiscallByte(HostAddr routine, HostAddr self) override;
    std::uint32_t CallThiscall1(HostAddr routine, HostAddr self, std::uint32_t argument) override;
};

}  // namespace keldor::fakes
