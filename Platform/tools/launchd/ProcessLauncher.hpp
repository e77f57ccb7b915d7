#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace launchd {

// What one child of launchd gets: its program and argument list (entry 0 first), its whole
// environment, and the sockets handed to it as descriptors 3, 4, ... with the socket-activation
// variables that name them. Jobs also get a session of their own, "/" as working folder and no input.
struct LaunchSpec {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<int> sockets;
    std::vector<std::string> socketNames;
    bool asDaemon = false;
};

// Starts the child; returns its process id. A program that cannot be executed is reported by the
// child before it ends, so the failure is thrown here (std::system_error with the exec error) and no
// child is left to reap.
pid_t launchProcess(const LaunchSpec& spec);

// The environment launchd's own processes start from, without the socket-activation variables that
// belong to one child only.
std::vector<std::string> inheritedEnvironment();

}  // namespace launchd
