#include "Platform/sec/Code.hpp"

#include "Platform/xpc/Object.hpp"

namespace platform::sec {
namespace {

// Read last, once everything static has passed: a stranger's unsigned program costs no look at /proc.
OSStatus hardenedStatus(const PinnedProcess& process) {
    try {
        return process.runsHardened() ? status::success : status::codeInvalidated;
    } catch (const SecError& error) {
        return error.status();
    }
}

}  // namespace

std::shared_ptr<const Code> Code::self() {
    return make(PinnedProcess::self(), VerificationCache::shared());
}

std::shared_ptr<const Code> Code::forProcess(int pidFd, pid_t pid, VerificationCache& cache) {
    return make(PinnedProcess(pidFd, pid), cache);
}

std::shared_ptr<const Code> Code::forSenderOf(const xpc::Object& message, VerificationCache& cache) {
    return make(senderOf(message), cache);
}

OSStatus Code::checkValidityOfSenderOf(const xpc::Object& message, const Requirement* requirement,
                                       VerificationCache& cache) {
    try {
        // Made and checked at once: the program the sender runs now is the one this check is about.
        PinnedProcess sender = senderOf(message);
        OSStatus staticStatus = runningCode(sender, cache)->checkValidity(requirement);
        return staticStatus == status::success ? hardenedStatus(sender) : staticStatus;
    } catch (const SecError& error) {
        return error.status();
    }
}

// The connection pinned the sender's id and descriptor together; they are shared, not duplicated.
PinnedProcess Code::senderOf(const xpc::Object& message) {
    const std::shared_ptr<const xpc::MessageOrigin>& origin = message.origin();
    if (!origin || !origin->sender.isPinned()) {
        throw SecError(status::noSuchCode);
    }
    return PinnedProcess::paired(origin->sender.descriptor(), origin->sender.pid());
}

std::shared_ptr<const Code> Code::make(PinnedProcess process, VerificationCache& cache) {
    auto staticCode = runningCode(process, cache);
    return std::shared_ptr<const Code>(new Code(std::move(process), std::move(staticCode)));
}

std::shared_ptr<const StaticCode> Code::runningCode(const PinnedProcess& process, VerificationCache& cache) {
    // A program already verified is known by its identity alone, without opening it again.
    if (auto known = cache.find(process.executableIdentity())) {
        return known;
    }
    return cache.staticCodeFor(process.openExecutable());
}

OSStatus Code::checkValidity(const Requirement* requirement) const {
    try {
        if (process_.executableIdentity() != staticCode_->identity()) {
            return status::codeInvalidated;
        }
    } catch (const SecError& error) {
        return error.status();
    }
    OSStatus staticStatus = staticCode_->checkValidity(requirement);
    return staticStatus == status::success ? hardenedStatus(process_) : staticStatus;
}

}  // namespace platform::sec
