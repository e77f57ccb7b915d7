/*
 * Collects XPC objects that arrive on other threads and lets a test block until enough have come.
 * The callback from handler() appends under the mutex and signals; waitFor sleeps on that signal.
 * The free functions build on this to open a client connection and to turn an asynchronous reply
 * into a return value.
 */
#include "tests/support/XpcRecorder.hpp"

namespace tarn::test {

std::function<void(const platform::xpc::Object&)> XpcRecorder::handler() const {
    // Captures state_ and not this, so the callback does not refer to the recorder object itself.
    return [state = state_](const platform::xpc::Object& object) {
        {
            std::lock_guard lock(state->mutex);
            state->objects.push_back(object);
        }
        // Signalled after the lock is released, so a woken waiter can take the mutex at once.
        state->changed.notify_all();
    };
}

std::vector<platform::xpc::Object> XpcRecorder::waitFor(std::size_t count,
                                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The condition is tested before sleeping, so objects that came earlier count. On timeout the
    // list may be shorter than count; it is never emptied, so count is a total and not a number of
    // new objects.
    state_->changed.wait_for(lock, timeout, [&] { return state_->objects.size() >= count; });
    return state_->objects;
}

std::shared_ptr<platform::xpc::Connection> resumedClient(const std::string& serviceName,
                                                         const XpcRecorder& events) {
    auto connection = platform::xpc::Connection::createForService(serviceName);
    // The handler is in place before resume, which starts delivery, so no early event is missed.
    connection->setEventHandler(events.handler());
    connection->resume();
    return connection;
}

platform::xpc::Object valueMessage(std::int64_t value) {
    return platform::xpc::Object::dictionary({{"value", platform::xpc::Object::int64(value)}});
}

platform::xpc::Object sendAndWait(platform::xpc::Connection& connection, const platform::xpc::Object& message,
                                  std::chrono::milliseconds timeout) {
    XpcRecorder reply;
    connection.sendMessageWithReply(message, nullptr, reply.handler());
    auto objects = reply.waitFor(1, timeout);
    // Null stands for no reply in time, so a reply that is itself null looks the same.
    return objects.empty() ? platform::xpc::Object::null() : objects.front();
}

}  // namespace tarn::test
