/*
 * Holds the package location, expected checksum and time-out between requests and carries out the
 * routes that set or use them. The service starts with empty texts, so a client has to send the
 * location and the checksum before it asks for the installation. That request copies the state,
 * has the package verified and then runs the installer on the verified copy.
 */
#include "Corvex/Actions.hpp"

#include "Common/XPCHelper.hpp"
#include "Corvex/helpers/PackageInstallation.hpp"
#include "Corvex/helpers/Uninstaller.hpp"

namespace {

// Gives the shared installation steps this route's error type.
struct ActionErrors {
    static XPCActionError packageMissing(std::string text) {
        return XPCActionError::FileNotFoundError(std::move(text));
    }
    static XPCActionError checksumMismatch(std::string text) {
        return XPCActionError::InvalidChecksum(std::move(text));
    }
    static XPCActionError installerFailed(std::string message, std::string output) {
        return XPCActionError::InstallPKGError(std::move(message), std::move(output));
    }
};

using Installation = PackageInstallation<ActionErrors>;

}  // namespace

Actions::Actions(std::string pkgExpectedChecksum, std::string pkgLocation, double pkgCommandTimeoutSeconds)
    : pkgExpectedChecksum_(std::move(pkgExpectedChecksum)),
      pkgLocation_(std::move(pkgLocation)),
      pkgCommandTimeoutSeconds_(pkgCommandTimeoutSeconds) {}

std::string Actions::pkgExpectedChecksum() const {
    // The returned copy is made while the lock is held; a reference would be read after its
    // release.
    std::lock_guard lock(mutex_);
    return pkgExpectedChecksum_;
}

std::string Actions::pkgLocation() const {
    std::lock_guard lock(mutex_);
    return pkgLocation_;
}

double Actions::pkgCommandTimeoutSeconds() const {
    std::lock_guard lock(mutex_);
    return pkgCommandTimeoutSeconds_;
}

void Actions::setPkgCommandTimeoutSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    pkgCommandTimeoutSeconds_ = seconds;
}

void Actions::uninstall() {
    Uninstaller::uninstallFromXPC();
}

bool Actions::installPKG() {
    std::string location, checksum;
    double timeout = 0;
    {
        // One lock covers all three reads, so the values belong to the same moment. It ends before
        // the slow work, so setters need not wait for the installer.
        std::lock_guard lock(mutex_);
        location = pkgLocation_;
        checksum = pkgExpectedChecksum_;
        timeout = pkgCommandTimeoutSeconds_;
    }
    auto package = Installation::verifiedCopy(location, checksum);
    execCommand(timeout, package);
    return true;
}

void Actions::execCommand(double timeout, const platform::fs::PrivateCopy& package) {
    Installation::execCommand(timeout, package);
}

void Actions::setChecksum(const std::string& message) {
    // Refused before the state is touched, so an earlier checksum stays in force.
    if (message.empty()) {
        throw XPCActionError::MissingChecksum("Invalid checksum: empty");
    }
    std::lock_guard lock(mutex_);
    pkgExpectedChecksum_ = message;
}

void Actions::setPKGLocation(const std::string& message) {
    if (message.empty()) {
        throw XPCActionError::MissingLocation("PKG location is empty");
    }
    std::lock_guard lock(mutex_);
    pkgLocation_ = message;
}
