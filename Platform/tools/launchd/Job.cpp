#include "Job.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "Platform/Console.hpp"
#include "Platform/launchd/MachServiceRendezvous.hpp"
#include "ProcessLauncher.hpp"

namespace launchd {
namespace {

// A program that ends right after its start is not started again before this has passed, so a job
// that dies at once cannot spin while a client waits.
constexpr std::chrono::seconds kMinimumRunInterval{1};

std::vector<std::string> jobEnvironment() {
    std::vector<std::string> environment;
    bool root = geteuid() == 0;
    for (auto& entry : inheritedEnvironment()) {
        bool identity =
            entry.rfind("HOME=", 0) == 0 || entry.rfind("USER=", 0) == 0 || entry.rfind("LOGNAME=", 0) == 0;
        if (!(root && identity)) {
            environment.push_back(std::move(entry));
        }
    }
    // System-domain jobs run as root, whose home on the platform is /var/root.
    if (root) {
        environment.insert(environment.end(), {"HOME=/var/root", "USER=root", "LOGNAME=root"});
    }
    return environment;
}

}  // namespace

Job::Job(platform::launchd::JobDescription description) : description_(std::move(description)) {
    for (const auto& name : description_.machServices) {
        ServiceSocket entry;
        entry.name = name;
        entry.path = platform::launchd::machServiceSocketPath(name);
        entry.socket = platform::launchd::listenForMachService(name);
        struct stat info {};
        if (::stat(entry.path.c_str(), &info) == 0) {
            entry.device = info.st_dev;
            entry.inode = info.st_ino;
        }
        sockets_.push_back(std::move(entry));
    }
}

Job::~Job() {
    for (const auto& entry : sockets_) {
        struct stat info {};
        // Someone may have put their own socket there since; only ours is removed.
        if (::lstat(entry.path.c_str(), &info) == 0 && info.st_dev == entry.device &&
            info.st_ino == entry.inode) {
            ::unlink(entry.path.c_str());
        }
    }
}

std::vector<int> Job::socketsToWatch(Clock::time_point now) const {
    std::vector<int> fds;
    if (pid_ || killAt_ || (lastStart_ && now < *lastStart_ + kMinimumRunInterval)) {
        return fds;
    }
    for (const auto& entry : sockets_) {
        fds.push_back(entry.socket.get());
    }
    return fds;
}

void Job::start(Clock::time_point now) {
    lastStart_ = now;
    LaunchSpec spec;
    spec.program = description_.program;
    spec.arguments = description_.arguments;
    spec.environment = jobEnvironment();
    spec.asDaemon = true;
    for (const auto& entry : sockets_) {
        spec.sockets.push_back(entry.socket.get());
        spec.socketNames.push_back(entry.name);
    }
    try {
        pid_ = launchProcess(spec);
    } catch (const std::system_error& error) {
        platform::console::printErrorLine("launchd: " + label() + ": cannot start " + description_.program +
                                          ": " + std::strerror(error.code().value()));
        turnAwayWaitingClients();
    }
}

void Job::turnAwayWaitingClients() {
    for (const auto& entry : sockets_) {
        // The listening socket stays blocking (its flags are shared with the children it is handed
        // to), so each accept is made only when a connection is known to wait.
        pollfd waiting{entry.socket.get(), POLLIN, 0};
        for (int i = 0; i < SOMAXCONN && ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN); ++i) {
            int client = ::accept4(entry.socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                break;
            }
            ::close(client);
        }
    }
}

void Job::processEnded() {
    pid_.reset();
    killAt_.reset();
}

void Job::stop(Clock::time_point now) {
    if (!pid_ || killAt_) {
        return;
    }
    // Only the job's own process; the rest of its group is ended once it has gone.
    ::kill(*pid_, SIGTERM);
    killAt_ = now + description_.exitTimeOut;
}

void Job::onTimer(Clock::time_point now) {
    if (pid_ && killAt_ && now >= *killAt_) {
        platform::console::printErrorLine("launchd: " + label() +
                                          ": did not end within its exit time-out; killing it");
        ::kill(*pid_, SIGKILL);
        killAt_ = Clock::time_point::max();
    }
}

std::optional<Clock::time_point> Job::nextTimer(Clock::time_point now) const {
    if (pid_ && killAt_ && *killAt_ != Clock::time_point::max()) {
        return killAt_;
    }
    if (!pid_ && lastStart_ && now < *lastStart_ + kMinimumRunInterval) {
        return *lastStart_ + kMinimumRunInterval;
    }
    return std::nullopt;
}

}  // namespace launchd
