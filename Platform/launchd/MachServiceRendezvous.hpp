#pragma once

#include <string>

namespace platform::launchd {

// Where the listening socket of a Mach service lives, so that launchd listens exactly where XPC clients
// look. The rule belongs to the XPC channel; this is the one place launchd and its tests ask it.
std::string machServiceSocketPath(const std::string& serviceName);

}  // namespace platform::launchd
