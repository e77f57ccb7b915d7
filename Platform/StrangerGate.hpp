#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "Platform/AccountBudget.hpp"
#include "Platform/RateLimiter.hpp"

namespace platform {

// What a root service that every account can reach grants a peer before the peer has been checked. The
// figures are written in the README; tests may pass smaller ones.
struct StrangerLimits {
    // Connections one account may hold before they have been checked; checked ones do not count.
    std::size_t uncheckedPerAccount = 8;
    // How long a connection may stay unchecked before it is closed.
    std::chrono::milliseconds uncheckedTimeout{10'000};
    // The most an unchecked peer may send in one piece (a frame, a request line): anything longer is
    // refused before it is buffered.
    std::size_t uncheckedBytes = 256;
    // Lines about refused peers, across connections: this many at once, then one per interval.
    double refusalLineBurst = 10;
    std::chrono::seconds refusalLineInterval{6};
};

// The limits of one service: the per-account budget of unchecked connections and the rate of the lines
// about refused peers. Safe to use from several threads at once.
class StrangerGate {
  public:
    explicit StrangerGate(StrangerLimits limits = {});

    const StrangerLimits& limits() const { return limits_; }
    // One more unchecked connection for the account of the peer of a connected AF_UNIX socket (as the
    // kernel recorded it when the peer connected); nothing when that account holds its share or the
    // peer's account cannot be read. The connection counts until the ticket goes away or is released.
    std::optional<AccountBudget::Ticket> admit(int connectedSocket);
    // Whether a line about one more refused peer may be written now.
    bool mayLogRefusal() { return refusalLines_.allow(); }

  private:
    const StrangerLimits limits_;
    AccountBudget budget_;
    RateLimiter refusalLines_;
};

}  // namespace platform
