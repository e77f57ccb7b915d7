#include "Common/xpc/TransportServer.hpp"

#include "Platform/dispatch/MainLoop.hpp"
#include "Platform/sec/Code.hpp"

#include <stdexcept>

namespace transport {

using platform::xpc::Connection;
using platform::xpc::PeerProcess;

namespace {

std::string routeText(const RouteSpec& route) {
    std::string text;
    for (const auto& component : route.pathComponents) {
        text += "/" + component;
    }
    return text;
}

}  // namespace

std::shared_ptr<TransportServer> TransportServer::create(const std::string& serviceName,
                                                         PeerRequirement clientRequirement,
                                                         platform::StrangerLimits limits) {
    auto server = std::make_shared<TransportServer>(ConstructionKey{}, clientRequirement);
    server->listener_ = platform::xpc::Listener::create(serviceName, nullptr, limits);
    std::weak_ptr<TransportServer> weak = server;
    server->listener_->setPeerCheck([requirement = std::move(clientRequirement)](const PeerProcess& peer) {
        return requirement.checkedCodeOf(peer);
    });
    // The listener has rate-limited these already.
    server->listener_->setRefusalHandler([weak](const PeerProcess&) {
        if (auto alive = weak.lock()) {
            alive->report(TransportError(TransportError::Case::insecure));
        }
    });
    server->listener_->setConnectionHandler([weak](std::shared_ptr<Connection> connection) {
        if (auto alive = weak.lock()) {
            alive->accept(std::move(connection));
        }
    });
    server->listener_->resume();
    server->registerRoute(noopRoute(), [] {});
    return server;
}

TransportServer::TransportServer(ConstructionKey, PeerRequirement clientRequirement)
    : clientRequirement_(std::move(clientRequirement)), handlerQueue_(platform::dispatch::globalQueue()) {}

TransportServer::~TransportServer() {
    if (listener_) {
        listener_->cancel();
    }
    for (const auto& connection : held_) {
        connection->cancel();
    }
}

void TransportServer::addRoute(const RouteSpec& route, RegisteredRoute registered) {
    std::lock_guard lock(mutex_);
    if (started_) {
        throw std::logic_error("The route " + routeText(route) + " is registered after the server started");
    }
    if (!routes_.emplace(route, std::move(registered)).second) {
        throw std::logic_error("The route " + routeText(route) + " is registered twice");
    }
}

void TransportServer::setErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(mutex_);
    errorHandler_ = std::move(handler);
}

void TransportServer::start() {
    std::vector<std::shared_ptr<Connection>> held;
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        held.swap(held_);
    }
    for (const auto& connection : held) {
        serve(connection);
    }
}

void TransportServer::startAndBlock() {
    start();
    platform::dispatch::parkMainThread();
}

void TransportServer::accept(std::shared_ptr<Connection> connection) {
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            held_.push_back(std::move(connection));
            return;
        }
    }
    serve(connection);
}

void TransportServer::serve(const std::shared_ptr<Connection>& connection) {
    // The check and the hand-over to the handler queue never wait for the connection, so a request is
    // taken up on the thread that read it whenever the connection's queue is idle.
    connection->setEventHandler([self = shared_from_this()](const Object& event) { self->received(event); },
                                Connection::Delivery::receivingThreadWhenIdle);
    connection->resume();
}

void TransportServer::received(const Object& event) {
    if (event.isError()) {
        report(TransportError::fromXPCObject(event));
        return;
    }
    if (!clientPasses(event)) {
        // The client sees its connection end instead of waiting for a reply that never comes.
        if (event.origin() && event.origin()->connection) {
            event.origin()->connection->cancel();
        }
        reportRefusal();
        return;
    }
    std::optional<RequestMessage> request;
    try {
        request = RequestMessage::read(event);
    } catch (const platform::Error& error) {
        report(TransportError::from(error));
        return;
    }
    // Made from the request's origin alone, so that the request itself never travels with the work.
    Object blankReply = Connection::createReply(event);
    auto found = routes_.find(request->route);
    if (found == routes_.end()) {
        answerWithError(blankReply, *request,
                        TransportError::routeNotRegistered(request->route.pathComponents));
        return;
    }
    platform::dispatch::Work work = [self = shared_from_this(), route = &found->second,
                                     request = std::move(*request), blankReply = std::move(blankReply),
                                     context = RequestContext(event.origin()->sender)] {
        self->handle(*route, request, blankReply, context);
    };
    // On the thread that read the request when that thread can hand its reading on: it is awake already.
    if (!Connection::runOnReceivingThread(work)) {
        handlerQueue_->async(std::move(work));
    }
}

bool TransportServer::clientPasses(const Object& message) const {
    // Checked whole as it connected, the sender needs only to run the same image still (Code.hpp says why).
    const std::shared_ptr<const platform::xpc::MessageOrigin>& origin = message.origin();
    if (!origin || !origin->connection) {
        return false;
    }
    const std::shared_ptr<const platform::sec::Code>& code = origin->connection->peerCode();
    return code && clientRequirement_.isStillSatisfiedBy(*code);
}

void TransportServer::handle(const RegisteredRoute& route, const RequestMessage& request,
                             const Object& blankReply, const RequestContext& context) {
    Object reply = blankReply;
    try {
        if (std::optional<TransportError> mismatch = route.signature.mismatch(request)) {
            throw *mismatch;
        }
        RequestContext::Scope scope(context);
        route.run(request, reply);
    } catch (...) {
        // A failure answers with a reply of its own, whatever the handler's part had put in.
        answerWithError(blankReply, request, TransportError::from(std::current_exception()));
        return;
    }
    sendReply(reply);
}

void TransportServer::answerWithError(const Object& blankReply, const RequestMessage& request,
                                      const TransportError& error) {
    report(error);
    Object reply = blankReply;
    try {
        ReplyMessage::setFailure(reply, request.requestId, error);
    } catch (const EncodingError&) {
        // Nothing can be said: the client waits until its connection breaks.
        return;
    }
    sendReply(reply);
}

void TransportServer::reportRefusal() const {
    if (listener_->strangers().mayLogRefusal()) {
        report(TransportError(TransportError::Case::insecure));
    }
}

void TransportServer::report(const TransportError& error) const {
    ErrorHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = errorHandler_;
    }
    if (handler) {
        handler(error);
    }
}

void TransportServer::sendReply(const Object& reply) const {
    // A message sent without awaiting a reply has no reply to send: its reply object is no platform
    // reply, and carries no connection.
    if (!reply.origin() || !reply.origin()->connection) {
        return;
    }
    try {
        reply.origin()->connection->sendMessage(reply);
    } catch (const platform::Error& error) {
        // A reply too large for a frame: the client is left waiting, as for an error that cannot be
        // encoded, and the error handler hears why.
        report(TransportError::from(error));
    }
}

}  // namespace transport
