#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Lantrel/PhaseExecutor.hpp"

namespace tarn::test {

// An executor whose runs the test scripts: each start() waits for reports that the test queues and
// makes them from the run's own thread, as the real sequence does, until the test ends the run.
class FakeExecutor : public PhaseExecutor {
  public:
    ~FakeExecutor() override;

    void start() override;
    void onPhaseChange(PhaseChangeObserver observer) override;
    void onDownloadProgressChange(DownloadProgressObserver observer) override;
    void onVersionInfo(VersionInfoObserver observer) override;

    // Queued to the running (or next) run.
    void announce(ExecutionPhase phase, std::optional<std::string> message = std::nullopt);
    void reportVersion(const std::string& version);
    void reportProgress(double percent);
    void endRun();
    // Waits (up to 10 s) until the run has made every queued report; false on time-out.
    bool drained();

    int runsStarted() const { return runsStarted_; }
    int runsEnded() const { return runsEnded_; }
    int phaseObserversInstalled() const { return phaseObservers_; }
    int progressObserversInstalled() const { return progressObservers_; }
    int versionObserversInstalled() const { return versionObservers_; }
    // The thread of the last run's reports.
    std::thread::id reportingThread() const;

  private:
    void queue(std::function<void()> step);
    template <class Observer>
    Observer copyOf(const Observer& observer) const {
        std::lock_guard lock(mutex_);
        return observer;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> steps_;
    bool closing_ = false;
    bool busy_ = false;
    std::thread::id reportingThread_;
    PhaseChangeObserver phaseObserver_;
    DownloadProgressObserver progressObserver_;
    VersionInfoObserver versionObserver_;
    std::atomic<int> runsStarted_{0};
    std::atomic<int> runsEnded_{0};
    std::atomic<int> phaseObservers_{0};
    std::atomic<int> progressObservers_{0};
    std::atomic<int> versionObservers_{0};
};

}  // namespace tarn::test
