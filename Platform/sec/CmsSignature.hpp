#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/sec/SigningInformation.hpp"

namespace platform::sec {

// The PEM files of a signing identity: the leaf's private key and certificate, and the certificates above
// the leaf (the intermediate) that each signature carries.
struct SigningIdentity {
    std::string privateKeyPath;
    std::string certificatePath;
    std::vector<std::string> chainPaths;
};

// The CMS part of a code signature: a SignedData message that encloses the code directory, signed by a
// code-signing leaf certificate and carrying the chain above it.
class CmsSignature {
  public:
    struct Verified {
        std::string content;
        std::vector<CertificateInfo> certificates;  // as in SigningInformation
        bool anchored = false;
    };

    // The signature over content, DER. Throws SecError (internalError) with the reason when the identity
    // cannot be read or its key does not belong to its certificate.
    static std::string sign(std::string_view content, const SigningIdentity& identity);
    // The facts of a PEM certificate; throws like sign.
    static CertificateInfo describeCertificate(const std::string& pemPath);
    // The enclosed content and the chain, when the message is exactly one valid signature by a certificate
    // made for code signing; nothing otherwise. Whether the chain reaches the anchor certificate at
    // anchorPath is reported, not required.
    static std::optional<Verified> verify(std::string_view der, const std::string& anchorPath);
};

}  // namespace platform::sec
