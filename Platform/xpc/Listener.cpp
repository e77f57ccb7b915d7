/*
 * Accepts clients on a service's socket and turns those that pass the share limit, the peer check
 * and the handshake into connections, delivered on the listener's queue. One thread accepts, and
 * an admitted client is opened on a detached thread of its own, so a slow or silent one does not
 * hold up the rest. The mutex guards the handlers and the two state flags; handlers are taken out
 * under it and called after it is released, so they may call back into the listener. Cancelling is
 * final: a later resume does nothing.
 */
#include "Platform/xpc/Listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "Platform/xpc/ActivationSockets.hpp"
#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/Handshake.hpp"
#include "Platform/xpc/Link.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::xpc {

std::shared_ptr<Listener> Listener::create(const std::string& serviceName,
                                           std::shared_ptr<dispatch::Queue> queue, StrangerLimits limits) {
    if (!isPlainServiceName(serviceName)) {
        throw ChannelError(ChannelError::Case::invalidServiceName,
                           "\"" + serviceName + "\" is not a plain Mach service name");
    }
    if (!queue) {
        // For a service named "demo.echo" the queue is labelled "demo.echo.listener".
        queue = dispatch::makeSerialQueue(serviceName + ".listener");
    }
    FileDescriptor socket = takeActivationSocket(serviceName);
    std::string boundPath;
    // The path is filled in only when the socket is bound here; left empty, it keeps the file
    // checks below from touching a handed-over socket's file.
    if (!socket) {
        RendezvousSetting setting = RendezvousSetting::current();
        socket = bindServiceSocket(serviceName, setting);
        boundPath = servicePath(setting, serviceName);
    }
    return std::make_shared<Listener>(ConstructionKey{}, serviceName, std::move(queue), std::move(socket),
                                      std::move(boundPath), limits);
}

// Instances need a shared owner, which create provides: resume, cancel and handOver call
// shared_from_this, which throws without one.
Listener::Listener(ConstructionKey, std::string serviceName, std::shared_ptr<dispatch::Queue> queue,
                   FileDescriptor socket, std::string boundPath, StrangerLimits limits)
    : serviceName_(std::move(serviceName)),
      queue_(std::move(queue)),
      socket_(std::move(socket)),
      boundPath_(std::move(boundPath)),
      strangers_(std::make_shared<StrangerGate>(limits)) {
    Link::nameWritersOfAccepted(socket_.get());
    struct stat info {};
    // Device and inode together identify the bound file, so removal can tell it from a newer file
    // at the same path.
    if (!boundPath_.empty() && ::lstat(boundPath_.c_str(), &info) == 0) {
        boundInode_ = info.st_ino;
        boundDevice_ = info.st_dev;
    }
}

// Matters for a listener that was never cancelled or resumed; once resumed, the accepting thread
// holds a reference until cancel.
Listener::~Listener() {
    removeSocketFile();
}

void Listener::setConnectionHandler(ConnectionHandler handler) {
    std::lock_guard lock(mutex_);
    connectionHandler_ = std::move(handler);
}

void Listener::setPeerCheck(PeerCheck check) {
    std::lock_guard lock(mutex_);
    peerCheck_ = std::move(check);
}

void Listener::setRefusalHandler(RefusalHandler handler) {
    std::lock_guard lock(mutex_);
    refusalHandler_ = std::move(handler);
}

void Listener::setEventHandler(Connection::EventHandler handler) {
    std::lock_guard lock(mutex_);
    eventHandler_ = std::move(handler);
}

void Listener::resume() {
    std::lock_guard lock(mutex_);
    if (resumed_ || cancelled_) {
        return;
    }
    // Set under the lock, so two calls to resume cannot start two accepting threads.
    resumed_ = true;
    std::thread([self = shared_from_this()] { self->acceptClients(); }).detach();
}

void Listener::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    // Wakes the accepting thread, which then ends.
    ::shutdown(socket_.get(), SHUT_RDWR);
    removeSocketFile();
    // Queued behind the connections already handed over, so on a serial queue the invalid event
    // follows them. Connections queued later find no connection handler and are dropped. Clearing
    // the handlers also releases whatever they captured, the listener itself included.
    queue_->async([self = shared_from_this()] {
        Connection::EventHandler handler;
        {
            std::lock_guard lock(self->mutex_);
            handler = std::move(self->eventHandler_);
            self->eventHandler_ = nullptr;
            self->connectionHandler_ = nullptr;
        }
        if (handler) {
            handler(Object::connectionInvalid());
        }
    });
}

void Listener::removeSocketFile() {
    // Only the file this listener bound: a later listener may have replaced it.
    struct stat info {};
    if (!boundPath_.empty() && ::lstat(boundPath_.c_str(), &info) == 0 && info.st_ino == boundInode_ &&
        info.st_dev == boundDevice_) {
        ::unlink(boundPath_.c_str());
    }
}

struct Listener::Opening {
    FileDescriptor client;
    StrangerGate::Pass pass;
    PeerCheck check;
    RefusalHandler refused;
    std::shared_ptr<StrangerGate> strangers;
};

void Listener::acceptClients() {
    for (;;) {
        FileDescriptor client(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        {
            // Tested before the result of accept4, because cancel makes that call return. A client
            // accepted at the same moment is dropped here.
            std::lock_guard lock(mutex_);
            if (cancelled_) {
                return;
            }
        }
        if (!client) {
            // An interrupted call or a client that gave up is retried at once; other errors are
            // retried about ten times a second.
            if (errno != EINTR && errno != ECONNABORTED) {
                // Out of descriptors or memory: wait a little rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        // Over its account's share, a client is closed before anything else is spent on it.
        std::optional<StrangerGate::Pass> pass = strangers_->admit(client.get());
        if (!pass) {
            continue;
        }
        Opening opening{std::move(client), std::move(*pass), nullptr, nullptr, strangers_};
        {
            // Copied for each client, so a changed check or refusal handler applies from the next
            // client accepted.
            std::lock_guard lock(mutex_);
            opening.check = peerCheck_;
            opening.refused = refusalHandler_;
        }
        try {
            // Mutable, so that the captured opening can be moved on into open.
            std::thread([listener = weak_from_this(), opening = std::move(opening)]() mutable {
                open(listener, std::move(opening));
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the client is closed, as for any other shortage.
        }
    }
}

void Listener::open(const std::weak_ptr<Listener>& listener, Opening opening) {
    PeerProcess peer;
    try {
        // Asked while the opening still owns the socket, which the link takes over below.
        peer = PeerProcess::ofSocket(opening.client.get());
    } catch (const ChannelError&) {
        return;  // the client has gone already
    }
    std::shared_ptr<Link> link;
    try {
        // Lendable: the connection's working thread borrows the reading (Connection::runOnReceivingThread).
        link = std::make_shared<Link>(std::move(opening.client), peer, Link::Side::server, true);
    } catch (const ChannelError&) {
        return;
    }
    std::shared_ptr<const sec::Code> code;
    // Without a check the code stays null, and the connection is made with no code attached.
    if (opening.check && !(code = opening.check(peer))) {
        link->shutdown();
        if (opening.refused && opening.strangers->mayLogRefusal()) {
            opening.refused(peer);
        }
        return;
    }
    try {
        if (!link->awaitOpening(newHandshakeToken(), opening.pass.deadline(),
                                opening.strangers->limits().uncheckedBytes)) {
            return;
        }
    } catch (const ChannelError&) {
        return;
    }
    // Checked and opened: the connection no longer counts against its account.
    opening.pass.checked();
    // The strong reference is taken only now; if the listener is gone, the link is released
    // unused.
    if (auto alive = listener.lock()) {
        alive->handOver(Connection::createForPeer(alive->serviceName_, std::move(link), std::move(code)));
    }
}

void Listener::handOver(std::shared_ptr<Connection> connection) {
    queue_->async([self = shared_from_this(), connection = std::move(connection)] {
        ConnectionHandler handler;
        {
            std::lock_guard lock(self->mutex_);
            handler = self->connectionHandler_;
        }
        if (handler) {
            handler(connection);
        }
    });
}

}  // namespace platform::xpc
