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
// The login name of the account the process runs as.
std::string userName();

}  // namespace platform::process
