// A small program that the build signs in several ways for the code-signing tests.
//
//   probe self                  prints "team=TEAM" (or "team=none") and "path=PATH" of its own code
//   probe hardening             prints "secure=N dumpable=N": the loader's secure-exec flag and whether
//                               the process may be dumped (traced, read by its account)
//   probe hardened PID          prints "hardened=true|false", whether process PID runs hardened as its
//                               verifier sees it from here, or "error=STATUS"
//   probe wait                  prints "ready", then waits for a signal that ends it
//   probe exec-on-signal P A... prints "armed", waits for SIGUSR1, then executes P with the arguments A...
//   probe connect NAME          connects to the AF_UNIX socket of the abstract name NAME, prints "ready",
//                               then waits for a signal that ends it
//   probe bless LABEL           asks launchd to bless the helper LABEL of its bundle; prints "blessed", or
//                               "error CODE: MESSAGE" and exits 1

#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

#include "Platform/Console.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/auth/Authorization.hpp"
#include "Platform/bless/JobBless.hpp"
#include "Platform/sec/Code.hpp"
#include "Platform/sec/PinnedProcess.hpp"

using namespace platform;

namespace {

int printSelf() {
    try {
        auto code = sec::Code::self();
        console::printLine("team=" + code->staticCode()->teamIdentifier().value_or("none"));
        console::printLine("path=" + code->staticCode()->path());
    } catch (const sec::SecError& error) {
        console::printLine("error=" + std::to_string(error.status()));
    }
    return 0;
}

int printHardening() {
    console::printLine("secure=" + std::to_string(getauxval(AT_SECURE)) +
                       " dumpable=" + std::to_string(prctl(PR_GET_DUMPABLE)));
    return 0;
}

int printHardened(pid_t pid) {
    try {
        FileDescriptor pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        bool hardened = sec::PinnedProcess(pidFd.get(), pid).runsHardened();
        console::printLine(std::string("hardened=") + (hardened ? "true" : "false"));
    } catch (const sec::SecError& error) {
        console::printLine("error=" + std::to_string(error.status()));
    }
    return 0;
}

int execOnSignal(char** program) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    console::printLine("armed");
    int received = 0;
    sigwait(&signals, &received);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    execv(program[0], program);
    return 127;
}

[[noreturn]] void waitForTheEnd() {
    console::printLine("ready");
    for (;;) {
        pause();
    }
}

int connectAndWait(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) {
        return 2;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        console::printErrorLine("cannot connect to " + name);
        return 1;
    }
    waitForTheEnd();
}

int blessHelper(const std::string& label) {
    auth::AuthorizationCreation creation = auth::createAuthorization();
    bless::BlessOutcome outcome =
        bless::jobBless(bless::kSMDomainSystemLaunchd, label, creation.authorization);
    if (outcome.blessed) {
        console::printLine("blessed");
        return 0;
    }
    console::printLine(outcome.error ? "error " + std::to_string(outcome.error->code()) + ": " +
                                           outcome.error->localizedDescription()
                                     : "error without an error object");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "self") {
        return printSelf();
    }
    if (mode == "hardening") {
        return printHardening();
    }
    if (mode == "hardened" && argc > 2) {
        return printHardened(static_cast<pid_t>(std::stol(argv[2])));
    }
    if (mode == "wait") {
        waitForTheEnd();
    }
    if (mode == "connect" && argc > 2) {
        return connectAndWait(argv[2]);
    }
    if (mode == "bless" && argc > 2) {
        return blessHelper(argv[2]);
    }
    if (mode == "exec-on-signal" && argc > 2) {
        return execOnSignal(argv + 2);
    }
    console::printErrorLine(
        "usage: probe self | hardening | hardened PID | wait | exec-on-signal PROGRAM [ARGUMENT...] | "
        "connect NAME | bless LABEL");
    return 2;
}
