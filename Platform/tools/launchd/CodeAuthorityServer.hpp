#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/AccountBudget.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/RateLimiter.hpp"

namespace launchd {

// The code authority's socket: it answers every account's "which code runs in this process" (see
// Platform/sec/CodeAuthority.hpp) from launchd's own look at the process. Every account may reach it,
// so a stranger costs little: an account may hold only a few connections that have not been answered,
// each connection has a short time to ask, a question is one short line with one descriptor, and the
// lines written about refused askers are rate-limited. Nothing here waits for an asker: launchd serves
// everything from one thread.
class CodeAuthorityServer {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kUnansweredPerAccount = 8;
    static constexpr std::chrono::seconds kTimeToAsk{2};
    // Lines about refused askers: a burst of this many, then one a second.
    static constexpr double kRefusalLinesBurst = 10;
    static constexpr double kRefusalLinesPerSecond = 1;

    // Listens where every account may connect; throws JobError when it cannot.
    CodeAuthorityServer();
    ~CodeAuthorityServer();
    CodeAuthorityServer(const CodeAuthorityServer&) = delete;
    CodeAuthorityServer& operator=(const CodeAuthorityServer&) = delete;

    std::vector<int> descriptorsToWatch() const;
    // Accepts new askers, reads from waiting ones, answers each whole question and closes what is done:
    // answered, refused, gone, or out of time.
    void handleReady(const std::set<int>& ready, Clock::time_point now);
    std::optional<Clock::time_point> nextTimer() const;

  private:
    struct Asker {
        platform::FileDescriptor socket;
        platform::AccountBudget::Ticket ticket;
        Clock::time_point deadline;
        std::string received;
        platform::FileDescriptor process;
        bool extraDescriptors = false;
    };
    void acceptAskers(Clock::time_point now);
    // True once the asker is done with.
    bool readFrom(Asker& asker);
    void answer(const Asker& asker);
    void refuse(uid_t account, const std::string& why);

    platform::FileDescriptor listener_;
    platform::AccountBudget budget_;
    platform::RateLimiter refusalLines_;
    std::list<Asker> askers_;
};

}  // namespace launchd
