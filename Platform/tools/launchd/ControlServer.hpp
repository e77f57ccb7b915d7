#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/launchd/ControlRequest.hpp"

namespace launchd {

// launchd's control socket, which carries launchctl's requests. Only root may use it: the socket lies
// in a folder that only root can enter, and every peer's account is checked as it connects.
class ControlServer {
  public:
    using Clock = std::chrono::steady_clock;
    using RequestHandler = std::function<void(platform::launchd::ControlRequest, platform::FileDescriptor)>;

    // Makes the root-only folder and listens in it; throws JobError when it cannot.
    ControlServer();
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    std::vector<int> descriptorsToWatch() const;
    // Accepts new peers and reads from waiting ones; each complete request goes to the handler with
    // the connection to answer on. A malformed request, a refused peer and a peer that sends nothing
    // in time are answered (or dropped) here.
    void handleReady(const std::set<int>& ready, Clock::time_point now, const RequestHandler& handler);
    std::optional<Clock::time_point> nextTimer() const;

    static void reply(const platform::FileDescriptor& peer, const platform::launchd::ControlReply& reply);

  private:
    struct Peer {
        platform::FileDescriptor socket;
        std::string received;
        Clock::time_point deadline;
    };
    void acceptPeers(Clock::time_point now);
    // True once the peer is done with (answered, dropped or handed on).
    bool readFrom(Peer& peer, const RequestHandler& handler);

    platform::FileDescriptor listener_;
    std::vector<Peer> peers_;
};

}  // namespace launchd
