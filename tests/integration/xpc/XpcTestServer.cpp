// A small XPC service for the tests, in a process of its own:
//   xpc_test_server SERVICE
// It prints "ready" once it listens. Requests are dictionaries, told apart by "op":
//   "note"   sent without reply; counted
//   "sleep"  prints "busy", then is answered after "ms" milliseconds
//   other    answered at once
// Every answer holds "value" (the request's), "pid" (this process), "peerPid" (the connection's pinned
// peer), "senderPid" (the request's origin), "notes" (notes so far) and "activationVariablesLeft".
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform/Console.hpp"
#include "Platform/Error.hpp"
#include "Platform/dispatch/MainLoop.hpp"
#include "Platform/xpc/Listener.hpp"

using platform::xpc::Connection;
using platform::xpc::Object;

namespace {

std::atomic<std::int64_t> notes = 0;

std::string textOf(const Object& message, const std::string& key) {
    const Object* value = message.find(key);
    return value && value->asString() ? *value->asString() : "";
}

void serve(const Object& request) {
    std::string op = textOf(request, "op");
    if (op == "note") {
        ++notes;
        return;
    }
    if (op == "sleep") {
        platform::console::printLine("busy");
        const Object* ms = request.find("ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms && ms->asInt64() ? *ms->asInt64() : 0));
    }
    const auto& connection = request.origin()->connection;
    Object reply = Connection::createReply(request);
    if (const Object* value = request.find("value")) {
        reply.set("value", *value);
    }
    reply.set("pid", Object::int64(::getpid()));
    reply.set("peerPid", Object::int64(connection->peerPid()));
    reply.set("senderPid", Object::int64(request.origin()->sender.pid()));
    reply.set("notes", Object::int64(notes));
    reply.set("activationVariablesLeft",
              Object::boolean(std::getenv("LISTEN_PID") || std::getenv("LISTEN_FDS") ||
                              std::getenv("LISTEN_FDNAMES")));
    connection->sendMessage(reply);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        platform::console::printErrorLine("usage: xpc_test_server SERVICE");
        return 2;
    }
    std::shared_ptr<platform::xpc::Listener> listener;
    try {
        listener = platform::xpc::Listener::create(argv[1]);
    } catch (const platform::Error& error) {
        platform::console::printErrorLine("cannot listen: " + error.localizedDescription());
        return 1;
    }
    listener->setConnectionHandler([](std::shared_ptr<Connection> connection) {
        connection->setEventHandler([](const Object& event) {
            if (!event.isError()) {
                // Handled side by side, as the transport's route handlers are.
                platform::dispatch::globalQueue()->async([event] { serve(event); });
            }
        });
        connection->resume();
    });
    listener->resume();
    platform::console::printLine("ready");
    platform::dispatch::parkMainThread();
}
