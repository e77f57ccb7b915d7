#include "Platform/dispatch/ConcurrentQueue.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace platform::dispatch {
namespace {

thread_local ConcurrentQueue* currentPool = nullptr;

// Handlers block (a package installation waits for its installer), and each blocked one is stood in for;
// this bounds the threads of the global queue all the same.
constexpr unsigned kGlobalMaxThreads = 64;

}  // namespace

ConcurrentQueue::ConcurrentQueue(std::string label, unsigned width, unsigned maxThreads)
    : Queue(std::move(label)), width_(std::max(1u, width)), maxThreads_(std::max(width_, maxThreads)) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < width_; ++i) {
        startWorkerLocked();
    }
}

ConcurrentQueue* ConcurrentQueue::ofCurrentThread() {
    return currentPool;
}

void ConcurrentQueue::async(Work work) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(work));
    if (items_.size() <= idle_) {
        ready_.notify_one();
    } else {
        growIfStarvedLocked();
    }
}

void ConcurrentQueue::workerBlocks() {
    std::lock_guard lock(mutex_);
    ++blocked_;
    growIfStarvedLocked();
}

void ConcurrentQueue::workerResumes() {
    std::lock_guard lock(mutex_);
    --blocked_;
}

void ConcurrentQueue::growIfStarvedLocked() {
    if (items_.size() > idle_ && unblockedLocked() < width_ && threads_ < maxThreads_) {
        startWorkerLocked();
    }
}

void ConcurrentQueue::startWorkerLocked() {
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the items wait for one of those there are.
        return;
    }
    // Counted as running until it waits for its first item.
    ++threads_;
}

void ConcurrentQueue::work() {
    currentPool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        auto hasWork = [this] { return !items_.empty(); };
        bool found = threads_ > width_ ? ready_.wait_for(lock, kSpareLinger, hasWork)
                                       : (ready_.wait(lock, hasWork), true);
        --idle_;
        if (!found) {
            // Others may have left meanwhile: only a thread that is still spare leaves.
            if (threads_ > width_) {
                --threads_;
                return;
            }
            continue;
        }
        Work item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        item();
        // Released before the lock is taken again: what the work holds may submit more work here.
        item = nullptr;
        lock.lock();
        // The items that blocked have woken and more threads than the width may run: a spare one leaves.
        if (unblockedLocked() > width_) {
            --threads_;
            return;
        }
    }
}

BlockingCall::BlockingCall() : pool_(ConcurrentQueue::ofCurrentThread()) {
    if (pool_) {
        pool_->workerBlocks();
    }
}

BlockingCall::~BlockingCall() {
    if (pool_) {
        pool_->workerResumes();
    }
}

std::shared_ptr<Queue> globalQueue(QualityOfService) {
    // Not smaller than four even on a small machine: work items such as error reports wait on the network.
    static const std::shared_ptr<Queue> queue(
        new ConcurrentQueue("global.default", std::max(4u, std::thread::hardware_concurrency()),
                            kGlobalMaxThreads),
        [](Queue*) {});
    return queue;
}

}  // namespace platform::dispatch
