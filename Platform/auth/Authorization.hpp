#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::auth {

// The platform's 32-bit status of an Authorization Services call; 0 is success.
using OSStatus = std::int32_t;

// The platform's status numbers of the outcomes the system meets.
namespace status {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus denied = -60005;    // the user or the policy refused the rights
inline constexpr OSStatus canceled = -60006;  // the user cancelled the prompt
inline constexpr OSStatus internal = -60008;  // the authorization could not be made
}  // namespace status

// An authorization of this process. Made without rights it holds none: nothing has been asked and
// nothing is granted. Whoever needs rights later asks for them on it (launchd asks an administrator when
// it blesses a helper). Its external form is a random token that names it in requests; it proves nothing.
class Authorization {
  public:
    explicit Authorization(std::string externalForm) : externalForm_(std::move(externalForm)) {}

    // 64 lower-case hexadecimal digits.
    const std::string& externalForm() const { return externalForm_; }

  private:
    std::string externalForm_;
};

using AuthorizationRef = std::shared_ptr<const Authorization>;

struct AuthorizationCreation {
    OSStatus status = status::internal;
    // Present exactly when status is success.
    AuthorizationRef authorization;
};

// Creates an authorization with no rights, no environment and the default flags, the only form the
// system uses: it asks nobody and succeeds. It fails (internal, no reference) only when the system gives
// no random bytes for its token.
AuthorizationCreation createAuthorization();

}  // namespace platform::auth
