#include "Platform/dispatch/SerialQueue.hpp"

#include <thread>

namespace platform::dispatch {

void SerialQueue::async(Work work) {
    {
        std::unique_lock lock(mutex_);
        items_.push_back(std::move(work));
        if (draining_) {
            // Woken after the lock is let go, so that the thread does not wake only to wait for it.
            lock.unlock();
            ready_.notify_one();
            return;
        }
        draining_ = true;
    }
    try {
        std::thread([self = shared_from_this()] { self->drain(); }).detach();
    } catch (...) {
        std::lock_guard lock(mutex_);
        draining_ = false;
        throw;
    }
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!ready_.wait_for(lock, kLinger, [this] { return !items_.empty(); })) {
            draining_ = false;
            return;
        }
        Work work = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        work();
        // Released before the lock is taken again: what the work holds may submit more work here.
        work = nullptr;
        lock.lock();
    }
}

std::shared_ptr<Queue> makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

}  // namespace platform::dispatch
