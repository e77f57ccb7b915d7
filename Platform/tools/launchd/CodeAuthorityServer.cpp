#include "CodeAuthorityServer.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Platform/Console.hpp"
#include "Platform/DescriptorPassing.hpp"
#include "Platform/launchd/JobError.hpp"
#include "Platform/sec/CodeAuthority.hpp"
#include "Platform/sec/PinnedProcess.hpp"
#include "Platform/xpc/Rendezvous.hpp"

namespace launchd {
namespace {

using platform::FileDescriptor;
using platform::sec::CodeAuthority;

// At most this many askers are taken on per round of launchd's loop, so that a crowd cannot keep it from
// everything else.
constexpr int kAcceptsPerRound = 64;

uid_t accountOf(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // An asker whose account cannot be told is counted as nobody's.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return static_cast<uid_t>(-1);
    }
    return peer.uid;
}

// launchd's look at the process: the file it runs and whether it runs it hardened, each confirmed with the
// descriptor.
CodeAuthority::Answer lookAt(int pidFd) {
    CodeAuthority::Answer answer;
    try {
        auto process = platform::sec::PinnedProcess::ofDescriptor(pidFd);
        answer.path = process.executablePath();
        answer.identity = process.executableIdentity();
        answer.hardened = process.runsHardened();
    } catch (const platform::sec::SecError& error) {
        answer = {};
        answer.status = error.status();
    }
    return answer;
}

}  // namespace

CodeAuthorityServer::CodeAuthorityServer()
    : budget_(kUnansweredPerAccount), refusalLines_(kRefusalLinesPerSecond, kRefusalLinesBurst) {
    try {
        listener_ = platform::xpc::bindServiceSocket(CodeAuthority::kSocketName, CodeAuthority::kRendezvous);
    } catch (const platform::Error& error) {
        throw platform::launchd::JobError("Cannot listen for code questions: " +
                                          error.localizedDescription());
    }
    // Accepting until none waits must never block the loop; this socket is launchd's alone.
    int flags = ::fcntl(listener_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw platform::launchd::JobError(std::string("Cannot listen for code questions: ") +
                                          std::strerror(errno));
    }
}

CodeAuthorityServer::~CodeAuthorityServer() {
    ::unlink(platform::xpc::servicePath(CodeAuthority::kRendezvous, CodeAuthority::kSocketName).c_str());
}

std::vector<int> CodeAuthorityServer::descriptorsToWatch() const {
    std::vector<int> fds{listener_.get()};
    for (const auto& asker : askers_) {
        fds.push_back(asker.socket.get());
    }
    return fds;
}

void CodeAuthorityServer::refuse(uid_t account, const std::string& why) {
    if (!refusalLines_.allow()) {
        return;
    }
    std::string line =
        "launchd: code authority: refused an asker of account " + std::to_string(account) + ": " + why;
    if (std::uint64_t suppressed = refusalLines_.takeSuppressed()) {
        line += " (" + std::to_string(suppressed) + " such lines left out before)";
    }
    platform::console::printErrorLine(line);
}

void CodeAuthorityServer::acceptAskers(Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!socket) {
            return;
        }
        uid_t account = accountOf(socket.get());
        std::optional<platform::AccountBudget::Ticket> ticket = budget_.admit(account);
        if (!ticket) {
            refuse(account, "too many questions unanswered");
            continue;
        }
        askers_.push_back(Asker{std::move(socket), std::move(*ticket), now + kTimeToAsk, {}, {}, false});
    }
}

bool CodeAuthorityServer::readFrom(Asker& asker) {
    char buffer[CodeAuthority::kMaximumRequest];
    platform::ReceivedMessage message = platform::receiveWithDescriptors(
        asker.socket.get(), buffer, CodeAuthority::kMaximumRequest - asker.received.size(), MSG_DONTWAIT);
    ssize_t n = message.length;
    if (n < 0 && errno == EAGAIN) {
        return false;
    }
    for (auto& received : message.descriptors) {
        asker.extraDescriptors |= static_cast<bool>(asker.process);
        if (!asker.process) {
            asker.process = std::move(received);
        }
    }
    if (n <= 0) {
        return true;
    }
    asker.received.append(buffer, static_cast<std::size_t>(n));
    uid_t account = asker.ticket.account();
    if (message.descriptorsCut || asker.extraDescriptors) {
        refuse(account, "more than one descriptor");
        return true;
    }
    if (asker.received.find('\n') == std::string::npos) {
        if (asker.received.size() >= CodeAuthority::kMaximumRequest) {
            refuse(account, "a question that is too long");
            return true;
        }
        return false;
    }
    if (asker.received != CodeAuthority::kRequest || !asker.process) {
        refuse(account, "a malformed question");
        return true;
    }
    answer(asker);
    return true;
}

void CodeAuthorityServer::answer(const Asker& asker) {
    std::string bytes = lookAt(asker.process.get()).encode();
    // The answer fits the socket's buffer; an asker that does not take it misses it.
    ssize_t sent = ::send(asker.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

void CodeAuthorityServer::handleReady(const std::set<int>& ready, Clock::time_point now) {
    if (ready.count(listener_.get())) {
        acceptAskers(now);
    }
    for (auto it = askers_.begin(); it != askers_.end();) {
        bool done = false;
        if (ready.count(it->socket.get())) {
            done = readFrom(*it);
        } else if (now >= it->deadline) {
            refuse(it->ticket.account(), "no question in time");
            done = true;
        }
        it = done ? askers_.erase(it) : std::next(it);
    }
}

std::optional<CodeAuthorityServer::Clock::time_point> CodeAuthorityServer::nextTimer() const {
    std::optional<Clock::time_point> next;
    for (const auto& asker : askers_) {
        if (!next || asker.deadline < *next) {
            next = asker.deadline;
        }
    }
    return next;
}

}  // namespace launchd
