#pragma once

#include "Common/xpc/RequestMessage.hpp"
#include "Common/xpc/TransportError.hpp"

#include <optional>
#include <string>
#include <type_traits>

namespace transport {

// What a registered handler takes and gives: the type of its message, if it takes one, and whether it
// returns a reply. The server compares every request with it before the handler runs.
struct HandlerSignature {
    std::optional<std::string> messageType;
    bool returnsReply = false;

    template <class Message, class Reply>
    static HandlerSignature of() {
        HandlerSignature signature;
        if constexpr (!std::is_void_v<Message>) {
            signature.messageType = typeNameOf<Message>();
        }
        signature.returnsReply = !std::is_void_v<Reply>;
        return signature;
    }

    // "routeMismatch" with the request's path components when the request and the handler disagree on
    // the message or the reply; the reasons are joined with line feeds.
    std::optional<TransportError> mismatch(const RequestMessage& request) const;
};

}  // namespace transport
