#pragma once

#include <string>

// One run of the system package installer on a package: "/usr/sbin/installer -pkg PATH -target /",
// both of its output streams on one pipe.
namespace InstallerCommand {

inline constexpr const char* kInstallerPath = "/usr/sbin/installer";

struct Outcome {
    // The installer was still running at the deadline and has been told to terminate.
    bool timedOut = false;
    // Its exit status (or the number of the signal that ended it) when it ended in time.
    int exitStatus = 0;
    // Everything it wrote, decoded as UTF-8 (empty when the bytes are no valid UTF-8); only read when
    // the run failed.
    std::string output;
};

// Starts the installer and waits at most timeoutSeconds for it. Its output is drained while it runs, so
// an installer that writes more than a pipe holds does not stall. Throws the platform's error when the
// installer cannot be started.
Outcome run(const std::string& packagePath, double timeoutSeconds);

}  // namespace InstallerCommand
