#pragma once
// Emitted code that hands the machine state to a C++ routine and back. The stand-ins of the
// game's routines are mostly a few instructions around such a call: the C++ side records
// how the routine was reached (registers, stack arguments, flags) and may change the
// registers that the emitted code then returns with.

#include <cstdint>

#include "game/x86/emitter.h"

namespace sim {

// The state at the point of the call, as pushfd after pushad lays it out in memory.
// `esp` is the stack pointer before the pushad: at a routine's first instruction
// [esp] is the return address and [esp + 4] the first stack argument.
struct SavedRegs {
    std::uint32_t eflags;
    std::uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;

    std::uint32_t StackWord(std::uint32_t index) const {
        return reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(esp))[index];
    }
    std::uint32_t ReturnAddress() const { return StackWord(0); }
    std::uint32_t Arg(std::uint32_t index) const { return StackWord(1 + index); }
    float FloatArg(std::uint32_t index) const {
        const std::uint32_t bits = Arg(index);
        float value;
        __builtin_memcpy(&value, &bits, 4);
        return value;
    }
    void SetAl(std::uint8_t value) { eax = (eax & 0xFFFFFF00u) | value; }
    bool ZeroFlag() const { return (eflags & 0x40u) != 0; }
};

using HandlerFn = void (*)(SavedRegs& regs);

// pushad; pushfd; call handler(&saved) on a 16-byte aligned stack; popfd; popad.
// Every register and flag comes back as the handler left it in `regs` (esp excepted).
X86Code& CallHandler(X86Code& code, HandlerFn handler);

}  // namespace sim
