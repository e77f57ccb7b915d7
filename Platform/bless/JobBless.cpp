#include "Platform/bless/JobBless.hpp"

#include "Platform/launchd/BlessChannel.hpp"
#include "Platform/launchd/JobError.hpp"

namespace platform::bless {
namespace {

using launchd::BlessErrorCode;

BlessOutcome failure(int code, const std::string& description) {
    return {false, NSError(kBlessErrorDomain, code, description)};
}

BlessOutcome failure(BlessErrorCode code, const std::string& description) {
    return failure(static_cast<int>(code), description);
}

}  // namespace

BlessOutcome jobBless(const std::string& domain, const std::string& label,
                      const auth::AuthorizationRef& authorization) {
    if (!authorization) {
        return failure(BlessErrorCode::approvalDenied, "No authorization was given");
    }
    launchd::BlessRequest request{domain, label, authorization->externalForm()};
    if (!request.isWellFormed()) {
        return failure(BlessErrorCode::invalidRequest, "Invalid bless request for \"" + label + "\"");
    }
    try {
        launchd::BlessReply reply = launchd::sendBlessRequest(request);
        if (reply.ok()) {
            return {true, std::nullopt};
        }
        return failure(reply.code, reply.message);
    } catch (const launchd::JobError& error) {
        return failure(BlessErrorCode::internalFailure, error.localizedDescription());
    }
}

}  // namespace platform::bless
