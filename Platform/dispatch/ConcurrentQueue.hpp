#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Platform/dispatch/Queue.hpp"

namespace platform::dispatch {

// A pool of worker threads taking work items in submission order; `width` of them run at once. A work
// item that blocks (BlockingCall) is stood in for: while it waits, another thread takes up the items
// queued behind it, so work that it waits for can never be held up by it, up to `maxThreads` threads in
// all. Threads started to stand in leave again once they are not needed.
class ConcurrentQueue final : public Queue {
  public:
    // How long a spare thread waits for work before it leaves.
    static constexpr std::chrono::milliseconds kSpareLinger{500};

    // The workers run for the life of the process and use the queue, so it must never be destroyed.
    ConcurrentQueue(std::string label, unsigned width, unsigned maxThreads);
    void async(Work work) override;

    // The pool whose worker runs the calling thread, or none.
    static ConcurrentQueue* ofCurrentThread();
    // For BlockingCall: the calling worker blocks, and then runs again.
    void workerBlocks();
    void workerResumes();

  private:
    void work();
    // Threads that take items or may take them: all but those blocked in an item.
    unsigned unblockedLocked() const { return threads_ - blocked_; }
    // Starts a thread when items wait that no idle thread will take, fewer threads than the width are
    // unblocked, and the pool may grow.
    void growIfStarvedLocked();
    void startWorkerLocked();

    const unsigned width_;
    const unsigned maxThreads_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Work> items_;
    unsigned threads_ = 0;
    unsigned idle_ = 0;
    unsigned blocked_ = 0;
};

}  // namespace platform::dispatch
