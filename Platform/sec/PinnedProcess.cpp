#include "Platform/sec/PinnedProcess.hpp"

#include <elf.h>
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

std::string procPath(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

OSStatus statusForErrno(int error) {
    return error == EACCES || error == EPERM ? status::signatureNotReadable : status::noSuchCode;
}

std::string linkTarget(const std::string& link) {
    char buffer[4096];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 0) {
        throw SecError(statusForErrno(errno));
    }
    if (length == 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        throw SecError(status::noSuchCode);
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

// A small /proc file of the process, read whole into the buffer; its length. Throws SecError as
// statusForErrno says.
std::size_t readProcFile(pid_t pid, const char* name, char* buffer, std::size_t size) {
    FileDescriptor fd(open(procPath(pid, name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw SecError(statusForErrno(errno));
    }
    std::size_t length = 0;
    while (length < size) {
        ssize_t now = read(fd.get(), buffer + length, size - length);
        if (now == 0) {
            break;
        }
        if (now < 0 && errno != EINTR) {
            throw SecError(statusForErrno(errno));
        }
        length += now > 0 ? static_cast<std::size_t>(now) : 0;
    }
    return length;
}

// The auxiliary vector holds what the kernel told the loader at the exec, in this platform's word size
// (signed programs are built for it). An empty one belongs to a process that has ended.
bool startedInSecureMode(pid_t pid) {
    Elf64_auxv_t entries[64];
    std::size_t length = readProcFile(pid, "auxv", reinterpret_cast<char*>(entries), sizeof entries);
    if (length < sizeof entries[0]) {
        throw SecError(status::noSuchCode);
    }
    for (std::size_t i = 0; i < length / sizeof entries[0] && entries[i].a_type != AT_NULL; ++i) {
        if (entries[i].a_type == AT_SECURE) {
            return entries[i].a_un.a_val == 1;
        }
    }
    return false;
}

bool isTraced(pid_t pid) {
    char buffer[4096];
    std::size_t length = readProcFile(pid, "status", buffer, sizeof buffer - 1);
    buffer[length] = '\0';
    const char* line = std::strstr(buffer, "\nTracerPid:");
    if (!line) {
        throw SecError(status::noSuchCode);
    }
    char* end = nullptr;
    long tracer = std::strtol(line + std::strlen("\nTracerPid:"), &end, 10);
    // Unreadable as a number counts as traced: never let a doubt pass.
    return end == line + std::strlen("\nTracerPid:") || tracer != 0;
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
    std::string link = procPath(pid_, "exe");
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
    std::string path = linkTarget(procPath(pid_, "exe"));
    if (!isRunning()) {
        throw SecError(status::noSuchCode);
    }
    return path;
}

ExecutableIdentity PinnedProcess::executableIdentity() const {
    ExecutableIdentity identity;
    if (!ExecutableFile::identityAt(procPath(pid_, "exe"), identity)) {
        throw SecError(statusForErrno(errno));
    }
    if (!isRunning()) {
        throw SecError(status::noSuchCode);
    }
    return identity;
}

bool PinnedProcess::runsHardened() const {
    bool hardened = startedInSecureMode(pid_) && !isTraced(pid_);
    // Only now is it certain that the id still named the pinned process when both were read.
    if (!isRunning()) {
        throw SecError(status::noSuchCode);
    }
    return hardened;
}

}  // namespace platform::sec
