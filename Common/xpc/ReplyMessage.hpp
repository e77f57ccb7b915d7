#pragma once

#include "Common/xpc/MessageKeys.hpp"
#include "Common/xpc/Route.hpp"
#include "Common/xpc/TransportError.hpp"
#include "Common/xpc/Uuid.hpp"
#include "Common/xpc/ValueCoder.hpp"
#include "Platform/xpc/Object.hpp"

#include <optional>
#include <type_traits>

namespace transport {

// The content of a reply dictionary, which the server fills into the platform's reply to a request and
// the client reads back.
class ReplyMessage {
  public:
    using Object = platform::xpc::Object;

    // Server side. A success on a route without reply holds only "__request_id".
    static void setSuccess(Object& reply, const Uuid& requestId);
    // The result is encoded first, so a result that cannot be encoded leaves the reply untouched.
    template <Encodable Result>
    static void setResult(Object& reply, const Uuid& requestId, const Result& result) {
        Object payload = ValueCoder::encode(result);
        reply.set(MessageKeys::payload, std::move(payload));
        setRequestId(reply, requestId);
    }
    // Fails with an EncodingError, leaving the reply untouched, when the error cannot be encoded.
    static void setFailure(Object& reply, const Uuid& requestId, const TransportError& error);

    // Client side: the reply to a request on this route. Gives the decoded reply value; fails with the
    // underlying error of a handler failure when it was rebuilt as one of the route's declared error
    // types, and with a TransportError otherwise.
    template <class Message, class Reply>
    static Reply read(const Route<Message, Reply>& route, const Object& reply) {
        std::optional<Object> payload = readContent(route.spec(), reply);
        if constexpr (!std::is_void_v<Reply>) {
            return decodeResult<Reply>(*payload);
        }
    }

    // The reading of a reply without the typed decoding of its result: the payload on a route with a
    // reply, nothing on a route without; failures as for read.
    static std::optional<Object> readContent(const RouteSpec& route, const Object& reply);

  private:
    static void setRequestId(Object& reply, const Uuid& requestId);

    template <Decodable Result>
    static Result decodeResult(const Object& payload) {
        try {
            DecodingContext context;
            return Decoder(payload, {MessageKeys::payload}, context).decode<Result>();
        } catch (const DecodingError& error) {
            throw TransportError::from(error);
        }
    }
};

}  // namespace transport
