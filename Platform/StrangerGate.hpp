#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/AccountBudget.hpp"
#include "Platform/RateLimiter.hpp"

namespace platform {

// What a root service that every account can reach grants a peer before the peer has been checked. The
// figures are written in the README; a service whose requests are smaller or quicker may pass smaller
// ones, and so may tests.
struct StrangerLimits {
    // Connections one account may hold before they have been checked; checked ones do not count.
    std::size_t uncheckedPerAccount = 8;
    // How long a connection may stay unchecked before it is closed.
    std::chrono::milliseconds uncheckedTimeout{10'000};
    // The most an unchecked peer may send in one piece (a frame's body, a request line): anything longer
    // is refused before it is buffered.
    std::size_t uncheckedBytes = 256;
    // Lines about refused peers, across connections: this many at once, then one per interval.
    double refusalLineBurst = 10;
    std::chrono::milliseconds refusalLineInterval{6'000};
};

// The limits on strangers of one service, the one piece every root socket that accounts may reach goes
// through: the threads of an XPC listener (Listener) and launchd's single-threaded sockets
// (StrangerSocket) alike. It holds the per-account budget of unchecked connections and the rate of the
// lines about refused peers. Safe to use from several threads at once.
class StrangerGate {
  public:
    using Clock = std::chrono::steady_clock;

    // One admitted stranger: its share of its account's budget, and the time by which it must have been
    // checked. The share is given back when the pass goes away, or earlier with checked().
    class Pass {
      public:
        Pass(AccountBudget::Ticket ticket, Clock::time_point deadline)
            : ticket_(std::move(ticket)), deadline_(deadline) {}

        uid_t account() const { return ticket_.account(); }
        Clock::time_point deadline() const { return deadline_; }
        // The peer has passed its check: from now on it no longer counts against its account.
        void checked() { ticket_.release(); }

      private:
        AccountBudget::Ticket ticket_;
        Clock::time_point deadline_;
    };

    explicit StrangerGate(StrangerLimits limits = {});

    const StrangerLimits& limits() const { return limits_; }
    // One more unchecked connection for the account of the peer of a connected AF_UNIX socket (as the
    // kernel recorded it when the peer connected), to be checked by now + uncheckedTimeout. Nothing when
    // that account holds its share already or the peer's account cannot be read: close it at once.
    std::optional<Pass> admit(int connectedSocket, Clock::time_point now = Clock::now());
    // Whether a line about one more refused peer may be written now, for a service whose lines say no
    // more than that a peer was refused.
    bool mayLogRefusal() { return refusalLines_.allow(); }
    // The line to write about one more refused peer: the text, followed by how many such lines were left
    // out since the last one if any were; nothing when no line may be written now.
    std::optional<std::string> refusalLine(std::string_view text);

  private:
    const StrangerLimits limits_;
    AccountBudget budget_;
    RateLimiter refusalLines_;
};

}  // namespace platform
