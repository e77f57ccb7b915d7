#include "Platform/Deputy.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Platform/DescriptorPassing.hpp"
#include "Platform/FileManager.hpp"
#include "Platform/dispatch/Queue.hpp"

namespace platform::fs {
namespace {

// What the child reports: 0 with the descriptor attached, or the error of its open.
struct Outcome {
    int error = 0;
};

// What runs in the child of fork makes only async-signal-safe calls and allocates nothing: the parent has
// other threads.
void sendOutcome(int socket, int error, int fd) {
    Outcome outcome{error};
    std::string_view bytes(reinterpret_cast<const char*>(&outcome), sizeof outcome);
    sendWithDescriptors(socket, bytes, fd >= 0 ? std::span<const int>(&fd, 1) : std::span<const int>());
}

// Raw system calls: glibc's wrappers change the credentials of every thread of the process, reaching for
// threads the child does not have.
bool takeOn(const Credentials& account) {
    return ::syscall(SYS_setgroups, account.groups.size(), account.groups.data()) == 0 &&
           ::syscall(SYS_setresgid, account.gid, account.gid, account.gid) == 0 &&
           ::syscall(SYS_setresuid, account.uid, account.uid, account.uid) == 0;
}

[[noreturn]] void openInChild(int socket, const char* path, const Credentials& account) {
    // Nothing of the service's stays open in a process of the account, and nothing of its memory can be
    // read: it is made undumpable before it changes.
    if (socket > 0) {
        ::syscall(SYS_close_range, 0u, static_cast<unsigned>(socket - 1), 0u);
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(socket + 1), ~0u, 0u);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (!takeOn(account)) {
        sendOutcome(socket, EPERM, -1);
        ::_exit(0);
    }
    struct stat info {};
    if (::stat(path, &info) != 0) {
        sendOutcome(socket, errno, -1);
        ::_exit(0);
    }
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    sendOutcome(socket, fd < 0 ? errno : 0, fd);
    ::_exit(0);
}

// The child's outcome; a child that ended without one (killed by the account it ran as) is an I/O error.
FileDescriptor receiveOutcome(int socket, int& error) {
    Outcome outcome{EIO};
    ReceivedMessage message =
        receiveWithDescriptors(socket, reinterpret_cast<char*>(&outcome), sizeof outcome);
    error = message.length == static_cast<ssize_t>(sizeof outcome) ? outcome.error : EIO;
    if (error == 0 && message.descriptors.size() != 1) {
        error = EIO;
    }
    return error == 0 ? std::move(message.descriptors.front()) : FileDescriptor();
}

void reap(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

FileDescriptor Deputy::openForReading(const std::string& path) const {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        throw fileError(FileOperation::read, path, errno);
    }
    FileDescriptor ours(pair[0]);
    FileDescriptor theirs(pair[1]);
    pid_t child = ::fork();
    if (child == 0) {
        openInChild(theirs.get(), path.c_str(), account_);
    }
    int forkError = errno;
    theirs.reset();
    if (child < 0) {
        throw fileError(FileOperation::read, path, forkError);
    }
    int error = 0;
    FileDescriptor fd;
    {
        // An open can wait on a slow file system; the pool goes on meanwhile.
        dispatch::BlockingCall blocking;
        fd = receiveOutcome(ours.get(), error);
        reap(child);
    }
    if (!fd) {
        throw fileError(FileOperation::read, path, error);
    }
    return fd;
}

}  // namespace platform::fs
