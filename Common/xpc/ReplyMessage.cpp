/*
 * Writes the server's outcome into a reply dictionary and turns such a dictionary back into a
 * payload or an exception at the client. readContent first sorts out XPC error objects, then
 * readDictionary checks the entries against the route, and a carried error is thrown last.
 */
#include "Common/xpc/ReplyMessage.hpp"

namespace transport {
namespace {

// What a reply on a route without reply may carry as payload: the one case "instance", empty.
const platform::xpc::Object& emptyInstance() {
    using platform::xpc::Object;
    static const Object instance = Object::dictionary({{"instance", Object::dictionary()}});
    return instance;
}

struct ReplyContent {
    std::optional<platform::xpc::Object> payload;
    std::optional<TransportError> error;
};

ReplyContent readDictionary(const RouteSpec& route, const platform::xpc::Object& reply) {
    // Decoding a HandlerFailure looks in this context for the types it may rebuild the underlying
    // error as.
    DecodingContext context{route.errorTypes};
    Decoder decoder(reply, {}, context);
    // Read only to demand it: a missing or unreadable identifier throws DecodingError.
    decoder.field<Uuid>(MessageKeys::requestId);
    // The payload is looked at before the error, so a reply holding both is judged by its payload
    // alone.
    if (std::optional<Decoder> payload = decoder.childIfPresent(MessageKeys::payload)) {
        if (route.expectsReply) {
            return {payload->object(), std::nullopt};
        }
        // {"instance": {}} is accepted and read as nothing, while {"instance": {"a": 1}} is
        // corrupt data.
        if (!(payload->object() == emptyInstance())) {
            payload->dataCorrupted(
                "A reply on a route without reply carries a payload other than an empty instance.");
        }
        return {};
    }
    if (std::optional<Decoder> error = decoder.childIfPresent(MessageKeys::error)) {
        return {std::nullopt, error->decode<TransportError>()};
    }
    if (route.expectsReply) {
        throw TransportError(TransportError::Case::internalFailure,
                             "Response is not empty nor does it contain a payload or error");
    }
    return {};
}

}  // namespace

void ReplyMessage::setSuccess(Object& reply, const Uuid& requestId) {
    setRequestId(reply, requestId);
}

void ReplyMessage::setRequestId(Object& reply, const Uuid& requestId) {
    reply.set(MessageKeys::requestId, ValueCoder::encode(requestId));
}

void ReplyMessage::setFailure(Object& reply, const Uuid& requestId, const TransportError& error) {
    // Encoding comes before the first set, so a throw here cannot leave a half-filled reply.
    Object encoded = ValueCoder::encode(error);
    reply.set(MessageKeys::error, std::move(encoded));
    setRequestId(reply, requestId);
}

std::optional<ReplyMessage::Object> ReplyMessage::readContent(const RouteSpec& route, const Object& reply) {
    if (reply.isError()) {
        throw TransportError::fromXPCObject(reply);
    }
    ReplyContent content;
    try {
        content = readDictionary(route, reply);
    } catch (const DecodingError& error) {
        throw TransportError::from(error);
    }
    if (!content.error) {
        return std::move(content.payload);
    }
    const HandlerFailure* failure = content.error->handlerFailure();
    // A rebuilt error is raised as its own type, so the caller can catch the declared type; in the
    // other states the TransportError is thrown instead.
    if (failure && failure->underlyingError()) {
        failure->underlyingError()->raise();
    }
    throw *content.error;
}

}  // namespace transport
