#include "Platform/RateLimiter.hpp"

#include <algorithm>
#include <utility>

namespace platform {

RateLimiter::RateLimiter(double perSecond, double burst)
    : perSecond_(perSecond), burst_(burst), tokens_(burst), last_(Clock::now()) {}

bool RateLimiter::allow(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (now > last_) {
        std::chrono::duration<double> elapsed = now - last_;
        tokens_ = std::min(burst_, tokens_ + elapsed.count() * perSecond_);
        last_ = now;
    }
    if (tokens_ < 1.0) {
        ++refusedSinceAllowed_;
        return false;
    }
    tokens_ -= 1.0;
    suppressed_ = refusedSinceAllowed_;
    refusedSinceAllowed_ = 0;
    return true;
}

std::uint64_t RateLimiter::takeSuppressed() {
    std::lock_guard lock(mutex_);
    return std::exchange(suppressed_, 0);
}

}  // namespace platform
