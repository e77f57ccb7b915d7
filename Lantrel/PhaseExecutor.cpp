#include "Lantrel/PhaseExecutor.hpp"

#include "Common/Logger.hpp"
#include "Lantrel/AppServices.hpp"
#include "Lantrel/Helpers/AppExit.hpp"
#include "Lantrel/Helpers/DMGManager.hpp"
#include "Lantrel/Helpers/PKGInstallerHelper.hpp"
#include "Lantrel/Helpers/PrintHelper.hpp"
#include "Lantrel/PhaseError.hpp"
#include "Platform/Exception.hpp"

PhaseExecutor::PhaseExecutor() : installer_(logger()) {}

PhaseExecutor::~PhaseExecutor() = default;

ExecutionPhase PhaseExecutor::currentPhase() const {
    return currentPhase_.load();
}

void PhaseExecutor::setCurrentPhase(ExecutionPhase phase) {
    currentPhase_.store(phase);
}

void PhaseExecutor::onPhaseChange(PhaseChangeObserver observer) {
    std::lock_guard lock(observersMutex_);
    phaseChangeObserver_ = std::move(observer);
}

void PhaseExecutor::onDownloadProgressChange(DownloadProgressObserver observer) {
    std::lock_guard lock(observersMutex_);
    downloadProgressObserver_ = std::move(observer);
}

void PhaseExecutor::onVersionInfo(VersionInfoObserver observer) {
    std::lock_guard lock(observersMutex_);
    versionInfoObserver_ = std::move(observer);
}

void PhaseExecutor::start() {
    stopRequested_ = false;
    try {
        try {
            run();
        } catch (const Stopped&) {
            announce(ExecutionPhase::Stopped);
        } catch (...) {
            takeFailurePath(std::current_exception());
        }
    } catch (...) {
        // Only an observer that throws while the run ends gets here; the phase is stored already.
    }
}

void PhaseExecutor::restart() {
    start();
}

void PhaseExecutor::stop() {
    stopRequested_ = true;
}

void PhaseExecutor::endApp() {
    exitAppWithSuccess();
}

void PhaseExecutor::run() {
    announce(ExecutionPhase::Preparing);
    installer_.settings.load();
    checkNotStopped();
    VersionInfo versionInfo = installer_.getVersionInfo();
    if (auto versionObserver = observer(versionInfoObserver_)) {
        versionObserver(versionInfo);
    }
    checkNotStopped();
    announce(ExecutionPhase::Downloading);
    // The download keeps this one, whatever the page installs meanwhile.
    platform::Url downloaded = installer_.downloadInstaller(versionInfo, observer(downloadProgressObserver_));
    platform::Url pkgLocation = installer_.movePKGToWorkingDir(downloaded);
    checkNotStopped();
    // The page still shows Downloading while the system asks for the approval.
    authUtil_.InstallHelperTool();
    checkNotStopped();
    // Connects nothing yet; the first request starts the helper.
    xpcClient_ = std::make_shared<XPCClientHelper>();
    if (!installPKG(versionInfo, pkgLocation)) {
        return;
    }
    uninstallHelper();
    DMGManager::unmount();
    endApp();
}

void PhaseExecutor::announce(ExecutionPhase phase, std::optional<std::string> message) {
    currentPhase_.store(phase);
    if (auto phaseObserver = observer(phaseChangeObserver_)) {
        phaseObserver(phase, std::move(message));
    }
}

void PhaseExecutor::checkNotStopped() const {
    if (stopRequested_) {
        throw Stopped{};
    }
}

void PhaseExecutor::takeFailurePath(const std::exception_ptr& error) {
    std::string text = PrintHelper::fromError(error);
    logger().error(text);
    // Never raised: it carries the text as its name and the call stack to the report.
    platform::Exception exception(text, "");
    sentryClient().captureAsync(text, std::move(exception));
    announce(ExecutionPhase::Error, text);
}

bool PhaseExecutor::installPKG(const VersionInfo& versionInfo, const platform::Url& pkgLocation) {
    announce(ExecutionPhase::Installing);
    if (!versionInfo.checksum) {
        throw PhaseError(PhaseError::Case::InvalidChecksum);
    }
    PKGInstallerHelper pkgInstaller(xpcClient_);
    pkgInstaller.sendPKGData(*versionInfo.checksum, pkgLocation.path());
    return pkgInstaller.installPkg();
}

void PhaseExecutor::uninstallHelper() {
    announce(ExecutionPhase::CleaningUp);
    if (!xpcClient_) {
        return;
    }
    try {
        xpcClient_->uninstall();
    } catch (...) {
        // The helper ends its process while it handles the request, so this is the usual outcome.
    }
}
