#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarn::test {

struct ProgramOutcome {
    int status = -1;
    std::string output;  // standard output and standard error, as they came
};

// Runs a program to its end with the given arguments.
ProgramOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments);

// Runs the sandbox script (with the stand-ins of this build) with the given options and command; with a
// wrapper, the wrapper's command runs the sandbox (a desktop session that the sandbox is to be given).
ProgramOutcome runSandbox(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& wrapper = {});

// Runs a bash script as the sandbox's command, with the build tree bound in. The script gets the test
// service's path as $1 and the test client's as $2; the accounts are made for it to step down to.
ProgramOutcome runScenario(const std::string& script, const std::vector<std::string>& accounts = {});

// Why this system does not allow a sandbox, or nothing when it does. A sandbox that the system allows
// but that cannot be made is a fault, and fails the calling test; so is any refusal when running as root.
std::optional<std::string> sandboxRefusal();

}  // namespace tarn::test

// Skips, saying why, where the system refuses the namespaces; never passes without a sandbox.
#define TARN_REQUIRE_SANDBOX()                                         \
    do {                                                               \
        if (auto refusal = ::tarn::test::sandboxRefusal()) {           \
            GTEST_SKIP() << "no sandbox on this system: " << *refusal; \
        }                                                              \
    } while (false)
