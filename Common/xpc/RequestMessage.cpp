/*
 * Builds the request dictionary at the client and reads it back at the server. Each request gets a
 * fresh random identifier, and read leaves the payload encoded until the handler's message type is
 * known.
 */
#include "Common/xpc/RequestMessage.hpp"

namespace transport {

RequestMessage::Object RequestMessage::build(const RouteSpec& route, const std::optional<Object>& payload,
                                             const Bytes& clientBookmark) {
    Object message = Object::dictionary();
    message.set(MessageKeys::route, ValueCoder::encode(route));
    message.set(MessageKeys::requestId, ValueCoder::encode(Uuid::random()));
    // Without a message the key is left out rather than set to null. read then leaves payload
    // empty, which HandlerSignature::mismatch takes as a request without a message.
    if (payload) {
        message.set(MessageKeys::payload, *payload);
    }
    message.set(MessageKeys::clientBookmark, ValueCoder::encode(clientBookmark));
    return message;
}

RequestMessage RequestMessage::read(const Object& message) {
    DecodingContext context;
    Decoder decoder(message, {}, context);
    auto route = decoder.field<RouteSpec>(MessageKeys::route);
    auto requestId = decoder.field<Uuid>(MessageKeys::requestId);
    auto clientBookmark = decoder.field<Bytes>(MessageKeys::clientBookmark);
    std::optional<Object> payload;
    if (std::optional<Decoder> found = decoder.childIfPresent(MessageKeys::payload)) {
        payload = found->object();
    }
    return RequestMessage{std::move(route), std::move(requestId), std::move(clientBookmark),
                          std::move(payload)};
}

}  // namespace transport
