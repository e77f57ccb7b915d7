#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/sec/ExecutableFile.hpp"
#include "Platform/sec/SecError.hpp"
#include "Platform/sec/SigningInformation.hpp"

namespace platform::sec {

class Requirement;

// Code on disk with its signature verified: the signature trailer's CMS message checked, its chain
// evaluated against the configured anchor (TrustAnchor.hpp) and its code hash compared with the bytes
// before the trailer. Immutable once made.
class StaticCode {
  public:
    // The code in the file at a path. Throws SecError (staticCodeNotFound, signatureNotReadable) when the
    // file cannot be opened; an unsigned or modified file is a static code whose signature status says so.
    static std::shared_ptr<const StaticCode> atPath(const std::string& path);
    static std::shared_ptr<const StaticCode> verify(const ExecutableFile& file);

    // The path the code was found at. Throws SecError (staticCodeNotFound) when that path no longer names
    // the file as it was verified, because it was removed, replaced or changed since.
    std::string path() const;
    const ExecutableIdentity& identity() const { return identity_; }
    // success for a valid signature; notSigned without a trailer; signatureFailed for one that does not
    // verify.
    OSStatus signatureStatus() const { return signatureStatus_; }
    // What a valid signature states; nothing otherwise.
    const std::optional<SigningInformation>& signingInformation() const { return info_; }
    std::optional<std::string> teamIdentifier() const;
    // The signature status when it is not success; then requirementFailed when the requirement (if any)
    // is not satisfied; else success.
    OSStatus checkValidity(const Requirement* requirement = nullptr) const;

  private:
    StaticCode(std::string path, ExecutableIdentity identity, OSStatus signatureStatus,
               std::optional<SigningInformation> info)
        : path_(std::move(path)),
          identity_(identity),
          signatureStatus_(signatureStatus),
          info_(std::move(info)) {}

    std::string path_;
    ExecutableIdentity identity_;
    OSStatus signatureStatus_;
    std::optional<SigningInformation> info_;
};

}  // namespace platform::sec
