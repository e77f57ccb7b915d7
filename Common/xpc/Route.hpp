#pragma once

#include "Common/xpc/DeclaredErrorType.hpp"
#include "Common/xpc/ValueCoder.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace transport {

enum class RouteNamespace { packageInternal, apiUser };

// One route of the transport. Two routes are the same route when their namespaces and path components
// are equal; the other fields take no part in equality or hashing.
struct RouteSpec {
    RouteNamespace routeNamespace = RouteNamespace::apiUser;
    std::vector<std::string> pathComponents;
    bool expectsReply = false;
    // Into which a handler failure on this route may be rebuilt at the client; never sent.
    std::vector<DeclaredErrorType> errorTypes;
    std::optional<std::string> messageType;
    std::optional<std::string> replyType;
    std::optional<std::string> sequentialReplyType;

    bool operator==(const RouteSpec& other) const {
        return routeNamespace == other.routeNamespace && pathComponents == other.pathComponents;
    }
};

// "packageInternal" or "apiUser", as a case without payload.
template <>
struct Coding<RouteNamespace> {
    static std::string typeName() { return "RouteNamespace"; }
    static void encode(RouteNamespace value, Encoder& encoder);
    static RouteNamespace decode(const Decoder& decoder);
};

// The route dictionary: all six keys are always present, absent type names as null.
template <>
struct Coding<RouteSpec> : RecordCoding<RouteSpec> {
    static std::string typeName() { return "RouteSpec"; }
    static constexpr auto fields = std::tuple(
        recordField("namespace", &RouteSpec::routeNamespace),
        recordField("pathComponents", &RouteSpec::pathComponents),
        recordField("messageType", &RouteSpec::messageType), recordField("replyType", &RouteSpec::replyType),
        recordField("sequentialReplyType", &RouteSpec::sequentialReplyType),
        recordField("expectsReply", &RouteSpec::expectsReply));
};

// A route together with the types of its message and reply (void for none), so that requests and
// handlers on it are checked when they are compiled. Its spec carries the plain type names.
template <class Message = void, class Reply = void>
class Route {
  public:
    using MessageType = Message;
    using ReplyType = Reply;

    Route(RouteNamespace routeNamespace, std::vector<std::string> pathComponents,
          std::vector<DeclaredErrorType> errorTypes = {}) {
        spec_.routeNamespace = routeNamespace;
        spec_.pathComponents = std::move(pathComponents);
        spec_.errorTypes = std::move(errorTypes);
        if constexpr (!std::is_void_v<Message>) {
            static_assert(Codable<Message>, "a route's message must be codable");
            spec_.messageType = typeNameOf<Message>();
        }
        if constexpr (!std::is_void_v<Reply>) {
            static_assert(Codable<Reply>, "a route's reply must be codable");
            spec_.replyType = typeNameOf<Reply>();
            spec_.expectsReply = true;
        }
    }

    const RouteSpec& spec() const { return spec_; }

  private:
    RouteSpec spec_;
};

// The transport's own route, "noop": no message, no reply, no declared error types.
const Route<>& noopRoute();

}  // namespace transport

template <>
struct std::hash<transport::RouteSpec> {
    std::size_t operator()(const transport::RouteSpec& route) const noexcept;
};
