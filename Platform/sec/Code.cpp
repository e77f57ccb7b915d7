#include "Platform/sec/Code.hpp"

#include "Platform/xpc/Object.hpp"

namespace platform::sec {

std::shared_ptr<const Code> Code::self() {
    return make(PinnedProcess::self(), VerificationCache::shared());
}

std::shared_ptr<const Code> Code::forProcess(int pidFd, pid_t pid, VerificationCache& cache) {
    return make(PinnedProcess(pidFd, pid), cache);
}

std::shared_ptr<const Code> Code::forSenderOf(const xpc::Object& message, VerificationCache& cache) {
    const std::shared_ptr<const xpc::MessageOrigin>& origin = message.origin();
    if (!origin || !origin->sender.isPinned()) {
        throw SecError(status::noSuchCode);
    }
    return forProcess(origin->sender.pidFd(), origin->sender.pid(), cache);
}

std::shared_ptr<const Code> Code::make(PinnedProcess process, VerificationCache& cache) {
    // A program already verified is known by its identity alone, without opening it again.
    auto staticCode = cache.find(process.executableIdentity());
    if (!staticCode) {
        staticCode = cache.staticCodeFor(process.openExecutable());
    }
    return std::shared_ptr<const Code>(new Code(std::move(process), std::move(staticCode)));
}

OSStatus Code::checkValidity(const Requirement* requirement) const {
    try {
        if (process_.executableIdentity() != staticCode_->identity()) {
            return status::codeInvalidated;
        }
    } catch (const SecError& error) {
        return error.status();
    }
    return staticCode_->checkValidity(requirement);
}

}  // namespace platform::sec
