/*
 * Compares a request with a registered handler's signature and gathers the disagreements into one
 * routeMismatch error, or gives nothing when they agree. Only the presence of a message and a
 * reply is compared; the type names serve the error text.
 */
#include "Common/xpc/HandlerSignature.hpp"

#include <vector>

namespace transport {
namespace {

std::string typeText(const std::optional<std::string>& typeName) {
    return typeName ? *typeName : "(none)";
}

}  // namespace

std::optional<TransportError> HandlerSignature::mismatch(const RequestMessage& request) const {
    std::vector<std::string> reasons;
    if (messageType && !request.payload) {
        reasons.push_back(
            "Request did not contain a message, but the handler registered with the server has a message "
            "parameter of type " +
            *messageType + ".");
    }
    // The payload itself decides, not the route's messageType, which may be null here and then
    // shows as "(none)".
    if (!messageType && request.payload) {
        reasons.push_back("Request had a message of type " + typeText(request.route.messageType) +
                          ", but the handler registered with the server does not have a message parameter.");
    }
    // The reverse is accepted: a handler that returns a value may serve a request that expects no
    // reply.
    if (!returnsReply && request.route.expectsReply) {
        reasons.push_back("Request expects a reply of type " + typeText(request.route.replyType) +
                          ", but the handler registered with the server has no return value.");
    }
    if (reasons.empty()) {
        return std::nullopt;
    }
    std::string description;
    for (const auto& reason : reasons) {
        description += (description.empty() ? "" : "\n") + reason;
    }
    return TransportError::routeMismatch(request.route.pathComponents, std::move(description));
}

}  // namespace transport
