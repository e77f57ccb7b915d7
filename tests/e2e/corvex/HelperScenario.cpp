/*
 * Builds one bash file from a fixed set of variables, the caller's own variables, the step files
 * and the scenario's script, then runs it in the sandbox and reads back what it left. Callers add
 * variables and step files first, since both are read only when a run starts. The two public ways
 * to run share one private method and differ in the wrapper and the display option. The results
 * folder belongs to the object, so it links the run to the readers after it.
 */
#include "tests/e2e/corvex/HelperScenario.hpp"

#include <sstream>

#include "tests/support/LogEntries.hpp"

namespace tarn::test {
namespace {

// The shared steps, sourced by every scenario; the file is bound into the sandbox at its own path.
const char* const kSteps = TARN_HELPER_STEPS;

// Single quotes keep bash from expanding the value, so "a $b" arrives as it is. The value itself
// must hold no single quote, which would end the string early.
std::string assignment(const std::string& name, const std::string& value) {
    return name + "='" + value + "'\n";
}

}  // namespace

// Assignments pile up in call order and follow the fixed ones, so for a repeated name the last one
// wins: set("TEAM", "x") replaces the built-in TEAM. They stay for later runs of the same object.
HelperScenario& HelperScenario::set(const std::string& name, const std::string& value) {
    variables_ += assignment(name, value);
    return *this;
}

HelperScenario& HelperScenario::source(const std::string& steps) {
    steps_.push_back(steps);
    return *this;
}

ProgramOutcome HelperScenario::run(const std::string& script, const std::vector<std::string>& accounts,
                                   const std::vector<std::string>& sandboxOptions) {
    return runWrapped(script, accounts, sandboxOptions, {});
}

ProgramOutcome HelperScenario::runOnDisplay(const std::string& script,
                                            const std::vector<std::string>& accounts,
                                            std::vector<std::string> sandboxOptions) {
    sandboxOptions.push_back("--display");
    return runWrapped(script, accounts, sandboxOptions, {TARN_WINDOW_SESSION});
}

ProgramOutcome HelperScenario::runWrapped(const std::string& script, const std::vector<std::string>& accounts,
                                          const std::vector<std::string>& sandboxOptions,
                                          const std::vector<std::string>& wrapper) {
    // Order matters: variables come before the first "source", so that step files can use them
    // even while they are being sourced.
    std::string whole =
        assignment("OUT", out_.path().string()) + assignment("HELPER", TARN_HELPER_EXECUTABLE) +
        assignment("PROBE", TARN_INSTALL_PROBE) + assignment("SECTION", TARN_EMBEDDED_SECTION) +
        assignment("UPDATE_SERVICE", TARN_UPDATE_SERVICE) + assignment("CLIENT", TARN_TEAM_CLIENT) +
        assignment("OTHER_CLIENT", TARN_OTHER_TEAM_CLIENT) +
        assignment("HARDEN", std::string(TARN_TOOLS_DIR) + "/harden") +
        assignment("INJECTED", TARN_INJECTED_LIBRARY) + assignment("TEAM_PROBE", TARN_TEAM_PROBE) +
        assignment("UNSIGNED_PROBE", TARN_UNSIGNED_PROBE) + assignment("BLESS_APPS", TARN_BLESS_APPS) +
        assignment("CODESIGN", std::string(TARN_TOOLS_DIR) + "/codesign") +
        assignment("SIGNING", TARN_SIGNING_DIR) + assignment("OTHER_TEAM", TARN_SECOND_SIGNING_TEAM_ID) +
        assignment("TEAM", TARN_SIGNING_TEAM_ID) + assignment("APPROVAL", TARN_APPROVAL_SCRIPT) + variables_ +
        "source '" + kSteps + "'\n";
    std::vector<std::string> options{"--bind", TARN_BINARY_DIR, "--bind", out_.path().string(),
                                     "--bind", kSteps,          "--bind", TARN_APPROVAL_SCRIPT};
    for (const auto& steps : steps_) {
        whole += "source '" + steps + "'\n";
        // Without the bind, the "source" line just added would name a path that the sandbox was
        // not given.
        options.insert(options.end(), {"--bind", steps});
    }
    writeFile(out_ / "scenario.sh", whole + script);
    for (const auto& account : accounts) {
        options.insert(options.end(), {"--account", account});
    }
    options.insert(options.end(), sandboxOptions.begin(), sandboxOptions.end());
    // The caller's options must come before "--", as what follows it is the command. Bash is named
    // outright, so the script needs no execute permission.
    options.insert(options.end(), {"--", "/bin/bash", (out_ / "scenario.sh").string()});
    return runSandbox(options, wrapper);
}

// A missing file and an empty one look alike here; has() tells them apart.
std::string HelperScenario::text(const std::string& name) const {
    return has(name) ? readFile(out(name)) : std::string();
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> HelperScenario::lines(const std::string& name) const {
    std::vector<std::string> result;
    std::istringstream stream(text(name));
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> HelperScenario::logEntries(const std::string& name) const {
    return logEntriesOf(text(name));
}

std::vector<std::string> helperInfo(const std::vector<std::string>& texts) {
    std::vector<std::string> entries;
    for (const auto& text : texts) {
        entries.push_back("[tarnwick.Corvex] INFO: " + text);
    }
    return entries;
}

// Takes its first list by value, so a shared constant passed in stays unchanged.
std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::string helperError(const std::string& text) {
    return "[tarnwick.Corvex] ERROR: " + text;
}

}  // namespace tarn::test
