#pragma once
// A player's settings file shown in the simulated game with the real plug-in: the values it
// cannot use as written, and pictures of the HUD and the open wheel at the player's screen
// size.

#include <cstdint>
#include <string>

namespace sim {

// `settingsFile` null: no file, every default. Prints one "setting: ..." line per value not
// used as written and ends with a "Preview: ..." line; 0 when both pictures were written.
int RunPreview(const std::string& plugin, const std::string& work, const char* settingsFile,
               std::uint32_t width, std::uint32_t height, const std::string& standInDir,
               const char* labelsFile = nullptr);

}  // namespace sim
