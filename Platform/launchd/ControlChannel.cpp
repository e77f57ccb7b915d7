#include "Platform/launchd/ControlChannel.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Platform/launchd/JobError.hpp"
#include "Platform/launchd/UnixSocket.hpp"

namespace platform::launchd {
namespace {

JobError unreachable(int err) {
    return JobError(std::string("Cannot reach launchd at ") + kControlSocketPath + ": " + std::strerror(err));
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw unreachable(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string receiveLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() <= ControlRequest::kMaximumLine) {
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            throw JobError("launchd gave no answer in time");
        }
        if (n <= 0 || c == '\n') {
            return line;
        }
        line.push_back(c);
    }
    return line;
}

}  // namespace

ControlReply sendControlRequest(const ControlRequest& request) {
    UnixSocket socket;
    try {
        socket = UnixSocket::connectTo(kControlSocketPath);
    } catch (const std::system_error& error) {
        throw unreachable(error.code().value());
    }
    timeval timeout{static_cast<time_t>(kControlReplyTimeout.count()), 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sendAll(socket.fd(), request.encode());
    auto reply = ControlReply::decode(receiveLine(socket.fd()));
    if (!reply) {
        throw JobError("launchd closed the connection without an answer");
    }
    return *reply;
}

}  // namespace platform::launchd
