/*
 * Stands in for the system log daemon by binding a datagram socket at /dev/log, where syslog(3)
 * sends its messages. The messages queue up in the socket while the action runs and are read
 * afterwards, one per datagram.
 */
#include "tests/support/SystemLogCapture.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/MountNamespace.hpp"

namespace tarn::test {
namespace {

int bindLogSocket() {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("binding /dev/log: ") + std::strerror(errno));
    }
    return fd;
}

// Cuts after the first ": " that follows the priority, so "<14>Jan  5 15:04:05 tests: a: b" gives
// "a: b". A datagram without '>' or without ": " is returned whole.
std::string withoutHeader(const std::string& datagram) {
    // The date ("Jan  5 15:04:05") has colons but never ": "; the tag is the program name.
    std::size_t end = datagram.find(": ", datagram.find('>'));
    return end == std::string::npos ? datagram : datagram.substr(end + 2);
}

}  // namespace

std::vector<std::string> captureSystemLog(const std::function<void()>& action) {
    // The new tmpfs hides an existing /dev/log, whose presence would make bind fail.
    mountTmpfs("/dev");
    int fd = bindLogSocket();
    closelog();  // a connection inherited from the parent would bypass our socket
    action();
    closelog();
    std::vector<std::string> messages;
    char buffer[65536];
    ssize_t n;
    // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop; an empty datagram
    // gives 0 and does not end it.
    while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) {
        messages.push_back(withoutHeader(std::string(buffer, static_cast<std::size_t>(n))));
    }
    ::close(fd);
    return messages;
}

}  // namespace tarn::test
