#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/launchd/JobDescription.hpp"

namespace launchd {

using Clock = std::chrono::steady_clock;

// One loaded job: the listening socket of each of its Mach services, and the process that serves them
// while it runs. An idle job waits for a connection on any of its sockets; a running job's process
// accepts them itself; a stopping job has been sent the termination signal and is killed when its exit
// time-out passes.
class Job {
  public:
    // Listens at each service's rendezvous path; throws JobError when one cannot be had.
    explicit Job(platform::launchd::JobDescription description);
    // Closes the sockets and removes their files (when they are still ours).
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const platform::launchd::JobDescription& description() const { return description_; }
    const std::string& label() const { return description_.label; }
    std::optional<pid_t> pid() const { return pid_; }

    // Sockets to watch for a first connection, empty while the process runs or a restart is held back.
    std::vector<int> socketsToWatch(Clock::time_point now) const;
    // A connection is waiting: start the program with the sockets. A program that cannot be started is
    // reported on standard error and the waiting clients are turned away, so none hangs.
    void start(Clock::time_point now);
    void processEnded();
    // Sends the termination signal; the kill follows at the exit time-out.
    void stop(Clock::time_point now);
    void onTimer(Clock::time_point now);
    // The next moment onTimer or socketsToWatch has something to do.
    std::optional<Clock::time_point> nextTimer(Clock::time_point now) const;

  private:
    struct ServiceSocket {
        std::string name;
        std::string path;
        platform::FileDescriptor socket;
        dev_t device = 0;
        ino_t inode = 0;
    };
    void turnAwayWaitingClients();

    platform::launchd::JobDescription description_;
    std::vector<ServiceSocket> sockets_;
    std::optional<pid_t> pid_;
    std::optional<Clock::time_point> lastStart_;
    std::optional<Clock::time_point> killAt_;
};

}  // namespace launchd
