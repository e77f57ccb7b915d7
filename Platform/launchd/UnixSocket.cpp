/*
 * Opens AF_UNIX stream sockets for connecting and for listening. Each new descriptor goes straight
 * into a UnixSocket, so a throw on the way closes it. System failures travel as std::system_error;
 * connectTo lets them out, while listenAt turns them into JobError. Before binding, listenAt
 * probes a socket file already at the path by connecting to it.
 */
#include "Platform/launchd/UnixSocket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Platform/launchd/JobError.hpp"

namespace platform::launchd {
namespace {

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the closing null byte, so a path of exactly its size is refused:
    // with Linux's 108 bytes, 107 is the longest that fits.
    if (path.size() >= sizeof address.sun_path) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

UnixSocket newSocket() {
    UnixSocket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    return socket;
}

JobError listenError(const std::string& path, const std::string& reason) {
    return JobError("Cannot listen at " + path + ": " + reason);
}

// A socket file nobody answers on is what a listener that ended without cleaning up leaves behind.
void removeStaleSocket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    if (!S_ISSOCK(info.st_mode)) {
        throw listenError(path, "another file is in the way");
    }
    try {
        UnixSocket::connectTo(path);
        throw listenError(path, "another listener serves it");
    } catch (const std::system_error& error) {
        // A refused connection is the one failure that lets the file be removed; others, such as
        // EACCES, do not show whether someone listens, so they end the attempt.
        if (error.code().value() != ECONNREFUSED) {
            throw listenError(path, std::strerror(error.code().value()));
        }
    }
    ::unlink(path.c_str());
}

}  // namespace

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
    if (this != &other) {
        // release empties the other object before reset closes the old descriptor, so the two
        // never own the same one.
        reset(other.release());
    }
    return *this;
}

int UnixSocket::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UnixSocket::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

UnixSocket UnixSocket::connectTo(const std::string& path) {
    sockaddr_un address = addressOf(path);
    UnixSocket socket = newSocket();
    while (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), path);
        }
    }
    return socket;
}

UnixSocket UnixSocket::listenAt(const std::string& path, mode_t mode) {
    try {
        sockaddr_un address = addressOf(path);
        removeStaleSocket(path);
        UnixSocket socket = newSocket();
        if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw listenError(path, std::strerror(errno));
        }
        // bind creates the file under the process's umask, so the wanted mode is set afterwards.
        // listen comes last, as clients are refused until then and none gets in before the mode is
        // set.
        if (::chmod(path.c_str(), mode) != 0 || ::listen(socket.fd(), SOMAXCONN) != 0) {
            // Saved first, as unlink may overwrite errno.
            int err = errno;
            ::unlink(path.c_str());
            throw listenError(path, std::strerror(err));
        }
        return socket;
    } catch (const std::system_error& error) {
        throw listenError(path, std::strerror(error.code().value()));
    }
}

}  // namespace platform::launchd
