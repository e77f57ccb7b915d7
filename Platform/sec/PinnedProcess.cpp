#include "Platform/sec/PinnedProcess.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/sec/SecError.hpp"

namespace platform::sec {
namespace {

// The process id that the kernel reports for a process descriptor: -1 once the process has ended. Read
// with plain calls: a peer's code is looked at for every message it sends.
pid_t descriptorPid(int pidFd) {
    std::string path = "/proc/self/fdinfo/" + std::to_string(pidFd);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char buffer[512];
    ssize_t length = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (length <= 0) {
        return -1;
    }
    buffer[length] = '\0';
    const char* line = std::strstr(buffer, "\nPid:");
    if (!line) {
        return -1;
    }
    char* end = nullptr;
    long pid = std::strtol(line + 5, &end, 10);
    return end == line + 5 ? -1 : static_cast<pid_t>(pid);
}

std::string exeLink(pid_t pid) {
    return "/proc/" + std::to_string(pid) + "/exe";
}

std::string linkTarget(const std::string& link) {
    char buffer[4096];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 0) {
        throw SecError(errno == EACCES || errno == EPERM ? status::signatureNotReadable : status::noSuchCode);
    }
    if (length == 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        throw SecError(status::noSuchCode);
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

PinnedProcess::PinnedProcess(int pidFd, pid_t pid)
    : pidFd_(std::make_shared<const FileDescriptor>(fcntl(pidFd, F_DUPFD_CLOEXEC, 0))), pid_(pid) {
    // The pair is confirmed once, here; from now on the descriptor alone tells whether the id still names
    // the process (isRunning).
    if (!*pidFd_ || pid_ <= 0 || descriptorPid(pidFd_->get()) != pid_) {
        throw SecError(status::noSuchCode);
    }
}

PinnedProcess PinnedProcess::paired(std::shared_ptr<const FileDescriptor> pidFd, pid_t pid) {
    if (!pidFd || !*pidFd || pid <= 0) {
        throw SecError(status::noSuchCode);
    }
    return PinnedProcess(std::move(pidFd), pid);
}

PinnedProcess PinnedProcess::ofDescriptor(int pidFd) {
    return PinnedProcess(pidFd, descriptorPid(pidFd));
}

PinnedProcess PinnedProcess::self() {
    pid_t pid = getpid();
    FileDescriptor pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!pidFd) {
        throw SecError(status::internalError);
    }
    return PinnedProcess(std::make_shared<const FileDescriptor>(std::move(pidFd)), pid);
}

// Signal 0 through the descriptor checks that the process can be found without sending anything: the
// kernel finds it until it is reaped (a zombie is still found), and answers ESRCH from then on. An id is
// given to another process only once its process has been reaped, so while this succeeds (or fails with
// EPERM: found, but not ours to signal) the id still names the pinned process; that is what the Pid line
// of the descriptor's fdinfo tells too, at the cost of an open, a read and a close. The id was paired
// with the descriptor when this object was made.
bool PinnedProcess::isRunning() const {
    return syscall(SYS_pidfd_send_signal, pidFd_->get(), 0, nullptr, 0) == 0 || errno == EPERM;
}

ExecutableFile PinnedProcess::openExecutable() const {
    std::string link = exeLink(pid_);
    try {
        std::string path = linkTarget(link);
        ExecutableFile file = ExecutableFile::open(link, std::move(path));
        // Only now is it certain that the id still named the pinned process when the file was opened.
        if (!isRunning()) {
            throw SecError(status::noSuchCode);
        }
        return file;
    } catch (const SecError& error) {
        throw SecError(error.status() == status::staticCodeNotFound ? status::noSuchCode : error.status());
    }
}

std::string PinnedProcess::executablePath() const {
    std::string path = linkTarget(exeLink(pid_));
    if (!isRunning()) {
        throw SecError(status::noSuchCode);
    }
    return path;
}

ExecutableIdentity PinnedProcess::executableIdentity() const {
    ExecutableIdentity identity;
    if (!ExecutableFile::identityAt(exeLink(pid_), identity)) {
        throw SecError(errno == EACCES || errno == EPERM ? status::signatureNotReadable : status::noSuchCode);
    }
    if (!isRunning()) {
        throw SecError(status::noSuchCode);
    }
    return identity;
}

}  // namespace platform::sec
