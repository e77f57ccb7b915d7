#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

// A token bucket: at most `burst` events at once and `perSecond` on average. Root services use it for
// the lines they write about refused peers, so that no account can fill root's log. Safe to use from
// several threads at once.
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double perSecond, double burst);

    // Whether one more event may happen now. Refused events are counted until the next allowed one.
    bool allow() { return allow(Clock::now()); }
    bool allow(Clock::time_point now);
    // How many events were refused before the last allowed one (what a log line may mention), and
    // resets that count.
    std::uint64_t takeSuppressed();

  private:
    const double perSecond_;
    const double burst_;
    std::mutex mutex_;
    double tokens_;
    Clock::time_point last_;
    std::uint64_t refusedSinceAllowed_ = 0;
    std::uint64_t suppressed_ = 0;
};

}  // namespace platform
