#pragma once

#include <string>

#include "Common/DataStructs.hpp"
#include "Common/Installer/Installer.hpp"
#include "Platform/PrivateCopy.hpp"

// The unattended "--install" run's installer: the core's steps, then the package installation with the
// digest taken from the version record. Failures are InstallerError values (or the platform's errors
// of reading the package), for the top-level sequence.
class CLIInstaller : public Installer {
  public:
    explicit CLIInstaller(Logger logger);

    double pkgCommandTimeoutSeconds() const { return pkgCommandTimeoutSeconds_; }
    void setPkgCommandTimeoutSeconds(double seconds) { pkgCommandTimeoutSeconds_ = seconds; }

    // Checks the package at pkgLocation against versionInfo.checksum and installs it; an absent checksum
    // is a mismatch.
    void installPKG(const VersionInfo& versionInfo, const std::string& pkgLocation);
    // The installer run on the verified copy of the package; InstallerError.installPKGError on failure.
    void execCommand(double timeout, const platform::fs::PrivateCopy& package);

  private:
    double pkgCommandTimeoutSeconds_;
};
