#pragma once

#include <string>
#include <string_view>

#include "Platform/FileDescriptor.hpp"

// Where Mach service names meet their sockets.
//
// Each Mach service is an AF_UNIX stream socket named after the service in the rendezvous folder. The
// folder is "/var/run/xpc" by default: only root can write there, so no user can claim the helper's
// service name. The environment variable TARN_XPC_RENDEZVOUS_DIR points it elsewhere, for tests that run
// without privileges; such a test folder is used as it is. In the default folder a listener refuses to
// create its socket when anyone but the folder's owner can write the folder, or when that owner is neither
// root nor the listener's own user. A service name is a plain name, never a path: it must not be empty,
// ".", "..", or contain "/" or a NUL, so a name can never change which folder is used.
namespace platform::xpc {

inline constexpr const char* kDefaultRendezvousFolder = "/var/run/xpc";
inline constexpr const char* kRendezvousFolderVariable = "TARN_XPC_RENDEZVOUS_DIR";

struct RendezvousSetting {
    std::string folder;
    bool isTestSetting = false;

    // The default folder, or the one the environment variable names.
    static RendezvousSetting current();
};

bool isPlainServiceName(std::string_view name);

// The socket path of a service. Throws ChannelError (invalidServiceName) for a name that is not plain or
// that makes the path too long for a socket address.
std::string servicePath(const RendezvousSetting& setting, const std::string& serviceName);

// Creates the folder when missing (mode 0755) and checks that a listener may use it. Throws ChannelError
// (insecureRendezvous or socketFailure).
void prepareListenerFolder(const RendezvousSetting& setting);

// A listening socket bound at the service's path. A stale socket left by a listener that has ended is
// replaced; a live one gives ChannelError (serviceInUse), and any other file at the path is left alone
// (socketFailure). The socket file is open to every user: the peer check, not the file mode, decides
// who may talk to a service.
FileDescriptor bindServiceSocket(const std::string& serviceName,
                                 const RendezvousSetting& setting = RendezvousSetting::current());

// A socket connected to the service. Throws ChannelError when the name is not plain or no one listens.
FileDescriptor connectToService(const std::string& serviceName,
                                const RendezvousSetting& setting = RendezvousSetting::current());

}  // namespace platform::xpc
