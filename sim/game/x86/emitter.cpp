/*
 * Assembles 32-bit x86 instructions byte by byte into a buffer that remembers its origin address,
 * so the address of the next byte is always origin plus the current size. Each instruction method
 * appends its encoding and returns the buffer for chaining. Relative calls and jumps compute their
 * displacement from Here(), and forward jumps leave a zeroed rel32 that Bind patches once the
 * target is reached. WriteCode copies the finished bytes to the origin and flushes the instruction
 * cache, and RelTarget decodes an E8/E9 site already in memory.
 */
#include "game/x86/emitter.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// Reg values are the 3-bit register numbers of the encoding, so they can be added to opcodes or
// shifted into ModRM fields directly.
std::uint8_t RegBits(Reg reg) { return static_cast<std::uint8_t>(reg); }

// Chooses between the sign-extended imm8 form and the full imm32 form.
bool FitsInt8(std::int32_t value) { return value >= -128 && value <= 127; }

}  // namespace

X86Code& X86Code::Raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

X86Code& X86Code::Raw(const std::uint8_t* bytes, std::uint32_t count) {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return *this;
}

X86Code& X86Code::Dword(std::uint32_t value) {
    // Little-endian: 0x12345678 is emitted as 78 56 34 12.
    for (int i = 0; i < 4; ++i) Emit(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
}

X86Code& X86Code::Nops(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) Emit(0x90);
    return *this;
}

X86Code& X86Code::PadTo(std::uint32_t address) {
    if (address < Here()) {
        // A layout mistake in the simulator itself: stop loudly rather than overlap code.
        std::fprintf(stderr, "sim: code at 0x%08X runs past 0x%08X\n", origin_, address);
        std::abort();
    }
    while (Here() < address) Emit(0xCC);
    return *this;
}

X86Code& X86Code::PushImm(std::uint32_t value) { Emit(0x68); return Dword(value); }
X86Code& X86Code::Push(Reg reg) { Emit(0x50 + RegBits(reg)); return *this; }
X86Code& X86Code::Pop(Reg reg) { Emit(0x58 + RegBits(reg)); return *this; }
// FF /6 is push r/m32; 6 << 3 puts the /6 extension into ModRM's reg field.
X86Code& X86Code::PushMem(std::uint32_t address) { ModRmAbsolute(0xFF, 6 << 3 | 0, address); return *this; }
X86Code& X86Code::Pushad() { Emit(0x60); return *this; }
X86Code& X86Code::Popad() { Emit(0x61); return *this; }
X86Code& X86Code::Pushfd() { Emit(0x9C); return *this; }
X86Code& X86Code::Popfd() { Emit(0x9D); return *this; }

X86Code& X86Code::MovImm(Reg reg, std::uint32_t value) {
    Emit(0xB8 + RegBits(reg));
    return Dword(value);
}

X86Code& X86Code::Mov(Reg dst, Reg src) {
    Emit(0x89);
    // 89 is mov r/m32, r32: mod 11 is register-direct, reg holds the source and r/m the
    // destination, so Mov(Eax, Ecx) gives 89 C8.
    Emit(0xC0 | RegBits(src) << 3 | RegBits(dst));
    return *this;
}

X86Code& X86Code::MovFromMem(Reg reg, std::uint32_t address) {
    ModRmAbsolute(0x8B, RegBits(reg) << 3, address);
    return *this;
}

X86Code& X86Code::MovToMem(std::uint32_t address, Reg reg) {
    ModRmAbsolute(0x89, RegBits(reg) << 3, address);
    return *this;
}

// A0/A2 are the moffs32 forms, which move only AL and take no ModRM byte.
X86Code& X86Code::MovAlFromMem(std::uint32_t address) { Emit(0xA0); return Dword(address); }
X86Code& X86Code::MovMemAl(std::uint32_t address) { Emit(0xA2); return Dword(address); }

X86Code& X86Code::MovMemImm32(std::uint32_t address, std::uint32_t value) {
    // C7 /0, with the imm32 following the address.
    ModRmAbsolute(0xC7, 0, address);
    return Dword(value);
}

X86Code& X86Code::MovMemImm8(std::uint32_t address, std::uint8_t value) {
    ModRmAbsolute(0xC6, 0, address);
    Emit(value);
    return *this;
}

X86Code& X86Code::MovFromBase(Reg reg, Reg base, std::int8_t disp) {
    Emit(0x8B);
    Emit(0x40 | RegBits(reg) << 3 | RegBits(base));
    // r/m 100 with a displacement needs a SIB byte to mean esp, so base esp adds 0x24:
    // MovFromBase(Eax, Esp, 8) gives 8B 44 24 08.
    if (base == Reg::Esp) Emit(0x24);  // SIB: base esp, no index
    Emit(static_cast<std::uint8_t>(disp));
    return *this;
}

X86Code& X86Code::IncMem(std::uint32_t address) { ModRmAbsolute(0xFF, 0, address); return *this; }
X86Code& X86Code::IncReg(Reg reg) { Emit(0x40 + RegBits(reg)); return *this; }

X86Code& X86Code::CmpImm8(Reg reg, std::int8_t value) {
    Emit(0x83);
    // 83 /7 is cmp r/m32, imm8; 0xF8 is mod 11 with /7 in the reg field.
    Emit(0xF8 | RegBits(reg));
    Emit(static_cast<std::uint8_t>(value));
    return *this;
}

X86Code& X86Code::Test(Reg a, Reg b) {
    Emit(0x85);
    Emit(0xC0 | RegBits(b) << 3 | RegBits(a));
    return *this;
}

X86Code& X86Code::TestAl() { return Raw({0x84, 0xC0}); }

X86Code& X86Code::XorSelf(Reg reg) {
    Emit(0x33);
    // Equal reg and r/m fields zero the register in two bytes: XorSelf(Eax) gives 33 C0.
    Emit(0xC0 | RegBits(reg) << 3 | RegBits(reg));
    return *this;
}

X86Code& X86Code::SetccMem(Cond cond, std::uint32_t address) {
    Emit(0x0F);
    // 0F 9x is SETcc r/m8, with 0 in the ModRM reg field.
    ModRmAbsolute(0x90 | static_cast<std::uint8_t>(cond), 0, address);
    return *this;
}

X86Code& X86Code::AddEsp(std::int32_t value) {
    // AddEsp(8) gives 83 C4 08; AddEsp(256) takes the 81 C4 form with four immediate bytes.
    if (FitsInt8(value)) return Raw({0x83, 0xC4, static_cast<std::uint8_t>(value)});
    Raw({0x81, 0xC4});
    return Dword(static_cast<std::uint32_t>(value));
}

X86Code& X86Code::SubEsp(std::int32_t value) {
    if (FitsInt8(value)) return Raw({0x83, 0xEC, static_cast<std::uint8_t>(value)});
    Raw({0x81, 0xEC});
    return Dword(static_cast<std::uint32_t>(value));
}

X86Code& X86Code::AndEsp(std::int32_t mask) {
    // Only the imm8 form: the byte is sign-extended, so -16 (F0) clears the low four bits of esp.
    return Raw({0x83, 0xE4, static_cast<std::uint8_t>(mask)});
}

X86Code& X86Code::FldMem(std::uint32_t address) { ModRmAbsolute(0xD9, 0, address); return *this; }

X86Code& X86Code::LeaEspFromEbp(std::int8_t disp) {
    // 8D with ModRM 0x65: mod 01, reg esp, r/m ebp, then the disp8.
    return Raw({0x8D, 0x65, static_cast<std::uint8_t>(disp)});
}

X86Code& X86Code::CmpWithMem(Reg reg, std::uint32_t address) {
    ModRmAbsolute(0x3B, RegBits(reg) << 3, address);
    return *this;
}

X86Code& X86Code::Call(std::uint32_t target) { Emit(0xE8); EmitRel32(target); return *this; }

X86Code& X86Code::CallReg(Reg reg) { Emit(0xFF); Emit(0xD0 | RegBits(reg)); return *this; }

X86Code& X86Code::Jmp(std::uint32_t target) { Emit(0xE9); EmitRel32(target); return *this; }

X86Code& X86Code::Jcc(Cond cond, std::uint32_t target) {
    Emit(0x0F);
    Emit(0x80 | static_cast<std::uint8_t>(cond));
    EmitRel32(target);
    return *this;
}

X86Code& X86Code::Jcc8(Cond cond, std::int8_t displacement) {
    Emit(0x70 | static_cast<std::uint8_t>(cond));
    Emit(static_cast<std::uint8_t>(displacement));
    return *this;
}

// The fixup records the placeholder's offset, taken after the opcode and before the zero dword.
Fixup X86Code::JmpForward() {
    Emit(0xE9);
    Fixup fixup{Size()};
    Dword(0);
    return fixup;
}

Fixup X86Code::JccForward(Cond cond) {
    Emit(0x0F);
    Emit(0x80 | static_cast<std::uint8_t>(cond));
    Fixup fixup{Size()};
    Dword(0);
    return fixup;
}

void X86Code::Bind(Fixup fixup) {
    // The rel32 counts from the end of its own four bytes, origin + relAt + 4: origin 0x1000,
    // relAt 1 and Here() 0x1010 give 0x1010 - 0x1005 = 0x0B.
    const std::uint32_t rel = Here() - (origin_ + fixup.relAt + 4);
    std::memcpy(&bytes_[fixup.relAt], &rel, 4);
}

X86Code& X86Code::Ret(std::uint16_t popBytes) {
    // With a count, C2 and a 16-bit little-endian count pop the callee's stack arguments on
    // return.
    if (popBytes == 0) return Raw({0xC3});
    Emit(0xC2);
    Emit(static_cast<std::uint8_t>(popBytes));
    Emit(static_cast<std::uint8_t>(popBytes >> 8));
    return *this;
}

X86Code& X86Code::Int3() { Emit(0xCC); return *this; }

// Here() + 4 is the end of the rel32, where the CPU measures from: a call emitted at 0x1000 to
// 0x2000 gets 0x2000 - 0x1005 = 0xFFB.
void X86Code::EmitRel32(std::uint32_t target) { Dword(target - (Here() + 4)); }

void X86Code::ModRmAbsolute(std::uint8_t opcode, std::uint8_t regField, std::uint32_t address) {
    Emit(opcode);
    Emit(static_cast<std::uint8_t>(regField | 0x05));  // mod 00, r/m 101: [disp32]
    Dword(address);
}

void WriteCode(const X86Code& code) {
    // The origin is used as a real address in this process, so the buffer must have been built for
    // exactly where it is copied.
    std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(code.Origin())),
                code.Bytes().data(), code.Size());
    FlushInstructionCache(GetCurrentProcess(),
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(code.Origin())),
                          code.Size());
}

std::uint32_t RelTarget(std::uint32_t site) {
    std::int32_t rel;
    std::memcpy(&rel, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(site + 1)), 4);
    // The signed displacement counts from the end of the 5-byte instruction; unsigned wrap-around
    // gives the right address for backward targets too.
    return site + 5 + static_cast<std::uint32_t>(rel);
}

}  // namespace sim
