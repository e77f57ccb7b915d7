#pragma once

#include "Common/xpc/HandlerFailure.hpp"
#include "Common/xpc/HandlerSignature.hpp"
#include "Common/xpc/PeerRequirement.hpp"
#include "Common/xpc/ReplyMessage.hpp"
#include "Common/xpc/RequestContext.hpp"
#include "Common/xpc/RequestMessage.hpp"
#include "Common/xpc/Route.hpp"
#include "Common/xpc/TransportError.hpp"
#include "Platform/dispatch/Queue.hpp"
#include "Platform/xpc/Connection.hpp"
#include "Platform/xpc/Listener.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace transport {

// The function that serves a route: it takes the decoded message (routes with a message), returns the
// reply value (routes with a reply) and may throw; whatever it throws goes back to the client as a
// handler failure.
template <class Message, class Reply>
struct HandlerFunction {
    using Type = std::function<Reply(const Message&)>;
};
template <class Reply>
struct HandlerFunction<void, Reply> {
    using Type = std::function<Reply()>;
};

// The server end of the transport: listens on a Mach service and runs route handlers.
//
// A client is checked when it connects, before anything it sent is read: its code must satisfy the
// client requirement and run hardened, or its connection is closed at once. Every message is checked
// again, with one look at the identity of what the sender runs: a message whose sender no longer runs the
// image it was checked with, or whose image no longer satisfies the requirement, is dropped without reply
// and its connection closed, so that the client sees the end. The error handler hears "insecure" for each
// refused client, rate-limited across connections (platform::StrangerLimits). A request that cannot be read
// gets no reply either. Every other request is answered: "routeNotRegistered" for a route without handler,
// and otherwise whatever the handler gave or threw, unless an error cannot be encoded. Handlers run on the
// global concurrent queue, so two requests may be handled at the same time; the error handler is called on
// whichever queue met the error. A handler learns who sent its request from RequestContext::current().
class TransportServer : public std::enable_shared_from_this<TransportServer> {
    struct ConstructionKey {};

  public:
    using Object = platform::xpc::Object;
    using ErrorHandler = std::function<void(const TransportError&)>;
    template <class Message, class Reply>
    using Handler = typename HandlerFunction<Message, Reply>::Type;

    // Prepares the listener on a serial queue of its own and registers "noop"; clients that connect are
    // held until start. Throws the platform's ChannelError when the service cannot be had.
    static std::shared_ptr<TransportServer> create(const std::string& serviceName,
                                                   PeerRequirement clientRequirement,
                                                   platform::StrangerLimits limits = {});
    TransportServer(ConstructionKey, PeerRequirement clientRequirement);
    ~TransportServer();
    TransportServer(const TransportServer&) = delete;
    TransportServer& operator=(const TransportServer&) = delete;

    // Routes are registered before start; a route registered twice, or after start, is a programming
    // fault (std::logic_error).
    template <class Message, class Reply>
    void registerRoute(const Route<Message, Reply>& route, Handler<Message, Reply> handler) {
        addRoute(route.spec(),
                 {HandlerSignature::of<Message, Reply>(), runnerFor<Message, Reply>(std::move(handler))});
    }
    void setErrorHandler(ErrorHandler handler);
    // Serves the held client connections and every later one.
    void start();
    // Starts, then parks the calling thread for good in the main dispatch loop.
    [[noreturn]] void startAndBlock();

  private:
    // Decodes the message, calls the handler and fills the reply with its result.
    using Runner = std::function<void(const RequestMessage&, Object& reply)>;
    struct RegisteredRoute {
        HandlerSignature signature;
        Runner run;
    };

    template <class Message, class Reply>
    static Runner runnerFor(Handler<Message, Reply> handler) {
        return [handler = std::move(handler)](const RequestMessage& request, Object& reply) {
            if constexpr (std::is_void_v<Reply>) {
                call<Message, Reply>(handler, request);
                ReplyMessage::setSuccess(reply, request.requestId);
            } else {
                ReplyMessage::setResult(reply, request.requestId, call<Message, Reply>(handler, request));
            }
        };
    }
    // The handler's own errors become a HandlerFailure, so that none is taken for the transport's.
    template <class Message, class Reply>
    static Reply call(const Handler<Message, Reply>& handler, const RequestMessage& request) {
        if constexpr (std::is_void_v<Message>) {
            return guarded([&] { return handler(); });
        } else {
            Message message = request.decodePayload<Message>();
            return guarded([&] { return handler(message); });
        }
    }
    template <class F>
    static auto guarded(F&& body) {
        try {
            return body();
        } catch (...) {
            throw HandlerFailure::wrap(std::current_exception());
        }
    }

    void addRoute(const RouteSpec& route, RegisteredRoute registered);
    void accept(std::shared_ptr<platform::xpc::Connection> connection);
    void serve(const std::shared_ptr<platform::xpc::Connection>& connection);
    void received(const Object& event);
    bool clientPasses(const Object& message) const;
    // Tells the error handler of a refused client, unless too many were refused of late.
    void reportRefusal() const;
    // blankReply: the empty reply made for the request (Connection::createReply); context: what the
    // handler may learn about the request (RequestContext::current() while it runs).
    void handle(const RegisteredRoute& route, const RequestMessage& request, const Object& blankReply,
                const RequestContext& context);
    void answerWithError(const Object& blankReply, const RequestMessage& request,
                         const TransportError& error);
    void report(const TransportError& error) const;
    void sendReply(const Object& reply) const;

    const PeerRequirement clientRequirement_;
    const std::shared_ptr<platform::dispatch::Queue> handlerQueue_;
    // Filled before start and only read afterwards.
    std::unordered_map<RouteSpec, RegisteredRoute> routes_;
    std::shared_ptr<platform::xpc::Listener> listener_;

    mutable std::mutex mutex_;
    bool started_ = false;
    std::vector<std::shared_ptr<platform::xpc::Connection>> held_;
    ErrorHandler errorHandler_;
};

}  // namespace transport
