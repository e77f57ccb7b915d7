#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Platform/Error.hpp"

namespace platform::sec {

// The platform's 32-bit status of a code-signing call; 0 is success.
using OSStatus = std::int32_t;

// The platform's code-signing status numbers for the outcomes this stand-in reports.
namespace status {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus staticCodeNotFound = -67068;  // no file there, or the path names another file now
inline constexpr OSStatus noSuchCode = -67065;          // the process has ended, or is not the one pinned
// The process's code no longer holds as signed: it runs another executable now, or it does not run
// hardened (started without secure-exec mode, or traced).
inline constexpr OSStatus codeInvalidated = -67063;
inline constexpr OSStatus notSigned = -67062;        // no signature trailer
inline constexpr OSStatus signatureFailed = -67061;  // a trailer that does not verify: modified or damaged
inline constexpr OSStatus signatureNotReadable = -67060;  // the executable may not be read by this account
inline constexpr OSStatus requirementInvalid = -67052;    // requirement text that does not parse
inline constexpr OSStatus requirementFailed = -67050;  // valid signature that does not satisfy a requirement
inline constexpr OSStatus internalError = -67048;
}  // namespace status

// The platform's message for a status, as its error-message lookup gives it.
std::string statusMessage(OSStatus status);

// A failed code-signing call as the platform reports it: an error in the OSStatus domain whose code is the
// status and whose description is the status message (or a more specific text where one is given).
class SecError : public NSError {
  public:
    static constexpr const char* kDomain = "NSOSStatusErrorDomain";
    // Where a requirement's syntax error is described, beside the status message.
    static constexpr const char* kRequirementSyntaxKey = "SecRequirementSyntax";

    explicit SecError(OSStatus status, std::map<std::string, std::string> extraInfo = {});
    SecError(OSStatus status, std::string description);

    OSStatus status() const { return static_cast<OSStatus>(code()); }
    std::shared_ptr<const Error> clone() const override { return std::make_shared<SecError>(*this); }
};

}  // namespace platform::sec
