#pragma once

#include <sys/types.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BlessServer.hpp"
#include "CodeAuthorityServer.hpp"
#include "ControlServer.hpp"
#include "DiskServer.hpp"
#include "EndedGroups.hpp"
#include "Job.hpp"

namespace launchd {

// The process that starts every job: it loads the job files of the system domain, holds each job's
// Mach service sockets, starts a job's program on demand, stops it on unload, ends the rest of a job's
// process group when the job's own process ends (unless the job abandons it), reaps every child (as
// process 1 also every orphan), answers every account's question which code a process runs, blesses the
// helper tools that apps ask for and detaches the volumes that accounts eject. Given a command, it runs it
// after loading and ends with its exit status once it has stopped the jobs.
class Launchd {
  public:
    explicit Launchd(std::vector<std::string> command);
    ~Launchd();
    Launchd(const Launchd&) = delete;
    Launchd& operator=(const Launchd&) = delete;

    // Runs until the command has ended (or, without one, until launchd is told to stop); returns the
    // exit status to end with.
    int run();

  private:
    struct LoadedJob {
        std::unique_ptr<Job> job;
        bool unloading = false;
        // What waits for the job to be gone: an unload's answer, the load of a job that replaces it.
        std::vector<std::function<void()>> afterUnload;
    };

    void loadJobFolder();
    void load(const std::string& path);
    void handleRequest(platform::launchd::ControlRequest request, platform::FileDescriptor peer);
    // Loads the job file a bless wrote, once a loaded job of the label has been stopped and unloaded.
    void loadBlessed(const std::string& label, BlessServer::Answer answer);
    void handleSignals();
    void reapChildren();
    void startCommand();
    void beginShutdown();
    void finishUnloads();
    void pollOnce();
    bool done() const;

    std::vector<std::string> command_;
    std::optional<pid_t> commandPid_;
    int exitStatus_ = 0;
    bool shuttingDown_ = false;
    int signalFd_ = -1;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<CodeAuthorityServer> authority_;
    std::unique_ptr<BlessServer> bless_;
    std::unique_ptr<DiskServer> disk_;
    std::map<std::string, LoadedJob> jobs_;
    EndedGroups endedGroups_;
};

}  // namespace launchd
