#include "game/x86/handler_call.h"

namespace sim {

namespace {

// The C++ side of every emitted handler call. It is reached with an aligned stack, so
// the handlers are ordinary compiled code with no assumptions about their callers.
void __cdecl Dispatch(SavedRegs* regs, HandlerFn handler) { handler(*regs); }

}  // namespace

X86Code& CallHandler(X86Code& code, HandlerFn handler) {
    code.Pushad().Pushfd();
    code.Mov(Reg::Ebx, Reg::Esp);  // ebx = &saved registers (ebx itself is saved)
    code.AndEsp(-16).SubEsp(8);
    code.PushImm(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handler)));
    code.Push(Reg::Ebx);
    code.MovImm(Reg::Eax, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&Dispatch)));
    code.CallReg(Reg::Eax);
    code.Mov(Reg::Esp, Reg::Ebx);
    return code.Popfd().Popad();
}

}  // namespace sim
