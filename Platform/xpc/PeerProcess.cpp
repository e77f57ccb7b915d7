#include "Platform/xpc/PeerProcess.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

#include "Platform/xpc/ChannelError.hpp"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace platform::xpc {
namespace {

pid_t peerPidOf(int socketFd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        throw socketFailure("Reading the peer's credentials", errno);
    }
    if (credentials.pid <= 0) {
        throw ChannelError(ChannelError::Case::socketFailure, "The peer's process is not known");
    }
    return credentials.pid;
}

// Kernels before SO_PEERPIDFD: open a descriptor for the process id the socket recorded, then make sure
// the peer's end is still open. Had the peer ended before the descriptor was opened, its end would be
// closed; the id could only have been recycled meanwhile if the peer had handed its end to another
// process before ending.
FileDescriptor pinByProcessId(int socketFd, pid_t pid) {
    FileDescriptor pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidFd) {
        throw socketFailure("Pinning the peer's process", errno);
    }
    pollfd poll{socketFd, POLLRDHUP, 0};
    if (::poll(&poll, 1, 0) < 0 || (poll.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        throw ChannelError(ChannelError::Case::socketFailure, "The peer ended before it could be pinned");
    }
    return pidFd;
}

}  // namespace

PeerProcess PeerProcess::ofSocket(int socketFd) {
    pid_t pid = peerPidOf(socketFd);
    std::optional<Credentials> credentials = Credentials::ofSocketPeer(socketFd);
    if (!credentials) {
        throw socketFailure("Reading the peer's credentials", errno);
    }
    auto shared = std::make_shared<const Credentials>(std::move(*credentials));
    int pidFd = -1;
    socklen_t size = sizeof pidFd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidFd, &size) == 0) {
        return PeerProcess(pid, FileDescriptor(pidFd), std::move(shared));
    }
    if (errno != ENOPROTOOPT) {
        throw socketFailure("Pinning the peer's process", errno);
    }
    return PeerProcess(pid, pinByProcessId(socketFd, pid), std::move(shared));
}

bool PeerProcess::isAlive() const {
    if (!fd_) {
        return false;
    }
    // A process descriptor becomes readable when its process ends.
    pollfd poll{fd_->get(), POLLIN, 0};
    return ::poll(&poll, 1, 0) == 0;
}

}  // namespace platform::xpc
