#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Platform/QualityOfService.hpp"

// Dispatch stand-ins: work queues and the parked main loop. Waiting between work items is done with
// std::counting_semaphore, as the platform's semaphores are used here.
namespace platform::dispatch {

using Work = std::function<void()>;

// A queue of work items. A work item that throws ends the process, as an uncaught exception on the
// platform's queues does.
class Queue {
  public:
    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Runs the work later on this queue; never waits for it.
    virtual void async(Work work) = 0;
    // A serial queue with nothing queued and nothing running gives its next turn to the calling thread,
    // which then runs its work as if it were the queue's next item: whatever is submitted meanwhile waits
    // until endTurn. It saves waking the queue's thread for work that would have run at once anyway.
    // False, with nothing taken, when the queue is busy, and always for a concurrent queue.
    virtual bool takeTurnIfIdle() { return false; }
    // Ends a turn that takeTurnIfIdle gave.
    virtual void endTurn() {}
    const std::string& label() const { return label_; }

  protected:
    explicit Queue(std::string label) : label_(std::move(label)) {}

  private:
    std::string label_;
};

// The process-wide concurrent queue: a pool of worker threads, started on first use and kept for the life
// of the process, that grows while its work items block (see BlockingCall). Every quality-of-service
// class shares the one pool.
std::shared_ptr<Queue> globalQueue(QualityOfService qos = QualityOfService::defaultClass);

// A new serial queue: its work items run one at a time, in the order they were submitted. It runs on a
// thread of its own while it has work, so a blocked work item elsewhere never holds it up.
std::shared_ptr<Queue> makeSerialQueue(std::string label);

class ConcurrentQueue;

// Marks the calling work item as blocked for the life of the object (waiting for a child process, a
// semaphore, a reply). A pool thread that blocks so is stood in for, so that the items queued
// behind it run meanwhile, the one it may be waiting for among them. Elsewhere it does nothing.
class BlockingCall {
  public:
    BlockingCall();
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

  private:
    ConcurrentQueue* const pool_;
};

// Submits the work to the queue once the delay has passed (never before).
void after(std::chrono::steady_clock::duration delay, std::shared_ptr<Queue> queue, Work work);

}  // namespace platform::dispatch
