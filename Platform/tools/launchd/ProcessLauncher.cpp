/*
 * Starts a child process with fork and execve and tells the caller whether the program really
 * began to run. launchProcess prepares the argument and environment arrays, forks, and waits on a
 * pipe that closes by itself when execve succeeds. runChild clears the signal mask, puts the
 * sockets in place, and writes errno into that pipe if it gets no further. The arrays are built
 * before the fork, since building them allocates memory and the child must not.
 */
#include "ProcessLauncher.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <system_error>

extern char** environ;

namespace launchd {
namespace {

constexpr int kFirstHandedDescriptor = 3;
constexpr const char* kListenPidPrefix = "LISTEN_PID=";

bool isActivationVariable(const std::string& entry) {
    for (const char* prefix : {"LISTEN_PID=", "LISTEN_FDS=", "LISTEN_FDNAMES="}) {
        if (entry.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The pointers reach into the strings themselves, so the vector must stay unchanged while they are
// used; execve finds the end by the closing null.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Only async-signal-safe calls from here on: the child of fork.
void writeDecimal(char* out, long value) {
    char digits[24];
    int count = 0;
    // Digits come out last first: 407 is stored as 7, 0, 4 and copied back reversed. The do loop
    // gives 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out = '\0';
}

[[noreturn]] void runChild(const LaunchSpec& spec, char* const* argv, char* const* envp, char* listenPid,
                           int errorPipe) {
    // The signals launchd blocks for its signalfd would otherwise stay blocked through execve.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int count = static_cast<int>(spec.sockets.size());
    bool ok = true;
    // Move every socket and the error pipe above the range first, so that placing a socket (or the
    // null input) never overwrites another of them.
    errorPipe = fcntl(errorPipe, F_DUPFD_CLOEXEC, kFirstHandedDescriptor + count);
    int moved[64];
    for (int i = 0; ok && i < count && i < 64; ++i) {
        moved[i] =
            fcntl(spec.sockets[static_cast<std::size_t>(i)], F_DUPFD_CLOEXEC, kFirstHandedDescriptor + count);
        ok = moved[i] >= 0;
    }
    if (ok && spec.asDaemon) {
        ok = setsid() >= 0 && chdir("/") == 0;
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ok = ok && null >= 0 && dup2(null, STDIN_FILENO) == STDIN_FILENO;
    }
    // With two sockets the copies sit at 5 or above and land on 3 and 4. dup2 leaves close-on-exec
    // off on its target, so these survive execve while the copies above close.
    for (int i = 0; ok && i < count; ++i) {
        ok = dup2(moved[i], kFirstHandedDescriptor + i) >= 0;
    }
    if (ok && listenPid) {
        // The id is known only after fork; the terminating null cuts off what is left of the 24
        // placeholder digits.
        writeDecimal(listenPid + __builtin_strlen(kListenPidPrefix), static_cast<long>(getpid()));
    }
    if (ok) {
        execve(spec.program.c_str(), argv, envp);
    }
    // execve returns only when it fails. _exit then leaves the exit handlers and buffered output
    // copied from the parent alone.
    int err = errno;
    ssize_t written = write(errorPipe, &err, sizeof err);
    (void)written;
    _exit(127);
}

}  // namespace

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!isActivationVariable(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    return entries;
}

pid_t launchProcess(const LaunchSpec& spec) {
    // The limit is the size of the moved array in runChild.
    if (spec.sockets.size() > 64) {
        throw std::system_error(EMFILE, std::generic_category(), spec.program);
    }
    std::vector<std::string> arguments = spec.arguments;
    std::vector<std::string> environment = spec.environment;
    std::size_t listenPidIndex = environment.size();
    if (!spec.sockets.empty()) {
        std::string names;
        for (const auto& name : spec.socketNames) {
            names += (names.empty() ? "" : ":") + name;
        }
        // Room for the child's own process id, written in after fork.
        environment.push_back(std::string(kListenPidPrefix) + std::string(24, '0'));
        environment.push_back("LISTEN_FDS=" + std::to_string(spec.sockets.size()));
        environment.push_back("LISTEN_FDNAMES=" + names);
    }
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    char* listenPid = spec.sockets.empty() ? nullptr : envp[listenPidIndex];

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(errorPipe[0]);
        runChild(spec, argv.data(), envp.data(), listenPid, errorPipe[1]);
    }
    int forkError = errno;
    // Were this end left open, the read below would wait forever after a successful execve.
    close(errorPipe[1]);
    if (pid < 0) {
        close(errorPipe[0]);
        throw std::system_error(forkError, std::generic_category(), "fork");
    }
    int execError = 0;
    ssize_t n;
    do {
        n = read(errorPipe[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    close(errorPipe[0]);
    // No bytes means that execve closed the pipe and the program runs; a whole int is the child's
    // errno.
    if (n == static_cast<ssize_t>(sizeof execError)) {
        // The child has already ended; collect it so nothing is left behind.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(execError, std::generic_category(), spec.program);
    }
    return pid;
}

}  // namespace launchd
