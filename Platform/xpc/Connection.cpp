/*
 * Carries messages, requests and replies over a Link, both for a client that connects by service
 * name and for the side that serves one peer. Outgoing frames pass through send, which stores them
 * while the connection is suspended and otherwise pushes them to the link. Incoming frames reach
 * received, which matches replies to requests by slot and gives the rest to the event handler.
 * Readers carry a generation number, so frames of an earlier link are ignored. mutex_ guards the
 * shared state, and methods whose names end in Locked need it held. The invalid state is final.
 */
#include "Platform/xpc/Connection.hpp"

#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

#include "Platform/xpc/ChannelError.hpp"
#include "Platform/xpc/FrameCodec.hpp"
#include "Platform/xpc/Link.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform::xpc {
// Lives on the stack of readAndWork and is used by that thread alone. Work that a handler leaves
// in it stops the reading loop, which then runs it.
struct Connection::WorkingReader {
    Connection* connection = nullptr;
    // An event of this connection is being handled on this thread, in the connection's turn.
    bool offering = false;
    dispatch::Work work;
};

// Null on every thread that is not inside readAndWork.
thread_local Connection::WorkingReader* Connection::currentReader_ = nullptr;

// A connection must be owned by a shared_ptr, as both factories ensure, because reader threads and
// queued events hold it through shared_from_this.
Connection::Connection(ConstructionKey, bool isClient, std::string serviceName,
                       std::shared_ptr<dispatch::Queue> queue)
    : isClient_(isClient), serviceName_(std::move(serviceName)), queue_(std::move(queue)) {}

// Does not connect yet, so a service that cannot be reached shows up after resume as a
// connectionInvalid event and not as a failure here.
std::shared_ptr<Connection> Connection::createForService(std::string serviceName,
                                                         std::shared_ptr<dispatch::Queue> queue) {
    if (!queue) {
        queue = dispatch::makeSerialQueue(serviceName);
    }
    return std::make_shared<Connection>(ConstructionKey{}, true, std::move(serviceName), std::move(queue));
}

std::shared_ptr<Connection> Connection::createForPeer(std::string serviceName, std::shared_ptr<Link> link,
                                                      std::shared_ptr<const sec::Code> peerCode) {
    auto queue = dispatch::makeSerialQueue(serviceName + ".peer");
    auto connection =
        std::make_shared<Connection>(ConstructionKey{}, false, std::move(serviceName), std::move(queue));
    connection->peerCode_ = std::move(peerCode);
    // Read before the link pointer is moved away below.
    connection->peer_ = link->peer();
    connection->link_ = std::move(link);
    return connection;
}

void Connection::setEventHandler(EventHandler handler, Delivery delivery) {
    std::lock_guard lock(mutex_);
    // The final event lets go of the handler. One set after that would never be released, so an
    // invalid connection takes none.
    if (state_ != State::invalid) {
        eventHandler_ = std::move(handler);
        delivery_ = delivery;
    }
}

void Connection::resume() {
    std::unique_lock lock(mutex_);
    if (state_ != State::suspended) {
        return;
    }
    // Set before connecting, because a failed connectLocked changes the state to invalid, which
    // must not be overwritten.
    state_ = State::active;
    if (isClient_) {
        if (!connectLocked()) {
            return;
        }
    } else {
        startReadingLocked();
    }
    // The stored frames go to the link in their original order and under the lock, so a send on
    // another thread cannot get in front of them.
    for (auto& frame : outbox_) {
        link_->push(std::move(frame));
    }
    outbox_.clear();
    std::shared_ptr<Link> link = link_;
    lock.unlock();
    link->drain();
}

void Connection::cancel() {
    std::lock_guard lock(mutex_);
    if (state_ != State::invalid) {
        invalidateLocked(true);
    }
}

void Connection::sendMessage(const Object& message) {
    const std::shared_ptr<const MessageOrigin>& origin = message.origin();
    // Only an object made by createReply carries this flag. A received message that is sent on has
    // an origin too, but goes out as a plain message.
    if (origin && origin->isOutgoingReply) {
        if (origin->connection.get() != this || !origin->replySlot) {
            throw ChannelError(ChannelError::Case::unsendableMessage,
                               "A reply goes back on the connection its request came from");
        }
        send(encodeFrame(FrameKind::reply, *origin->replySlot, message), 0, nullptr);
        return;
    }
    send(encodeFrame(FrameKind::message, 0, message), 0, nullptr);
}

void Connection::sendMessageWithReply(const Object& message, std::shared_ptr<dispatch::Queue> replyQueue,
                                      ReplyHandler handler) {
    // A null queue is replaced here because postReply would otherwise run the handler on the spot,
    // with the mutex held.
    sendRequest(message, {replyQueue ? std::move(replyQueue) : queue_, std::move(handler)});
}

namespace {

// Where a synchronous send's reply lands. A reply that the waiting thread reads itself is simply
// taken: only a thread that really waits is woken.
struct AwaitedReply {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Object> reply;
    bool waiting = false;

    // Runs from postReply while the connection's mutex is held, so it takes no lock but its own.
    void put(const Object& answer) {
        std::lock_guard lock(mutex);
        reply = answer;
        if (waiting) {
            arrived.notify_one();
        }
    }
    bool has() {
        std::lock_guard lock(mutex);
        return reply.has_value();
    }
    Object take() {
        std::unique_lock lock(mutex);
        // Set under the same mutex that put takes: put either sees it and notifies, or has already
        // left the reply, which the wait finds at once.
        waiting = true;
        arrived.wait(lock, [this] { return reply.has_value(); });
        return std::move(*reply);
    }
};

}  // namespace

Object Connection::sendMessageWithReplySync(const Object& message) {
    // Shared, since the handler stored in pending_ holds it as well.
    auto reply = std::make_shared<AwaitedReply>();
    BorrowedReading borrowed;
    sendRequest(message, {nullptr, [reply](const Object& answer) { reply->put(answer); }}, &borrowed);
    if (borrowed.link) {
        // Whatever comes before the reply is handled here as the reading thread would have.
        borrowed.link->readWhileBorrowed(
            [&](Frame&& frame) { received(borrowed.generation, std::move(frame)); },
            [&] { return reply->has(); });
    }
    // Returns at once if the reply was read above, and otherwise waits for another thread to bring
    // it. A lost link or a cancel also ends the wait, with an error object as the reply. On a
    // suspended connection it blocks until another thread resumes or cancels it.
    return reply->take();
}

void Connection::sendRequest(const Object& message, PendingReply pending, BorrowedReading* borrow) {
    std::uint64_t slot;
    {
        std::lock_guard lock(mutex_);
        slot = nextSlot_++;
    }
    // Encoded before the request is registered, so a throw from here leaves no pending entry
    // behind, only an unused slot number.
    std::string frame = encodeFrame(FrameKind::request, slot, message);
    send(std::move(frame), slot, &pending, borrow);
}

Object Connection::createReply(const Object& request) {
    const std::shared_ptr<const MessageOrigin>& origin = request.origin();
    // Only a received request has a slot to answer; for any other object the result is null.
    if (!origin || !origin->connection || !origin->replySlot || origin->isOutgoingReply) {
        return Object::null();
    }
    Object reply = Object::dictionary();
    // The origin keeps the connection alive until the reply is gone and carries the request's
    // slot, which sendMessage writes into the reply frame.
    reply.setOrigin(std::make_shared<const MessageOrigin>(
        MessageOrigin{origin->connection, origin->replySlot, origin->sender, true}));
    return reply;
}

PeerProcess Connection::peerProcess() const {
    std::lock_guard lock(mutex_);
    return peer_;
}

void Connection::send(std::string frame, std::uint64_t slot, PendingReply* pending, BorrowedReading* borrow) {
    std::unique_lock lock(mutex_);
    if (state_ == State::invalid) {
        // A request still gets its answer, an error; a plain message is dropped silently.
        if (pending) {
            postReply(std::move(*pending), Object::connectionInvalid());
        }
        return;
    }
    if (pending) {
        // Registered before the frame leaves, so that even the fastest reply finds its entry. If
        // connecting fails below, failPendingLocked answers this entry along with the others.
        pending_.emplace(slot, std::move(*pending));
    }
    if (state_ == State::suspended) {
        outbox_.push_back(std::move(frame));
        return;
    }
    // A client whose link has ended is still active but has no link; its next send connects again
    // here.
    if (!link_ && !connectLocked()) {
        return;
    }
    // A copy of its own, because a cancel may reset link_ as soon as the lock is released.
    std::shared_ptr<Link> link = link_;
    // Borrowed before the request goes out, so that its reply never wakes the reading thread.
    if (borrow && link->borrowReading()) {
        *borrow = {link, generation_};
    }
    // Pushed under the lock, which fixes the order of frames from several threads.
    link->push(std::move(frame));
    lock.unlock();
    // Written outside the lock: a peer that is slow to read must never hold up this connection's reader.
    link->drain();
}

bool Connection::connectLocked() {
    if (isClient_) {
        try {
            FileDescriptor socket = connectToService(serviceName_);
            // Asked for while the descriptor is still owned here; the socket moves into the link
            // below.
            PeerProcess peer = PeerProcess::ofSocket(socket.get());
            peer_ = peer;
            // A client waits for replies: its link may lend its reading to a synchronous send.
            link_ = std::make_shared<Link>(std::move(socket), std::move(peer), Link::Side::client, true);
        } catch (const ChannelError&) {
            // No such service (or it cannot be reached): as on the platform, the connection is invalid.
        }
    }
    if (!link_) {
        invalidateLocked(false);
        return false;
    }
    startReadingLocked();
    return true;
}

void Connection::startReadingLocked() {
    // Each link gets a new number. If it becomes 5, the readers of this link carry 5; once a later
    // link or an invalidation makes it 6, whatever they still bring is ignored.
    std::uint64_t generation = ++generation_;
    // The detached threads own the connection and the link through their captures, so both outlive
    // the reading.
    std::thread([self = shared_from_this(), link = link_, generation] {
        link->readFrames([&](Frame&& frame) { self->received(generation, std::move(frame)); });
        self->linkEnded(generation);
    }).detach();
    // Only the serving side has this second thread, on which handlers can leave work through
    // runOnReceivingThread.
    if (!isClient_) {
        std::thread([self = shared_from_this(), link = link_, generation] {
            self->readAndWork(link, generation);
        }).detach();
    }
}

void Connection::readAndWork(std::shared_ptr<Link> link, std::uint64_t generation) {
    WorkingReader reader;
    reader.connection = this;
    currentReader_ = &reader;
    auto onFrame = [&](Frame&& frame) { received(generation, std::move(frame)); };
    // The link's reading thread reports the end; this one only stops.
    while (link->awaitBorrowedReading()) {
        if (!link->readWhileBorrowed(onFrame, [&] { return reader.work != nullptr; })) {
            break;
        }
        dispatch::Work work = std::move(reader.work);
        // Cleared before the work runs, since a non-null work would end the next reading loop at
        // once.
        reader.work = nullptr;
        work();
    }
    // The reader is about to leave the stack, so the thread must not keep a pointer to it.
    currentReader_ = nullptr;
}

// Accepts work only from inside an event handler that readAndWork's thread runs in the
// connection's turn, and only while no other work waits. On false the work is left untouched and
// the caller still has to run it.
bool Connection::runOnReceivingThread(dispatch::Work& work) {
    WorkingReader* reader = currentReader_;
    if (!reader || !reader->offering || reader->work) {
        return false;
    }
    reader->work = std::move(work);
    return true;
}

void Connection::received(std::uint64_t generation, Frame&& frame) {
    std::unique_lock lock(mutex_);
    if (generation != generation_ || state_ == State::invalid) {
        return;
    }
    // The link names the process that wrote the frame (see Link).
    peer_ = link_->peer();
    auto origin = std::make_shared<MessageOrigin>();
    origin->connection = shared_from_this();
    origin->sender = peer_;
    if (frame.kind == FrameKind::reply) {
        // Replies may arrive in any order; the slot alone decides which request each one answers.
        auto it = pending_.find(frame.slot);
        if (it == pending_.end()) {
            return;  // not a request of ours, or one already answered
        }
        frame.body.setOrigin(std::move(origin));
        postReply(std::move(it->second), std::move(frame.body));
        pending_.erase(it);
        return;
    }
    if (frame.kind == FrameKind::request) {
        origin->replySlot = frame.slot;
    }
    frame.body.setOrigin(std::move(origin));
    // The turn is taken under the lock, so that an event posted after this one (the final one of a
    // cancel) waits for it.
    if (delivery_ == Delivery::receivingThreadWhenIdle && queue_->takeTurnIfIdle()) {
        // deliverEvent takes the mutex itself, and the handler may call back into this connection.
        lock.unlock();
        // A synchronous send made inside a handler can bring another connection's frames onto this
        // thread. The reader does not belong to that connection, so its event leaves the flag
        // alone.
        WorkingReader* reader =
            currentReader_ && currentReader_->connection == this ? currentReader_ : nullptr;
        if (reader) {
            reader->offering = true;
        }
        deliverEvent(frame.body);
        if (reader) {
            reader->offering = false;
        }
        queue_->endTurn();
        return;
    }
    postEventLocked(std::move(frame.body));
}

// Ends a serving connection for good, while a client only loses its link: its open requests and
// its handler get connectionInterrupted, and it stays active.
void Connection::linkEnded(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || state_ == State::invalid) {
        return;
    }
    if (!isClient_) {
        invalidateLocked(false);
        return;
    }
    link_.reset();
    failPendingLocked(Object::connectionInterrupted());
    postEventLocked(Object::connectionInterrupted());
}

// Callers make sure that the connection is not invalid yet, so the final event is posted once.
// After a cancel, events still in the queue are suppressed by deliverEvent; after a lost link they
// are delivered before the final one.
void Connection::invalidateLocked(bool cancelled) {
    state_ = State::invalid;
    cancelled_ = cancelled;
    // Readers that are still running now carry an old number, so received and linkEnded ignore
    // them.
    ++generation_;
    if (link_) {
        link_->shutdown();
        link_.reset();
    }
    outbox_.clear();
    failPendingLocked(Object::connectionInvalid());
    postFinalEventLocked();
}

void Connection::failPendingLocked(const Object& error) {
    for (auto& [slot, pending] : pending_) {
        postReply(std::move(pending), error);
    }
    pending_.clear();
}

void Connection::postEventLocked(Object event) {
    queue_->async([self = shared_from_this(), event = std::move(event)] { self->deliverEvent(event); });
}

// A handler that throws ends the process, on the receiving thread as on the queue's.
void Connection::deliverEvent(const Object& event) noexcept {
    EventHandler handler;
    {
        std::lock_guard lock(mutex_);
        // After cancel the handler hears nothing but the final connection invalid.
        if (cancelled_) {
            return;
        }
        // Copied so that it runs without the lock and survives being replaced while it runs.
        handler = eventHandler_;
    }
    if (handler) {
        handler(event);
    }
}

void Connection::postFinalEventLocked() {
    // Posted behind the events already queued, and not subject to the cancelled_ check, so the
    // handler hears this one even after a cancel.
    queue_->async([self = shared_from_this()] {
        EventHandler handler;
        {
            std::lock_guard lock(self->mutex_);
            // Letting go of the handler also frees whatever it holds, often this connection itself.
            handler = std::move(self->eventHandler_);
            self->eventHandler_ = nullptr;
        }
        if (handler) {
            handler(Object::connectionInvalid());
        }
    });
}

void Connection::postReply(PendingReply pending, Object reply) {
    // Without a queue the handler runs right here, and the callers hold mutex_. Such a handler
    // must not call into the connection; the one from sendMessageWithReplySync only stores the
    // reply.
    if (!pending.queue) {
        if (pending.handler) {
            pending.handler(reply);
        }
        return;
    }
    pending.queue->async([handler = std::move(pending.handler), reply = std::move(reply)] {
        if (handler) {
            handler(reply);
        }
    });
}

}  // namespace platform::xpc
