#include "Platform/launchd/LineExchange.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <cerrno>

#include "Platform/FileDescriptor.hpp"
#include "Platform/launchd/JobError.hpp"
#include "Platform/xpc/ChannelError.hpp"

namespace platform::launchd {
namespace {

JobError unreachable(const std::string& reason) {
    return JobError("Cannot reach launchd: " + reason);
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw unreachable("the connection broke");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string receiveLine(int fd, std::size_t maximum) {
    std::string line;
    char c = 0;
    while (line.size() <= maximum) {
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

std::string exchangeLine(const std::string& socketName, const xpc::RendezvousSetting& where,
                         const std::string& line, std::chrono::seconds timeout, std::size_t maximumAnswer) {
    FileDescriptor socket;
    try {
        socket = xpc::connectToService(socketName, where);
    } catch (const xpc::ChannelError& error) {
        throw unreachable(error.localizedDescription());
    }
    timeval limit{static_cast<time_t>(timeout.count()), 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    try {
        sendAll(socket.get(), line);
    } catch (const JobError&) {
        // launchd refuses some peers as they connect, answering and closing before it reads anything: the
        // answer is there to read even though the request could not be sent whole.
        std::string answer = receiveLine(socket.get(), maximumAnswer);
        if (answer.empty()) {
            throw;
        }
        return answer;
    }
    return receiveLine(socket.get(), maximumAnswer);
}

}  // namespace platform::launchd
