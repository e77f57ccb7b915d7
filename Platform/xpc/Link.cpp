#include "Platform/xpc/Link.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/Handshake.hpp"

#ifndef SO_PASSPIDFD
#define SO_PASSPIDFD 76
#endif
#ifndef SCM_PIDFD
#define SCM_PIDFD 0x04
#endif

namespace platform::xpc {
namespace {

// Asks the kernel to name the writer of every read: its credentials and a descriptor of its process.
bool askForWriters(int socket) {
    int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_PASSPIDFD, &on, sizeof on) == 0 &&
           ::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

// A server's writer is only ever compared with the peer, by its id, which the credentials alone give.
bool askForWriterIds(int socket) {
    int on = 1;
    int off = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_PASSPIDFD, &off, sizeof off);
    return ::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

constexpr std::size_t kReadSize = 64 * 1024;

// A lendable link's reading thread watches its socket again only once no one has borrowed the reading
// for this long: borrowers come one after the other, and each watch and unwatch is a system call.
constexpr std::chrono::milliseconds kWatchAgainAfter{10};
// Tells the wake-up event from the socket's in the reading thread's watch.
constexpr std::uint32_t kSocketTag = 0;
constexpr std::uint32_t kWakeTag = 1;

}  // namespace

struct Link::Writer {
    pid_t pid = 0;
    FileDescriptor pidFd;
};

Link::Link(FileDescriptor socket, PeerProcess peer, Side side, bool lendable)
    : socket_(std::move(socket)),
      side_(side),
      namesWriters_(side == Side::client ? askForWriters(socket_.get()) : askForWriterIds(socket_.get())),
      peer_(std::move(peer)),
      readBuffer_(kReadSize),
      lendable_(lendable) {
    if (!lendable_) {
        return;
    }
    watch_ = FileDescriptor(::epoll_create1(EPOLL_CLOEXEC));
    wake_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u32 = kSocketTag;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u32 = kWakeTag;
    if (!watch_ || !wake_ || ::epoll_ctl(watch_.get(), EPOLL_CTL_ADD, socket_.get(), &event) != 0 ||
        ::epoll_ctl(watch_.get(), EPOLL_CTL_ADD, wake_.get(), &wake) != 0) {
        throw socketFailure("Watching the connection's socket", errno);
    }
}

void Link::nameWritersOfAccepted(int listeningSocket) {
    // Accepted sockets inherit these settings; a kernel without them leaves each link to ask alone.
    askForWriters(listeningSocket);
}

PeerProcess Link::peer() const {
    std::lock_guard lock(mutex_);
    return peer_;
}

void Link::push(std::string frame) {
    std::lock_guard lock(mutex_);
    if (!shut_) {
        outgoing_.push_back(std::move(frame));
    }
}

void Link::drain() {
    {
        std::lock_guard lock(mutex_);
        if (writing_) {
            return;
        }
        writing_ = true;
    }
    for (;;) {
        std::string frame;
        {
            std::lock_guard lock(mutex_);
            // Nothing goes out before the handshake's own frame.
            if (outgoing_.empty() || shut_ || !opened_) {
                writing_ = false;
                return;
            }
            frame = std::move(outgoing_.front());
            outgoing_.pop_front();
        }
        if (!writeAll(frame)) {
            // The reader sees the end of the stream and reports what became of the connection.
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
            }
            shutdown();
            return;
        }
    }
}

void Link::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
        outgoing_.clear();
    }
    ::shutdown(socket_.get(), SHUT_RDWR);
}

bool Link::writeAll(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::send(socket_.get(), data, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

ssize_t Link::receive(char* buffer, std::size_t size, Writer& writer, int flags) {
    if (!namesWriters_) {
        return ::recv(socket_.get(), buffer, size, flags);
    }
    iovec data{buffer, size};
    // Room for the credentials, the writer's descriptor and a few descriptors a peer might pass, which
    // are closed unread.
    alignas(cmsghdr) char
        control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int)) + CMSG_SPACE(8 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(socket_.get(), &message, flags | MSG_CMSG_CLOEXEC);
    if (n <= 0) {
        return n;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET) {
            continue;
        }
        std::size_t length = c->cmsg_len - CMSG_LEN(0);
        if (c->cmsg_type == SCM_CREDENTIALS && length >= sizeof(ucred)) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            writer.pid = credentials.pid;
        } else if (c->cmsg_type == SCM_PIDFD && length >= sizeof(int)) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            writer.pidFd.reset(fd);
        } else if (c->cmsg_type == SCM_RIGHTS) {
            for (std::size_t i = 0; i + sizeof(int) <= length; i += sizeof(int)) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i, sizeof fd);
                ::close(fd);
            }
        }
    }
    return n;
}

bool Link::acceptWriter(Writer writer) {
    if (!namesWriters_) {
        return true;
    }
    std::lock_guard lock(mutex_);
    // While the pinned process lives, its process id names no other process. A server's messages have
    // their sender's code looked at, which confirms that much (PeerProcess): its link only compares ids.
    if (writer.pid > 0 && writer.pid == peer_.pid() && (side_ == Side::server || peer_.isAlive())) {
        peerHasWrittenLocked();
        return true;
    }
    if (side_ == Side::server || peerHasWritten_ || writer.pid <= 0 || !writer.pidFd) {
        return false;
    }
    peer_ = PeerProcess::ofWriter(writer.pid, std::move(writer.pidFd));
    peerHasWrittenLocked();
    return true;
}

// From now on a writer is only compared with the peer, by its id, which the credentials alone give: the
// kernel is no longer asked to make a descriptor of the writer for every read.
void Link::peerHasWrittenLocked() {
    if (!peerHasWritten_) {
        peerHasWritten_ = true;
        int off = 0;
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_PASSPIDFD, &off, sizeof off);
    }
}

bool Link::readOnce(int flags, const std::function<void(Frame&&)>& onFrame) {
    Writer writer;
    ssize_t n = receive(readBuffer_.data(), readBuffer_.size(), writer, flags);
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // The end of the stream, or bytes of a process that is not the peer: nothing more is taken.
    if (n == 0 || !acceptWriter(std::move(writer))) {
        return false;
    }
    decoder_.feed(std::string_view(readBuffer_.data(), static_cast<std::size_t>(n)));
    while (std::optional<Frame> frame = decoder_.next()) {
        if (!takeFrame(std::move(*frame), onFrame)) {
            return false;
        }
    }
    return true;
}

bool Link::takeFrame(Frame&& frame, const std::function<void(Frame&&)>& onFrame) {
    if (opened_) {
        if (frame.kind == FrameKind::handshake) {
            return false;
        }
        onFrame(std::move(frame));
        return true;
    }
    std::optional<std::string> token = handshakeToken(frame);
    if (side_ == Side::server || !token) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        outgoing_.push_front(encodeHandshake(*token));
        opened_ = true;
    }
    drain();
    return true;
}

bool Link::awaitOpening(const std::string& token, Clock::time_point deadline, std::size_t largestBody) {
    if (!writeAll(encodeHandshake(token)) || !readAnswer(token, deadline, largestBody)) {
        shutdown();
        return false;
    }
    std::lock_guard lock(mutex_);
    opened_ = true;
    return true;
}

// Exactly the answer's bytes are taken, in pieces of the size still missing: nothing behind it is read
// here, and an unchecked peer never has more than one opening frame buffered.
bool Link::readAnswer(const std::string& token, Clock::time_point deadline, std::size_t largestBody) {
    std::string bytes;
    std::size_t wanted = kFrameHeaderSize;
    while (bytes.size() < wanted) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{socket_.get(), POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) == 0) {
            return false;
        }
        Writer writer;
        ssize_t n = receive(readBuffer_.data(), wanted - bytes.size(), writer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (n <= 0 || !acceptWriter(std::move(writer))) {
            return false;
        }
        bytes.append(readBuffer_.data(), static_cast<std::size_t>(n));
        if (bytes.size() == kFrameHeaderSize) {
            std::size_t length = 0;
            for (std::size_t i = kFrameHeaderSize; i-- > 0;) {
                length = (length << 8) | static_cast<unsigned char>(bytes[i]);
            }
            if (length > largestBody) {
                return false;
            }
            wanted += length;
        }
    }
    try {
        FrameDecoder decoder;
        decoder.feed(bytes);
        std::optional<Frame> frame = decoder.next();
        return frame && handshakeToken(*frame) == token;
    } catch (const ChannelError&) {
        return false;
    }
}

void Link::readFrames(const std::function<void(Frame&&)>& onFrame) {
    try {
        if (!lendable_) {
            while (readOnce(0, onFrame)) {
            }
        } else {
            while (awaitReadingTurn() && readOnce(MSG_DONTWAIT, onFrame)) {
                std::lock_guard lock(readMutex_);
                reading_ = false;
                watchSocketLocked();
                if (waitingBorrowers_ > 0) {
                    readingFree_.notify_all();
                }
            }
        }
    } catch (const ChannelError&) {
        // A malformed frame: the stream can no longer be trusted, so the link ends here.
    }
    shutdown();
    std::lock_guard lock(readMutex_);
    ended_ = true;
    readingFree_.notify_all();
}

bool Link::awaitReadingTurn() {
    for (;;) {
        int timeout;
        {
            std::lock_guard lock(readMutex_);
            waitingForGood_ = watching_;
            timeout = watching_ ? -1 : static_cast<int>(kWatchAgainAfter.count());
        }
        epoll_event event{};
        int n = ::epoll_wait(watch_.get(), &event, 1, timeout);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        std::lock_guard lock(readMutex_);
        waitingForGood_ = false;
        if (ended_) {
            return false;
        }
        if (n > 0 && event.data.u32 == kWakeTag) {
            std::uint64_t count = 0;
            ssize_t drained = ::read(wake_.get(), &count, sizeof count);
            (void)drained;
            continue;
        }
        // Woken for what a borrower takes (a hang-up: one-shot), or no borrower for a while.
        if (lent_) {
            continue;
        }
        if (n > 0) {
            watching_ = false;
            reading_ = true;
            return true;
        }
        if (!watching_ && Clock::now() - lastGivenBack_ >= kWatchAgainAfter) {
            watchSocketLocked();
        }
    }
}

// One-shot: a wake-up turns the watch off until the reader watches again, so input read by a borrower
// never wakes the reading thread.
void Link::watchSocketLocked() {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u32 = kSocketTag;
    ::epoll_ctl(watch_.get(), EPOLL_CTL_MOD, socket_.get(), &event);
    watching_ = true;
}

// The reading thread, waiting for good on a socket that is no longer watched, waits in turns from now on.
void Link::wakeReadingThreadLocked() {
    if (waitingForGood_) {
        std::uint64_t one = 1;
        ssize_t written = ::write(wake_.get(), &one, sizeof one);
        (void)written;
        waitingForGood_ = false;
    }
}

bool Link::awaitBorrowedReading() {
    std::unique_lock lock(readMutex_);
    ++waitingBorrowers_;
    readingFree_.wait(lock, [this] { return ended_ || (!reading_ && !lent_); });
    --waitingBorrowers_;
    if (ended_ || !lendable_) {
        return false;
    }
    lendLocked();
    return true;
}

bool Link::borrowReading() {
    std::lock_guard lock(readMutex_);
    if (!lendable_ || reading_ || lent_ || ended_) {
        return false;
    }
    lendLocked();
    return true;
}

void Link::lendLocked() {
    lent_ = true;
    if (!watching_) {
        return;
    }
    // Hang-ups and errors are always watched: a peer that goes away meanwhile wakes the reading thread
    // once (one-shot), which leaves the end to the borrower.
    epoll_event event{};
    event.events = EPOLLONESHOT;
    event.data.u32 = kSocketTag;
    ::epoll_ctl(watch_.get(), EPOLL_CTL_MOD, socket_.get(), &event);
    watching_ = false;
    wakeReadingThreadLocked();
}

bool Link::readWhileBorrowed(const std::function<void(Frame&&)>& onFrame, const std::function<bool()>& done) {
    bool ended = false;
    try {
        while (!ended && !done()) {
            ended = !readOnce(0, onFrame);
        }
    } catch (const ChannelError&) {
        ended = true;
    }
    if (ended) {
        // The reading thread wakes to the shut socket, sees the end and reports it, as if it had read it.
        shutdown();
    }
    std::lock_guard lock(readMutex_);
    lent_ = false;
    // The reading thread watches the socket again once no borrower has come for a while.
    lastGivenBack_ = Clock::now();
    ended_ = ended_ || ended;
    if (ended_) {
        waitingForGood_ = true;
        wakeReadingThreadLocked();
    }
    return !ended_;
}

}  // namespace platform::xpc
