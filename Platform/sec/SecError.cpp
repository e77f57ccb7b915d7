/*
 * Gives each status its message and builds the errors that carry it. The status becomes the
 * error's code in the OSStatus domain, and the description is either the status message or a text
 * from the caller.
 */
#include "Platform/sec/SecError.hpp"

namespace platform::sec {

std::string statusMessage(OSStatus value) {
    switch (value) {
        case status::success:
            return "No error.";
        case status::staticCodeNotFound:
            return "cannot find code object on disk";
        case status::noSuchCode:
            return "host has no guest with the requested attributes";
        case status::codeInvalidated:
            return "the identity of guest code has been invalidated";
        case status::notSigned:
            return "code object is not signed at all";
        case status::signatureFailed:
            return "invalid signature (code or signature have been modified)";
        case status::signatureNotReadable:
            return "signature cannot be read, e.g., due to a filesystem that maps root to an unprivileged "
                   "user";
        case status::requirementInvalid:
            return "invalid or corrupted code requirement(s)";
        case status::requirementFailed:
            return "code failed to satisfy specified code requirement(s)";
        case status::internalError:
            return "internal error in Code Signing subsystem";
        // A status not listed still gets a readable text: -5 gives "OSStatus -5".
        default:
            return "OSStatus " + std::to_string(value);
    }
}

SecError::SecError(OSStatus status, std::map<std::string, std::string> extraInfo)
    : NSError(kDomain, status, [&] {
          // emplace adds the status message only when extraInfo has no description yet, so one
          // given by the caller wins. Other entries, such as a requirement's syntax error, travel
          // along unchanged.
          extraInfo.emplace(kLocalizedDescriptionKey, statusMessage(status));
          return std::move(extraInfo);
      }()) {}

SecError::SecError(OSStatus status, std::string description)
    : NSError(kDomain, status, std::move(description)) {}

}  // namespace platform::sec
