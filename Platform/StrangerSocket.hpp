#pragma once

#include <sys/types.h>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileDescriptor.hpp"
#include "Platform/StrangerGate.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace platform {

// A socket that every account may reach, served from a single-threaded poll loop (launchd's) under the
// limits on strangers. Each connection is admitted through the service's StrangerGate (over its account's
// share it is closed at once) and then has until the unchecked time-out to send one request: one line
// ending in a line feed, at most uncheckedBytes bytes long with its line feed, carrying at most the given
// number of descriptors (SCM_RIGHTS). A longer line, more descriptors, anything after the line feed, or no
// request in time closes the connection; no more than the limit is ever read from it. Nothing here waits
// for a peer: sockets are non-blocking and every read takes what is there.
//
// The kernel names the writer of every read (SO_PASSCRED), so a service can tell whether the process that
// connected wrote its request itself.
//
// Lines about refused peers go to standard error as "NAME: refused a connection of account UID: WHY",
// within the gate's rate, naming how many such lines were left out before.
class StrangerSocket {
  public:
    using Clock = StrangerGate::Clock;

    // A connection's whole request, handed to the service with the connection. The connection counts
    // against its account until its pass goes away or is marked checked, so a service that keeps the
    // request for later keeps it counted until it has checked the peer.
    struct Request {
        // Non-blocking.
        FileDescriptor socket;
        StrangerGate::Pass pass;
        // Without its line feed.
        std::string line;
        std::vector<FileDescriptor> descriptors;
        // Every byte of the line came from the process that connected (SO_PEERCRED), none from another
        // process that holds the connection too.
        bool writtenByPeer = false;
    };
    // Runs on the loop's thread, inside handleReady; it must not wait for the peer.
    using RequestHandler = std::function<void(Request)>;

    // At most this many connections are taken on per round of the loop, so that a crowd cannot keep the
    // loop from everything else.
    static constexpr int kAcceptsPerRound = 64;

    // Listens at the socket named socketName in the rendezvous folder (Rendezvous.hpp: every account may
    // connect, only root may write the folder). Throws ChannelError when it cannot.
    StrangerSocket(std::string name, const std::string& socketName, const xpc::RendezvousSetting& rendezvous,
                   StrangerLimits limits, std::size_t mostDescriptors, RequestHandler handler);
    // Removes the socket file.
    ~StrangerSocket();
    StrangerSocket(const StrangerSocket&) = delete;
    StrangerSocket& operator=(const StrangerSocket&) = delete;

    std::vector<int> descriptorsToWatch() const;
    // Accepts new connections, reads from waiting ones, hands each whole request to the handler and
    // closes what is refused, gone or out of time.
    void handleReady(const std::set<int>& ready, Clock::time_point now);
    // The earliest deadline of a waiting connection.
    std::optional<Clock::time_point> nextTimer() const;
    // Writes a line about a refused peer of the account, unless too many were written of late; for the
    // handler's own refusals (a request it cannot take).
    void refuse(uid_t account, std::string_view why);
    StrangerGate& gate() { return gate_; }

  private:
    struct Waiting {
        FileDescriptor socket;
        StrangerGate::Pass pass;
        pid_t peer = 0;
        std::string received;
        std::vector<FileDescriptor> descriptors;
        bool writtenByPeer = true;
    };
    void acceptConnections(Clock::time_point now);
    // True once the connection is done with: handed on, refused or gone.
    bool readFrom(Waiting& waiting);

    const std::string name_;
    const std::string path_;
    const std::size_t mostDescriptors_;
    const RequestHandler handler_;
    FileDescriptor listener_;
    StrangerGate gate_;
    std::list<Waiting> waiting_;
};

}  // namespace platform
