#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileDescriptor.hpp"

namespace tarn::test {

// Stands between the clients of a Mach service and the process that serves it under another name, and
// writes down every request a client sends, as it goes over the wire. Each client connection gets a
// connection of its own to the server; when either end closes, so does the other.
//
// The processes at both ends see the relay's process as their peer, so its program must pass their code
// checks.
class WireRelay {
  public:
    // One request: the number of the client connection (from 1) and the route's path components joined
    // by "/", as "1 noop" or "2 installPKG".
    using Entry = std::string;

    WireRelay(const std::string& service, std::string upstreamService);
    ~WireRelay();
    WireRelay(const WireRelay&) = delete;
    WireRelay& operator=(const WireRelay&) = delete;

    // Everything written down once at least count requests have passed, or when the time is up.
    std::vector<Entry> waitForRequests(std::size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    struct Pair {
        platform::FileDescriptor client;
        platform::FileDescriptor server;
    };

    void acceptClients();
    void relay(int number, Pair& pair);
    void record(Entry entry);

    const std::string upstream_;
    platform::FileDescriptor listening_;
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Pair>> pairs_;
    std::vector<std::thread> pumps_;
    std::vector<Entry> requests_;
};

}  // namespace tarn::test
