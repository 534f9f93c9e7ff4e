/*
 * Keeps a table of verified code patches for the game and writes or takes them back as a unit.
 * Steps are built by CallStep, BytesStep or CodeWordStep, optionally with neighbouring context
 * bytes, and are added with AddStep only while nothing is installed. Apply verifies the whole
 * table, then writes the steps in order, rechecking each one and undoing everything on the first
 * failure. installedCount records how many steps are in the game. Undo walks back from the last
 * written step, restoring only sites that still hold ours, and counts in gStepsLeftInGame each
 * site that neither holds ours nor again holds what was replaced.
 */
#include "host/patch_table.h"

#include <cstring>

#include "host/patching.h"
#include "host/ports.h"

namespace keldor {

namespace {

constexpr std::size_t kCallSize = 5;
constexpr std::size_t kWordSize = 4;

// `found` has room for kMaxPatchBytes, so `size` must not exceed it; BytesStep caps step sizes at
// that bound.
bool BytesAt(const HostMemory& memory, HostAddr address, const std::uint8_t* bytes,
             std::size_t size) {
    std::uint8_t found[kMaxPatchBytes];
    memory.Read(address, found, size);
    return std::memcmp(found, bytes, size) == 0;
}

bool ContextHolds(const HostMemory& memory, const PatchStep& step) {
    if (step.contextSize == 0) return true;
    // A negative offset points before the site. PrecededBy with 3 bytes gives -3, so the bytes
    // from site-3 to site-1 are compared. Negating first keeps the unsigned subtraction by a
    // positive amount.
    const HostAddr at = step.contextOffset < 0
                            ? step.site - HostAddr(-step.contextOffset)
                            : step.site + HostAddr(step.contextOffset);
    return BytesAt(memory, at, step.context, step.contextSize);
}

// Every write goes through the verified primitives of patching.h: protect, write, flush,
// restore the protection. False when the page stays read-only (nothing written) or the site
// no longer holds what the write expects.
bool Write(PatchStep& step) {
    const HostMemory& memory = Memory();
    switch (step.kind) {
        case PatchKind::Call:
            // What the site held is read before writing, so PutBack and HoldsReplaced know what to
            // restore. The Bytes case saves the current content the same way.
            step.replaced = CallTargetAt(memory, step.site);
            return RedirectCall(step.site, step.ours);
        case PatchKind::Bytes:
            memory.Read(step.site, step.replacedBytes, step.size);
            return PatchBytes(step.site, step.replacedBytes, step.ourBytes, step.size);
        case PatchKind::CodeWord:
            // `replaced` is taken from `expected` rather than read, since the exchange only
            // succeeds where the site still held that value.
            step.replaced = step.expected;
            return ExchangeCodeWord(step.site, step.expected, step.ours);
    }
    return false;
}

// Each put back only where the site still holds ours. False when it was not.
bool PutBack(const PatchStep& step) {
    switch (step.kind) {
        case PatchKind::Call:
            // The roles swap relative to Write: `ours` is what must still be there and `replaced`
            // is what goes back in.
            return RestoreCall(step.site, step.ours, step.replaced);
        case PatchKind::Bytes:
            return PatchBytes(step.site, step.ourBytes, step.replacedBytes, step.size);
        case PatchKind::CodeWord:
            return ExchangeCodeWord(step.site, step.ours, step.replaced);
    }
    return false;
}

// The site holds again what the step replaced: whoever changed it over ours has given it
// back, and nothing there leads to us.
bool HoldsReplaced(const PatchStep& step) {
    const HostMemory& memory = Memory();
    switch (step.kind) {
        case PatchKind::Call:
            return CallTargetAt(memory, step.site) == step.replaced;
        case PatchKind::Bytes:
            return BytesAt(memory, step.site, step.replacedBytes, step.size);
        case PatchKind::CodeWord:
            return ReadHost<std::uint32_t>(memory, step.site) == step.replaced;
    }
    return false;
}

// constinit makes the counter zero at load with no dynamic initialisation. Undo only adds to it;
// ClearStepsLeftInGame resets it.
constinit std::uint32_t gStepsLeftInGame = 0;

std::uint32_t& StepsLeftInGameCount() { return gStepsLeftInGame; }

// An out-of-range size does not fail here. It marks contextSize one past the maximum so that
// AddStep refuses the step, and the offset and bytes are left unset.
PatchStep WithContext(PatchStep step, std::int8_t offset, const std::uint8_t* bytes,
                      std::size_t size) {
    if (size == 0 || size > kMaxContextBytes) {
        step.contextSize = kMaxContextBytes + 1;  // malformed: refused by AddStep
        return step;
    }
    step.contextOffset = offset;
    step.contextSize = std::uint8_t(size);
    std::memcpy(step.context, bytes, size);
    return step;
}

}  // namespace

PatchStep CallStep(HostAddr site, HostAddr expectedCallee, HostAddr ourRoutine) {
    PatchStep step;
    step.kind = PatchKind::Call;
    step.site = site;
    step.expected = expectedCallee;
    step.ours = ourRoutine;
    return step;
}

PatchStep BytesStep(HostAddr site, const std::uint8_t* expected, const std::uint8_t* ours,
                    std::size_t size) {
    PatchStep step;
    step.kind = PatchKind::Bytes;
    step.site = site;
    if (size == 0 || size > kMaxPatchBytes) return step;  // size 0: refused by AddStep
    step.size = std::uint8_t(size);
    std::memcpy(step.expectedBytes, expected, size);
    std::memcpy(step.ourBytes, ours, size);
    return step;
}

PatchStep CodeWordStep(HostAddr address, std::uint32_t expected, std::uint32_t ours) {
    PatchStep step;
    step.kind = PatchKind::CodeWord;
    step.site = address;
    step.expected = expected;
    step.ours = ours;
    return step;
}

PatchStep FollowedBy(PatchStep step, const std::uint8_t* bytes, std::size_t size) {
    // Context starts right after the written bytes; a call step gets offset 5, so its context is
    // read from site+5.
    return WithContext(step, std::int8_t(WrittenSize(step)), bytes, size);
}

PatchStep PrecededBy(PatchStep step, const std::uint8_t* bytes, std::size_t size) {
    // The context ends just before the site; with 2 bytes the offset is -2, covering site-2 and
    // site-1.
    return WithContext(step, std::int8_t(-std::int8_t(size)), bytes, size);
}

bool AddStep(PatchTable& table, const PatchStep& step) {
    // A table can only grow while none of it is in the game, and never past kMaxPatchSteps.
    if (table.entryCount >= kMaxPatchSteps || table.installedCount != 0) return false;
    if (step.kind == PatchKind::Bytes && step.size == 0) return false;
    if (step.contextSize > kMaxContextBytes) return false;
    table.steps[table.entryCount++] = step;
    return true;
}

std::size_t WrittenSize(const PatchStep& step) {
    switch (step.kind) {
        case PatchKind::Call: return kCallSize;
        case PatchKind::Bytes: return step.size;
        case PatchKind::CodeWord: return kWordSize;
    }
    return 0;
}

bool StepExpectationHolds(const PatchStep& step) {
    const HostMemory& memory = Memory();
    bool holds = false;
    switch (step.kind) {
        case PatchKind::Call:
            // A routine of ours that is not there (0) is never written into the game.
            holds = step.ours != 0 && CallTargetAt(memory, step.site) == step.expected;
            break;
        case PatchKind::Bytes:
            holds = BytesAt(memory, step.site, step.expectedBytes, step.size);
            break;
        case PatchKind::CodeWord:
            holds = step.ours != 0 && ReadHost<std::uint32_t>(memory, step.site) == step.expected;
            break;
    }
    // Context is checked only once the site itself holds; a step without context always passes
    // this part.
    return holds && ContextHolds(memory, step);
}

bool StepHoldsOurs(const PatchStep& step) {
    const HostMemory& memory = Memory();
    switch (step.kind) {
        case PatchKind::Call:
            return step.ours != 0 && CallsTo(step.site, step.ours);
        case PatchKind::Bytes:
            return BytesAt(memory, step.site, step.ourBytes, step.size);
        case PatchKind::CodeWord:
            return ReadHost<std::uint32_t>(memory, step.site) == step.ours;
    }
    return false;
}

bool Verify(const PatchTable& table) {
    // An empty table fails verification, so Apply of an empty table returns false.
    if (table.entryCount == 0 || table.entryCount > kMaxPatchSteps) return false;
    for (std::uint32_t i = 0; i < table.entryCount; ++i) {
        const PatchStep& step = table.steps[i];
        // Steps marked checkedWhenReached skip this check up front; Apply still checks each one
        // just before writing it, after the earlier steps are in place.
        if (!step.checkedWhenReached && !StepExpectationHolds(step)) return false;
    }
    return true;
}

namespace {

// The bytes a step expects at its site: a call is E8 and the rel32 of its callee.
std::uint8_t ExpectedSiteBytes(const PatchStep& step, std::uint8_t* out) {
    switch (step.kind) {
        case PatchKind::Call: {
            // A call's expected bytes are rebuilt as E8 followed by the rel32 that EncodeRel32
            // gives for the site and the expected callee.
            const std::uint32_t rel = EncodeRel32(step.site, step.expected);
            out[0] = CallOpcode;
            std::memcpy(out + 1, &rel, 4);
            return kCallSize;
        }
        case PatchKind::Bytes:
            std::memcpy(out, step.expectedBytes, step.size);
            return step.size;
        case PatchKind::CodeWord:
            std::memcpy(out, &step.expected, kWordSize);
            return kWordSize;
    }
    return 0;
}

void Describe(const HostMemory& memory, HostAddr address, const std::uint8_t* expected,
              std::uint8_t size, StepMismatch* mismatch) {
    mismatch->address = address;
    mismatch->size = size;
    std::memcpy(mismatch->expected, expected, size);
    memory.Read(address, mismatch->found, size);
}

}  // namespace

bool FirstMismatch(const PatchTable& table, StepMismatch* mismatch) {
    const HostMemory& memory = Memory();
    // An entryCount beyond the maximum is treated as an empty table, so nothing is reported.
    const std::uint32_t count = table.entryCount <= kMaxPatchSteps ? table.entryCount : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PatchStep& step = table.steps[i];
        if (StepExpectationHolds(step)) continue;
        *mismatch = StepMismatch{};
        mismatch->stepIndex = i;
        std::uint8_t expected[kMaxPatchBytes];
        const std::uint8_t size = ExpectedSiteBytes(step, expected);
        Describe(memory, step.site, expected, size, mismatch);
        // The context is described only when the site bytes themselves match. It then replaces the
        // address, expected and found bytes of the record, while stepIndex stays the step's index.
        if (std::memcmp(mismatch->expected, mismatch->found, size) == 0 && step.contextSize != 0) {
            // The site itself holds; the instruction bytes next to it differ.
            const HostAddr at = step.contextOffset < 0 ? step.site - HostAddr(-step.contextOffset)
                                                       : step.site + HostAddr(step.contextOffset);
            Describe(memory, at, step.context, step.contextSize, mismatch);
            mismatch->inContext = true;
        }
        return true;
    }
    return false;
}

bool CodeWordMismatch(HostAddr address, std::uint32_t value, StepMismatch* mismatch) {
    // False means the word holds; `mismatch` is not touched in that case.
    if (ReadHost<std::uint32_t>(Memory(), address) == value) return false;
    *mismatch = StepMismatch{};
    std::uint8_t expected[kWordSize];
    std::memcpy(expected, &value, kWordSize);
    Describe(Memory(), address, expected, kWordSize, mismatch);
    return true;
}

bool Apply(PatchTable& table) {
    if (table.installedCount != 0 || !Verify(table)) return false;
    for (std::uint32_t i = 0; i < table.entryCount; ++i) {
        PatchStep& step = table.steps[i];
        // Each step is rechecked at its turn because earlier writes may change memory and Verify
        // skipped checkedWhenReached steps. installedCount grows only after a successful write, so
        // Undo takes back exactly the steps that were written.
        if (!StepExpectationHolds(step) || !Write(step)) {
            Undo(table);
            return false;
        }
        ++table.installedCount;
    }
    return true;
}

void Undo(PatchTable& table) {
    // The count is decremented before indexing, so steps come back last-written first and the loop
    // ends at zero.
    while (table.installedCount > 0) {
        --table.installedCount;
        const PatchStep& step = table.steps[table.installedCount];
        // A site still holding ours is put back, and is counted if that fails. A site someone else
        // changed is left alone and counts only if it does not again hold the replaced content,
        // since it may still lead to us.
        const bool givenBack = StepHoldsOurs(step) ? PutBack(step) : HoldsReplaced(step);
        if (!givenBack) ++gStepsLeftInGame;
    }
}

std::uint32_t StepsLeftInGame() { return gStepsLeftInGame; }
void ClearStepsLeftInGame() { gStepsLeftInGame = 0; }

ProgramRecord StepsLeftInGameRecord() {
    // Exposes the counter through StepsLeftInGameCount, named by its file and variable.
    return RecordOf<StepsLeftInGameCount>("host/patch_table.cpp", "gStepsLeftInGame", nullptr);
}

}  // namespace keldor
