#pragma once

#include <sys/types.h>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Approval.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/StrangerSocket.hpp"
#include "Platform/launchd/BlessRequest.hpp"
#include "Platform/xpc/PeerProcess.hpp"

namespace launchd {

// launchd's bless socket (Platform/launchd/BlessChannel.hpp), which every account may reach, under the
// limits on strangers (StrangerSocket; a request counts against its account until it is answered). Requests
// are served one at a time, in order of arrival. The work of one (BlessWork.hpp) runs in a child process
// of its own, since the approval may take minutes: launchd's loop goes on starting jobs meanwhile, and
// nothing the child reads (an account's bundle) can bring launchd down. The child answers with one line;
// a child that has not answered when its time is up is killed, and one that ends without a line found its
// requester gone. A requester that goes away while its request waits is dropped.
class BlessServer {
  public:
    using Clock = platform::StrangerSocket::Clock;
    using Answer = std::function<void(const platform::launchd::BlessReply&)>;
    // Loads the job file that a bless has written for the label, replacing a loaded job of that label, and
    // answers once that is done.
    using LoadJob = std::function<void(const std::string& label, Answer answer)>;

    // Requests that may wait for their turn; more are answered tooManyRequests.
    static constexpr std::size_t kLongestQueue = 32;
    // What one bless may take besides the approval: reading and copying the helper, installing it.
    static constexpr std::chrono::seconds kWorkTime{60};

    BlessServer(ApprovalSettings approval, LoadJob load);
    // Kills a child still at work.
    ~BlessServer();
    BlessServer(const BlessServer&) = delete;
    BlessServer& operator=(const BlessServer&) = delete;

    std::vector<int> descriptorsToWatch() const;
    void handleReady(const std::set<int>& ready, Clock::time_point now);
    std::optional<Clock::time_point> nextTimer() const;
    // launchd is ending: the work under way is ended and every waiting requester is answered.
    void shutDown();

  private:
    // One request and its requester, from the line until the answer.
    struct Pending {
        platform::StrangerSocket::Request connection;
        platform::launchd::BlessRequest request;
        platform::xpc::PeerProcess requester;
    };
    struct Worker {
        std::shared_ptr<Pending> pending;
        platform::FileDescriptor process;
        platform::FileDescriptor report;
        Clock::time_point deadline;
    };

    void take(platform::StrangerSocket::Request connection);
    void dropGoneRequesters(const std::set<int>& ready);
    void startNext(Clock::time_point now);
    void readReport();
    void endWorker(const std::optional<platform::launchd::BlessReply>& reply);
    void answer(Pending& pending, const platform::launchd::BlessReply& reply);

    ApprovalSettings approval_;
    LoadJob load_;
    std::unique_ptr<platform::StrangerSocket> socket_;
    std::deque<std::shared_ptr<Pending>> queue_;
    std::optional<Worker> worker_;
    // A bless whose job is being loaded: the next one waits for its answer.
    std::shared_ptr<Pending> loading_;
    bool stopped_ = false;
};

}  // namespace launchd
