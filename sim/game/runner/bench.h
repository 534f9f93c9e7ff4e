#pragma once
// The plug-in's cost per frame in the simulated game: the same frames with the plug-in loaded
// and not loaded, on whichever device the process runs (made for the real devices, where the
// device's work is real; scripts/bench-real.sh). CPU time of the process and of the game's
// thread, and the game thread's time split into the device's calls (the Direct3D runtime) and
// the rest (the plug-in's own code, once the game's is taken away).
//
// RunFills counts on the stand-in device what each of the plug-in's passes writes per frame,
// in pixels and in screens (scripts/bench-fills.sh).

#include <cstdint>
#include <string>

namespace sim {

int RunBench(const std::string& plugin, const std::string& work, const std::string& standInDir,
             std::uint32_t frames, std::uint32_t rounds, std::uint32_t width, std::uint32_t height);

int RunFills(const std::string& plugin, const std::string& work, const std::string& standInDir,
             std::uint32_t width, std::uint32_t height);

}  // namespace sim
