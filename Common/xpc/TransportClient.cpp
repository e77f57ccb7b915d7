#include "Common/xpc/TransportClient.hpp"

#include "Common/xpc/RequestMessage.hpp"
#include "Platform/Bookmark.hpp"
#include "Platform/Bundle.hpp"
#include "Platform/sec/Code.hpp"

#include <atomic>
#include <future>

namespace transport {

using platform::xpc::Connection;
using platform::xpc::PeerProcess;

namespace {

std::variant<PeerRequirement, TransportError> ownServerRequirement() {
    try {
        return PeerRequirement::ofOwnTeam(PeerRole::client);
    } catch (const TransportError& error) {
        return error;
    }
}

bool isConnectionBreak(const platform::xpc::Object& object) {
    return object == platform::xpc::Object::connectionInvalid() ||
           object == platform::xpc::Object::connectionInterrupted();
}

// The bookmark of this program's bundle location, which stays where it is while the program runs: made
// once. Until it has been made, each request tries again and fails with what went wrong.
const Bytes& ownBookmark() {
    static const Bytes bookmark{platform::bookmark::bookmarkData(platform::bundle::mainBundleLocation())};
    return bookmark;
}

// A request on the route with a new identifier and the bookmark of this program's bundle location; any
// failure to build it is the call's failure, wrapped.
platform::xpc::Object buildRequest(const RouteSpec& route,
                                   const std::function<std::optional<platform::xpc::Object>()>& payload) {
    try {
        std::optional<platform::xpc::Object> message = payload();
        return RequestMessage::build(route, message, ownBookmark());
    } catch (...) {
        throw TransportError::from(std::current_exception());
    }
}

}  // namespace

// A connection whose server passed the check, with the peer that answered "noop" on it.
struct TransportClient::Held {
    std::shared_ptr<Connection> connection;
    PeerProcess verifiedPeer;
};

struct TransportClient::State {
    std::mutex mutex;
    std::shared_ptr<Held> held;

    std::shared_ptr<Held> current() {
        std::lock_guard lock(mutex);
        return held;
    }
    // Lets go of the connection if it is the held one, and finishes it: an interrupted connection would
    // otherwise connect again by itself, to a server no one has checked.
    void drop(const Connection* connection) {
        std::shared_ptr<Held> dropped;
        {
            std::lock_guard lock(mutex);
            if (!held || held->connection.get() != connection) {
                return;
            }
            dropped = std::move(held);
        }
        dropped->connection->cancel();
    }
};

TransportClient::TransportClient(std::string serviceName)
    : serviceName_(std::move(serviceName)),
      serverRequirement_(ownServerRequirement()),
      state_(std::make_shared<State>()) {}

TransportClient::TransportClient(std::string serviceName, PeerRequirement serverRequirement)
    : serviceName_(std::move(serviceName)),
      serverRequirement_(std::move(serverRequirement)),
      state_(std::make_shared<State>()) {}

TransportClient::~TransportClient() {
    if (std::shared_ptr<Held> held = state_->current()) {
        state_->drop(held->connection.get());
    }
}

namespace {

// Sends the request and waits for its reply or error object. A break of the connection drops it.
platform::xpc::Object sendAndWait(const std::shared_ptr<Connection>& connection,
                                  const platform::xpc::Object& request,
                                  const std::function<void(const Connection*)>& onBreak) {
    platform::xpc::Object reply;
    try {
        reply = connection->sendMessageWithReplySync(request);
    } catch (const platform::Error& error) {
        throw TransportError::from(error);
    }
    if (isConnectionBreak(reply)) {
        onBreak(connection.get());
    }
    return reply;
}

// Sends "noop" on a connection that has not been resumed, resumes it and waits for the reply. Queued
// before the connection is made, the request goes out on that first connection or fails with it: a
// connection that the server closes as it connects is not made again underneath for this request.
platform::xpc::Object firstReply(Connection& connection) {
    platform::xpc::Object noop =
        buildRequest(noopRoute().spec(), [] { return std::optional<platform::xpc::Object>(); });
    auto reply = std::make_shared<std::promise<platform::xpc::Object>>();
    std::future<platform::xpc::Object> answered = reply->get_future();
    try {
        connection.sendMessageWithReply(
            noop, nullptr, [reply](const platform::xpc::Object& answer) { reply->set_value(answer); });
    } catch (const platform::Error& error) {
        throw TransportError::from(error);
    }
    connection.resume();
    return answered.get();
}

}  // namespace

platform::xpc::Object TransportClient::exchange(const RouteSpec& route, const PayloadBuilder& payload) {
    if (const auto* error = std::get_if<TransportError>(&serverRequirement_)) {
        throw *error;
    }
    std::shared_ptr<Held> held = verifiedConnection();
    platform::xpc::Object request = buildRequest(route, payload);
    std::weak_ptr<State> state = state_;
    auto onBreak = [state](const Connection* connection) {
        if (auto alive = state.lock()) {
            alive->drop(connection);
        }
    };
    platform::xpc::Object reply = sendAndWait(held->connection, request, onBreak);
    // A reply from another process than the one checked came over a connection that was interrupted and
    // made again underneath: its server was never checked.
    if (!reply.isError() && reply.origin() && reply.origin()->sender.pidFd() != held->verifiedPeer.pidFd()) {
        state_->drop(held->connection.get());
        throw TransportError(TransportError::Case::connectionInterrupted);
    }
    return reply;
}

std::shared_ptr<TransportClient::Held> TransportClient::verifiedConnection() {
    std::lock_guard opening(opening_);
    if (std::shared_ptr<Held> held = state_->current()) {
        return held;
    }
    return openAndVerify();
}

std::shared_ptr<TransportClient::Held> TransportClient::openAndVerify() {
    std::shared_ptr<Connection> connection = Connection::createForService(serviceName_);
    // Set when the connection breaks before it is held, so that a broken one is never held.
    auto broken = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<State> state = state_;
    connection->setEventHandler(
        [state, broken, target = connection.get()](const platform::xpc::Object& event) {
            if (!isConnectionBreak(event)) {
                return;
            }
            broken->store(true);
            if (auto alive = state.lock()) {
                alive->drop(target);
            }
        });
    auto fail = [&connection](TransportError error) -> TransportError {
        connection->cancel();
        return error;
    };

    platform::xpc::Object reply;
    try {
        reply = firstReply(*connection);
    } catch (const TransportError& error) {
        throw fail(error);
    }
    if (reply.isError()) {
        throw fail(TransportError::fromXPCObject(reply));
    }
    std::shared_ptr<const platform::sec::Code> server;
    try {
        server = platform::sec::Code::forSenderOf(reply);
    } catch (const platform::sec::SecError&) {
        throw fail(TransportError(TransportError::Case::internalFailure, "Unable to get server's SecCode"));
    }
    if (!std::get<PeerRequirement>(serverRequirement_).isSatisfiedBy(*server)) {
        throw fail(TransportError(TransportError::Case::insecure));
    }
    auto held = std::make_shared<Held>(Held{connection, reply.origin()->sender});
    {
        std::lock_guard lock(state_->mutex);
        if (!broken->load()) {
            state_->held = held;
            return held;
        }
    }
    throw fail(TransportError(TransportError::Case::connectionInterrupted));
}

}  // namespace transport
