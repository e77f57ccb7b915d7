/*
 * Takes one text line from each connection to a listening socket, using calls that do not block
 * the caller's thread. descriptorsToWatch and nextTimer tell the caller's loop what to wait for;
 * handleReady then accepts peers into peers_, gathers their bytes and passes a finished line on
 * together with its socket and ticket. A peer leaves peers_ when its line is passed on, when it is
 * refused, when its connection ends or when its deadline passes. Until then its entry holds the
 * ticket the gate gave it.
 */
#include "StrangerLines.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Platform/Console.hpp"
#include "Platform/launchd/JobError.hpp"

namespace launchd {
namespace {

using platform::FileDescriptor;

// At most this many peers are taken on per round of launchd's loop, so that a crowd cannot keep it from
// everything else.
constexpr int kAcceptsPerRound = 64;

// Gives 0 when the kernel does not answer. readFrom also requires a writer above 0, so such a
// peer's line never counts as written by the peer.
pid_t peerPid(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// An unknown account is -1 and not 0, because 0 would name root.
uid_t peerAccount(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.uid
                                                                            : static_cast<uid_t>(-1);
}

// Reads what is there, and the process id of the one who wrote it (0 when the kernel did not say).
ssize_t receiveNamingWriter(int socket, char* buffer, std::size_t size, pid_t& writer) {
    iovec data{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    writer = 0;
    // Control data is walked only after a read that brought bytes; at the end of the stream or on
    // an error the writer stays 0.
    for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c)) {
        // The payload without its header: two descriptors give 8 bytes, so the loop below takes i
        // = 0 and 4 and stops at 8.
        std::size_t length = c->cmsg_len - CMSG_LEN(0);
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && length >= sizeof(ucred)) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            writer = credentials.pid;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // Nobody is asked for descriptors; any that come are closed unread.
            for (std::size_t i = 0; i + sizeof(int) <= length; i += sizeof(int)) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i, sizeof fd);
                ::close(fd);
            }
        }
    }
    return n;
}

}  // namespace

StrangerLines::StrangerLines(std::string service, const std::string& socketName,
                             const platform::xpc::RendezvousSetting& where, Answers answers,
                             platform::StrangerLimits limits)
    : service_(std::move(service)), answers_(std::move(answers)), gate_(limits) {
    try {
        // The path is kept for the destructor's unlink. When binding throws, the destructor does
        // not run, so a socket file that another listener has at this path is not removed here.
        path_ = platform::xpc::servicePath(where, socketName);
        listener_ = platform::xpc::bindServiceSocket(socketName, where);
    } catch (const platform::Error& error) {
        throw platform::launchd::JobError("Cannot listen for " + service_ +
                                          " requests: " + error.localizedDescription());
    }
    int on = 1;
    int flags = ::fcntl(listener_.get(), F_GETFL);
    // Accepted sockets inherit the request to name the writer of every read, from their first byte on.
    if (flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::setsockopt(listener_.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        throw platform::launchd::JobError("Cannot listen for " + service_ +
                                          " requests: " + std::strerror(errno));
    }
}

StrangerLines::~StrangerLines() {
    ::unlink(path_.c_str());
}

// The set changes with every peer accepted or dropped, so the caller has to ask again before each
// wait.
std::vector<int> StrangerLines::descriptorsToWatch() const {
    std::vector<int> fds{listener_.get()};
    for (const auto& peer : peers_) {
        fds.push_back(peer.socket.get());
    }
    return fds;
}

void StrangerLines::answer(const FileDescriptor& socket, const std::string& line) {
    ssize_t sent = ::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

void StrangerLines::refuse(uid_t account, const std::string& why) {
    if (!gate_.mayLogRefusal()) {
        return;
    }
    platform::console::printErrorLine("launchd: " + service_ + ": refused a peer of account " +
                                      std::to_string(account) + ": " + why);
}

void StrangerLines::acceptPeers(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // Either nobody is left to accept or accepting failed; the next round tries again.
        if (!socket) {
            return;
        }
        // The share is checked before the peer gets an entry, so one over it gets the busy answer
        // and takes no place in peers_.
        std::optional<platform::AccountBudget::Ticket> ticket = gate_.admit(socket.get());
        if (!ticket) {
            refuse(peerAccount(socket.get()), "too many requests not done with");
            answer(socket, answers_.busy);
            continue;
        }
        pid_t pid = peerPid(socket.get());
        // The deadline is fixed here, and bytes that arrive later do not extend it.
        peers_.push_back(Peer{
            std::move(socket), std::move(*ticket), pid, now + gate_.limits().uncheckedTimeout, {}, true});
    }
}

bool StrangerLines::readFrom(Peer& peer, const Handler& handler) {
    std::size_t limit = gate_.limits().uncheckedBytes;
    char buffer[512];
    pid_t writer = 0;
    // Asks for at most one byte beyond the limit, the place of the line feed. With a limit of 100
    // and 100 bytes received, one more is read: a line feed completes the line, anything else
    // makes 101 and is refused below. A waiting peer never holds more than the limit, so the size
    // asked for is at least 1.
    ssize_t n = receiveNamingWriter(peer.socket.get(), buffer,
                                    std::min(sizeof buffer, limit + 1 - peer.received.size()), writer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    // The peer has closed its end or the read failed, so an unfinished line is dropped without an
    // answer.
    if (n <= 0) {
        return true;
    }
    // A single read from another writer, or from an unnamed one, clears the flag for good.
    peer.writtenByPeer = peer.writtenByPeer && writer > 0 && writer == peer.pid;
    peer.received.append(buffer, static_cast<std::size_t>(n));
    std::size_t end = peer.received.find('\n');
    if (end == std::string::npos) {
        if (peer.received.size() > limit) {
            refuse(peer.ticket.account(), "a request that is too long");
            answer(peer.socket, answers_.malformed);
            return true;
        }
        return false;
    }
    // Bytes after the first line feed are dropped: "ab\ncd" hands on "ab".
    peer.received.resize(end);
    // Socket and ticket move to the handler, so the entry is an empty shell afterwards and must be
    // erased, which the returned true brings about.
    handler(Request{std::move(peer.socket), std::move(peer.ticket), std::move(peer.received),
                    peer.writtenByPeer});
    return true;
}

void StrangerLines::handleReady(const std::set<int>& ready, Clock::time_point now, const Handler& handler) {
    // Accepting comes before any waiting peer is closed, so a new socket cannot get the number of
    // one that is in ready.
    if (ready.count(listener_.get())) {
        acceptPeers(now);
    }
    for (auto it = peers_.begin(); it != peers_.end();) {
        bool done = false;
        if (ready.count(it->socket.get())) {
            // Input is looked at before the deadline, so a line that has already arrived is still
            // served in a late round.
            done = readFrom(*it, handler);
        } else if (now >= it->deadline) {
            refuse(it->ticket.account(), "no request in time");
            done = true;
        }
        it = done ? peers_.erase(it) : std::next(it);
    }
}

// Empty when no peer is waiting, so that the caller's loop needs no timeout for this socket.
std::optional<StrangerLines::Clock::time_point> StrangerLines::nextTimer() const {
    std::optional<Clock::time_point> next;
    for (const auto& peer : peers_) {
        if (!next || peer.deadline < *next) {
            next = peer.deadline;
        }
    }
    return next;
}

}  // namespace launchd
