/*
 * Passes both calls on to the XPC channel's rendezvous functions. The path is worked out from the
 * current setting at each call, and a ChannelError while binding becomes a JobError that names the
 * service.
 */
#include "Platform/launchd/MachServiceRendezvous.hpp"

#include "Platform/launchd/JobError.hpp"
#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::launchd {

std::string machServiceSocketPath(const std::string& serviceName) {
    return xpc::servicePath(xpc::RendezvousSetting::current(), serviceName);
}

FileDescriptor listenForMachService(const std::string& serviceName) {
    try {
        return xpc::bindServiceSocket(serviceName);
    } catch (const xpc::ChannelError& error) {
        throw JobError("Cannot listen for " + serviceName + ": " + error.localizedDescription());
    }
}

}  // namespace platform::launchd
