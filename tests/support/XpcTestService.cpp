/*
 * Runs a service inside the test process: the listener accepts peers, and a peer's events go to
 * the recorder first and then, unless they are errors, to the serve function. Accepted connections
 * are kept in a mutex-guarded list that the connection handler and the test share. Destruction
 * cancels the listener before the peers.
 */
#include "tests/support/XpcTestService.hpp"

#include "Platform/xpc/Rendezvous.hpp"

namespace tarn::test {

using platform::xpc::Connection;
using platform::xpc::Object;

TestRendezvous::TestRendezvous() {
    env_.set(platform::xpc::kRendezvousFolderVariable, dir_.path());
}

XpcTestService::XpcTestService(const std::string& name, Serve serve, bool resume)
    : listener_(platform::xpc::Listener::create(name)) {
    // The handler captures the shared peer list and record instead of this, so it stays usable if
    // it runs after the service object is gone.
    listener_->setConnectionHandler(
        [peers = peers_, record = peerEvents_.handler(), serve](std::shared_ptr<Connection> connection) {
            connection->setEventHandler([record, serve](const Object& event) {
                record(event);
                if (!event.isError()) {
                    serve(event);
                }
            });
            connection->resume();
            std::lock_guard lock(peers->mutex);
            peers->connections.push_back(std::move(connection));
        });
    if (resume) {
        listener_->resume();
    }
}

XpcTestService::~XpcTestService() {
    listener_->cancel();
    // peers() returns a copy, so the mutex is not held while connections are cancelled.
    for (const auto& peer : peers()) {
        peer->cancel();
    }
}

void XpcTestService::echo(const Object& request) {
    Object reply = Connection::createReply(request);
    if (reply.isNull()) {
        return;
    }
    if (const Object* value = request.find("value")) {
        reply.set("value", *value);
    }
    request.origin()->connection->sendMessage(reply);
}

std::vector<std::shared_ptr<Connection>> XpcTestService::peers() const {
    std::lock_guard lock(peers_->mutex);
    return peers_->connections;
}

}  // namespace tarn::test
