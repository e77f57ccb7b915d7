#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/xpc/Connection.hpp"

namespace tarn::test {

// Collects what XPC handlers are handed, for tests that wait for it with a deadline. Handlers made by
// it may outlive it: they share its record.
class XpcRecorder {
  public:
    XpcRecorder() : state_(std::make_shared<State>()) {}

    std::function<void(const platform::xpc::Object&)> handler() const;
    // Everything recorded once at least count objects have arrived, or when the time is up.
    std::vector<platform::xpc::Object> waitFor(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::vector<platform::xpc::Object> recorded() const { return waitFor(0, {}); }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<platform::xpc::Object> objects;
    };
    std::shared_ptr<State> state_;
};

// A client connection to the service, resumed, with its events going to the recorder.
std::shared_ptr<platform::xpc::Connection> resumedClient(const std::string& serviceName,
                                                         const XpcRecorder& events);

// The dictionary {"value": value}, which the echo service answers with itself.
platform::xpc::Object valueMessage(std::int64_t value);

// Sends a request and waits for its reply or error object; a null object when none came in time.
platform::xpc::Object sendAndWait(platform::xpc::Connection& connection, const platform::xpc::Object& message,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tarn::test
