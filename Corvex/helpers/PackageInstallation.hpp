#pragma once

#include <optional>
#include <string>

#include "Common/FileHelper.hpp"
#include "Corvex/helpers/InstallerCommand.hpp"
#include "Platform/Credentials.hpp"
#include "Platform/Deputy.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/PrivateCopy.hpp"

// Where the checked copies are made: as root, the system's temporary folder, which is there on every
// machine (the helper tools' folder is missing where no helper was ever blessed) and is sticky, so no
// account can take or swap the root-only folder made in it. A helper that does not run as root (an
// unattended run by an account) uses the account's private temporary folder.
std::string packageCopyParentFolder();
inline constexpr const char* kPackageCopyFolderPrefix = TARN_HELPER_LABEL ".install.";
// Removes the copies that a helper which ended without cleaning up left behind (killed, or gone by the
// "uninstall" route's immediate exit); the copies of helpers still running stay. Never fails.
void removeAbandonedPackageCopies();

// The package installation that the XPC route and the unattended run share: the same steps in the same
// order, each variant throwing its own error type. Errors names the variant's three failures:
//   static E packageMissing(std::string text);
//   static E checksumMismatch(std::string text);
//   static E installerFailed(std::string message, std::string output);
//
// The helper runs as root on a package that lies in a folder its user can write. It therefore opens the
// package once, copies it into a fresh folder that only root can write, and checks and installs that
// copy, so the file cannot be swapped between the check and the installer run. Every text names the
// path the caller gave.
//
// Serving a client, the helper is that account's deputy: it opens the package with the account's rights
// (platform::fs::Deputy), and what the account may not read is no package for it, of which nothing is
// read, digested or logged.
template <class Errors>
class PackageInstallation {
  public:
    static auto packageMissing() { return Errors::packageMissing("PKG file does not exist at the location"); }

    // Existence, private copy, digest. An absent expected digest is a mismatch without comparing. With a
    // reader, the package is opened with that account's rights; without one, with the helper's own.
    static platform::fs::PrivateCopy verifiedCopy(const std::string& path,
                                                  const std::optional<std::string>& expected,
                                                  const platform::Credentials* reader = nullptr) {
        auto copy = reader ? copyAs(*reader, path) : copyOwn(path);
        std::string digest = FileHelper::getChecksumOf(platform::Url::fileURL(copy.path()));
        if (!expected || *expected != digest) {
            throw Errors::checksumMismatch("PKG file checksum does not match expected checksum. Expected: " +
                                           expected.value_or("") + ", Got: " + digest);
        }
        return copy;
    }

    // The installer on the verified copy, at most timeoutSeconds.
    static void execCommand(double timeoutSeconds, const platform::fs::PrivateCopy& package) {
        auto outcome = InstallerCommand::run(package.path(), timeoutSeconds);
        if (outcome.timedOut) {
            throw Errors::installerFailed("Unable to install PKG at this time. Timed out", outcome.output);
        }
        if (outcome.exitStatus != 0) {
            throw Errors::installerFailed("Package installation failed with exit code " +
                                              std::to_string(outcome.exitStatus) + ". " +
                                              package.sourcePath(),
                                          outcome.output);
        }
    }

  private:
    static platform::fs::PrivateCopy copyOwn(const std::string& path) {
        if (!platform::fs::fileExists(path)) {
            throw packageMissing();
        }
        return platform::fs::PrivateCopy::make(path, packageCopyParentFolder(), kPackageCopyFolderPrefix);
    }

    static platform::fs::PrivateCopy copyAs(const platform::Credentials& reader, const std::string& path) {
        platform::FileDescriptor source;
        try {
            source = platform::fs::Deputy(reader).openForReading(path);
        } catch (const platform::NSError& error) {
            if (platform::fs::isNoSuchFileOrForbidden(error)) {
                throw packageMissing();
            }
            throw;
        }
        return platform::fs::PrivateCopy::make(std::move(source), path, packageCopyParentFolder(),
                                               kPackageCopyFolderPrefix);
    }
};
