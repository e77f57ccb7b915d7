#pragma once

#include <functional>

#include "Common/DataStructs.hpp"
#include "Common/Logger.hpp"
#include "Common/SettingsHelper.hpp"
#include "Platform/Url.hpp"

// The installation steps both programs share, called in this order with each one's result: fetch the
// version record, download and verify the package, move it into the product's caches folder.
class Installer {
public:
    // Keeps a copy of the logger; the settings start unloaded, and the owner loads them.
    explicit Installer(Logger logger);
    virtual ~Installer() = default;

    // Nothing to prepare; kept for the helper's installer, which shares these steps.
    virtual void prepare() {}
    // The update API's latest version record. Fails with MissingBaseURL before any request when the
    // settings have no base URL; otherwise with the failures of the request and of decoding.
    virtual VersionInfo getVersionInfo();
    // The package named by the record, downloaded into a temporary file whose SHA-256 digest equals the
    // download's checksum header exactly; invalidChecksum (with the computed digest) when it does not.
    // Progress arrives as whole percentages (1.0, 2.0, ...).
    virtual platform::Url downloadInstaller(const VersionInfo& versionInfo,
                                            const std::function<void(double)>& handleProgress = nullptr);
    // The package moved to "TarnwickDesktop.pkg" in the product's caches folder. A failed move is logged
    // and the package stays where it was, at the location returned.
    virtual platform::Url movePKGToWorkingDir(const platform::Url& tempLocation);

    SettingsHelper settings;

protected:
    const Logger logger;
};
