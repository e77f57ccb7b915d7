/*
 * Runs a small TCP server whose replies are written by hand, byte by byte, by the handler. The
 * constructor binds the listener and starts one thread, which accepts a connection, runs the
 * handler to its end and closes the descriptor before accepting the next. The static helpers are
 * building blocks for handlers. The stopping_ flag links the destructor to the thread and to the
 * handler, so a handler that waits must watch it, or the destructor's join blocks.
 */
#include "tests/support/RawSocketServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <stdexcept>

namespace tarn::test {

RawSocketServer::RawSocketServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is 0 at bind, so the kernel picks a free one; getsockname then writes
    // the chosen port back into address.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no loopback listener for the raw server");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
        while (!stopping_) {
            pollfd entry{listener_, POLLIN, 0};
            // The 50 ms timeout lets the loop look at stopping_ again even when no client
            // connects.
            if (poll(&entry, 1, 50) <= 0) {
                continue;
            }
            int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Counted before the handler runs, so a connection still being served is included.
            ++accepted_;
            handler_(fd, stopping_);
            close(fd);
        }
    });
}

RawSocketServer::~RawSocketServer() {
    stopping_ = true;
    // The thread uses listener_ until it ends, so the join must come before the close.
    thread_.join();
    close(listener_);
}

std::string RawSocketServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns what has arrived when the blank line is seen, the peer closes or time runs out, so the
// result may be incomplete, or may hold the start of a body that came along with the head.
std::string RawSocketServer::readRequestHead(int fd) {
    std::string head;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

bool RawSocketServer::sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take fewer bytes than offered, hence the loop; MSG_NOSIGNAL turns a vanished
        // peer into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void RawSocketServer::staySilent(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) > 0) {
            char buffer[4096];
            // Input is read and dropped, since unread bytes would make poll return at once each
            // time; a result of 0 means the peer closed.
            if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    }
}

}  // namespace tarn::test
