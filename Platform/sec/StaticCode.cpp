#include "Platform/sec/StaticCode.hpp"

#include "Platform/sec/CmsSignature.hpp"
#include "Platform/sec/CodeDirectory.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/sec/SignatureTrailer.hpp"
#include "Platform/sec/TrustAnchor.hpp"

namespace platform::sec {
namespace {

// The signing information of a valid signature, or the status that says why there is none.
OSStatus verifySignature(const ExecutableFile& file, std::optional<SigningInformation>& info) {
    auto trailer = SignatureTrailer::read(file.fd(), static_cast<std::uint64_t>(file.identity().size));
    if (trailer.state == SignatureTrailer::State::absent) {
        return status::notSigned;
    }
    if (trailer.state == SignatureTrailer::State::damaged) {
        return status::signatureFailed;
    }
    auto verified = CmsSignature::verify(trailer.signature, TrustAnchor::path());
    auto directory = verified ? CodeDirectory::decode(verified->content) : std::nullopt;
    if (!directory) {
        return status::signatureFailed;
    }
    // The team a signature states is the one its certificate was issued to.
    if (directory->teamIdentifier != verified->certificates.front().subjectValue("OU")) {
        return status::signatureFailed;
    }
    if (CodeDirectory::hashCode(file.fd(), trailer.codeLength) != directory->codeHash) {
        return status::signatureFailed;
    }
    info =
        SigningInformation{directory->identifier, directory->teamIdentifier,
                           std::move(verified->certificates), verified->anchored, directory->infoPlistHash};
    return status::success;
}

}  // namespace

std::shared_ptr<const StaticCode> StaticCode::atPath(const std::string& path) {
    return verify(ExecutableFile::open(path));
}

std::shared_ptr<const StaticCode> StaticCode::verify(const ExecutableFile& file) {
    std::optional<SigningInformation> info;
    OSStatus signatureStatus = verifySignature(file, info);
    return std::shared_ptr<const StaticCode>(
        new StaticCode(file.path(), file.identity(), signatureStatus, std::move(info)));
}

std::string StaticCode::path() const {
    ExecutableIdentity now;
    // The whole identity, not the inode alone: a removed file's inode is soon given to a new one.
    if (!ExecutableFile::identityAt(path_, now) || now != identity_) {
        throw SecError(status::staticCodeNotFound);
    }
    return path_;
}

std::optional<std::string> StaticCode::teamIdentifier() const {
    return info_ ? info_->teamIdentifier : std::nullopt;
}

OSStatus StaticCode::checkValidity(const Requirement* requirement) const {
    if (signatureStatus_ != status::success) {
        return signatureStatus_;
    }
    return requirement && !requirement->isSatisfiedBy(*info_) ? status::requirementFailed : status::success;
}

}  // namespace platform::sec
