// KELDOR.Wheel.Check <path of gta_sa.exe>: prints, part by part, whether KELDOR.Wheel would
// install on that executable, and a verdict. The exit code says the same (see checker.h).

#include <cstdio>
#include <string>

#include "tools/checker/checker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: KELDOR.Wheel.Check <path of gta_sa.exe>\n", stderr);
        return keldor::checker::kNotUsable;
    }
    const keldor::checker::CheckResult result = keldor::checker::CheckFile(argv[1]);
    std::fputs(keldor::checker::FormatReport(argv[1], result).c_str(), stdout);
    return result.exitCode;
}
