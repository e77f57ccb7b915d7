// Asks launchd's code authority from inside the sandbox, as an account or as root:
//   authority-probe ask PID        "ok PATH hardened=0|1" or "error STATUS" for the process PID
//   authority-probe code PID       "team=TEAM valid=STATUS" of the process's code as this account gets
//                                  it (looking itself where it may, else through the authority), or
//                                  "error=STATUS"
//   authority-probe gone           asks about a child that has ended and been reaped ("reaped: ...") and
//                                  one that has ended and is not reaped yet ("zombie: ...")
//   authority-probe reused         as root: asks about a process that has ended and whose id the next
//                                  process was made to take ("reused: ..."), and about that next process
//                                  ("successor: ...")
//   authority-probe misuse         one malformed question of each kind; "KIND: ANSWER" or "KIND: closed"
//   authority-probe crowd N MS     opens N connections that ask nothing, prints how many launchd closed at
//                                  once ("closed at once: K"), holds the rest for MS milliseconds and prints
//                                  how many launchd had closed by then ("closed in the end: K")
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Console.hpp"
#include "Platform/DescriptorPassing.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/sec/Code.hpp"
#include "Platform/sec/CodeAuthority.hpp"

using platform::FileDescriptor;
using platform::console::printLine;
using platform::sec::CodeAuthority;
using platform::sec::SecError;

namespace {

FileDescriptor pidFdOf(pid_t pid) {
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

std::string asked(int pidFd) {
    try {
        CodeAuthority::Answer answer = CodeAuthority::ask(pidFd);
        return "ok " + answer.path + " hardened=" + (answer.hardened ? "1" : "0");
    } catch (const SecError& error) {
        return "error " + std::to_string(error.status());
    }
}

int code(pid_t pid) {
    try {
        auto code = platform::sec::Code::forProcess(pidFdOf(pid).get(), pid);
        printLine("team=" + code->staticCode()->teamIdentifier().value_or("none") +
                  " valid=" + std::to_string(code->checkValidity()));
    } catch (const SecError& error) {
        printLine("error=" + std::to_string(error.status()));
    }
    return 0;
}

int gone() {
    pid_t reaped = ::fork();
    if (reaped == 0) {
        ::_exit(0);
    }
    FileDescriptor reapedFd = pidFdOf(reaped);
    ::waitpid(reaped, nullptr, 0);
    printLine("reaped: " + asked(reapedFd.get()));

    pid_t zombie = ::fork();
    if (zombie == 0) {
        ::_exit(0);
    }
    FileDescriptor zombieFd = pidFdOf(zombie);
    // A process descriptor becomes readable once its process has ended.
    pollfd ended{zombieFd.get(), POLLIN, 0};
    ::poll(&ended, 1, 5000);
    printLine("zombie: " + asked(zombieFd.get()));
    ::waitpid(zombie, nullptr, 0);
    return 0;
}

pid_t startSleeper() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The next process of this namespace takes the id of one that has ended (root sets the namespace's last
// id); a few tries, in case another process is made in between.
int reused() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        pid_t first = startSleeper();
        FileDescriptor firstFd = pidFdOf(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop(first);
        FileDescriptor lastPid(::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC));
        std::string previous = std::to_string(first - 1);
        if (!lastPid || ::write(lastPid.get(), previous.data(), previous.size()) < 0) {
            printLine("cannot set the last id");
            return 1;
        }
        pid_t second = startSleeper();
        if (second != first) {
            stop(second);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        printLine("reused: " + asked(firstFd.get()));
        printLine("successor: " + asked(pidFdOf(second).get()));
        stop(second);
        return 0;
    }
    printLine("the id was never reused");
    return 1;
}

FileDescriptor connectToAuthority() {
    return platform::xpc::connectToService(CodeAuthority::kSocketName, CodeAuthority::kRendezvous);
}

// Sends the bytes with the descriptors and prints what came back.
void misuse(const std::string& kind, const std::string& bytes, const std::vector<int>& descriptors) {
    FileDescriptor socket = connectToAuthority();
    platform::sendWithDescriptors(socket.get(), bytes, descriptors);
    timeval timeout{5, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[512];
    ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    std::string answer = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    if (!answer.empty() && answer.back() == '\n') {
        answer.pop_back();
    }
    // Closed with bytes unread, the connection is reset rather than ended.
    bool closed = n == 0 || (n < 0 && errno == ECONNRESET);
    printLine(kind + ": " + (n > 0 ? answer : closed ? "closed" : "no answer"));
}

int misuses() {
    FileDescriptor self = pidFdOf(::getpid());
    FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::string request(CodeAuthority::kRequest);
    misuse("no descriptor", request, {});
    misuse("two descriptors", request, {self.get(), self.get()});
    misuse("too long", std::string(CodeAuthority::kMaximumRequest + 1, 'x'), {self.get()});
    misuse("another question", "which-file\n", {self.get()});
    misuse("no process", request, {file.get()});
    return 0;
}

// Whether launchd has closed the connection (it never answers one that asks nothing).
bool closedByLaunchd(const FileDescriptor& socket) {
    pollfd closed{socket.get(), POLLIN, 0};
    return ::poll(&closed, 1, 0) == 1;
}

int crowd(int count, int holdMs) {
    std::vector<FileDescriptor> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(connectToAuthority());
    }
    auto countClosed = [&] {
        int closed = 0;
        for (const auto& socket : sockets) {
            closed += closedByLaunchd(socket);
        }
        return std::to_string(closed);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    printLine("closed at once: " + countClosed());
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    printLine("closed in the end: " + countClosed());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    try {
        if (words.size() == 2 && words[0] == "ask") {
            printLine(asked(pidFdOf(std::stoi(words[1])).get()));
            return 0;
        }
        if (words.size() == 2 && words[0] == "code") {
            return code(std::stoi(words[1]));
        }
        if (words.size() == 1 && words[0] == "gone") {
            return gone();
        }
        if (words.size() == 1 && words[0] == "reused") {
            return reused();
        }
        if (words.size() == 1 && words[0] == "misuse") {
            return misuses();
        }
        if (words.size() == 3 && words[0] == "crowd") {
            return crowd(std::stoi(words[1]), std::stoi(words[2]));
        }
    } catch (const platform::Error& error) {
        printLine("failed: " + error.localizedDescription());
        return 1;
    }
    platform::console::printErrorLine(
        "usage: authority-probe ask PID | code PID | gone | reused | misuse | crowd N MS");
    return 2;
}
