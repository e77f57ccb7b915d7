#pragma once

#include <string>

#include "Platform/FileDescriptor.hpp"

namespace platform::launchd {

// Where the listening socket of a Mach service lives, so that launchd listens exactly where XPC clients
// look. The rule belongs to the XPC channel; these are the only places launchd and its tests ask it.
std::string machServiceSocketPath(const std::string& serviceName);

// A listening socket at the service's path, open to every account (the service checks its peers). The
// rendezvous folder is made when missing. Throws JobError when the socket cannot be had.
FileDescriptor listenForMachService(const std::string& serviceName);

}  // namespace platform::launchd
