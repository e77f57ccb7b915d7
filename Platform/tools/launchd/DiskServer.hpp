#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/launchd/ControlRequest.hpp"
#include "StrangerLines.hpp"

namespace launchd {

// launchd's disk socket (Platform/launchd/DiskChannel.hpp): any account may detach a volume mounted at
// /Volumes/NAME, as the console's user ejects a disk image. Only such a mount point, named by that very
// path, is unmounted: not a link (nor anything a link leads to), not a folder that is no mount point, not
// a volume that is in use.
class DiskServer {
  public:
    using Clock = std::chrono::steady_clock;

    DiskServer();

    std::vector<int> descriptorsToWatch() const { return lines_.descriptorsToWatch(); }
    void handleReady(const std::set<int>& ready, Clock::time_point now);
    std::optional<Clock::time_point> nextTimer() const { return lines_.nextTimer(); }

    // Unmounts the volume at the path, or says why not.
    static platform::launchd::ControlReply detach(const std::string& path);

  private:
    StrangerLines lines_;
};

}  // namespace launchd
