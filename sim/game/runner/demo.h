#pragma once
// The plain-words run of the plug-in in the simulated game, and the names of the game's
// sites that both it and the scenarios use to talk about changes.

#include <cstdint>
#include <string>
#include <vector>

#include "game/runner/scenario.h"

namespace sim {

enum class SiteKind { Call, Jump6, Operand };

struct NamedSite {
    std::uint32_t address;
    SiteKind kind;
    const char* name;
};

// Every place of the game's code the plug-in may change, in the game's address order.
const std::vector<NamedSite>& KnownSites();
// The bytes a known site's change may touch.
ByteRange SiteBytes(const NamedSite& site);

// One sentence per changed known site, plus one for any other changed bytes.
std::vector<std::string> DescribeChanges(const Image& before, const Image& after, const Sim& sim);

int RunDemo(const std::string& plugin, const std::string& work, const char* settingsFile,
            const std::string& standInDir);

}  // namespace sim
