#include "Corvex/Actions.hpp"

#include "Common/XPCHelper.hpp"
#include "Common/xpc/RequestContext.hpp"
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

// The account whose request this is, with whose rights the package is read. Outside a request (the
// helper's own calls) the helper's own rights apply; a client whose account is not known may read nothing.
const platform::Credentials* requester() {
    const transport::RequestContext* context = transport::RequestContext::current();
    if (!context) {
        return nullptr;
    }
    if (!context->clientCredentials()) {
        throw Installation::packageMissing();
    }
    return context->clientCredentials();
}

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
        std::lock_guard lock(mutex_);
        location = pkgLocation_;
        checksum = pkgExpectedChecksum_;
        timeout = pkgCommandTimeoutSeconds_;
    }
    auto package = Installation::verifiedCopy(location, checksum, requester());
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
