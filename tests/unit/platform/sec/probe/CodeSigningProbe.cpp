// A small program that the build signs in several ways for the code-signing tests.
//
//   probe self                  prints "team=TEAM" (or "team=none") and "path=PATH" of its own code
//   probe wait                  prints "ready", then waits for a signal that ends it
//   probe exec-on-signal P A... prints "armed", waits for SIGUSR1, then executes P with the arguments A...

#include <unistd.h>
#include <csignal>
#include <string>

#include "Platform/Console.hpp"
#include "Platform/sec/Code.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "self") {
        return printSelf();
    }
    if (mode == "wait") {
        console::printLine("ready");
        for (;;) {
            pause();
        }
    }
    if (mode == "exec-on-signal" && argc > 2) {
        return execOnSignal(argv + 2);
    }
    console::printErrorLine("usage: probe self | wait | exec-on-signal PROGRAM [ARGUMENT...]");
    return 2;
}
