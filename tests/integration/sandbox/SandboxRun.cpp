/*
 * Each launch here ends in runProgram: runScenario writes a script and builds options for
 * runSandbox, which puts the script path and tools folder in front of them. sandboxRefusal takes
 * the same path with --check and turns the status into a reason to skip or a test failure.
 */
#include "SandboxRun.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/Subprocess.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {
namespace {

constexpr int kRefusedBySystem = 77;

}  // namespace

ProgramOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    auto child = platform::Subprocess::launch(program, arguments, platform::ChildOutput::combinedPipe);
    ProgramOutcome outcome;
    // Read before waiting: a child that fills the pipe would block on its write and never exit.
    outcome.output = child->readOutputToEnd();
    outcome.status = child->waitUntilExit();
    return outcome;
}

ProgramOutcome runSandbox(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& wrapper) {
    // The wrapper's first element is launched and the rest lead its arguments: wrapper {W, a} with
    // arguments {b} runs W with a, the script, --tools, the folder, b.
    std::vector<std::string> all(wrapper.begin() + (wrapper.empty() ? 0 : 1), wrapper.end());
    if (!wrapper.empty()) {
        all.push_back(TARN_SANDBOX_SCRIPT);
    }
    all.insert(all.end(), {"--tools", TARN_TOOLS_DIR});
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram(wrapper.empty() ? TARN_SANDBOX_SCRIPT : wrapper.front(), all);
}

ProgramOutcome runScenario(const std::string& script, const std::vector<std::string>& accounts) {
    TempDir folder("sandbox-scenario");
    writeFile(folder / "scenario.sh", script);
    std::vector<std::string> options{"--bind", TARN_BINARY_DIR, "--bind", folder.path().string()};
    for (const auto& account : accounts) {
        options.insert(options.end(), {"--account", account});
    }
    options.insert(options.end(), {"--", "/bin/bash", (folder / "scenario.sh").string(), TARN_TEST_SERVICE,
                                   TARN_TEST_CLIENT});
    return runSandbox(options);
}

std::optional<std::string> sandboxRefusal() {
    // The check runs once per process, but a failing one adds its failure on each call.
    static const ProgramOutcome check = runSandbox({"--check"});
    if (check.status == 0) {
        return std::nullopt;
    }
    // Root is never refused the namespaces: a refusal there is a fault of the machine, not a reason to skip.
    if (check.status != kRefusedBySystem || geteuid() == 0) {
        ADD_FAILURE() << "the sandbox cannot be made (status " << check.status << "): " << check.output;
    }
    return check.output;
}

}  // namespace tarn::test
