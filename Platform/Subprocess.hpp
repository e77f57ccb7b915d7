#pragma once

#include <sys/types.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/QualityOfService.hpp"

namespace platform {

// Where a child's standard output and standard error go.
enum class ChildOutput {
    inherit,       // the parent's streams
    combinedPipe,  // one pipe that receives both, read by the parent
    discard,       // /dev/null
};

// Whether a child stays in its parent's process group or leads a new group of its own, which outlives
// whatever ends the parent's group (launchd ending the rest of a job's group when the job ends).
enum class ProcessGroup { parents, own };

// One child process, started from an explicit executable path with the parent's environment and the
// parent's real user and group as its effective ones (a hardened parent's group stays behind). The child
// is held by a process descriptor, so waiting and signalling can never reach a recycled process id.
// Dropping the object without waiting leaves the child running on its own. One thread may wait for the
// child while another terminates it or reads its output.
class Subprocess {
  public:
    // Throws the platform's error (NSCocoaErrorDomain) when the program cannot be started. The child
    // receives the passed descriptors as 3, 4, ... in order (the hand-over of listening sockets).
    static std::unique_ptr<Subprocess> launch(const std::string& executable,
                                              const std::vector<std::string>& arguments,
                                              ChildOutput output = ChildOutput::inherit,
                                              QualityOfService qos = QualityOfService::defaultClass,
                                              const std::vector<int>& passedDescriptors = {},
                                              ProcessGroup group = ProcessGroup::parents);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }
    // The child's process descriptor (readable once it has ended), or -1; owned by this object.
    int processDescriptor() const { return pidFd_; }
    // Read end of the combined pipe, or -1.
    int outputFd() const { return outputFd_; }
    // Reads the combined pipe until every writer has closed it; throws the platform's read error.
    std::string readOutputToEnd();
    // Blocks until the child has ended; returns its termination status (exit status, or the signal
    // number when a signal ended it). Safe to call again after the child has ended.
    int waitUntilExit();
    // The termination status when the child has ended, without blocking.
    std::optional<int> exitStatusIfEnded();
    // Sends the termination signal (SIGTERM); nothing happens once the child has been reaped.
    void terminate();

  private:
    Subprocess(pid_t pid, int pidFd, int outputFd) : pid_(pid), pidFd_(pidFd), outputFd_(outputFd) {}
    bool reap(bool block);
    std::optional<int> knownStatus() const;

    pid_t pid_;
    int pidFd_;
    int outputFd_;
    mutable std::mutex statusMutex_;
    std::optional<int> status_;
};

}  // namespace platform
