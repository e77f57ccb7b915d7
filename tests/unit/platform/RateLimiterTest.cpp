#include "Platform/RateLimiter.hpp"

#include <gtest/gtest.h>

using platform::RateLimiter;
using namespace std::chrono_literals;

TEST(RateLimiterTest, ABurstPassesThenEventsPassAtTheRateAndRefusalsAreCounted) {
    RateLimiter limiter(2.0, 3.0);
    auto start = RateLimiter::Clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limiter.allow(start)) << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(limiter.allow(start + 100ms)) << i;
    }
    EXPECT_EQ(limiter.takeSuppressed(), 0u);  // nothing allowed since the refusals
    // Half a second at two per second earns one event.
    EXPECT_TRUE(limiter.allow(start + 600ms));
    EXPECT_EQ(limiter.takeSuppressed(), 5u);
    EXPECT_EQ(limiter.takeSuppressed(), 0u);
    EXPECT_FALSE(limiter.allow(start + 700ms));
}

TEST(RateLimiterTest, IdleTimeEarnsNoMoreThanTheBurst) {
    RateLimiter limiter(10.0, 2.0);
    auto start = RateLimiter::Clock::now();
    EXPECT_TRUE(limiter.allow(start));
    EXPECT_TRUE(limiter.allow(start));
    EXPECT_FALSE(limiter.allow(start));
    auto later = start + 1h;
    EXPECT_TRUE(limiter.allow(later));
    EXPECT_TRUE(limiter.allow(later));
    EXPECT_FALSE(limiter.allow(later));
    // A clock reading from before the last one earns nothing.
    EXPECT_FALSE(limiter.allow(start));
}
