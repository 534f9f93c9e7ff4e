#pragma once
// One verb for every change the plug-in makes to the game's code. A feature describes its
// changes as a table of steps (a call redirected, a few bytes replaced, a 32-bit code word
// swapped); Verify checks what every step expects to find, Apply writes them all or none,
// Undo takes back, last first, only what the game still holds of ours. Each step keeps what
// it replaced, and Undo writes exactly that back.

#include <cstddef>
#include <cstdint>

#include "host/host_memory.h"
#include "host/program_record.h"

namespace keldor {

enum class PatchKind : std::uint8_t {
    Call,      // the rel32 of an E8 call: expected callee -> our routine
    Bytes,     // up to kMaxPatchBytes bytes: expected -> ours
    CodeWord,  // a 32-bit word swapped by interlocked compare-and-swap (a method table entry)
};

inline constexpr std::size_t kMaxPatchBytes = 8;
inline constexpr std::size_t kMaxContextBytes = 4;
inline constexpr std::size_t kMaxPatchSteps = 8;

struct PatchStep {
    PatchKind kind = PatchKind::Call;
    HostAddr site = 0;
    // Call: the callee the site must hold, and our routine. CodeWord: the word, and ours.
    std::uint32_t expected = 0;
    std::uint32_t ours = 0;
    // Bytes: what must be there, and what we write.
    std::uint8_t size = 0;
    std::uint8_t expectedBytes[kMaxPatchBytes] = {};
    std::uint8_t ourBytes[kMaxPatchBytes] = {};
    // Instruction bytes next to the site that must hold as well (site + contextOffset),
    // such as the "test al,al" after a call whose result we answer. Never written.
    std::int8_t contextOffset = 0;
    std::uint8_t contextSize = 0;
    std::uint8_t context[kMaxContextBytes] = {};
    // Checked only when Apply reaches the step, after the steps before it were written,
    // and not by Verify. Apply checks every step again right before writing it anyway.
    bool checkedWhenReached = false;
    // What Apply found and replaced; Undo writes it back.
    std::uint32_t replaced = 0;
    std::uint8_t replacedBytes[kMaxPatchBytes] = {};
};

// A feature's steps in the order they are written; Undo runs backwards.
struct PatchTable {
    PatchStep steps[kMaxPatchSteps];
    std::uint32_t entryCount = 0;
    // How many steps, counted from the first, are written now.
    std::uint32_t installedCount = 0;
};

// Step builders. Context bytes are added with FollowedBy / PrecededBy.
PatchStep CallStep(HostAddr site, HostAddr expectedCallee, HostAddr ourRoutine);
PatchStep BytesStep(HostAddr site, const std::uint8_t* expected, const std::uint8_t* ours,
                    std::size_t size);
PatchStep CodeWordStep(HostAddr address, std::uint32_t expected, std::uint32_t ours);
// The `size` bytes after the step's own (after the five bytes of a call).
PatchStep FollowedBy(PatchStep step, const std::uint8_t* bytes, std::size_t size);
// The `size` bytes right before the site.
PatchStep PrecededBy(PatchStep step, const std::uint8_t* bytes, std::size_t size);

// Appends a step; false (table unchanged) when it is full or the step is malformed.
bool AddStep(PatchTable& table, const PatchStep& step);

// How many bytes a step writes at its site (5 for a call, 4 for a code word).
std::size_t WrittenSize(const PatchStep& step);
// The site holds what the step expects (with its context), and we have a routine to write.
bool StepExpectationHolds(const PatchStep& step);
// The site holds what the step writes.
bool StepHoldsOurs(const PatchStep& step);

// Every step not marked checkedWhenReached finds what it expects. Writes nothing.
bool Verify(const PatchTable& table);
// Where a table's expectation fails and what the game holds instead, for a report on an
// executable: the bytes the step expects at `address` (the site, or the bytes next to it)
// and the bytes found there.
struct StepMismatch {
    std::uint32_t stepIndex = 0;
    HostAddr address = 0;
    bool inContext = false;  // the site holds what is expected, the bytes next to it do not
    std::uint8_t size = 0;
    std::uint8_t expected[kMaxPatchBytes] = {};
    std::uint8_t found[kMaxPatchBytes] = {};
};

// The first step, checkedWhenReached ones included, whose expectation does not hold; false
// when every step holds. Reads only.
bool FirstMismatch(const PatchTable& table, StepMismatch* mismatch);
// The same answer for one 32-bit code word that must hold `value`.
bool CodeWordMismatch(HostAddr address, std::uint32_t value, StepMismatch* mismatch);

// Verify, then write step by step, checking each again just before its write. On any
// failure the steps written so far are undone, last first, and the result is false.
bool Apply(PatchTable& table);
// Takes the written steps back, last first, each only where the site still holds ours;
// a site another module changed meanwhile is left alone. Never fails; installedCount is 0
// afterwards.
void Undo(PatchTable& table);

// The steps Undo could not give back since the last ClearStepsLeftInGame: a site that holds
// neither ours nor what we replaced (another module changed it over ours and may still call
// our routine), or one that still holds ours because its page stayed read-only. Unload asks
// it to know whether the game can still reach our code or data.
std::uint32_t StepsLeftInGame();
void ClearStepsLeftInGame();
// That count, for the program's list of records.
ProgramRecord StepsLeftInGameRecord();

}  // namespace keldor
