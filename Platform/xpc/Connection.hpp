#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/dispatch/Queue.hpp"
#include "Platform/xpc/Object.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace platform::sec {
class Code;
}

namespace platform::xpc {

class Link;
struct Frame;

// An XPC connection: a client's connection to a Mach service, or a listener's connection to one client
// (a peer connection). Messages are dictionaries. Events (received messages and error objects) reach the
// event handler one at a time, in order, on the connection's queue; reply handlers run on the queue given
// with the request, or on the connection's queue.
//
// The error objects:
// - connection invalid: the connection is finished for good: a client's service does not exist, a peer
//   connection's client went away, or the connection was cancelled. It is the event handler's last event,
//   and every reply still awaited, or asked for later, gets it too.
// - connection interrupted (clients only): the service went away. Every reply still awaited gets it; the
//   next message sent connects to the service again, as a Mach-service connection does.
// Every reply handler runs exactly once, with the reply or with one of these error objects. A peer that
// sends a malformed frame is cut off, as if it had gone away.
//
// A resumed connection keeps itself alive while it is connected and lets go when it is cancelled or
// becomes invalid.
class Connection : public std::enable_shared_from_this<Connection> {
    struct ConstructionKey {};

  public:
    using EventHandler = std::function<void(const Object&)>;
    using ReplyHandler = std::function<void(const Object&)>;

    // A client connection to a Mach service. Nothing happens until resume, which connects. Without a
    // queue, the connection gets a serial queue of its own.
    static std::shared_ptr<Connection> createForService(std::string serviceName,
                                                        std::shared_ptr<dispatch::Queue> queue = nullptr);

    Connection(ConstructionKey, bool isClient, std::string serviceName,
               std::shared_ptr<dispatch::Queue> queue);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // How events reach the event handler. Either way they come one at a time, in order, as items of the
    // connection's queue.
    enum class Delivery {
        // Always through the queue, on its thread.
        queued,
        // When the queue is idle, at once on the thread that read the event, as the queue's next item,
        // which saves waking the queue's thread; otherwise through the queue. Nothing more is read on the
        // connection while such a handler runs, so it must not wait for anything that a later message of
        // this connection would bring (a reply to a request of its own, for one).
        receivingThreadWhenIdle,
    };

    const std::string& serviceName() const { return serviceName_; }
    void setEventHandler(EventHandler handler, Delivery delivery = Delivery::queued);
    // Starts delivering events; a client connects now. Messages sent before resume wait for it.
    void resume();
    // Finishes the connection: every reply still awaited gets connection invalid, and the event handler
    // gets connection invalid once and nothing more.
    void cancel();

    // Sends a message, or answers a request with a reply made by createReply. Throws ChannelError
    // (unsendableMessage) for a message that cannot be framed, or a reply meant for another connection.
    void sendMessage(const Object& message);
    // Sends a request; the handler gets the peer's reply or an error object. Throws as sendMessage.
    void sendMessageWithReply(const Object& message, std::shared_ptr<dispatch::Queue> replyQueue,
                              ReplyHandler handler);
    // Sends a request and waits for its reply or error object, which is handed straight to the waiting
    // thread instead of through a queue. On a client connection whose reading thread is not busy, the
    // waiting thread reads the reply itself, handling whatever comes before it (events, other replies) as
    // the reading thread would. Throws as sendMessage.
    Object sendMessageWithReplySync(const Object& message);
    // For an event handler that a peer connection runs on the thread that read the event: the work runs on
    // that thread once the event has been handled, while the connection's reading thread reads on, so
    // that the wake-up that brought the event serves the work too. False, with the work left alone,
    // anywhere else, or when that thread has work already.
    static bool runOnReceivingThread(dispatch::Work& work);
    // An empty reply dictionary for a received request, to be filled in place (its origin marks it as the
    // reply) and sent with sendMessage on the request's connection. A null object for a message that awaits
    // no reply.
    static Object createReply(const Object& request);

    // The process at the other end, pinned when the connection was made; a client that has connected
    // again pins the new one. Nothing before a client first connects.
    PeerProcess peerProcess() const;
    pid_t peerPid() const { return peerProcess().pid(); }
    // Open while the connection keeps this peer; hold peerProcess() to keep it open longer.
    int peerPidFd() const { return peerProcess().pidFd(); }
    // A peer connection's client as its listener's peer check found it when it connected: the code it ran
    // then, checked. Null for a client connection, and where the listener checks no one.
    const std::shared_ptr<const sec::Code>& peerCode() const { return peerCode_; }

  private:
    friend class Listener;
    enum class State { suspended, active, invalid };
    // Without a queue the handler runs at once, on the thread that has the reply, under the connection's
    // lock: only the waiting of a synchronous send is done that way.
    struct PendingReply {
        std::shared_ptr<dispatch::Queue> queue;
        ReplyHandler handler;
    };

    // A listener's connection to a client that has connected.
    static std::shared_ptr<Connection> createForPeer(std::string serviceName, std::shared_ptr<Link> link,
                                                     std::shared_ptr<const sec::Code> peerCode);

    // The link whose reading a synchronous send borrowed, with its generation.
    struct BorrowedReading {
        std::shared_ptr<Link> link;
        std::uint64_t generation = 0;
    };

    void send(std::string frame, std::uint64_t slot, PendingReply* pending,
              BorrowedReading* borrow = nullptr);
    void sendRequest(const Object& message, PendingReply pending, BorrowedReading* borrow = nullptr);
    bool connectLocked();
    void startReadingLocked();
    struct WorkingReader;
    // A peer connection's second thread: it borrows the reading whenever the link's reading thread is
    // idle, and runs the work that an event it read handed it (runOnReceivingThread) with the reading
    // given back, so that the link's reading thread reads on meanwhile.
    void readAndWork(std::shared_ptr<Link> link, std::uint64_t generation);
    static thread_local WorkingReader* currentReader_;
    void received(std::uint64_t generation, Frame&& frame);
    void linkEnded(std::uint64_t generation);
    void invalidateLocked(bool cancelled);
    void failPendingLocked(const Object& error);
    void postEventLocked(Object event);
    void deliverEvent(const Object& event) noexcept;
    void postFinalEventLocked();
    static void postReply(PendingReply pending, Object reply);

    const bool isClient_;
    const std::string serviceName_;
    const std::shared_ptr<dispatch::Queue> queue_;
    // Set before the connection is handed over, and never changed.
    std::shared_ptr<const sec::Code> peerCode_;

    mutable std::mutex mutex_;
    State state_ = State::suspended;
    bool cancelled_ = false;
    EventHandler eventHandler_;
    Delivery delivery_ = Delivery::queued;
    std::shared_ptr<Link> link_;
    PeerProcess peer_;
    // Tells the current link's reader from readers of links that have ended.
    std::uint64_t generation_ = 0;
    std::uint64_t nextSlot_ = 1;
    std::map<std::uint64_t, PendingReply> pending_;
    // Frames sent before resume.
    std::vector<std::string> outbox_;
};

}  // namespace platform::xpc
