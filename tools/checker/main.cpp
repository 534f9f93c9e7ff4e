// KELDOR.Wheel.Check [path of gta_sa.exe]: prints, part by part, whether KELDOR.Wheel would
// install on that executable, and a verdict. The exit code says the same (see checker.h).
// Without an argument it checks gta_sa.exe beside itself or in the folder above.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/checker/checker.h"
#include "tools/checker/game_search.h"

namespace {

std::string OwnPath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    if (argc == 2) {
        path = argv[1];
    } else if (argc == 1) {
        const std::string self = OwnPath();
        path = keldor::checker::FindGameExecutable(std::string_view(self), [](const std::string& p) {
            return access(p.c_str(), F_OK) == 0;
        });
    }
    if (path.empty()) {
        std::fputs(argc == 1 ? keldor::checker::kNoGameFound
                             : "usage: KELDOR.Wheel.Check [path of gta_sa.exe]\n",
                   stderr);
        return keldor::checker::kNotUsable;
    }
    const keldor::checker::CheckResult result = keldor::checker::CheckFile(path);
    std::fputs(keldor::checker::FormatReport(path, result).c_str(), stdout);
    return result.exitCode;
}
