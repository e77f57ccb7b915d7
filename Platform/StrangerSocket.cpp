/*
 * Takes one-line requests from peers of any account without waiting for any of them. The loop
 * watches descriptorsToWatch, wakes by nextTimer and calls handleReady, which accepts through the
 * gate into waiting_, gathers each connection's bytes and hands a whole request to the handler. A
 * connection leaves waiting_ once it is handed on, refused, gone or out of time. waiting_ has no
 * lock, so these calls must come from one thread.
 */
#include "Platform/StrangerSocket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "Platform/Console.hpp"
#include "Platform/DescriptorPassing.hpp"
#include "Platform/xpc/ChannelError.hpp"

namespace platform {

StrangerSocket::StrangerSocket(std::string name, const std::string& socketName,
                               const xpc::RendezvousSetting& rendezvous, StrangerLimits limits,
                               std::size_t mostDescriptors, RequestHandler handler)
    : name_(std::move(name)),
      path_(xpc::servicePath(rendezvous, socketName)),
      mostDescriptors_(mostDescriptors),
      handler_(std::move(handler)),
      listener_(xpc::bindServiceSocket(socketName, rendezvous)),
      gate_(limits) {
    // Accepting until none waits must never block the loop. Accepted sockets inherit the request to name
    // the writer of every read, from their first byte on.
    int flags = ::fcntl(listener_.get(), F_GETFL);
    int on = 1;
    // The destructor does not run when a constructor throws, so the socket file has to be removed
    // here.
    if (flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        ::unlink(path_.c_str());
        throw xpc::socketFailure("Listening without waiting", errno);
    }
}

StrangerSocket::~StrangerSocket() {
    ::unlink(path_.c_str());
}

std::vector<int> StrangerSocket::descriptorsToWatch() const {
    std::vector<int> fds{listener_.get()};
    for (const auto& waiting : waiting_) {
        fds.push_back(waiting.socket.get());
    }
    return fds;
}

void StrangerSocket::refuse(uid_t account, std::string_view why) {
    std::string text = name_ + ": refused a connection of account " + std::to_string(account) + ": ";
    if (std::optional<std::string> line = gate_.refusalLine(text.append(why))) {
        console::printErrorLine(*line);
    }
}

void StrangerSocket::acceptConnections(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // No connection is left to take, or accepting failed; either way the loop gets control
        // back.
        if (!socket) {
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size);
        std::optional<StrangerGate::Pass> pass = gate_.admit(socket.get(), now);
        if (!pass) {
            refuse(peer.uid, "too many connections unchecked");
            continue;
        }
        waiting_.push_back(Waiting{std::move(socket), std::move(*pass), peer.pid, {}, {}, true});
    }
}

bool StrangerSocket::readFrom(Waiting& waiting) {
    // Stays above zero for a limit above zero, since a connection that reaches the limit without a
    // line feed is dropped below. With a limit of 256 and 200 bytes received, at most 56 more are
    // read.
    const std::size_t room = gate_.limits().uncheckedBytes - waiting.received.size();
    std::string buffer(room, '\0');
    ReceivedMessage message = receiveWithDescriptors(waiting.socket.get(), buffer.data(), room, MSG_DONTWAIT);
    if (message.length < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    for (auto& descriptor : message.descriptors) {
        waiting.descriptors.push_back(std::move(descriptor));
    }
    const uid_t account = waiting.pass.account();
    if (message.descriptorsCut || waiting.descriptors.size() > mostDescriptors_) {
        refuse(account, "too many descriptors");
        return true;
    }
    // The end, or a broken connection: the peer has gone without a whole request.
    if (message.length <= 0) {
        return true;
    }
    // One read with another writer makes the flag false for the whole request. A peer id that is
    // not positive identifies no process, so it makes the flag false too.
    waiting.writtenByPeer = waiting.writtenByPeer && waiting.peer > 0 && message.writer == waiting.peer;
    waiting.received.append(buffer.data(), static_cast<std::size_t>(message.length));
    std::size_t end = waiting.received.find('\n');
    if (end == std::string::npos) {
        if (waiting.received.size() >= gate_.limits().uncheckedBytes) {
            refuse(account, "a request that is too long");
            return true;
        }
        return false;
    }
    // The line feed must be the last byte received: "ab" and a line feed have end 2 and size 3 and
    // pass, while one byte more makes the size 4 and is refused.
    if (end + 1 != waiting.received.size()) {
        refuse(account, "more than one request");
        return true;
    }
    waiting.received.pop_back();
    // This empties the entry's socket, pass and buffers, so it must not be used again; returning
    // true makes handleReady erase it.
    handler_(Request{std::move(waiting.socket), std::move(waiting.pass), std::move(waiting.received),
                     std::move(waiting.descriptors), waiting.writtenByPeer});
    return true;
}

void StrangerSocket::handleReady(const std::set<int>& ready, Clock::time_point now) {
    if (ready.count(listener_.get())) {
        acceptConnections(now);
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        bool done = false;
        if (ready.count(it->socket.get())) {
            done = readFrom(*it);
        } else if (now >= it->pass.deadline()) {
            refuse(it->pass.account(), "no request in time");
            done = true;
        }
        it = done ? waiting_.erase(it) : std::next(it);
    }
}

// Empty while no connection waits. A deadline takes effect only inside handleReady, so the loop
// must call it by then even when no descriptor is ready.
std::optional<StrangerSocket::Clock::time_point> StrangerSocket::nextTimer() const {
    std::optional<Clock::time_point> next;
    for (const auto& waiting : waiting_) {
        if (!next || waiting.pass.deadline() < *next) {
            next = waiting.pass.deadline();
        }
    }
    return next;
}

}  // namespace platform
