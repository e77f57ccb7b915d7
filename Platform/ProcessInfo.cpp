/*
 * Answers questions about the running process from /proc and from system calls, afresh at every
 * call. The name is derived from the argument list, with the kernel's own short name as the
 * fallback.
 */
#include "Platform/ProcessInfo.hpp"

#include <fstream>
#include <iterator>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace platform::process {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readProcFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The kernel ends each argument with a NUL, so empty arguments survive: "a\0\0b\0" gives a, an
// empty text and b.
std::vector<std::string> arguments() {
    std::string raw = readProcFile("/proc/self/cmdline");
    std::vector<std::string> args;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        std::size_t end = raw.find('\0', pos);
        if (end == std::string::npos) {
            end = raw.size();
        }
        args.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    return args;
}

std::string processName() {
    auto args = arguments();
    if (!args.empty() && !args[0].empty()) {
        const std::string& path = args[0];
        std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string comm = readProcFile("/proc/self/comm");
    // The kernel ends this name with a newline.
    while (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return comm;
}

pid_t processId() { return getpid(); }
pid_t parentProcessId() { return getppid(); }

// A process that exists but may not be signalled by this account gives false too.
bool processAcceptsSignals(pid_t pid) { return ::kill(pid, 0) == 0; }

bool runsAsRoot() { return geteuid() == 0; }

std::string userName() {
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result) {
        return result->pw_name;
    }
    // An account without an entry is named by its number, such as "1000".
    return std::to_string(geteuid());
}

}  // namespace platform::process
