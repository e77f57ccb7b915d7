#pragma once

#include <sys/types.h>
#include <memory>

#include "Platform/Credentials.hpp"
#include "Platform/FileDescriptor.hpp"

namespace platform::xpc {

// The process at the other end of a connection, pinned by a process descriptor when the connection is
// made, so that a process id recycled after the peer has ended can never pass for it. Whoever turns "the
// sender of this message" into facts about a program reads them by the process id and then checks that
// the pinned process is still alive: while it is, the id still names that very process. Copies share the
// descriptor, which stays open while any copy lives.
class PeerProcess {
  public:
    PeerProcess() = default;

    // Pins the peer of a connected AF_UNIX socket, with the credentials it connected with. Throws
    // ChannelError (socketFailure) when it cannot be pinned (it has gone already, or the process it names
    // is not the one that connected) or its credentials cannot be read.
    static PeerProcess ofSocket(int socketFd);
    // The process that the kernel named, with a descriptor of it, as the writer of received bytes.
    static PeerProcess ofWriter(pid_t pid, FileDescriptor pidFd) {
        return PeerProcess(pid, std::move(pidFd));
    }

    bool isPinned() const { return fd_ != nullptr; }
    pid_t pid() const { return pid_; }
    // -1 when nothing is pinned.
    int pidFd() const { return fd_ ? fd_->get() : -1; }
    // The descriptor itself, for holding it beyond this object; null when nothing is pinned.
    const std::shared_ptr<const FileDescriptor>& descriptor() const { return fd_; }
    // The pinned process has not ended.
    bool isAlive() const;
    // The account it connected as (user, group, supplementary groups, as they were when it connected);
    // null for a process known only as the writer of bytes.
    const Credentials* credentials() const { return credentials_.get(); }

  private:
    PeerProcess(pid_t pid, FileDescriptor fd, std::shared_ptr<const Credentials> credentials = nullptr)
        : pid_(pid),
          fd_(std::make_shared<const FileDescriptor>(std::move(fd))),
          credentials_(std::move(credentials)) {}

    pid_t pid_ = 0;
    std::shared_ptr<const FileDescriptor> fd_;
    std::shared_ptr<const Credentials> credentials_;
};

}  // namespace platform::xpc
