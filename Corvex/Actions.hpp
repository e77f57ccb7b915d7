#pragma once

#include <mutex>
#include <string>

#include "Platform/PrivateCopy.hpp"

// The helper's route state and route handlers. One object serves every request of the process, so
// values set by one request (and one client connection) stay for the later ones. Handlers may run at
// the same time on the transport's queue; each access to the state takes the lock, and "installPKG"
// works on the values as they stood when it began.
class Actions {
  public:
    Actions() = default;
    Actions(std::string pkgExpectedChecksum, std::string pkgLocation, double pkgCommandTimeoutSeconds);

    std::string pkgExpectedChecksum() const;
    std::string pkgLocation() const;
    double pkgCommandTimeoutSeconds() const;
    // Nothing in the service changes the time-out; tests shorten it.
    void setPkgCommandTimeoutSeconds(double seconds);

    // Route "uninstall": starts the second process that removes the helper and ends this process. Comes
    // back only with the error of a failed start (CodeInfoError, or the platform's launch error).
    void uninstall();
    // Route "installPKG": checks and installs the package named by the state; true, or XPCActionError.
    // Serving a request, it reads the package with the rights of the client's account (a package that
    // account may not read is missing); called outside a request, with the helper's own.
    bool installPKG();
    // The installer run on the verified copy of the package; XPCActionError.InstallPKGError on failure.
    void execCommand(double timeout, const platform::fs::PrivateCopy& package);
    // Route "setChecksum": stores the text as received; MissingChecksum for an empty one.
    void setChecksum(const std::string& message);
    // Route "setPKGLocation": stores the text as received; MissingLocation for an empty one.
    void setPKGLocation(const std::string& message);

  private:
    mutable std::mutex mutex_;
    std::string pkgExpectedChecksum_;
    std::string pkgLocation_;
    double pkgCommandTimeoutSeconds_ = 120;
};
