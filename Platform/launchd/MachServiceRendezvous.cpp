#include "Platform/launchd/MachServiceRendezvous.hpp"

namespace platform::launchd {

std::string machServiceSocketPath(const std::string& serviceName) {
    return "/var/run/xpc/" + serviceName;
}

}  // namespace platform::launchd
