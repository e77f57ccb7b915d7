#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Platform/dispatch/Queue.hpp"

namespace platform::dispatch {

// A fixed pool of worker threads taking work items in submission order; several run at once.
class ConcurrentQueue final : public Queue {
  public:
    // The workers run for the life of the process and use the queue, so it must never be destroyed.
    ConcurrentQueue(std::string label, unsigned threads);
    void async(Work work) override;

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Work> items_;
};

}  // namespace platform::dispatch
