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

PinnedProcess::PinnedProcess(int pidFd, pid_t pid) : pidFd_(fcntl(pidFd, F_DUPFD_CLOEXEC, 0)), pid_(pid) {
    if (pidFd_ < 0) {
        throw SecError(status::noSuchCode);
    }
}

PinnedProcess PinnedProcess::self() {
    pid_t pid = getpid();
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        throw SecError(status::internalError);
    }
    PinnedProcess process(pidFd, pid);
    close(pidFd);
    return process;
}

PinnedProcess::PinnedProcess(PinnedProcess&& other) noexcept : pidFd_(other.pidFd_), pid_(other.pid_) {
    other.pidFd_ = -1;
}

PinnedProcess::~PinnedProcess() {
    if (pidFd_ >= 0) {
        close(pidFd_);
    }
}

bool PinnedProcess::isRunning() const {
    return pid_ > 0 && descriptorPid(pidFd_) == pid_;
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
