#include "EndedGroups.hpp"

#include <signal.h>

namespace launchd {

void EndedGroups::add(pid_t group, Clock::duration exitTimeOut, Clock::time_point now) {
    // Fails when nothing is left in the group: then there is nothing to wait for either.
    if (::killpg(group, SIGTERM) == 0) {
        killAt_[group] = now + exitTimeOut;
    }
}

void EndedGroups::onTimer(Clock::time_point now) {
    for (auto it = killAt_.begin(); it != killAt_.end();) {
        if (::killpg(it->first, 0) != 0) {
            it = killAt_.erase(it);
        } else if (now >= it->second) {
            ::killpg(it->first, SIGKILL);
            it = killAt_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<Clock::time_point> EndedGroups::nextTimer() const {
    std::optional<Clock::time_point> next;
    for (const auto& [group, at] : killAt_) {
        if (!next || at < *next) {
            next = at;
        }
    }
    return next;
}

}  // namespace launchd
