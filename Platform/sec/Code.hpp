#pragma once

#include <sys/types.h>
#include <memory>

#include "Platform/sec/ExecutableFile.hpp"
#include "Platform/sec/PinnedProcess.hpp"
#include "Platform/sec/SecError.hpp"
#include "Platform/sec/StaticCode.hpp"
#include "Platform/sec/VerificationCache.hpp"

namespace platform::xpc {
class Object;
}

namespace platform::sec {

class Requirement;

// The code of a running process: the process, pinned by its descriptor, and the verified static code of
// the executable it ran when this object was made. Its validity is dynamic, as the kernel's code-signing
// state of a process is: valid only while the process runs that executable, and runs it hardened
// (PinnedProcess::runsHardened), so that no code its invoker chose can have been loaded or injected. What a
// process runs, and whether it runs hardened, is this account's own look at it where it may look, and
// otherwise the answer of the root-side authority (CodeAuthority.hpp), never the process's own word.
//
// The check has two halves. Whether a process runs hardened is settled when it starts its program: a
// hardened process cannot be made to load or run code its invoker chose, and no account may trace it or
// touch its memory, so nothing but its own signed code runs in it until it executes another program; and
// another program is another executable, which changes the identity of what the process runs. So a
// connection checks the whole as its peer connects (checkValidity), and each message only the image
// (checkImage).
class Code {
  public:
    // The calling program. Throws SecError when its executable cannot be opened.
    static std::shared_ptr<const Code> self();
    // The process that pidFd and pid name together (pidFd is duplicated, not taken). Throws SecError:
    // noSuchCode when the process has ended or the id no longer names the process of the descriptor,
    // signatureNotReadable when this account may not look at its executable and no authority answers
    // (or the executable at the path it names may not be read), staticCodeNotFound when that path no
    // longer names the executable the process runs.
    static std::shared_ptr<const Code> forProcess(int pidFd, pid_t pid,
                                                  VerificationCache& cache = VerificationCache::shared());
    // The process that sent a received XPC message, as its connection pinned it. Throws as forProcess,
    // and SecError (noSuchCode) for a message that did not come from a peer.
    static std::shared_ptr<const Code> forSenderOf(const xpc::Object& message,
                                                   VerificationCache& cache = VerificationCache::shared());

    pid_t pid() const { return process_.pid(); }
    const std::shared_ptr<const StaticCode>& staticCode() const { return staticCode_; }
    // The whole check, with one look at the process: checkImage, then checkRunsHardened.
    OSStatus checkValidity(const Requirement* requirement = nullptr) const;
    // The image: the process still runs the executable this object was made from (else noSuchCode once it
    // has ended, codeInvalidated once it runs another program), and that executable's static code passes
    // StaticCode::checkValidity with the requirement. One look at the identity of what the process runs:
    // the check of every message of a peer whose code passed checkValidity when it connected.
    OSStatus checkImage(const Requirement* requirement = nullptr) const;
    // How it runs: the process runs hardened now (else codeInvalidated, or signatureNotReadable when this
    // account may not look at it and no authority answers).
    OSStatus checkRunsHardened() const;

  private:
    // What the process runs now and, when asked for, whether it runs hardened: one look of this account's
    // own, or one question to the authority.
    struct Look {
        ExecutableIdentity identity;
        bool hardened = false;
    };

    Code(PinnedProcess process, std::shared_ptr<const StaticCode> staticCode)
        : process_(std::move(process)), staticCode_(std::move(staticCode)) {}
    static std::shared_ptr<const Code> make(PinnedProcess process, VerificationCache& cache);
    static PinnedProcess senderOf(const xpc::Object& message);
    // The verified static code of what the process runs now.
    static std::shared_ptr<const StaticCode> runningCode(const PinnedProcess& process,
                                                         VerificationCache& cache);
    // Throws SecError as PinnedProcess's looks do.
    Look lookNow(bool withHardened) const;
    // The static code's own check with the requirement, then one look at the process.
    OSStatus checkLook(bool withHardened, const Requirement* requirement) const;

    PinnedProcess process_;
    std::shared_ptr<const StaticCode> staticCode_;
};

}  // namespace platform::sec
