#include "tests/support/BlessTestServer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <stdexcept>

#include "Platform/Error.hpp"
#include "Platform/launchd/BlessChannel.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace tarn::test {
namespace {

using platform::FileDescriptor;
using platform::launchd::BlessReply;
using platform::launchd::BlessRequest;

constexpr int kReadTimeoutSeconds = 5;

std::string readLine(int fd) {
    timeval limit{kReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string line;
    char c = 0;
    while (line.size() <= BlessRequest::kMaximumLine && ::recv(fd, &c, 1, 0) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

}  // namespace

BlessTestServer::BlessTestServer() : stop_(::eventfd(0, EFD_CLOEXEC)) {
    env_.set(platform::launchd::kBlessFolderVariable, folder_.path().string());
    listener_ = platform::xpc::bindServiceSocket(platform::launchd::kBlessSocketName,
                                                 platform::launchd::blessRendezvous());
    if (!stop_) {
        throw std::runtime_error("eventfd failed");
    }
    thread_ = std::thread([this] { serve(); });
}

BlessTestServer::~BlessTestServer() {
    std::uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) != sizeof one) {
        std::terminate();
    }
    thread_.join();
}

void BlessTestServer::answer(const BlessReply& reply) {
    std::string line = reply.encode();
    line.pop_back();
    answerWithLine(std::move(line));
}

void BlessTestServer::answerWithLine(std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(line);
}

void BlessTestServer::onRequest(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<BlessTestServer::Received> BlessTestServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void BlessTestServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            return;
        }
        int peer = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) {
            handle(FileDescriptor(peer));
        }
    }
}

void BlessTestServer::handle(FileDescriptor peer) {
    Received received;
    try {
        received.peer = platform::xpc::PeerProcess::ofSocket(peer.get()).pid();
    } catch (const platform::Error&) {
        // A peer that has gone already is recorded as nobody.
    }
    received.line = readLine(peer.get());
    received.request = BlessRequest::decode(received.line);
    Hook hook;
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex_);
        received_.push_back(received);
        hook = hook_;
        answer = answer_;
    }
    if (hook) {
        hook(received);
    }
    if (answer) {
        std::string line = *answer + "\n";
        ssize_t sent = ::send(peer.get(), line.data(), line.size(), MSG_NOSIGNAL);
        (void)sent;
    }
}

}  // namespace tarn::test
