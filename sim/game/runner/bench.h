#pragma once
// The plug-in's cost per frame in the simulated game, measured as CPU time: the same frames
// with the plug-in loaded and not loaded, on whichever device the process runs (made for
// Wine's own Direct3D, where the device's work is real; scripts/bench-wined3d.sh).

#include <cstdint>
#include <string>

namespace sim {

int RunBench(const std::string& plugin, const std::string& work, const std::string& standInDir,
             std::uint32_t frames, std::uint32_t rounds, std::uint32_t width, std::uint32_t height);

}  // namespace sim
