#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/AccountBudget.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/StrangerGate.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace launchd {

// A socket of launchd that every account may reach and that takes one request line per connection (the
// bless socket, the disk socket). A stranger costs little: an account holds only its share of connections
// that are not done with (the ticket of a request stays with it until it is answered), a connection has a
// short time to send its line, the line is short, and the lines written about refused peers are
// rate-limited. The kernel names the writer of every read, so a service can tell whether the process
// that connected wrote its request. Nothing here waits: launchd serves everything from one thread.
class StrangerLines {
  public:
    using Clock = std::chrono::steady_clock;

    struct Request {
        platform::FileDescriptor socket;
        platform::AccountBudget::Ticket ticket;
        // Without its line feed.
        std::string line;
        // Every byte of the line came from the process that connected.
        bool writtenByPeer = false;
    };
    using Handler = std::function<void(Request)>;

    // What the service answers a peer over its account's share, and one whose line is too long.
    struct Answers {
        std::string busy;
        std::string malformed;
    };

    // Listens as socketName in the folder (made when missing; it must be root's); throws JobError when it
    // cannot. `service` names the socket in the lines about refused peers.
    StrangerLines(std::string service, const std::string& socketName,
                  const platform::xpc::RendezvousSetting& where, Answers answers,
                  platform::StrangerLimits limits = {});
    ~StrangerLines();
    StrangerLines(const StrangerLines&) = delete;
    StrangerLines& operator=(const StrangerLines&) = delete;

    std::vector<int> descriptorsToWatch() const;
    // Accepts new peers, reads from waiting ones and hands each whole line to the handler; closes what
    // is refused, gone or out of time.
    void handleReady(const std::set<int>& ready, Clock::time_point now, const Handler& handler);
    std::optional<Clock::time_point> nextTimer() const;

    // A line about a refused peer on standard error, within the rate of the limits.
    void refuse(uid_t account, const std::string& why);
    // Answers a peer with one line and leaves it; one that does not take the line misses it.
    static void answer(const platform::FileDescriptor& socket, const std::string& line);

  private:
    struct Peer {
        platform::FileDescriptor socket;
        platform::AccountBudget::Ticket ticket;
        pid_t pid = 0;
        Clock::time_point deadline;
        std::string received;
        bool writtenByPeer = true;
    };
    void acceptPeers(Clock::time_point now);
    // True once the peer is done with: handed on, refused or gone.
    bool readFrom(Peer& peer, const Handler& handler);

    std::string service_;
    std::string path_;
    Answers answers_;
    platform::StrangerGate gate_;
    platform::FileDescriptor listener_;
    std::list<Peer> peers_;
};

}  // namespace launchd
