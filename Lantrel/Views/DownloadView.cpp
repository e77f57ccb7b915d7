#include "Lantrel/Views/DownloadView.hpp"

#include "Lantrel/Helpers/PhaseDescription.hpp"

namespace {

constexpr const char* kProductName = "Tarnwick Brennock";

}  // namespace

DownloadView::DownloadView(std::shared_ptr<PhaseExecutor> phaseExecutor, QObject* parent)
    : QObject(parent),
      phaseExecutor_(std::move(phaseExecutor)),
      mailbox_(std::make_shared<GuiThreadMailbox>(this)) {}

DownloadView::~DownloadView() {
    mailbox_->close();
    if (!run_.joinable()) {
        return;
    }
    // A run still under way is left to finish on its own; its reports now go nowhere.
    if (running_) {
        run_.detach();
    } else {
        run_.join();
    }
}

std::string DownloadView::getPhaseDescription(ExecutionPhase phase) const {
    switch (phase) {
        case ExecutionPhase::Preparing:
            return "Preparing installer...";
        case ExecutionPhase::Downloading:
            return std::string("Downloading ") + kProductName + " v" + latestVersion_;
        case ExecutionPhase::Installing:
            return std::string("Installing ") + kProductName + " v" + latestVersion_;
        case ExecutionPhase::CleaningUp:
            return PhaseDescription::CleaningUp;
        default:
            return "";
    }
}

void DownloadView::onPhaseChange(ExecutionPhase currentPhase, std::optional<std::string> errorMessage) {
    currentPhase_ = currentPhase;
    if (currentPhase == ExecutionPhase::Downloading) {
        isDownloading_ = true;
    } else {
        if (currentPhase == ExecutionPhase::Error) {
            currentErrorText_ = errorMessage.value_or("Encounted an error");
        }
        isDownloading_ = false;
    }
    emit changed();
}

void DownloadView::appear() {
    // The observers run on the sequence's thread and only hand their reports to the GUI thread.
    phaseExecutor_->onPhaseChange(
        [this, mailbox = mailbox_](ExecutionPhase phase, std::optional<std::string> message) {
            mailbox->post([this, phase, message = std::move(message)] { onPhaseChange(phase, message); });
        });
    phaseExecutor_->onVersionInfo([this, mailbox = mailbox_](const VersionInfo& versionInfo) {
        mailbox->post([this, version = versionInfo.version] {
            latestVersion_ = version;
            emit changed();
        });
    });
    phaseExecutor_->onDownloadProgressChange([this, mailbox = mailbox_](double percent) {
        mailbox->post([this, percent] {
            progress_ = percent;
            emit changed();
        });
    });
    startRun();
}

void DownloadView::retry() {
    if (running_) {
        return;
    }
    currentErrorText_.clear();
    progress_ = 0;
    emit changed();
    startRun();
}

void DownloadView::startRun() {
    if (running_) {
        return;
    }
    running_ = true;
    // The last run has told the GUI thread that it ended, so this join does not wait on a sequence.
    if (run_.joinable()) {
        run_.join();
    }
    run_ = std::thread([this, executor = phaseExecutor_, mailbox = mailbox_] {
        executor->start();
        mailbox->post([this] { running_ = false; });
    });
}
