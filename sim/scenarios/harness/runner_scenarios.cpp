// The runner's own checks, each shown to fail a scenario that breaks its rule. Such a
// scenario runs inside one of these, with a Sim of its own, so that this one passes.

#include <d3d9.h>

#include <string>
#include <vector>

#include "game/runner/scenario.h"

using namespace sim;

namespace {

DWORD WINAPI SetAStateFromThisThread(void* parameter) {
    static_cast<IDirect3DDevice9*>(parameter)->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    return 0;
}

}  // namespace

// The game makes its device without D3DCREATE_MULTITHREADED, so the device belongs to the game's
// thread. After every scenario the runner checks that nothing called it from another one.
SIM_SCENARIO(runner_fails_a_scenario_whose_device_is_called_from_another_thread) {
    std::vector<std::string> quiet, called;
    {
        Sim inner(sim.name + ".inner", std::string(), sim.PluginFolder("inner"), sim.StandInDir());
        IDirect3DDevice9* device = inner.CreateDevice(64, 64);
        if (!sim.Check(device != nullptr, "the inner scenario made no device")) return;
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);  // from the game's thread
        inner.CheckDeviceThreads();
        quiet = inner.Failures();

        HANDLE thread = CreateThread(nullptr, 0, &SetAStateFromThisThread, device, 0, nullptr);
        if (!sim.Check(thread != nullptr, "no second thread")) return;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        inner.CheckDeviceThreads();
        called = inner.Failures();
    }
    sim.Check(quiet.empty(), "calls from the game's own thread failed the scenario: %s",
              quiet.empty() ? "" : quiet[0].c_str());
    sim.Check(called.size() == 1 && called[0].find("1 device call") == 0 &&
                  called[0].find("SetRenderState") != std::string::npos,
              "a call from another thread gave %u failure(s), the first \"%s\"", unsigned(called.size()),
              called.empty() ? "" : called[0].c_str());
}
