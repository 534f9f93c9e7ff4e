/*
 * Each routine first records its call, as an argument entry or a count, then answers from the
 * field a test set. Where a std::function is set, that function answers or acts instead. Empty
 * thiscall functions answer 0.
 */
#include "tests/fakes/fake_host_routines.h"

namespace keldor::fakes {

HostAddr FakeHostRoutines::FindPlayer(std::int32_t index) {
    findPlayerCalls.push_back(index);
    // When set, findPlayer replaces the fixed player and gets the index, so a test can answer
    // differently per player.
    return findPlayer ? findPlayer(index) : player;
}

HostAddr FakeHostRoutines::FindPad(std::int32_t) {
    ++findPadCalls;
    return pad;
}

std::uint8_t FakeHostRoutines::PadBusy(HostAddr) {
    ++padBusyCalls;
    return padBusy;
}

void FakeHostRoutines::SetWeaponSlot(HostAddr who, std::int32_t slot) {
    setWeaponSlotCalls.emplace_back(who, slot);
}

float FakeHostRoutines::UnlimitedAmmoValue() {
    ++unlimitedAmmoCalls;
    return unlimitedAmmoValue;
}

std::uint8_t FakeHostRoutines::SlowMotionVeto() {
    ++slowMotionVetoCalls;
    return slowMotionVeto;
}

void FakeHostRoutines::PrintString(float x, float y, HostAddr text) {
    printCalls.push_back(PrintCall{x, y, text});
}

void FakeHostRoutines::RenderFontBuffer() {
    ++renderFontBufferCalls;
    // The count is bumped before the hook runs, so a hook can log draw order against the other
    // routines.
    if (renderFontBuffer) renderFontBuffer();
}

void FakeHostRoutines::DrawStarRow() {
    ++starRowCalls;
    if (starRow) starRow();
}

float FakeHostRoutines::StarRowY(std::uint8_t mode, float y, std::int32_t rows) {
    rowYCalls.push_back(RowYCall{mode, y, rows});
    return starRowYOf ? starRowYOf(mode, y, rows) : starRowY;
}

std::uint8_t FakeHostRoutines::CallThiscallByte(HostAddr routine, HostAddr self) {
    // The byte-returning thiscall takes no argument, so its record holds 0 there.
    thiscallCalls.push_back(ThiscallCall{routine, self, 0});
    return thiscallByte ? thiscallByte(routine, self) : 0;
}

std::uint32_t FakeHostRoutines::CallThiscall1(HostAddr routine, HostAddr self,
                                              std::uint32_t argument) {
    thiscallCalls.push_back(ThiscallCall{routine, self, argument});
    return thiscall1 ? thiscall1(routine, self, argument) : 0;
}

}  // namespace keldor::fakes
