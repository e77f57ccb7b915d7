#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Common/DataStructs.hpp"
#include "Common/Installer/Installer.hpp"
#include "Lantrel/ExecutionPhase.hpp"
#include "Lantrel/Helpers/AuthUtil.hpp"
#include "Lantrel/Helpers/XPCClientHelper.hpp"
#include "Platform/Url.hpp"

// Runs the whole installation as one sequence and tells the progress page what happens: the phase (with
// the user's text when it is Error), the download's percentage and the version record.
//
// The sequence: Preparing; load the settings; fetch the version record and hand it to the version
// observer; Downloading; download and verify the package and move it into the caches folder; bless the
// helper; Installing; hand the helper the checksum and the package's path and have it install; CleaningUp;
// have the helper remove itself (a failure there is dropped); detach the disk image; end the app with
// status 0. Every failure takes one path: its user text is logged as an ERROR entry, reported in the
// background and announced with Error, and start returns. A false reply from the helper ends the run
// quietly in Installing.
//
// The observers are called on the thread that runs the sequence. They may be replaced at any time; the
// download keeps the progress observer that was installed when it began.
class PhaseExecutor {
  public:
    using PhaseChangeObserver = std::function<void(ExecutionPhase, std::optional<std::string>)>;
    using DownloadProgressObserver = std::function<void(double)>;
    using VersionInfoObserver = std::function<void(const VersionInfo&)>;

    PhaseExecutor();
    virtual ~PhaseExecutor();
    PhaseExecutor(const PhaseExecutor&) = delete;
    PhaseExecutor& operator=(const PhaseExecutor&) = delete;

    // The phase last announced; safe to read from any thread.
    virtual ExecutionPhase currentPhase() const;
    virtual void setCurrentPhase(ExecutionPhase phase);
    // Runs the whole sequence on the calling thread, which is never the GUI thread. Never throws; a failure
    // ends in phase Error. A successful run ends the process with status 0 and does not return. Each call
    // runs everything again (Retry): settings, version, download, blessing, a new helper connection.
    virtual void start();
    // The same as start.
    virtual void restart();
    // Asks a running sequence to stop before its next step; it then announces Stopped and returns. A step
    // under way (a download, the approval) runs to its end first, and once the helper has been asked to
    // install, the run goes on to its end. A request made while no sequence runs is cleared by the next
    // start.
    virtual void stop();
    // Each replaces the one observer of its kind.
    virtual void onPhaseChange(PhaseChangeObserver observer);
    virtual void onDownloadProgressChange(DownloadProgressObserver observer);
    virtual void onVersionInfo(VersionInfoObserver observer);

  protected:
    // The core's steps and settings; tests hand the settings a volume list of their own.
    Installer& installer() { return installer_; }
    // Ends the app once the sequence is done (exitAppWithSuccess); a test watches for it instead, and
    // start then returns.
    virtual void endApp();

  private:
    // Thrown between steps when stop was asked for.
    struct Stopped {};

    void run();
    void announce(ExecutionPhase phase, std::optional<std::string> message = std::nullopt);
    void checkNotStopped() const;
    // A copy of the observer in the slot, to be called without the lock.
    template <class Observer>
    Observer observer(const Observer& slot) const {
        std::lock_guard lock(observersMutex_);
        return slot;
    }
    void takeFailurePath(const std::exception_ptr& error);
    bool installPKG(const VersionInfo& versionInfo, const platform::Url& pkgLocation);
    void uninstallHelper();

    std::atomic<ExecutionPhase> currentPhase_{ExecutionPhase::Preparing};
    std::atomic<bool> stopRequested_{false};

    // The page may replace an observer while the sequence reads it on its own thread.
    mutable std::mutex observersMutex_;
    PhaseChangeObserver phaseChangeObserver_;
    DownloadProgressObserver downloadProgressObserver_;
    VersionInfoObserver versionInfoObserver_;

    std::shared_ptr<XPCClientHelper> xpcClient_;
    AuthUtil authUtil_;
    Installer installer_;
};
