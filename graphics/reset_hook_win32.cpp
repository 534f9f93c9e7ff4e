// Our routine in entry 16 of the game's device method table, in place of
// IDirect3DDevice9::Reset. Direct3D calls it like the method it replaces: stdcall, the
// device first, then the presentation parameters; it removes both arguments and answers in
// EAX. The game calls with a 4-byte aligned stack; the plug-in is built for that.

#include <cstdint>

#include "graphics/soft_focus_capture.h"
#include "host/program_routines.h"

extern "C" long __attribute__((stdcall)) KeldorResetStub(std::uint32_t device,
                                                         std::uint32_t presentationParameters) {
    return keldor::ResetHook(keldor::GpuDevice(device), presentationParameters);
}

namespace keldor {

void RegisterResetHookStub(ProgramRoutines& routines) {
    routines.resetHook = RoutineAddress(&KeldorResetStub);
}

}  // namespace keldor
