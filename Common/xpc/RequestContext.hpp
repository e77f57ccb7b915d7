#pragma once

#include "Platform/Credentials.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace transport {

// What the handler of a request may learn about it beyond its message: the client that sent it, as its
// connection pinned it. The server sets it on the handler's thread for the time of the call, so that a
// handler acting for its client (the helper reading a file the client named) acts with the client's
// rights and not its own.
class RequestContext {
  public:
    explicit RequestContext(platform::xpc::PeerProcess client) : client_(std::move(client)) {}

    // The request the calling thread handles now; null outside a handler.
    static const RequestContext* current();

    const platform::xpc::PeerProcess& client() const { return client_; }
    // The account the client connected as; null when that is not known.
    const platform::Credentials* clientCredentials() const { return client_.credentials(); }

    // Makes a context the calling thread's current one while it lives.
    class Scope {
      public:
        explicit Scope(const RequestContext& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        const RequestContext* const previous_;
    };

  private:
    platform::xpc::PeerProcess client_;
};

}  // namespace transport
