#include "Platform/sec/Code.hpp"

#include "Platform/sec/CodeAuthority.hpp"
#include "Platform/xpc/Object.hpp"

namespace platform::sec {
namespace {

bool mayNotLook(const SecError& error) {
    return error.status() == status::signatureNotReadable;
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
    try {
        // A program already verified is known by its identity alone, without opening it again.
        if (auto known = cache.find(process.executableIdentity())) {
            return known;
        }
        return cache.staticCodeFor(process.openExecutable());
    } catch (const SecError& error) {
        if (!mayNotLook(error)) {
            throw;
        }
    }
    // This account may not look at the process: launchd names what it runs, and the file found at that
    // path, opened with this account's rights, must be that very executable.
    CodeAuthority::Answer answer = CodeAuthority::ask(process.descriptor());
    if (auto known = cache.find(answer.identity)) {
        return known;
    }
    ExecutableFile file = ExecutableFile::open(answer.path);
    if (file.identity() != answer.identity) {
        throw SecError(status::staticCodeNotFound);
    }
    return cache.staticCodeFor(file);
}

Code::Look Code::lookNow(bool withHardened) const {
    try {
        Look look{process_.executableIdentity()};
        if (withHardened) {
            look.hardened = process_.runsHardened();
        }
        return look;
    } catch (const SecError& error) {
        if (!mayNotLook(error)) {
            throw;
        }
    }
    // Where this account may not look (a hardened process, or another account's), launchd says both.
    CodeAuthority::Answer answer = CodeAuthority::ask(process_.descriptor());
    return {answer.identity, answer.hardened};
}

// The static half first: a stranger's unsigned program costs no look at the process.
OSStatus Code::checkLook(bool withHardened, const Requirement* requirement) const {
    OSStatus staticStatus = staticCode_->checkValidity(requirement);
    if (staticStatus != status::success) {
        return staticStatus;
    }
    try {
        Look look = lookNow(withHardened);
        if (look.identity != staticCode_->identity() || (withHardened && !look.hardened)) {
            return status::codeInvalidated;
        }
        return status::success;
    } catch (const SecError& error) {
        return error.status();
    }
}

OSStatus Code::checkValidity(const Requirement* requirement) const {
    return checkLook(true, requirement);
}

OSStatus Code::checkImage(const Requirement* requirement) const {
    return checkLook(false, requirement);
}

OSStatus Code::checkRunsHardened() const {
    try {
        return lookNow(true).hardened ? status::success : status::codeInvalidated;
    } catch (const SecError& error) {
        return error.status();
    }
}

}  // namespace platform::sec
