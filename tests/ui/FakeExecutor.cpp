/*
 * Runs steps queued by the test on whichever thread calls start(), so the test decides what is
 * reported and when. The report calls append closures to one queue under the mutex; start() takes
 * them off in order, and each closure looks up the observer installed at that moment. One
 * condition variable serves both the run waiting for steps and drained() waiting for the run to
 * catch up.
 */
#include "tests/ui/FakeExecutor.hpp"

#include <chrono>

namespace tarn::test {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

FakeExecutor::~FakeExecutor() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
}

void FakeExecutor::start() {
    ++runsStarted_;
    // Declared before the lock, so on every way out the mutex is released first and the run counts
    // as ended after that.
    struct Ended {
        std::atomic<int>& count;
        ~Ended() { ++count; }
    } ended{runsEnded_};
    std::unique_lock lock(mutex_);
    reportingThread_ = std::this_thread::get_id();
    // A run the test forgets to end ends on its own after a while, so no test can hang here.
    while (changed_.wait_for(lock, kPatience, [this] { return closing_ || !steps_.empty(); })) {
        if (closing_) {
            return;
        }
        auto step = std::move(steps_.front());
        steps_.pop_front();
        // An empty function is the mark that endRun() queues. Steps behind it stay in the queue
        // for the next start().
        if (!step) {
            changed_.notify_all();
            return;
        }
        // The step has left the queue but is not done yet, so busy_ keeps drained() waiting. The
        // lock must be let go because the step locks the same non-recursive mutex in copyOf().
        busy_ = true;
        lock.unlock();
        step();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void FakeExecutor::onPhaseChange(PhaseChangeObserver observer) {
    ++phaseObservers_;
    std::lock_guard lock(mutex_);
    phaseObserver_ = std::move(observer);
}

void FakeExecutor::onDownloadProgressChange(DownloadProgressObserver observer) {
    ++progressObservers_;
    std::lock_guard lock(mutex_);
    progressObserver_ = std::move(observer);
}

void FakeExecutor::onVersionInfo(VersionInfoObserver observer) {
    ++versionObservers_;
    std::lock_guard lock(mutex_);
    versionObserver_ = std::move(observer);
}

void FakeExecutor::announce(ExecutionPhase phase, std::optional<std::string> message) {
    queue([this, phase, message] {
        setCurrentPhase(phase);
        // The observer is called through a copy with the mutex free, so it may itself queue a
        // report or install another observer without deadlock.
        if (auto observer = copyOf(phaseObserver_)) {
            observer(phase, message);
        }
    });
}

void FakeExecutor::reportVersion(const std::string& version) {
    queue([this, version] {
        if (auto observer = copyOf(versionObserver_)) {
            observer(VersionInfo{version, "https://127.0.0.1/TarnwickDesktop.pkg", std::nullopt});
        }
    });
}

void FakeExecutor::reportProgress(double percent) {
    queue([this, percent] {
        if (auto observer = copyOf(progressObserver_)) {
            observer(percent);
        }
    });
}

void FakeExecutor::endRun() {
    queue(nullptr);
}

bool FakeExecutor::drained() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return steps_.empty() && !busy_; });
}

std::thread::id FakeExecutor::reportingThread() const {
    std::lock_guard lock(mutex_);
    return reportingThread_;
}

void FakeExecutor::queue(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
    changed_.notify_all();
}

}  // namespace tarn::test
