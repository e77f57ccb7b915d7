/*
 * Takes an installation from the configured base URL to a package in the caches folder. The
 * version record supplies the download address, the download supplies a temporary file with its
 * expected checksum, and the digest check decides whether that file is handed on. The settings
 * must be loaded before getVersionInfo is called. A failing step throws, except the move, which
 * falls back to the temporary location.
 */
#include "Common/Installer/Installer.hpp"

#include "Common/FileHelper.hpp"
#include "Common/Http.hpp"
#include "Common/Installer/InstallerError.hpp"
#include "Common/http/NetworkError.hpp"

Installer::Installer(Logger logger) : logger(std::move(logger)) {}

VersionInfo Installer::getVersionInfo() {
    auto baseUrl = settings.getBaseUrl();
    if (!baseUrl) {
        throw SettingsError(SettingsError::Case::MissingBaseURL);
    }
    auto url = platform::Url::parse(baseUrl->absoluteString() + "/updater/download/full-installer/macos");
    if (!url) {
        throw NetworkError::invalidURL();
    }
    return Http::getJson(*url);
}

platform::Url Installer::downloadInstaller(const VersionInfo& versionInfo,
                                           const std::function<void(double)>& handleProgress) {
    auto url = platform::Url::parse(versionInfo.download);
    if (!url) {
        throw NetworkError::invalidURL();
    }
    DownloadResult download = Http::downloadFile(*url, [&](int percent) {
        // The handler is optional, and calling an empty std::function would throw, hence the test.
        if (handleProgress) {
            handleProgress(static_cast<double>(percent));
        }
    });
    std::string digest = FileHelper::getChecksumOf(download.location);
    // The comparison is exact and the digest is in lowercase, so the same checksum written in
    // capitals counts as a mismatch.
    if (digest != download.checksum) {
        throw InstallerError::invalidChecksum(digest);
    }
    return download.location;
}

platform::Url Installer::movePKGToWorkingDir(const platform::Url& tempLocation) {
    try {
        return FileHelper::moveToCache(tempLocation, "TarnwickDesktop.pkg");
    } catch (const platform::Error& error) {
        logger.error(error);
        return tempLocation;
    }
}
