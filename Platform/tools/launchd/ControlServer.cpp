#include "ControlServer.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "PeerAnswer.hpp"
#include "Platform/launchd/ControlChannel.hpp"
#include "Platform/launchd/JobError.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace launchd {
namespace {

using platform::FileDescriptor;
using platform::launchd::ControlReply;
using platform::launchd::ControlRequest;
using platform::launchd::JobError;

// A peer has this long to send its one line.
constexpr std::chrono::seconds kRequestTimeout{5};

void makeRootOnlyFolder() {
    const char* folder = platform::launchd::kControlFolder;
    // A folder left by an earlier run is accepted here, but still has to pass the ownership check
    // below.
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST) {
        throw JobError(std::string("Cannot create ") + folder + ": " + std::strerror(errno));
    }
    struct stat info {};
    // A folder someone else made (or a link to one) would let them reach the socket.
    if (::lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        ::chmod(folder, 0700) != 0) {
        throw JobError(std::string("Refusing to use ") + folder + ": not a folder of launchd's own");
    }
}

// Takes the account from the kernel, which recorded it at connect, not from what the peer sends.
// Besides root, the account launchd runs as is let in. When the account cannot be read, the peer
// is refused.
bool isPermittedPeer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == 0 || credentials.uid == ::geteuid();
}

}  // namespace

ControlServer::ControlServer() {
    // The folder has to be closed to others before the socket appears in it.
    makeRootOnlyFolder();
    try {
        listener_ = platform::xpc::bindServiceSocket(platform::launchd::kControlSocketName,
                                                     platform::launchd::kControlRendezvous);
    } catch (const platform::Error& error) {
        throw JobError("Cannot listen for requests: " + error.localizedDescription());
    }
}

ControlServer::~ControlServer() {
    ::unlink(platform::xpc::servicePath(platform::launchd::kControlRendezvous,
                                        platform::launchd::kControlSocketName)
                 .c_str());
}

std::vector<int> ControlServer::descriptorsToWatch() const {
    std::vector<int> fds{listener_.get()};
    for (const auto& peer : peers_) {
        fds.push_back(peer.socket.get());
    }
    return fds;
}

void ControlServer::reply(const FileDescriptor& peer, const ControlReply& reply) {
    answerPeer(peer, reply.encode());
}

void ControlServer::acceptPeers(Clock::time_point now) {
    int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    // Owned from here on, so returning after a refusal closes the connection.
    FileDescriptor peer(fd);
    if (!isPermittedPeer(fd)) {
        reply(peer, ControlReply{false, "Operation not permitted: only root may control launchd"});
        return;
    }
    // The deadline counts from the accept; a partial line does not extend it.
    peers_.push_back(Peer{std::move(peer), {}, now + kRequestTimeout});
}

// Makes one recv per call, so a line that arrives in pieces is gathered in the peer's buffer over
// several calls. An end of stream or a lasting error finishes the peer without an answer; an
// interrupted or empty read leaves it waiting.
bool ControlServer::readFrom(Peer& peer, const RequestHandler& handler) {
    char buffer[1024];
    ssize_t n = ::recv(peer.socket.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return false;
    }
    if (n <= 0) {
        return true;
    }
    peer.received.append(buffer, static_cast<std::size_t>(n));
    std::size_t end = peer.received.find('\n');
    if (end == std::string::npos) {
        // Without this bound, a peer that sends no newline could make the buffer grow with each
        // read.
        if (peer.received.size() > ControlRequest::kMaximumLine) {
            reply(peer.socket, ControlReply{false, "Malformed request"});
            return true;
        }
        return false;
    }
    auto request = ControlRequest::decode(std::string_view(peer.received).substr(0, end));
    if (!request) {
        reply(peer.socket, ControlReply{false, "Malformed request"});
        return true;
    }
    // The handler becomes the owner of the connection and answers on it. Bytes after the newline
    // are discarded with the peer.
    handler(std::move(*request), std::move(peer.socket));
    return true;
}

void ControlServer::handleReady(const std::set<int>& ready, Clock::time_point now,
                                const RequestHandler& handler) {
    if (ready.count(listener_.get())) {
        acceptPeers(now);
    }
    std::vector<Peer> waiting;
    // The handler may take a while (loading binds sockets), so the peers are moved out first.
    std::swap(waiting, peers_);
    // Unfinished peers go back into peers_ in their old order. One accepted in this same call has
    // a fresh deadline, so it is carried over to the next.
    for (auto& peer : waiting) {
        bool done = false;
        if (ready.count(peer.socket.get())) {
            done = readFrom(peer, handler);
        } else if (now >= peer.deadline) {
            done = true;
        }
        if (!done) {
            peers_.push_back(std::move(peer));
        }
    }
}

// The earliest deadline among the waiting peers, or nothing when there are none and no timer is
// needed.
std::optional<ControlServer::Clock::time_point> ControlServer::nextTimer() const {
    std::optional<Clock::time_point> next;
    for (const auto& peer : peers_) {
        if (!next || peer.deadline < *next) {
            next = peer.deadline;
        }
    }
    return next;
}

}  // namespace launchd
