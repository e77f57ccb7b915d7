// launchd: starts the jobs of the system domain on demand. As process 1 of a sandbox it also runs one
// command and ends with that command's exit status:  launchd [--run -- COMMAND [ARGUMENT...]]
#include <fcntl.h>
#include <string>
#include <vector>

#include "Launchd.hpp"
#include "Platform/Console.hpp"
#include "Platform/Error.hpp"

namespace {

constexpr int kUsageStatus = 64;

bool parseCommand(int argc, char** argv, std::vector<std::string>& command) {
    if (argc == 1) {
        return true;
    }
    if (std::string(argv[1]) != "--run") {
        return false;
    }
    int first = argc > 2 && std::string(argv[2]) == "--" ? 3 : 2;
    command.assign(argv + first, argv + argc);
    return !command.empty();
}

// Started without standard streams, the first sockets would take their numbers, and a child's null
// input or inherited output would land on them.
void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            open("/dev/null", O_RDWR);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    std::vector<std::string> command;
    if (!parseCommand(argc, argv, command)) {
        platform::console::printErrorLine("usage: launchd [--run -- COMMAND [ARGUMENT...]]");
        return kUsageStatus;
    }
    try {
        launchd::Launchd daemon(std::move(command));
        return daemon.run();
    } catch (const platform::Error& error) {
        platform::console::printErrorLine("launchd: " + error.localizedDescription());
    } catch (const std::exception& error) {
        platform::console::printErrorLine(std::string("launchd: ") + error.what());
    }
    return 1;
}
