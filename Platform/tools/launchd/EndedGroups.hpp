#pragma once

#include <sys/types.h>
#include <map>
#include <optional>

#include "Job.hpp"

namespace launchd {

// The process groups of jobs whose own process has ended. Jobs start as leaders of a session and group
// of their own, so what a job started (an installer run by the helper) is in its group unless it left
// it. The rest of such a group is sent the termination signal at once, so it can end tidily, and is
// killed once the job's exit time-out has passed, so nothing a job started outlives it for long.
class EndedGroups {
  public:
    void add(pid_t group, Clock::duration exitTimeOut, Clock::time_point now);
    // Forgets the groups that have emptied and kills those whose time is up. Members end up as our
    // children (as process 1 or subreaper) and are reaped before this runs, so an emptied group is
    // forgotten before its number could lead another group.
    void onTimer(Clock::time_point now);
    std::optional<Clock::time_point> nextTimer() const;

  private:
    std::map<pid_t, Clock::time_point> killAt_;
};

}  // namespace launchd
