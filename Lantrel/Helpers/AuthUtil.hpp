#pragma once

#include <string>

#include "Platform/auth/Authorization.hpp"
#include "Platform/bless/JobBless.hpp"

// Installs the privileged helper as a job of the system launchd domain, with an administrator's
// approval, before the app asks it for anything. Every failure is an AuthError whose text the user sees.
class AuthUtil {
  public:
    virtual ~AuthUtil() = default;

    // Creates an authorization and blesses the helper with it; true once the helper is installed, never
    // false. Throws AuthError, after the ERROR entry "Couldn't start helper tool".
    virtual bool InstallHelperTool() const;
    // Blesses the helper LABEL with the authorization; true when it succeeded. Throws AuthError by the
    // bless error's code: 2 Unauthorized, 4 PlistError, anything else (or no error) BlessError.
    virtual bool blessHelper(const std::string& label,
                             const platform::auth::AuthorizationRef& authorization) const;

  protected:
    // The platform's two calls, so that a test can make the platform answer what the real one cannot.
    virtual platform::auth::AuthorizationCreation createAuthorization() const;
    virtual platform::bless::BlessOutcome jobBless(
        const std::string& label, const platform::auth::AuthorizationRef& authorization) const;
};
