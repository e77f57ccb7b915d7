#pragma once

#include <functional>
#include <mutex>

#include <QObject>

// Carries work from any thread to the thread of a receiving object, queued, without waiting for it.
// The receiver closes the mailbox when it goes: later work is dropped instead of reaching an object
// that no longer exists, and work already queued dies with the receiver's pending events.
class GuiThreadMailbox {
  public:
    explicit GuiThreadMailbox(QObject* receiver) : receiver_(receiver) {}

    void post(std::function<void()> work);
    void close();

  private:
    std::mutex mutex_;
    QObject* receiver_;
};
