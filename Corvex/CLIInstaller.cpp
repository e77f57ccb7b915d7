/*
 * Installs a package for the unattended run by passing the version record's checksum to the shared
 * installation steps. Verification comes first and yields the copy that the installer then runs
 * on, and failures of these steps surface as InstallerError.
 */
#include "Corvex/CLIInstaller.hpp"

#include "Common/Installer/InstallerError.hpp"
#include "Corvex/helpers/PackageInstallation.hpp"

namespace {

struct InstallerErrors {
    static InstallerError packageMissing(std::string text) {
        return InstallerError::fileNotFoundError(std::move(text));
    }
    static InstallerError checksumMismatch(std::string text) {
        return InstallerError::invalidChecksum(std::move(text));
    }
    static InstallerError installerFailed(std::string message, std::string output) {
        return InstallerError::installPKGError(std::move(message), std::move(output));
    }
};

using Installation = PackageInstallation<InstallerErrors>;

}  // namespace

// The time-out is 120 seconds unless the setter changes it before installPKG.
CLIInstaller::CLIInstaller(Logger logger) : Installer(std::move(logger)), pkgCommandTimeoutSeconds_(120) {}

void CLIInstaller::installPKG(const VersionInfo& versionInfo, const std::string& pkgLocation) {
    // If verification throws, the installer is never started.
    auto package = Installation::verifiedCopy(pkgLocation, versionInfo.checksum);
    execCommand(pkgCommandTimeoutSeconds_, package);
}

void CLIInstaller::execCommand(double timeout, const platform::fs::PrivateCopy& package) {
    Installation::execCommand(timeout, package);
}
