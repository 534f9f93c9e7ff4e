// The library entry routine. The ASI loader calls it at process attach and detach; it wires
// the production ports, our routine addresses and the program's features, then hands over to
// the portable start-up and unload of host/lifecycle.cpp.

#include <windows.h>

#include <cstdint>

#include "graphics/glyph_rasteriser.h"
#include "graphics/gpu.h"
#include "graphics/image_decoder.h"
#include "graphics/soft_focus_capture.h"
#include "host/lifecycle.h"
#include "host/ports.h"
#include "host/program_routines.h"
#include "host/system_ports.h"
#include "hud/hud_stubs.h"
#include "hud/weapon_hud_gate.h"
#include "input/ginput.h"
#include "input/pad_hooks.h"
#include "presentation/background_effect.h"
#include "program/program.h"
#include "wheel/empty_weapon_guard.h"
#include "wheel/frame_hooks.h"
#include "wheel/slow_motion.h"

namespace {

void WireUp() {
    keldor::Ports& ports = keldor::CurrentPorts();
    ports.memory = &keldor::SystemHostMemory();
    ports.routines = &keldor::GameHostRoutines();
    ports.platform = &keldor::SystemPlatform();
    ports.gpu = &keldor::Direct3DGpu();
    ports.glyphs = &keldor::SystemGlyphRasteriser();
    ports.images = &keldor::SystemImageDecoder();
    keldor::CurrentGinputPlugin() = &keldor::SystemGinputPlugin();

    // The entry stubs of the *_win32.cpp files. A step whose routine is 0 is never written.
    keldor::ProgramRoutines& routines = keldor::OurRoutines();
    keldor::RegisterFrameStubs(routines);
    keldor::RegisterPadHookStubs(routines);
    keldor::RegisterWeaponHudGateStubs(routines);
    keldor::RegisterGuardStubs(routines);
    keldor::RegisterSlowMotionStubs(routines);
    keldor::RegisterHudStubs(routines);
    keldor::RegisterBackgroundStub(routines);
    keldor::RegisterResetHookStub(routines);

    keldor::WireProgram();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        WireUp();
    }
    // A non-null reserved pointer at detach means the process is ending: nothing is undone,
    // and nothing is released either (the game's device may already be gone when our static
    // records are destroyed after this routine returns).
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) keldor::CurrentPorts().gpu = nullptr;
    keldor::LibraryEntry(reinterpret_cast<std::uintptr_t>(module), reason, reserved != nullptr);
    return TRUE;
}
