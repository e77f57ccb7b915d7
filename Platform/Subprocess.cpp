#include "Platform/Subprocess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "Platform/FileDescriptor.hpp"
#include "Platform/FileManager.hpp"

extern char** environ;

namespace platform {
namespace {

// A missing program becomes an error that names just the last path component, "tool" for
// "/opt/bin/tool"; other error numbers go through the file-reading error. launch also reports
// failed descriptor copies and pipes this way, against the executable's path.
NSError launchError(const std::string& executable, int err) {
    if (err == ENOENT) {
        auto components = pathComponentsOf(executable);
        std::string name = components.empty() ? executable : components.back();
        return NSError(
            "NSCocoaErrorDomain", 4,
            {{NSError::kLocalizedDescriptionKey, "The file \u201C" + name + "\u201D doesn\u2019t exist."},
             {"NSFilePath", executable}});
    }
    return fs::fileError(fs::FileOperation::read, executable, err);
}

}  // namespace

std::unique_ptr<Subprocess> Subprocess::launch(const std::string& executable,
                                               const std::vector<std::string>& arguments, ChildOutput output,
                                               QualityOfService, const std::vector<int>& passedDescriptors,
                                               ProcessGroup group) {
    // Copies above the target numbers, so that no passed descriptor is overwritten before it is passed;
    // they are close-on-exec and closed here once the child has started.
    std::vector<FileDescriptor> copies;
    for (int fd : passedDescriptors) {
        copies.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, 3 + static_cast<int>(passedDescriptors.size())));
        if (!copies.back()) {
            throw launchError(executable, errno);
        }
    }
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == ChildOutput::combinedPipe) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            int err = errno;
            posix_spawn_file_actions_destroy(&actions);
            throw launchError(executable, err);
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    } else if (output == ChildOutput::discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // After the output set-up: a pipe end may have one of the target numbers in the parent.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        posix_spawn_file_actions_adddup2(&actions, copies[i].get(), 3 + static_cast<int>(i));
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // A hardened program runs with the code-signing group as its effective group; its children get their
    // own ids back, so that only a program started from a hardened file runs hardened.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_RESETIDS;
    if (group == ProcessGroup::own) {
        // Group 0: the child's own id.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    int err = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) {
        close(pipeFds[1]);
    }
    if (err != 0) {
        if (pipeFds[0] >= 0) {
            close(pipeFds[0]);
        }
        throw launchError(executable, err);
    }
    int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return std::unique_ptr<Subprocess>(new Subprocess(pid, pidFd, pipeFds[0]));
}

Subprocess::~Subprocess() {
    if (outputFd_ >= 0) {
        close(outputFd_);
    }
    if (pidFd_ >= 0) {
        close(pidFd_);
    }
}

std::string Subprocess::readOutputToEnd() {
    std::string out;
    if (outputFd_ < 0) {
        return out;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(outputFd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fs::fileError(fs::FileOperation::read, "/dev/fd/" + std::to_string(outputFd_), errno);
        }
        if (n == 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<int> Subprocess::knownStatus() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

// Returns whether the child has ended; whenever it returns true, a status is stored. The wait
// itself runs without the mutex, so another thread can terminate the child meanwhile.
bool Subprocess::reap(bool block) {
    if (knownStatus()) {
        return true;
    }
    siginfo_t info{};
    int flags = WEXITED | (block ? 0 : WNOHANG);
    int status = -1;
    bool reapedHere = false;
    for (;;) {
        int rc = pidFd_ >= 0 ? waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidFd_), &info, flags)
                             : waitid(P_PID, static_cast<id_t>(pid_), &info, flags);
        if (rc == 0) {
            // With WNOHANG, waitid also succeeds while the child is still running; a pid of zero
            // tells the two cases apart.
            if (info.si_pid == 0) {
                return false;
            }
            status = info.si_status;
            reapedHere = true;
            break;
        }
        if (errno != EINTR) {
            // Already reaped elsewhere (a reaper of the whole process): nothing more can be learned.
            break;
        }
    }
    std::lock_guard lock(statusMutex_);
    // When two threads wait, one collects the child and the other ends up with -1. That value may
    // fill an empty status but never replaces a stored one, whereas a collected status replaces
    // -1.
    if (reapedHere || !status_) {
        status_ = status;
    }
    return true;
}

int Subprocess::waitUntilExit() {
    reap(true);
    // reap(true) has stored a status by now, so the optional is not empty.
    return *knownStatus();
}

std::optional<int> Subprocess::exitStatusIfEnded() {
    if (reap(false)) {
        return knownStatus();
    }
    return std::nullopt;
}

void Subprocess::terminate() {
    // After reaping, the pid may belong to another process, so the kill below must not be reached.
    if (knownStatus()) {
        return;
    }
    // A process descriptor never names another process, even when the child is reaped meanwhile.
    if (pidFd_ >= 0) {
        syscall(SYS_pidfd_send_signal, pidFd_, SIGTERM, nullptr, 0);
    } else {
        kill(pid_, SIGTERM);
    }
}

}  // namespace platform
