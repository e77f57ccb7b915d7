#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "Lantrel/ExecutionPhase.hpp"
#include "Lantrel/PhaseExecutor.hpp"
#include "Lantrel/Views/GuiThreadMailbox.hpp"

// The progress page's state. It reflects what its executor reports: the phase's headline with the
// version, the download's percentage, the error text, and Retry after a failure.
//
// The sequence runs on a thread of the page's own and reports from there; every report is queued to
// the GUI thread, which never waits on the sequence. One run at a time: Retry while a run is under way
// is ignored.
class DownloadView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString currentErrorText READ currentErrorText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY changed)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY changed)

  public:
    explicit DownloadView(std::shared_ptr<PhaseExecutor> phaseExecutor, QObject* parent = nullptr);
    ~DownloadView() override;

    // The headline of a phase; empty for a phase without one.
    std::string getPhaseDescription(ExecutionPhase phase) const;
    void onPhaseChange(ExecutionPhase currentPhase, std::optional<std::string> errorMessage);

    // When the page is shown: installs the three observers and starts the sequence.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void retry();

    ExecutionPhase currentPhase() const { return currentPhase_; }
    QString headline() const { return QString::fromStdString(getPhaseDescription(currentPhase_)); }
    QString currentErrorText() const { return QString::fromStdString(currentErrorText_); }
    double progress() const { return progress_; }
    bool isDownloading() const { return isDownloading_; }
    QString latestVersion() const { return QString::fromStdString(latestVersion_); }
    bool showsRetry() const { return currentPhase_ == ExecutionPhase::Error; }
    // Whether a run has started and not yet come back.
    bool isRunning() const { return running_; }

  signals:
    void changed();

  private:
    void startRun();

    ExecutionPhase currentPhase_ = ExecutionPhase::Preparing;
    std::string currentErrorText_;
    double progress_ = 0;
    bool isDownloading_ = false;
    std::string latestVersion_;
    std::shared_ptr<PhaseExecutor> phaseExecutor_;

    std::shared_ptr<GuiThreadMailbox> mailbox_;
    std::thread run_;
    bool running_ = false;
};
