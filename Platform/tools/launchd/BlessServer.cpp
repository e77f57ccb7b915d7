/*
 * Takes bless requests from a socket and works them off one at a time in forked children. A
 * request passes the checks of take(), waits in the queue, runs in a worker that reports over a
 * socket pair, and after a success is loaded before its requester hears the result. A poll loop is
 * expected to watch descriptorsToWatch() until nextTimer() and then call handleReady(). The parent
 * does not block on a worker: it reads the report when it is ready and kills the worker at its
 * deadline.
 */
#include "BlessServer.hpp"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

#include "BlessWork.hpp"
#include "PeerAnswer.hpp"
#include "Platform/Error.hpp"
#include "Platform/launchd/BlessChannel.hpp"
#include "Platform/launchd/JobError.hpp"

namespace launchd {
namespace {

using platform::FileDescriptor;
using platform::launchd::BlessErrorCode;
using platform::launchd::BlessReply;
using platform::launchd::BlessRequest;

// Closes every descriptor of the child but the standard streams and the ones it works with.
void closeAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned next = 3;
    // With 4, 6 and 9 kept, this closes 3, 5, 7 to 8 and then 10 upwards. The gaps come out right
    // only in sorted order; a duplicate or a number below 3 lies under next and is skipped.
    for (int fd : keep) {
        if (fd >= static_cast<int>(next)) {
            if (fd > static_cast<int>(next)) {
                ::syscall(SYS_close_range, next, static_cast<unsigned>(fd - 1), 0u);
            }
            next = static_cast<unsigned>(fd) + 1;
        }
    }
    ::syscall(SYS_close_range, next, ~0u, 0u);
}

// The child: it holds nothing of launchd's but what this bless needs (a job's listening socket kept open
// here would outlive the job), ends with launchd, answers on the report socket and leaves without running
// anything of launchd's on the way out. launchd has one thread, so its child may do all that a process
// may (allocate, start the dialog).
[[noreturn]] void runWorker(int report, const BlessJob& job, const ApprovalSettings& approval) {
    closeAllBut({report, job.connection, job.requester.pidFd()});
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::optional<BlessReply> reply;
    try {
        // An empty result sends nothing: the parent then reads end of file and drops the request
        // without an answer. An exception becomes a failure reply instead.
        reply = performBless(job, approval);
    } catch (const std::exception& error) {
        reply = BlessReply::failure(BlessErrorCode::internalFailure,
                                    std::string("The bless failed: ") + error.what());
    }
    if (reply) {
        std::string line = reply->encode();
        ssize_t sent = ::send(report, line.data(), line.size(), MSG_NOSIGNAL);
        (void)sent;
    }
    ::_exit(0);
}

}  // namespace

BlessServer::BlessServer(ApprovalSettings approval, LoadJob load)
    : approval_(std::move(approval)), load_(std::move(load)) {
    try {
        socket_ = std::make_unique<platform::StrangerSocket>(
            "launchd: bless", platform::launchd::kBlessSocketName, platform::launchd::blessRendezvous(),
            platform::StrangerLimits{}, 0,
            [this](platform::StrangerSocket::Request connection) { take(std::move(connection)); });
    } catch (const platform::Error& error) {
        throw platform::launchd::JobError("Cannot listen for bless requests: " +
                                          error.localizedDescription());
    }
}

BlessServer::~BlessServer() {
    if (worker_) {
        ::syscall(SYS_pidfd_send_signal, worker_->process.get(), SIGKILL, nullptr, 0);
    }
}

std::vector<int> BlessServer::descriptorsToWatch() const {
    std::vector<int> fds = socket_->descriptorsToWatch();
    for (const auto& pending : queue_) {
        fds.push_back(pending->requester.pidFd());
    }
    if (worker_) {
        fds.push_back(worker_->report.get());
    }
    return fds;
}

std::optional<BlessServer::Clock::time_point> BlessServer::nextTimer() const {
    std::optional<Clock::time_point> next = socket_->nextTimer();
    // The earlier time wins, so a hanging worker is noticed even when the socket has no timer of
    // its own.
    if (worker_ && (!next || worker_->deadline < *next)) {
        next = worker_->deadline;
    }
    return next;
}

// Sends the reply and gives up the connection, so a request can be answered only once and its
// socket must not be used afterwards.
void BlessServer::answer(Pending& pending, const BlessReply& reply) {
    answerPeer(pending.connection.socket, reply.encode());
    pending.connection.socket.reset();
    pending.connection.pass.checked();
}

void BlessServer::take(platform::StrangerSocket::Request connection) {
    auto pending = std::make_shared<Pending>(Pending{std::move(connection), {}, {}});
    std::optional<BlessRequest> request = BlessRequest::decode(pending->connection.line);
    if (!request) {
        answer(*pending,
               BlessReply::failure(BlessErrorCode::invalidRequest, "Not a well-formed bless request"));
        return;
    }
    if (request->domain != platform::launchd::kSystemDomain) {
        answer(*pending,
               BlessReply::failure(BlessErrorCode::invalidRequest, "No such domain: " + request->domain));
        return;
    }
    if (!pending->connection.writtenByPeer) {
        socket_->refuse(pending->connection.pass.account(), "a request written by another process");
        answer(*pending, BlessReply::failure(BlessErrorCode::requesterInvalid,
                                             "The request was not written by the process that connected"));
        return;
    }
    if (stopped_) {
        answer(*pending, BlessReply::failure(BlessErrorCode::internalFailure, "launchd is shutting down"));
        return;
    }
    // The limit counts waiting requests only, not the one in the worker or the one being loaded.
    if (queue_.size() >= kLongestQueue) {
        answer(*pending,
               BlessReply::failure(BlessErrorCode::tooManyRequests, "Too many bless requests are waiting"));
        return;
    }
    try {
        pending->requester = platform::xpc::PeerProcess::ofSocket(pending->connection.socket.get());
    } catch (const platform::Error&) {
        // The requester has gone already; nobody is left to answer.
        return;
    }
    pending->request = std::move(*request);
    queue_.push_back(std::move(pending));
}

void BlessServer::dropGoneRequesters(const std::set<int>& ready) {
    // A requester's descriptor becomes readable when it ends.
    std::erase_if(queue_,
                  [&ready](const auto& pending) { return ready.count(pending->requester.pidFd()) != 0; });
}

void BlessServer::startNext(Clock::time_point now) {
    // A bless occupies the server until its job is loaded, so no other worker starts between a
    // good report and the end of its load.
    if (worker_ || loading_ || queue_.empty() || stopped_) {
        return;
    }
    std::shared_ptr<Pending> next = std::move(queue_.front());
    queue_.pop_front();
    int pair[2];
    // SOCK_SEQPACKET keeps message borders and shows a closed end: one recv() gets a whole reply,
    // and 0 bytes means the worker left without one.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        answer(*next, BlessReply::failure(BlessErrorCode::internalFailure, "Cannot start the bless"));
        return;
    }
    FileDescriptor report(pair[0]);
    // The parent's copy of the worker's end closes when this function returns; were it kept, the
    // worker's exit would not show as end of file.
    FileDescriptor theirs(pair[1]);
    pid_t pid = ::fork();
    if (pid == 0) {
        runWorker(theirs.get(), BlessJob{next->request, next->requester, next->connection.socket.get()},
                  approval_);
    }
    // A failed fork gives -1 here as well, so one test covers both that and a failed pidfd_open;
    // only a child that exists is killed.
    FileDescriptor process(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1);
    if (!process) {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
        answer(*next, BlessReply::failure(BlessErrorCode::internalFailure, "Cannot start the bless"));
        return;
    }
    // The approval settings go to the worker, whose wait may use the whole time-out, so kWorkTime
    // is added for the rest: a time-out of 300 seconds puts the deadline at 300 seconds plus
    // kWorkTime from now.
    worker_ =
        Worker{std::move(next), std::move(process), std::move(report), now + approval_.timeout + kWorkTime};
}

void BlessServer::endWorker(const std::optional<BlessReply>& reply) {
    // The request is moved out before the worker is reset, since the worker holds it and the reply
    // still needs its connection.
    std::shared_ptr<Pending> pending = std::move(worker_->pending);
    worker_.reset();
    if (!reply) {
        return;
    }
    if (!reply->ok()) {
        answer(*pending, *reply);
        return;
    }
    // Set before load_() is called, because the callback may run at once; set afterwards, it would
    // stay set and block startNext(). The callback holds its own reference, so the request lives
    // until the load has ended.
    loading_ = pending;
    load_(pending->request.label, [this, pending](const BlessReply& loaded) {
        answer(*pending, loaded);
        if (loading_ == pending) {
            loading_.reset();
        }
    });
}

void BlessServer::readReport() {
    char buffer[BlessRequest::kMaximumLine + 64];
    ssize_t n = ::recv(worker_->report.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    std::optional<BlessReply> reply =
        n > 0 ? BlessReply::decode(std::string_view(buffer, static_cast<std::size_t>(n))) : std::nullopt;
    // Bytes that do not decode still get the requester a failure reply, unlike an end without
    // bytes.
    if (n > 0 && !reply) {
        reply = BlessReply::failure(BlessErrorCode::internalFailure, "The bless gave no answer");
    }
    endWorker(reply);
}

void BlessServer::handleReady(const std::set<int>& ready, Clock::time_point now) {
    socket_->handleReady(ready, now);
    dropGoneRequesters(ready);
    // The report goes before the deadline: a worker that answers just as its time runs out still
    // counts.
    if (worker_ && ready.count(worker_->report.get())) {
        readReport();
    } else if (worker_ && now >= worker_->deadline) {
        ::syscall(SYS_pidfd_send_signal, worker_->process.get(), SIGKILL, nullptr, 0);
        endWorker(BlessReply::failure(BlessErrorCode::internalFailure, "The bless did not end in time"));
    }
    startNext(now);
}

void BlessServer::shutDown() {
    // Set first, so that take() refuses new requests and startNext() starts nothing from here on.
    // A bless that is being loaded is not answered here; that stays with its callback.
    stopped_ = true;
    if (worker_) {
        ::syscall(SYS_pidfd_send_signal, worker_->process.get(), SIGKILL, nullptr, 0);
        endWorker(BlessReply::failure(BlessErrorCode::internalFailure, "launchd is shutting down"));
    }
    for (auto& pending : queue_) {
        answer(*pending, BlessReply::failure(BlessErrorCode::internalFailure, "launchd is shutting down"));
    }
    queue_.clear();
}

}  // namespace launchd
