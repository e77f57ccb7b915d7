#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/sandbox/SandboxRun.hpp"
#include "tests/support/TempDir.hpp"

namespace tarn::test {

// Whole runs of the helper in the sandbox. A scenario is a bash script that runs as root after variables
// naming the programs ($HELPER, $PROBE, $CLIENT, $OTHER_CLIENT, $INJECTED, $TEAM_PROBE, $BLESS_APPS, ...) and
// the results folder $OUT (bound in
// from the host, where the test reads what the script left there; only root may write it), and after
// helper-steps.sh, which names the helper's files and defines the steps scenarios share (bless,
// make_package, serve_updates, as_account, ...).
class HelperScenario {
  public:
    HelperScenario() = default;

    // A variable the script finds set, after those above.
    HelperScenario& set(const std::string& name, const std::string& value);
    // Another file of steps, bound in at its own path and sourced after helper-steps.sh.
    HelperScenario& source(const std::string& steps);

    // The accounts are made in the sandbox for the script to step down to (as_account NAME ...); the
    // options go to the sandbox as they are (--approval allow, ...).
    ProgramOutcome run(const std::string& script, const std::vector<std::string>& accounts = {},
                       const std::vector<std::string>& sandboxOptions = {});
    // The same in a desktop session of its own (a virtual display with an accessibility bus) that the
    // sandbox is given (--display): $APPROVAL answers the approval dialog there (approval.py).
    ProgramOutcome runOnDisplay(const std::string& script, const std::vector<std::string>& accounts,
                                std::vector<std::string> sandboxOptions);

    std::filesystem::path out(const std::string& name) const { return out_ / name; }
    bool has(const std::string& name) const { return std::filesystem::exists(out(name)); }
    // A result file's text; empty when the script left none.
    std::string text(const std::string& name) const;
    std::vector<std::string> lines(const std::string& name) const;
    // A copied log file's entries without their dates.
    std::vector<std::string> logEntries(const std::string& name) const;

  private:
    ProgramOutcome runWrapped(const std::string& script, const std::vector<std::string>& accounts,
                              const std::vector<std::string>& sandboxOptions,
                              const std::vector<std::string>& wrapper);

    TempDir out_{"helper-scenario"};
    std::string variables_;
    std::vector<std::string> steps_;
};

// Entries as the helper logs them: "[tarnwick.Corvex] INFO: text" / "... ERROR: text".
std::vector<std::string> helperInfo(const std::vector<std::string>& texts);
std::string helperError(const std::string& text);
// The lines, then more lines.
std::vector<std::string> plus(std::vector<std::string> lines, const std::vector<std::string>& more);

}  // namespace tarn::test
