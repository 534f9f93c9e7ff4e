/*
 * Reads and rewrites game code through the memory port, which must be installed first. Each writer
 * opens a CodeWriteGuard over just the bytes it touches, and writes only when the guard made them
 * writable. It then flushes that range, and the guard's destructor puts the old protection back.
 * ResolveExpectedCallee settles which callee a call site may hold.
 */
#include "host/patching.h"

#include <cstring>

#include "host/host_addresses.h"
#include "host/ports.h"

namespace keldor {

namespace {

// An E8 opcode plus its four-byte displacement.
constexpr std::size_t kCallSize = 5;
// Bounds PatchBytes' size so that its stack copy of the current bytes fits.
constexpr std::size_t kMaxPatch = 16;

// Committed, executable memory: safe to read code bytes from. Both ends are checked so a
// signature is never read from a page that is not there.
bool IsCommittedCode(const HostMemory& memory, HostAddr address, HostAddr allocationBase) {
    RegionInfo region;
    return memory.Query(address, &region) && region.allocationBase == allocationBase &&
           region.state == kMemCommit && (region.protect & kPageExecuteAny) != 0;
}

}  // namespace

HostAddr CallTargetAt(const HostMemory& memory, HostAddr site) {
    if (ReadHost<std::uint8_t>(memory, site) != CallOpcode) return 0;
    // Example: an E8 at 0x401000 with displacement 0x10 calls 0x401015.
    return DecodeRel32(site, ReadHost<std::uint32_t>(memory, site + 1));
}

CodeWriteGuard::CodeWriteGuard(HostMemory& memory, HostAddr address, std::size_t size)
    : memory_(memory), address_(address), size_(size) {
    // previous_ receives the protection in force, which the destructor restores.
    writable_ = memory_.Protect(address_, size_, kPageExecuteReadWrite, &previous_);
}

CodeWriteGuard::~CodeWriteGuard() {
    if (!writable_) return;
    std::uint32_t scratch = 0;
    memory_.Protect(address_, size_, previous_, &scratch);  // nothing to do if it fails
}

bool CallsTo(HostAddr site, HostAddr target) {
    const HostMemory& memory = Memory();
    return ReadHost<std::uint8_t>(memory, site) == CallOpcode &&
           DecodeRel32(site, ReadHost<std::uint32_t>(memory, site + 1)) == target;
}

bool RedirectCall(HostAddr site, HostAddr target) {
    HostMemory& memory = Memory();
    CodeWriteGuard guard(memory, site, kCallSize);
    if (!guard.Writable()) return false;
    // Only the displacement at site + 1 is written; the E8 byte stays as found.
    WriteHost<std::uint32_t>(memory, site + 1, EncodeRel32(site, target));
    // Flushed so the processor does not run stale instruction bytes.
    memory.FlushCode(site, kCallSize);
    return true;
}

bool RestoreCall(HostAddr site, HostAddr ours, HostAddr original) {
    // A zero routine is refused, and a site that no longer calls ours is left alone, so another
    // module's change is not overwritten.
    if (ours == 0 || !CallsTo(site, ours)) return false;
    return RedirectCall(site, original);
}

bool PatchBytes(HostAddr site, const std::uint8_t* expected, const std::uint8_t* replacement,
                std::size_t size) {
    if (size == 0 || size > kMaxPatch) return false;
    HostMemory& memory = Memory();
    std::uint8_t current[kMaxPatch];
    memory.Read(site, current, size);
    // The bytes are compared before the protection changes, so a mismatch leaves the page as it
    // was.
    if (std::memcmp(current, expected, size) != 0) return false;
    CodeWriteGuard guard(memory, site, size);
    if (!guard.Writable()) return false;
    memory.Write(site, replacement, size);
    memory.FlushCode(site, size);
    return true;
}

bool ExchangeCodeWord(HostAddr address, std::uint32_t expected, std::uint32_t replacement) {
    HostMemory& memory = Memory();
    CodeWriteGuard guard(memory, address, 4);
    if (!guard.Writable()) return false;
    // The exchange returns the word it found; only a match with expected means the swap happened.
    return memory.CompareExchange32(address, expected, replacement) == expected;
}

HostAddr ResolveExpectedCallee(HostAddr site, HostAddr hostCallee, std::uint32_t ginputOffset,
                               const std::uint8_t* signature, std::size_t signatureSize) {
    const HostMemory& memory = Memory();
    if (ReadHost<std::uint8_t>(memory, site) != CallOpcode) return 0;
    const HostAddr target = CallTargetAt(memory, site);
    // The game's own callee is accepted without module or signature checks.
    if (target == hostCallee) return target;
    const HostAddr ginput = memory.ModuleBase(GinputModule);
    if (ginput == 0 || target != ginput + ginputOffset) return 0;
    // Bounded by the 32-byte code buffer below.
    if (signatureSize == 0 || signatureSize > 32) return 0;
    // The first and last signature bytes must both lie in committed executable memory of GInput's
    // allocation before anything is read.
    if (!IsCommittedCode(memory, target, ginput) ||
        !IsCommittedCode(memory, target + HostAddr(signatureSize - 1), ginput))
        return 0;
    std::uint8_t code[32];
    memory.Read(target, code, signatureSize);
    return std::memcmp(code, signature, signatureSize) == 0 ? target : 0;
}

}  // namespace keldor
