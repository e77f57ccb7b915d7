#pragma once

#include <sys/types.h>
#include <memory>

#include "Platform/FileDescriptor.hpp"
#include "Platform/sec/ExecutableFile.hpp"

namespace platform::sec {

// A process held by a process descriptor (pidfd) together with its id. Once a process has ended its id
// may be given to another one, but the descriptor keeps naming the process it was opened for; every look
// at the process by id is therefore confirmed with the descriptor.
class PinnedProcess {
  public:
    // Keeps a duplicate of pidFd; the caller keeps its own. Throws SecError (noSuchCode) when pidFd is
    // not a descriptor that can be duplicated, or when it does not name a running process with this id.
    PinnedProcess(int pidFd, pid_t pid);
    // A descriptor and an id that were pinned together (as a connection pins its peer), shared with
    // whoever pinned them.
    static PinnedProcess paired(std::shared_ptr<const FileDescriptor> pidFd, pid_t pid);
    // The calling process.
    static PinnedProcess self();
    // The process a descriptor names, its id read from the descriptor (pidFd is duplicated, not taken).
    // Throws SecError (noSuchCode) when it is no process descriptor, or names a process that has ended
    // or that this process's namespace does not see.
    static PinnedProcess ofDescriptor(int pidFd);

    pid_t pid() const { return pid_; }
    int descriptor() const { return pidFd_->get(); }
    // Whether the process has not been reaped: while it has not, its id still names it.
    bool isRunning() const;
    // The executable the process runs now, opened through /proc/PID/exe and then confirmed with the
    // descriptor, so that a process that has ended (and any process that has taken over its id) cannot
    // pass. Throws SecError: noSuchCode when the process has gone, signatureNotReadable when this account
    // may not look at its executable.
    ExecutableFile openExecutable() const;
    // The identity of the executable the process runs now, read without opening it, and confirmed with the
    // descriptor as openExecutable is. Throws as openExecutable.
    ExecutableIdentity executableIdentity() const;
    // The path of the executable the process runs now, as the kernel recorded it when the program was
    // started, confirmed with the descriptor as openExecutable is. Throws as openExecutable.
    std::string executablePath() const;
    // Whether the process runs hardened: its loader ran in secure-exec mode (AT_SECURE is 1 in its
    // auxiliary vector, from /proc/PID/auxv), so nothing its invoker chose was loaded into it, and nothing
    // traces it now (TracerPid 0 in /proc/PID/status). Confirmed with the descriptor as openExecutable is;
    // two small reads, cheap enough for once per connection. Throws SecError: noSuchCode when the process
    // has gone, signatureNotReadable when this account may not look at it (only root may read the
    // auxiliary vector of a hardened process, even of the same account).
    bool runsHardened() const;

  private:
    PinnedProcess(std::shared_ptr<const FileDescriptor> pidFd, pid_t pid)
        : pidFd_(std::move(pidFd)), pid_(pid) {}

    std::shared_ptr<const FileDescriptor> pidFd_;
    pid_t pid_;
};

}  // namespace platform::sec
