/*
 * Tells in words what the plug-in does to the game's code by comparing snapshots of the game
 * image: before load, after load, after the first frame and after unload. DescribeChanges checks
 * each entry of KnownSites over the byte range SiteBytes gives for its kind. It phrases each
 * change from the old and new targets read in the two images, then reports the changed ranges that
 * no single known range wholly contains. RunDemo returns 1 when the load fails, bytes stay changed
 * after unload, or the Sim recorded failures.
 */
#include "game/runner/demo.h"

#include <cstdio>
#include <cstring>

namespace sim {

using namespace game;

namespace {

// Reads 32 bits in the host's byte order at a game address, or 0 if fewer than 4 bytes remain; an
// address below ImageStart wraps to a huge offset and also gives 0.
std::uint32_t WordAt(const Image& image, std::uint32_t address) {
    std::uint32_t word = 0;
    const std::size_t offset = address - ImageStart;
    if (offset + 4 <= image.size()) std::memcpy(&word, &image[offset], 4);
    return word;
}

// Reads the site as a five-byte call: a 0xE8 byte, then a displacement counted from the end of the
// instruction. A site at 0x401000 with displacement 0x10 gives 0x401015. Any other first byte
// gives 0.
std::uint32_t CallTargetIn(const Image& image, std::uint32_t site) {
    if (image[site - ImageStart] != 0xE8) return 0;
    return site + 5 + WordAt(image, site + 1);
}

// Reads the whole file in binary, 4096 bytes at a time. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ReadFile(const char* path) {
    std::string text;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Names a target as the plug-in's when Sim::InPlugin says so, and otherwise as a bare address.
std::string Where(const Sim& sim, std::uint32_t address) {
    char buffer[64];
    if (sim.InPlugin(address))
        std::snprintf(buffer, sizeof buffer, "the plug-in (0x%08X)", address);
    else
        std::snprintf(buffer, sizeof buffer, "0x%08X", address);
    return buffer;
}

}  // namespace

// Built on the first call as a function-local static and returned by reference for the rest of the
// process.
const std::vector<NamedSite>& KnownSites() {
    static const std::vector<NamedSite> sites = {
        {SiteSlowMotion[0], SiteKind::Call, "slow-motion query call 1"},
        {SiteSlowMotion[1], SiteKind::Call, "slow-motion query call 2"},
        {SiteSlowMotion[2], SiteKind::Call, "slow-motion query call 3"},
        {SiteSlowMotion[3], SiteKind::Call, "slow-motion query call 4"},
        {SiteSlowMotion[4], SiteKind::Call, "slow-motion query call 5"},
        {SiteController, SiteKind::Call, "input read in the frame step (controller)"},
        {SiteDrawHook, SiteKind::Call, "HUD drawing (draw hook)"},
        {SiteFrameHook, SiteKind::Call, "frame step (frame hook)"},
        {SiteBackground, SiteKind::Call, "2D step (background effect, before all 2D drawing)"},
        {SiteBlink[0], SiteKind::Operand, "wanted-star blink test 1"},
        {SiteBlink[1], SiteKind::Operand, "wanted-star blink test 2"},
        {SiteStarPrint, SiteKind::Call, "wanted-star print"},
        {SiteClock, SiteKind::Call, "clock print"},
        {SiteMoney, SiteKind::Call, "money print"},
        {SiteWeaponHud[0], SiteKind::Call, "weapon icon display call 1"},
        {SiteWeaponHud[1], SiteKind::Call, "weapon icon display call 2"},
        {SiteWeaponHud[2], SiteKind::Call, "weapon ammo display call 1"},
        {SiteWeaponHud[3], SiteKind::Call, "weapon ammo display call 2"},
        {SiteStarRoutine, SiteKind::Call, "wanted-star routine call"},
        {SitePadA, SiteKind::Call, "pad query A"},
        {SiteGuardC, SiteKind::Jump6, "empty-weapon jump"},
        {SitePadB, SiteKind::Call, "pad query B"},
        {SiteGuardB, SiteKind::Call, "weapon switch check"},
        {SiteGuardA, SiteKind::Call, "empty-weapon check"},
    };
    return sites;
}

// A Call changes only the 4-byte displacement after its first byte, a Jump6 all 6 bytes, and an
// Operand the 4 bytes after its first two.
ByteRange SiteBytes(const NamedSite& site) {
    switch (site.kind) {
    case SiteKind::Call: return {site.address + 1, 4};
    case SiteKind::Jump6: return {site.address, 6};
    case SiteKind::Operand: return {site.address + 2, 4};
    }
    // Reached only with a kind outside the enum; it gives an empty range.
    return {};
}

std::vector<std::string> DescribeChanges(const Image& before, const Image& after, const Sim& sim) {
    std::vector<std::string> lines;
    std::vector<ByteRange> known;
    char line[256];
    for (const NamedSite& site : KnownSites()) {
        const ByteRange bytes = SiteBytes(site);
        known.push_back(bytes);
        const std::size_t at = bytes.start - ImageStart;
        // An unchanged site gives no line, but its range was already added to known above.
        if (std::memcmp(&before[at], &after[at], bytes.size) == 0) continue;
        switch (site.kind) {
        case SiteKind::Call:
            std::snprintf(line, sizeof line, "redirected the %s at 0x%06X from 0x%06X to %s", site.name,
                          site.address, CallTargetIn(before, site.address),
                          Where(sim, CallTargetIn(after, site.address)).c_str());
            break;
        case SiteKind::Jump6:
            // The new jump's target is read like a call's, from the word after the first byte and
            // relative to address + 5.
            std::snprintf(line, sizeof line, "replaced the %s at 0x%06X by a jump to %s", site.name,
                          site.address, Where(sim, site.address + 5 + WordAt(after, site.address + 1)).c_str());
            break;
        case SiteKind::Operand:
            std::snprintf(line, sizeof line, "re-pointed the %s at 0x%06X from 0x%06X to %s", site.name,
                          site.address, WordAt(before, site.address + 2),
                          Where(sim, WordAt(after, site.address + 2)).c_str());
            break;
        }
        lines.push_back(line);
    }
    std::vector<ByteRange> other;
    for (const ByteRange& r : ImageChanges(before, after)) {
        bool inside = false;
        // A changed range counts as explained only when it fits inside one known range, so one
        // that crosses a range's edge is reported as other.
        for (const ByteRange& k : known) inside |= r.start >= k.start && r.start + r.size <= k.start + k.size;
        if (!inside) other.push_back(r);
    }
    if (!other.empty()) lines.push_back("changed other bytes of the game at " + Describe(other));
    return lines;
}

int RunDemo(const std::string& plugin, const std::string& work, const char* settingsFile,
            const std::string& standInDir) {
    Sim sim("demo", plugin, work, standInDir);
    std::string settings;
    if (settingsFile) settings = ReadFile(settingsFile);
    std::printf("Simulated game laid down at 0x%06X..0x%06X.\n", ImageBase, ImageEnd);
    const Image before = sim.Snapshot();
    // Without a settings file, Load receives null rather than an empty string.
    if (!sim.Load(settingsFile ? settings.c_str() : nullptr, "demo")) {
        std::printf("The plug-in could not be loaded.\n");
        return 1;
    }
    std::printf("Loaded %s with %s.\n", plugin.c_str(),
                settingsFile ? "the shipped settings file" : "no settings file (every default)");
    const Image loaded = sim.Snapshot();
    const std::vector<std::string> atLoad = DescribeChanges(before, loaded, sim);
    std::printf("At load the plug-in %s\n", atLoad.empty() ? "changed nothing in the game." : "changed the game:");
    for (const std::string& l : atLoad) std::printf("  - %s\n", l.c_str());

    // The first frame is compared on its own, so changes made at load and changes made once frames
    // run are listed apart.
    sim.Frames(1);
    const std::vector<std::string> atFirst = DescribeChanges(loaded, sim.Snapshot(), sim);
    std::printf("In the first frame it %s\n", atFirst.empty() ? "changed nothing more." : "changed:");
    for (const std::string& l : atFirst) std::printf("  - %s\n", l.c_str());

    // 59 more frames make 60 frames in all after the load.
    sim.Frames(59);
    const HostObservations& seen = sim.game.seen;
    std::printf("Ran %u frames of 16 ms: the game's frame step ran %u times, its pad update %u, "
                "its 2D step %u, its HUD %u; the wheel stayed closed (no key pressed), "
                "the time scale is %.2f.\n",
                sim.game.frames, seen.frameStep.calls, seen.updatePads.calls, seen.twoDStep.calls,
                seen.drawHud.calls, At<float>(HostTimerTimeScale));

    sim.Unload();
    // Compared with the image from before the load, so every byte the unload did not restore shows
    // here.
    const std::vector<ByteRange> left = ImageChanges(before, sim.Snapshot());
    if (left.empty())
        std::printf("Unloaded: every change was taken back; the game image is byte-identical to "
                    "the image before the load.\n");
    else
        std::printf("Unloaded, but the game image still differs at %s.\n", Describe(left).c_str());
    // One more frame after the unload shows the game still runs on the restored image.
    sim.Frames(1);
    std::printf("After the unload the game still runs its frames (%u so far).\n", sim.game.frames);
    for (const std::string& f : sim.Failures()) std::printf("problem: %s\n", f.c_str());
    return left.empty() && sim.Failures().empty() ? 0 : 1;
}

}  // namespace sim
