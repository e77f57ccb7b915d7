#include "Platform/dispatch/SerialQueue.hpp"

#include <thread>

namespace platform::dispatch {

void SerialQueue::async(Work work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        if (draining_) {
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
    for (;;) {
        Work work;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                draining_ = false;
                return;
            }
            work = std::move(items_.front());
            items_.pop_front();
        }
        work();
    }
}

std::shared_ptr<Queue> makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

}  // namespace platform::dispatch
