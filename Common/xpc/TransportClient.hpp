#pragma once

#include "Common/xpc/PeerRequirement.hpp"
#include "Common/xpc/ReplyMessage.hpp"
#include "Common/xpc/Route.hpp"
#include "Common/xpc/TransportError.hpp"
#include "Platform/xpc/Connection.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace transport {

// The client end of the transport: sends requests to a Mach service and waits for their replies.
//
// Nothing connects until the first request. Each new connection first sends "noop" and checks the code
// of the process that answers it against the server requirement; only a connection that passed is held
// and used for requests. A connection that becomes invalid or interrupted is dropped, and the next request
// opens and checks a new one. A call waits, without time-out, until its reply or a connection error
// arrives; a failed request is never sent again.
//
// A call yields the reply value, or throws: the underlying error of a handler failure that was rebuilt as
// one of the route's declared error types, and a TransportError otherwise. Calls may come from several
// threads at once.
class TransportClient {
  public:
    using Object = platform::xpc::Object;

    // The server requirement is built from this program's own team; when that fails, the error is kept
    // and every call fails with it, sending nothing.
    explicit TransportClient(std::string serviceName);
    TransportClient(std::string serviceName, PeerRequirement serverRequirement);
    ~TransportClient();
    TransportClient(const TransportClient&) = delete;
    TransportClient& operator=(const TransportClient&) = delete;

    const std::string& serviceName() const { return serviceName_; }

    // A route without message, with or without reply.
    template <class Reply>
    Reply send(const Route<void, Reply>& route) {
        return ReplyMessage::read(route, exchange(route.spec(), [] { return std::optional<Object>(); }));
    }
    // A route with a message, with or without reply.
    template <class Message, class Reply>
    requires(!std::is_void_v<Message>) Reply
        send(const Route<Message, Reply>& route, const Message& message) {
        return ReplyMessage::read(route, exchange(route.spec(), [&message] {
                                      return std::optional<Object>(ValueCoder::encode(message));
                                  }));
    }

  private:
    using PayloadBuilder = std::function<std::optional<Object>()>;
    struct Held;

    // One request up to its reply: the verified connection, the request, the wait.
    Object exchange(const RouteSpec& route, const PayloadBuilder& payload);
    std::shared_ptr<Held> verifiedConnection();
    std::shared_ptr<Held> openAndVerify();

    const std::string serviceName_;
    // The requirement, or the error met while building it.
    const std::variant<PeerRequirement, TransportError> serverRequirement_;
    // One opening at a time, so that callers that find no connection share the one that is verified.
    std::mutex opening_;
    // The held connection: the event handler drops it on the connection's queue, a call that meets a
    // break drops it on its own thread.
    struct State;
    const std::shared_ptr<State> state_;
};

}  // namespace transport
