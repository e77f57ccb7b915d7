#pragma once

// What the sandbox benchmarks share: their script run in one sandbox, and the last lines they print.
// The benchmark's target defines TARN_SANDBOX_SCRIPT, TARN_TOOLS_DIR and TARN_BINARY_DIR.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/BenchProcess.hpp"
#include "tests/support/TempDir.hpp"

namespace bench {

struct SandboxScript {
    std::vector<std::pair<std::string, std::string>> variables;  // set first, as NAME='VALUE'
    std::vector<std::string> steps;                              // files of steps, bound in and sourced
    std::vector<std::string> sandboxOptions;                     // --app DIR, --account NAME, ...
    std::string body;
};

// Writes the script into the stage folder and runs it with bash in a sandbox that has the build tree, the
// stage and the steps bound in; $OUT is the stage.
inline Run runInSandbox(const tarn::test::TempDir& stage, const SandboxScript& script) {
    std::string text = "OUT='" + stage.path().string() + "'\n";
    for (const auto& [name, value] : script.variables) {
        text += name + "='" + value + "'\n";
    }
    std::vector<std::string> arguments{"--tools",       TARN_TOOLS_DIR, "--bind",
                                       TARN_BINARY_DIR, "--bind",       stage.path().string()};
    for (const auto& steps : script.steps) {
        text += "source '" + steps + "'\n";
        arguments.insert(arguments.end(), {"--bind", steps});
    }
    tarn::test::writeFile(stage / "bench.sh", text + script.body);
    arguments.insert(arguments.end(), script.sandboxOptions.begin(), script.sandboxOptions.end());
    arguments.insert(arguments.end(), {"--", "/bin/bash", (stage / "bench.sh").string()});
    return timeProcess(TARN_SANDBOX_SCRIPT, arguments);
}

// Each side's best time and the ratio, the shell tools' time over ours, as the last line. The shell tools
// are those of install-steps.sh's shell_install.
inline void printBest(const BestTimes& best, const std::string& ours) {
    std::printf("ours (%s): best %.3f s\n", ours.c_str(), best.ours);
    std::printf("shell tools (curl, sha256sum, mv, sha256sum, installer): best %.3f s\n", best.shell);
    std::printf("ratio: %.2f\n", best.shell / best.ours);
}

}  // namespace bench
