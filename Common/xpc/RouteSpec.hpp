#pragma once

#include "Common/xpc/DeclaredErrorType.hpp"
#include "Common/xpc/ValueCoder.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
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

}  // namespace transport

template <>
struct std::hash<transport::RouteSpec> {
    std::size_t operator()(const transport::RouteSpec& route) const noexcept;
};
