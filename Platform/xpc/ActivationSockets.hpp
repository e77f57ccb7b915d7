#pragma once

#include <sys/types.h>
#include <map>
#include <optional>
#include <string>

#include "Platform/FileDescriptor.hpp"

// Listening sockets handed to a job by the launchd stand-in, which holds each Mach service's socket and
// starts the job on the first connection. The hand-over is socket activation's:
//   LISTEN_PID      the process the sockets are meant for; any other process ignores them
//   LISTEN_FDS      how many descriptors were passed, numbered from 3 on
//   LISTEN_FDNAMES  their names, separated by ":", one per descriptor: the Mach service each serves
// The first listener of the process reads the variables, removes them from the environment so that
// children do not inherit them, and marks the descriptors close-on-exec. A listener then takes the
// descriptor named for its service, and binds a socket of its own when none is.
namespace platform::xpc {

inline constexpr int kFirstActivationDescriptor = 3;
// More descriptors than this are not a hand-over of ours.
inline constexpr int kMaxActivationDescriptors = 64;

struct ActivationVariables {
    std::optional<std::string> listenPid;
    std::optional<std::string> listenFds;
    std::optional<std::string> listenFdNames;
};

// The descriptors meant for the process ownPid, by service name. Variables that do not fit together
// (another process, a count that is not a number, a name count that differs) hand over nothing.
std::map<std::string, int> parseActivationVariables(const ActivationVariables& variables, pid_t ownPid);

// How many descriptors the variables pass to the process ownPid (named or not, so that every one of them
// can be kept from children); 0 when they are meant for another process.
int passedActivationDescriptorCount(const ActivationVariables& variables, pid_t ownPid);

// Takes the inherited listening socket for the service, once; an empty descriptor when none was handed
// over. Throws ChannelError (socketFailure) when the descriptor named for the service is not a listening
// AF_UNIX stream socket.
FileDescriptor takeActivationSocket(const std::string& serviceName);

}  // namespace platform::xpc
