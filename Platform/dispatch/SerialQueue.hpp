#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "Platform/dispatch/Queue.hpp"

namespace platform::dispatch {

// Work items one at a time, in order, on a thread that lives while the queue has work.
class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
  public:
    explicit SerialQueue(std::string label) : Queue(std::move(label)) {}
    void async(Work work) override;

  private:
    void drain();

    std::mutex mutex_;
    std::deque<Work> items_;
    bool draining_ = false;
};

}  // namespace platform::dispatch
