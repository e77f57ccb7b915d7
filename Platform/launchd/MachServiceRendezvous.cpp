#include "Platform/launchd/MachServiceRendezvous.hpp"

#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {

std::string machServiceSocketPath(const std::string& serviceName) {
    return xpc::servicePath(xpc::RendezvousSetting::current(), serviceName);
}

}  // namespace platform::launchd
