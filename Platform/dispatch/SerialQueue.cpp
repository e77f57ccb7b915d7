#include "Platform/dispatch/SerialQueue.hpp"

#include <thread>

namespace platform::dispatch {

void SerialQueue::async(Work work) {
    std::unique_lock lock(mutex_);
    items_.push_back(std::move(work));
    // Whatever runs now hands on to the next item when it ends.
    if (!busy_) {
        wakeThread(lock);
    }
}

bool SerialQueue::takeTurnIfIdle() {
    std::lock_guard lock(mutex_);
    if (busy_ || !items_.empty()) {
        return false;
    }
    busy_ = true;
    return true;
}

void SerialQueue::endTurn() {
    std::unique_lock lock(mutex_);
    busy_ = false;
    if (!items_.empty()) {
        wakeThread(lock);
    }
}

void SerialQueue::wakeThread(std::unique_lock<std::mutex>& lock) {
    if (threadAlive_) {
        // Woken after the lock is let go, so that the thread does not wake only to wait for it.
        lock.unlock();
        ready_.notify_one();
        return;
    }
    threadAlive_ = true;
    try {
        std::thread([self = shared_from_this()] { self->drain(); }).detach();
    } catch (...) {
        threadAlive_ = false;
        throw;
    }
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!ready_.wait_for(lock, kLinger, [this] { return !items_.empty() && !busy_; })) {
            // Items queued behind another thread's turn are handed on when the turn ends.
            threadAlive_ = false;
            return;
        }
        Work work = std::move(items_.front());
        items_.pop_front();
        busy_ = true;
        lock.unlock();
        work();
        // Released before the lock is taken again: what the work holds may submit more work here.
        work = nullptr;
        lock.lock();
        busy_ = false;
    }
}

std::shared_ptr<Queue> makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

}  // namespace platform::dispatch
