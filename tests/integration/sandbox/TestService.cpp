// A job program for launchd's tests: it notes how it was started in /tmp/test-service.log, takes the
// listening socket launchd handed it, answers one connection's byte with the same byte, and ends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "-";
}

void note(int argc) {
    bool forUs = variable("LISTEN_PID") == std::to_string(getpid());
    std::string line = "started pid=" + std::to_string(getpid()) + " ppid=" + std::to_string(getppid()) +
                       " argc=" + std::to_string(argc) + " fds=" + variable("LISTEN_FDS") +
                       " names=" + variable("LISTEN_FDNAMES") + " for-us=" + (forUs ? "yes" : "no") +
                       " home=" + variable("HOME") + "\n";
    if (FILE* log = std::fopen("/tmp/test-service.log", "a")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }
}

}  // namespace

int main(int argc, char**) {
    note(argc);
    constexpr int kListener = 3;
    // Bounded, so a launchd that never hands over a client cannot leave this running.
    pollfd waiting{kListener, POLLIN, 0};
    if (poll(&waiting, 1, 20'000) != 1) {
        return 2;
    }
    int client = accept(kListener, nullptr, nullptr);
    if (client < 0) {
        return 3;
    }
    char byte = 0;
    if (read(client, &byte, 1) == 1) {
        ssize_t written = write(client, &byte, 1);
        (void)written;
    }
    close(client);
    return 0;
}
