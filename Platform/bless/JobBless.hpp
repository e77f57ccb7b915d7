#pragma once

#include <optional>
#include <string>

#include "Platform/Error.hpp"
#include "Platform/auth/Authorization.hpp"
#include "Platform/launchd/BlessRequest.hpp"

namespace platform::bless {

// The system launchd domain, the one domain a helper is blessed into.
inline constexpr const char* kSMDomainSystemLaunchd = launchd::kSystemDomain;
// The domain of a bless error; callers read only its code.
inline constexpr const char* kBlessErrorDomain = "tarn.launchd.bless";

// The outcome of a bless: success, or failure with the error that says why. A failure of this stand-in
// always comes with an error; the form allows none, as the platform's call does.
struct BlessOutcome {
    bool blessed = false;
    std::optional<NSError> error;
};

// Installs the helper tool LABEL from this program's bundle as a job of the domain: launchd (as root)
// checks this program and the helper against each other, asks an administrator's approval on the
// authorization, copies the helper to /Library/PrivilegedHelperTools/LABEL, writes its job file from the
// helper's embedded launchd list and loads the job, replacing one already loaded. Blocks until launchd
// has answered, the approval included. The error's code is one of launchd::BlessErrorCode: a request
// that cannot be put into words (no authorization, a label or domain that is no plain word) fails here
// without asking launchd, and an unreachable or silent launchd is internalFailure.
BlessOutcome jobBless(const std::string& domain, const std::string& label,
                      const auth::AuthorizationRef& authorization);

}  // namespace platform::bless
