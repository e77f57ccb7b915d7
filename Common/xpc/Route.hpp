#pragma once

#include "Common/xpc/RouteSpec.hpp"

#include <string>
#include <type_traits>
#include <vector>

namespace transport {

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
