#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Platform/StrangerSocket.hpp"
#include "Platform/sec/CodeAuthority.hpp"

namespace launchd {

// The code authority's socket: it answers every account's "which code runs in this process" (see
// Platform/sec/CodeAuthority.hpp) from launchd's own look at the process. Every account may reach it, so
// it is held to the limits on strangers (StrangerSocket), with figures for a question that is one short
// line with one descriptor. Nothing here waits for an asker: launchd serves everything from one thread.
class CodeAuthorityServer {
  public:
    using Clock = platform::StrangerSocket::Clock;

    // Unanswered connections per account, the time to ask, and lines about refused askers: a burst of
    // ten, then one a second.
    static constexpr platform::StrangerLimits kLimits{8, std::chrono::seconds(2),
                                                      platform::sec::CodeAuthority::kMaximumRequest, 10,
                                                      std::chrono::seconds(1)};

    // Listens where every account may connect; throws JobError when it cannot.
    CodeAuthorityServer();

    std::vector<int> descriptorsToWatch() const { return socket_->descriptorsToWatch(); }
    // Accepts new askers, reads from waiting ones, answers each whole question and closes what is done:
    // answered, refused, gone, or out of time.
    void handleReady(const std::set<int>& ready, Clock::time_point now) { socket_->handleReady(ready, now); }
    std::optional<Clock::time_point> nextTimer() const { return socket_->nextTimer(); }

  private:
    void answer(const platform::StrangerSocket::Request& question);

    std::unique_ptr<platform::StrangerSocket> socket_;
};

}  // namespace launchd
