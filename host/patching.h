#pragma once
// Rewriting the game's code: five-byte E8 calls pointed elsewhere, one six-byte jump patch,
// single 32-bit table entries. Every write is verified first, made with the page writable
// for the shortest time, flushed, and undone only while the game still holds our change.

#include <cstddef>
#include <cstdint>

#include "host/host_addresses.h"
#include "host/host_memory.h"
#include "host/patch_table.h"

namespace keldor {

inline constexpr std::uint8_t CallOpcode = 0xE8;  // call rel32
inline constexpr std::uint8_t JumpOpcode = 0xE9;  // jmp rel32
inline constexpr std::uint8_t NopOpcode = 0x90;

// rel32 of a five-byte call or jump at `site`: the target counts from the next instruction.
// Both directions wrap modulo 2^32, as the processor does.
constexpr std::uint32_t EncodeRel32(HostAddr site, HostAddr target) {
    return target - (site + 5u);
}
constexpr HostAddr DecodeRel32(HostAddr site, std::uint32_t displacement) {
    return site + 5u + displacement;
}

// The callee of the E8 call at `site`, or 0 when the byte there is not E8.
HostAddr CallTargetAt(const HostMemory& memory, HostAddr site);

// Makes [address, address + size) writable for its lifetime and puts the previous
// protection back when it ends. Nothing may be written when Writable() is false.
class CodeWriteGuard {
public:
    CodeWriteGuard(HostMemory& memory, HostAddr address, std::size_t size);
    ~CodeWriteGuard();
    CodeWriteGuard(const CodeWriteGuard&) = delete;
    CodeWriteGuard& operator=(const CodeWriteGuard&) = delete;
    bool Writable() const { return writable_; }

private:
    HostMemory& memory_;
    HostAddr address_;
    std::size_t size_;
    std::uint32_t previous_ = 0;
    bool writable_ = false;
};

// The byte at `site` is E8 and the call goes to `target`.
bool CallsTo(HostAddr site, HostAddr target);
// Points the call at `site` at `target` (the displacement only; callers have verified the
// E8). False when the page could not be made writable; nothing is written then.
bool RedirectCall(HostAddr site, HostAddr target);
// If the call at `site` still goes to `ours`, points it back at `original`. A site that
// someone else changed meanwhile is left alone. True when it was put back.
bool RestoreCall(HostAddr site, HostAddr ours, HostAddr original);
// Replaces `size` bytes (at most 16) at `site` when they equal `expected`.
bool PatchBytes(HostAddr site, const std::uint8_t* expected, const std::uint8_t* replacement,
                std::size_t size);
// Interlocked compare-and-swap of one 32-bit word in write-protected memory (a method table
// entry). True when the word held `expected` and now holds `replacement`.
bool ExchangeCodeWord(HostAddr address, std::uint32_t expected, std::uint32_t replacement);

// The callee an E8 `site` may hold: `hostCallee`, or GInputSA.asi's routine at its base +
// `ginputOffset` when that routine lies in GInput's own allocation and begins with
// `signature`. 0 when neither.
HostAddr ResolveExpectedCallee(HostAddr site, HostAddr hostCallee, std::uint32_t ginputOffset,
                               const std::uint8_t* signature, std::size_t signatureSize);

}  // namespace keldor
