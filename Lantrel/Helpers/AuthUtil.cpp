#include "Lantrel/Helpers/AuthUtil.hpp"

#include "Common/Logger.hpp"
#include "Lantrel/Helpers/AuthError.hpp"
#include "Lantrel/Helpers/HelperTool.hpp"

namespace {

constexpr const char* kNotAcquired = "Authorization not acquired.";
constexpr long kApprovalDeniedCode = 2;
constexpr long kRequirementsCode = 4;

AuthError blessFailure(const std::optional<platform::NSError>& error) {
    long code = error ? error->code() : 0;
    if (code == kApprovalDeniedCode) {
        return AuthError::Unauthorized(kNotAcquired);
    }
    if (code == kRequirementsCode) {
        return AuthError::PlistError("Plist signature is invalid");
    }
    return AuthError::BlessError("Unable to install helper tool");
}

}  // namespace

bool AuthUtil::InstallHelperTool() const {
    try {
        platform::auth::AuthorizationCreation created = createAuthorization();
        if (created.status != platform::auth::status::success) {
            logger().info("[SMJBS]: Authorization failed with status code " + std::to_string(created.status));
            throw AuthError::Unauthorized(kNotAcquired);
        }
        if (!created.authorization) {
            throw AuthError::Unauthorized(kNotAcquired);
        }
        // Not freed afterwards: every call makes an authorization of its own.
        return blessHelper(kHelperToolLabel, created.authorization);
    } catch (const AuthError&) {
        logger().error("Couldn't start helper tool");
        throw;
    }
}

bool AuthUtil::blessHelper(const std::string& label,
                           const platform::auth::AuthorizationRef& authorization) const {
    platform::bless::BlessOutcome outcome = jobBless(label, authorization);
    if (!outcome.blessed) {
        throw blessFailure(outcome.error);
    }
    return true;
}

platform::auth::AuthorizationCreation AuthUtil::createAuthorization() const {
    return platform::auth::createAuthorization();
}

platform::bless::BlessOutcome AuthUtil::jobBless(
    const std::string& label, const platform::auth::AuthorizationRef& authorization) const {
    return platform::bless::jobBless(platform::bless::kSMDomainSystemLaunchd, label, authorization);
}
