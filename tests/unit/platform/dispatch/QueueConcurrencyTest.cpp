#include "Platform/dispatch/ConcurrentQueue.hpp"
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
                    // The old value of running is non-zero when another item is still inside, so
                    // each overlap adds one.
                    overlaps += running++ != 0;
                    ran.emplace_back(p, i);
                    if (i % 50 == 0) {
                        std::this_thread::yield();
                    }
                    --running;
                    // Released last, so that an acquire on the test thread makes the item's writes
                    // visible there before they are read.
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
    // Producers may interleave freely, so order is checked per producer: next[p] is the item
    // number expected from p, and each one seen raises it by one.
    std::vector<int> next(kProducers, 0);
    for (auto [p, i] : ran) {
        EXPECT_EQ(i, next[p]++) << "producer " << p;
    }
}

TEST(QueueConcurrencyTest, ATurnOnAnIdleSerialQueueHoldsBackWhatIsSubmittedMeanwhile) {
    auto queue = dispatch::makeSerialQueue("test.turn");
    ASSERT_TRUE(queue->takeTurnIfIdle());
    std::atomic<bool> ran = false;
    std::binary_semaphore done(0);
    queue->async([&] {
        ran = true;
        done.release();
    });
    bool secondTurn = true;
    // Asked from another thread while this one holds the turn; join makes the plain bool safe to
    // read afterwards.
    std::thread([&] { secondTurn = queue->takeTurnIfIdle(); }).join();
    EXPECT_FALSE(secondTurn);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran) << "an item ran during another thread's turn";
    // Ending the turn is what lets the held-back item run, so the wait below would time out
    // without it.
    queue->endTurn();
    ASSERT_TRUE(done.try_acquire_for(10s));

    // Busy with an item of its own: no turn is given until it has run.
    std::binary_semaphore release(0);
    // The item blocks until the test releases it, so the queue stays busy during the check,
    // whether the item has started or is still waiting.
    queue->async([&] {
        release.acquire();
        done.release();
    });
    EXPECT_FALSE(queue->takeTurnIfIdle());
    release.release();
    ASSERT_TRUE(done.try_acquire_for(10s));
    // The global queue runs items side by side and gives no exclusive turn, even when it has
    // nothing to do.
    EXPECT_FALSE(dispatch::globalQueue()->takeTurnIfIdle());
}

// One producer runs its items in turns of its own whenever the queue is idle, the others submit theirs:
// still one at a time, each producer's items in its order.
TEST(QueueConcurrencyTest, TurnsAndQueuedItemsInterleaveOneAtATimeInOrder) {
    auto queue = dispatch::makeSerialQueue("test.mixed");
    constexpr int kProducers = 3;
    constexpr int kItems = 300;
    std::vector<std::pair<int, int>> ran;  // unsynchronised, as above
    int running = 0;
    int overlaps = 0;
    std::atomic<int> turns = 0;
    std::counting_semaphore<> done(0);
    // Producer and item number are copied into the returned lambda because it may run after the
    // loop has moved on.
    auto item = [&](int p, int i) {
        return [&, p, i] {
            overlaps += running++ != 0;
            ran.emplace_back(p, i);
            if (i % 30 == 0) {
                std::this_thread::sleep_for(100us);
            }
            --running;
            done.release();
        };
    };
    // The others start once the first has had its first turn, on the queue that is idle at first.
    std::binary_semaphore firstTurn(0);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        if (p == 1) {
            firstTurn.acquire();
        }
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                // By item 1 the first producer has finished item 0, with no other producer started
                // yet, so at least one turn is certain and the count checked at the end cannot be
                // zero.
                if (p == 0 && i == 1) {
                    firstTurn.release();
                }
                // A turn is given when nothing is waiting or running, so items this producer
                // queued earlier have already run and its order holds. Otherwise the item joins
                // the queue behind them.
                if (p == 0 && queue->takeTurnIfIdle()) {
                    ++turns;
                    item(p, i)();
                    queue->endTurn();
                } else {
                    queue->async(item(p, i));
                }
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    for (int n = 0; n < kProducers * kItems; ++n) {
        ASSERT_TRUE(done.try_acquire_for(10s));
    }
    EXPECT_GT(turns, 0);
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
            // The deadline frees the workers after five seconds if the items do not overlap; such
            // an item then adds 0 to sawAll unless it was the last to start.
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

// A pool of two whose items block, each until an item queued after all of them has run: only a pool that
// stands in for blocked threads ever runs that item.
TEST(QueueConcurrencyTest, APoolStandsInForBlockedItemsSoThatWhatTheyWaitForRuns) {
    // Its threads use it for the life of the process.
    static auto* const pool = new dispatch::ConcurrentQueue("test.blocking", 2, 16);
    constexpr int kBlocked = 6;
    std::counting_semaphore<> go(0);
    std::counting_semaphore<> done(0);
    std::atomic<int> released = 0;
    for (int i = 0; i < kBlocked; ++i) {
        pool->async([&] {
            dispatch::BlockingCall blocking;
            released += go.try_acquire_for(10s);
            done.release();
        });
    }
    pool->async([&] { go.release(kBlocked); });
    for (int i = 0; i < kBlocked; ++i) {
        ASSERT_TRUE(done.try_acquire_for(20s));
    }
    EXPECT_EQ(released, kBlocked);
}

// Items that do not say they block get no stand-ins: no more than the width run at once.
TEST(QueueConcurrencyTest, APoolRunsNoMoreItemsAtOnceThanItsWidthWhileNoneBlocks) {
    static auto* const pool = new dispatch::ConcurrentQueue("test.width", 2, 16);
    constexpr int kItems = 8;
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::counting_semaphore<> done(0);
    for (int i = 0; i < kItems; ++i) {
        pool->async([&] {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(20ms);
            --running;
            done.release();
        });
    }
    for (int i = 0; i < kItems; ++i) {
        ASSERT_TRUE(done.try_acquire_for(10s));
    }
    EXPECT_EQ(most, 2);
}

TEST(QueueConcurrencyTest, DelayedWorkRunsInDueOrderAndNeverEarly) {
    auto queue = dispatch::makeSerialQueue("test.after");
    // Taken before anything is scheduled, so the measured time cannot be shorter than the delay
    // for work that runs on time.
    auto start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::vector<std::pair<int, std::chrono::steady_clock::duration>> ran;
    std::counting_semaphore<> done(0);
    // Scheduled out of order, so running in submission order would give 150, 30, 90 and fail the
    // final comparison.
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
