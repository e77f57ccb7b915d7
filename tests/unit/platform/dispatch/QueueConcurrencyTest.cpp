#include "Platform/dispatch/Queue.hpp"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

TEST(QueueConcurrencyTest, SerialQueueRunsItemsOneAtATimeInSubmissionOrder) {
    auto queue = dispatch::makeSerialQueue("test.serial");
    constexpr int kProducers = 4;
    constexpr int kItems = 300;
    // Deliberately unsynchronised: only a queue that runs one item at a time keeps these consistent, and
    // ThreadSanitizer reports any overlap.
    std::vector<std::pair<int, int>> ran;
    int running = 0;
    int overlaps = 0;
    std::counting_semaphore<> done(0);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                queue->async([&, p, i] {
                    overlaps += running++ != 0;
                    ran.emplace_back(p, i);
                    if (i % 50 == 0) {
                        std::this_thread::yield();
                    }
                    --running;
                    done.release();
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    for (int n = 0; n < kProducers * kItems; ++n) {
        ASSERT_TRUE(done.try_acquire_for(10s));
    }
    EXPECT_EQ(overlaps, 0);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kProducers * kItems));
    std::vector<int> next(kProducers, 0);
    for (auto [p, i] : ran) {
        EXPECT_EQ(i, next[p]++) << "producer " << p;
    }
}

TEST(QueueConcurrencyTest, GlobalQueueRunsSeveralItemsAtOnce) {
    // Each item waits for all four to have started: that only ends in time when they run side by side.
    constexpr int kItems = 4;
    std::atomic<int> started = 0;
    std::atomic<int> sawAll = 0;
    std::counting_semaphore<> done(0);
    for (int i = 0; i < kItems; ++i) {
        dispatch::globalQueue()->async([&] {
            ++started;
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (started < kItems && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            sawAll += started == kItems;
            done.release();
        });
    }
    for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(done.try_acquire_for(10s));
    }
    EXPECT_EQ(sawAll, kItems);
}

TEST(QueueConcurrencyTest, DelayedWorkRunsInDueOrderAndNeverEarly) {
    auto queue = dispatch::makeSerialQueue("test.after");
    auto start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::vector<std::pair<int, std::chrono::steady_clock::duration>> ran;
    std::counting_semaphore<> done(0);
    for (int delay : {150, 30, 90}) {
        dispatch::after(std::chrono::milliseconds(delay), queue, [&, delay] {
            std::lock_guard lock(mutex);
            ran.emplace_back(delay, std::chrono::steady_clock::now() - start);
            done.release();
        });
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(done.try_acquire_for(10s));
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), 3u);
    std::vector<int> order;
    for (auto [delay, elapsed] : ran) {
        order.push_back(delay);
        EXPECT_GE(elapsed, std::chrono::milliseconds(delay));
    }
    EXPECT_EQ(order, (std::vector<int>{30, 90, 150}));
}
