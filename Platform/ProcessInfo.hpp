#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::process {

// The running process's name as the system reports it: the last component of its program path.
std::string processName();
// The command-line argument list, the program path first, read from the system so that no set-up in
// main is needed.
std::vector<std::string> arguments();
pid_t processId();
pid_t parentProcessId();
// The signal-0 probe: whether a signal could be sent to the process (or, for 0 and below, to the
// process group the number names), which holds for a process that has ended but is not yet reaped.
bool processAcceptsSignals(pid_t pid);
// Whether the process runs with the superuser's rights.
bool runsAsRoot();
// The login name of the account the process runs as.
std::string userName();

}  // namespace platform::process
