#pragma once

#include "Common/xpc/MessageKeys.hpp"
#include "Common/xpc/Route.hpp"
#include "Common/xpc/Uuid.hpp"
#include "Common/xpc/ValueCoder.hpp"
#include "Platform/xpc/Object.hpp"

#include <optional>
#include <type_traits>

namespace transport {

// One request from client to server: the route dictionary, a new identifier, the message when the route
// has one, and the bookmark data of the client's bundle location.
struct RequestMessage {
    using Object = platform::xpc::Object;

    RouteSpec route;
    Uuid requestId;
    Bytes clientBookmark;
    // The encoded message, decoded later as the handler's message type.
    std::optional<Object> payload;

    // Client side: a request dictionary with a new random identifier.
    static Object build(const RouteSpec& route, const std::optional<Object>& payload,
                        const Bytes& clientBookmark);
    template <class Reply>
    static Object build(const Route<void, Reply>& route, const Bytes& clientBookmark) {
        return build(route.spec(), std::nullopt, clientBookmark);
    }
    template <class Message, class Reply>
    requires(!std::is_void_v<Message>) static Object
        build(const Route<Message, Reply>& route, const Message& message, const Bytes& clientBookmark) {
        return build(route.spec(), ValueCoder::encode(message), clientBookmark);
    }

    // Server side: the route, the identifier and the bookmark must all be readable, or this fails with
    // the coder's DecodingError.
    static RequestMessage read(const Object& message);

    template <Decodable Message>
    Message decodePayload() const {
        if (!payload) {
            throw DecodingError::keyNotFound({}, MessageKeys::payload);
        }
        DecodingContext context;
        return Decoder(*payload, {MessageKeys::payload}, context).decode<Message>();
    }
};

}  // namespace transport
