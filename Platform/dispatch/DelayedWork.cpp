/*
 * Delayed submissions wait in a multimap ordered by due time, which one detached thread empties
 * from the front. after() turns the delay into a steady-clock time point and adds an item; the
 * thread sleeps until the earliest is due, then submits the work to its target queue. The mutex
 * guards the map on both sides.
 */
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/dispatch/Queue.hpp"

namespace platform::dispatch {
namespace {

// One timer thread for every delayed submission of the process.
class DelayedWork {
  public:
    DelayedWork() {
        std::thread([this] { run(); }).detach();
    }

    void add(std::chrono::steady_clock::time_point due, std::shared_ptr<Queue> queue, Work work) {
        {
            std::lock_guard lock(mutex_);
            items_.emplace(due, Item{std::move(queue), std::move(work)});
        }
        changed_.notify_one();
    }

  private:
    struct Item {
        std::shared_ptr<Queue> queue;
        Work work;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (items_.empty()) {
                changed_.wait(lock);
                continue;
            }
            auto first = items_.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                // An item added meanwhile wakes this wait early, and the loop then looks at the
                // front again, which may now be due sooner.
                changed_.wait_until(lock, first->first);
                continue;
            }
            Item item = std::move(first->second);
            items_.erase(first);
            // Unlocked for the hand-over, so that add() is not held up by the target queue.
            lock.unlock();
            item.queue->async(std::move(item.work));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, Item> items_;
};

}  // namespace

void after(std::chrono::steady_clock::duration delay, std::shared_ptr<Queue> queue, Work work) {
    // Its thread runs for the life of the process, so the timer is never destroyed.
    static DelayedWork* const timer = new DelayedWork();
    timer->add(std::chrono::steady_clock::now() + delay, std::move(queue), std::move(work));
}

}  // namespace platform::dispatch
