#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "Platform/dispatch/Queue.hpp"

namespace platform::dispatch {

// Work items one at a time, in order, on a thread that lives while the queue has work and a little
// longer: work tends to come in bursts (a request, then its reply), and a wait is much cheaper than a new
// thread for each burst. A turn taken by another thread (takeTurnIfIdle) counts as an item.
class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
  public:
    static constexpr std::chrono::milliseconds kLinger{20};

    explicit SerialQueue(std::string label) : Queue(std::move(label)) {}
    void async(Work work) override;
    bool takeTurnIfIdle() override;
    void endTurn() override;

  private:
    void drain();
    // Hands the queued items on to the queue's thread, starting one when none lingers.
    void wakeThread(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Work> items_;
    // An item, or a turn of another thread, is running.
    bool busy_ = false;
    bool threadAlive_ = false;
};

}  // namespace platform::dispatch
