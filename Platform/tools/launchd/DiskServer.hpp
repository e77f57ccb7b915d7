#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/StrangerSocket.hpp"
#include "Platform/launchd/ControlRequest.hpp"

namespace launchd {

// launchd's disk socket (Platform/launchd/DiskChannel.hpp), under the limits on strangers
// (StrangerSocket): any account may detach a volume mounted at
// /Volumes/NAME, as the console's user ejects a disk image. Only such a mount point, named by that very
// path, is unmounted: not a link (nor anything a link leads to), not a folder that is no mount point, not
// a volume that is in use.
class DiskServer {
  public:
    using Clock = platform::StrangerSocket::Clock;

    // Listens where every account may connect; throws JobError when it cannot.
    DiskServer();

    std::vector<int> descriptorsToWatch() const { return socket_->descriptorsToWatch(); }
    void handleReady(const std::set<int>& ready, Clock::time_point now) { socket_->handleReady(ready, now); }
    std::optional<Clock::time_point> nextTimer() const { return socket_->nextTimer(); }

    // Unmounts the volume at the path, or says why not.
    static platform::launchd::ControlReply detach(const std::string& path);

  private:
    std::unique_ptr<platform::StrangerSocket> socket_;
};

}  // namespace launchd
