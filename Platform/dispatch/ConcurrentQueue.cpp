#include "Platform/dispatch/ConcurrentQueue.hpp"

#include <algorithm>
#include <thread>

namespace platform::dispatch {

ConcurrentQueue::ConcurrentQueue(std::string label, unsigned threads) : Queue(std::move(label)) {
    for (unsigned i = 0; i < threads; ++i) {
        std::thread([this] { work(); }).detach();
    }
}

void ConcurrentQueue::async(Work work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    ready_.notify_one();
}

void ConcurrentQueue::work() {
    for (;;) {
        Work item;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !items_.empty(); });
            item = std::move(items_.front());
            items_.pop_front();
        }
        item();
    }
}

std::shared_ptr<Queue> globalQueue(QualityOfService) {
    // Handlers may block (a package installation waits up to its time-out), so the pool is not smaller
    // than four even on a small machine.
    static const std::shared_ptr<Queue> queue(
        new ConcurrentQueue("global.default", std::max(4u, std::thread::hardware_concurrency())),
        [](Queue*) {});
    return queue;
}

}  // namespace platform::dispatch
