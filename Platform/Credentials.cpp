#include "Platform/Credentials.hpp"

#include <sys/socket.h>
#include <cerrno>

namespace platform {

std::optional<Credentials> Credentials::ofSocketPeer(int socketFd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return std::nullopt;
    }
    Credentials credentials{peer.uid, peer.gid, std::vector<gid_t>(32)};
    // The kernel says how much room the whole list needs when it does not fit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(credentials.groups.size() * sizeof(gid_t));
        if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, credentials.groups.data(), &bytes) == 0) {
            credentials.groups.resize(bytes / sizeof(gid_t));
            return credentials;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        credentials.groups.resize(bytes / sizeof(gid_t));
    }
    return std::nullopt;
}

}  // namespace platform
