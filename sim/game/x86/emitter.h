#pragma once
// A small i386 code emitter for the simulated game: it assembles the instruction forms the
// game's stand-in routines need into a buffer that knows the address it will run at, so
// relative calls and jumps are encoded against their final location. The code is then
// copied into place with WriteCode.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sim {

enum class Reg : std::uint8_t { Eax = 0, Ecx, Edx, Ebx, Esp, Ebp, Esi, Edi };

// Condition codes of Jcc / SETcc (low nibble of 0F 8x / 0F 9x).
enum class Cond : std::uint8_t {
    Overflow = 0x0, Below = 0x2, AboveOrEqual = 0x3, Equal = 0x4, NotEqual = 0x5,
    BelowOrEqual = 0x6, Above = 0x7, Sign = 0x8, Less = 0xC, GreaterOrEqual = 0xD,
    LessOrEqual = 0xE, Greater = 0xF,
};

// A forward jump whose rel32 is filled in by Bind once its target is known.
struct Fixup {
    std::uint32_t relAt = 0;  // offset of the rel32 field in the buffer
};

class X86Code {
public:
    explicit X86Code(std::uint32_t origin) : origin_(origin) {}

    std::uint32_t Origin() const { return origin_; }
    std::uint32_t Here() const { return origin_ + static_cast<std::uint32_t>(bytes_.size()); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // Raw bytes, for code whose exact encoding is the point (the game's verified words).
    X86Code& Raw(std::initializer_list<std::uint8_t> bytes);
    X86Code& Raw(const std::uint8_t* bytes, std::uint32_t count);
    X86Code& Dword(std::uint32_t value);
    X86Code& Nops(std::uint32_t count);
    // Pads with int3 up to `address` (which must not lie behind Here()).
    X86Code& PadTo(std::uint32_t address);

    X86Code& PushImm(std::uint32_t value);
    X86Code& Push(Reg reg);
    X86Code& Pop(Reg reg);
    X86Code& PushMem(std::uint32_t address);
    X86Code& Pushad();
    X86Code& Popad();
    X86Code& Pushfd();
    X86Code& Popfd();

    X86Code& MovImm(Reg reg, std::uint32_t value);
    X86Code& Mov(Reg dst, Reg src);
    X86Code& MovFromMem(Reg reg, std::uint32_t address);
    X86Code& MovToMem(std::uint32_t address, Reg reg);
    X86Code& MovAlFromMem(std::uint32_t address);
    X86Code& MovMemAl(std::uint32_t address);
    X86Code& MovMemImm32(std::uint32_t address, std::uint32_t value);
    X86Code& MovMemImm8(std::uint32_t address, std::uint8_t value);
    // mov reg, [base + disp8]
    X86Code& MovFromBase(Reg reg, Reg base, std::int8_t disp);
    X86Code& IncMem(std::uint32_t address);
    X86Code& IncReg(Reg reg);
    X86Code& CmpImm8(Reg reg, std::int8_t value);
    X86Code& Test(Reg a, Reg b);
    X86Code& TestAl();  // test al,al
    X86Code& XorSelf(Reg reg);
    X86Code& SetccMem(Cond cond, std::uint32_t address);
    X86Code& AddEsp(std::int32_t value);
    X86Code& SubEsp(std::int32_t value);
    X86Code& AndEsp(std::int32_t mask);
    X86Code& FldMem(std::uint32_t address);  // fld dword [address]
    X86Code& LeaEspFromEbp(std::int8_t disp);  // lea esp,[ebp + disp]
    X86Code& CmpWithMem(Reg reg, std::uint32_t address);  // cmp reg,[address]

    X86Code& Call(std::uint32_t target);
    X86Code& CallReg(Reg reg);
    X86Code& Jmp(std::uint32_t target);
    X86Code& Jcc(Cond cond, std::uint32_t target);
    X86Code& Jcc8(Cond cond, std::int8_t displacement);
    Fixup JmpForward();
    Fixup JccForward(Cond cond);
    void Bind(Fixup fixup);  // the jump lands at Here()
    X86Code& Ret(std::uint16_t popBytes = 0);
    X86Code& Int3();

private:
    void Emit(std::uint8_t byte) { bytes_.push_back(byte); }
    void EmitRel32(std::uint32_t target);
    void ModRmAbsolute(std::uint8_t opcode, std::uint8_t regField, std::uint32_t address);

    std::uint32_t origin_;
    std::vector<std::uint8_t> bytes_;
};

// Copies assembled code to its origin in this process. The memory must be writable; the
// instruction cache is flushed.
void WriteCode(const X86Code& code);

// The address of the rel32 call or jump at `site`, decoded (E8 / E9).
std::uint32_t RelTarget(std::uint32_t site);

}  // namespace sim
