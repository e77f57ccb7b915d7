#include "Launchd.hpp"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Platform/Console.hpp"
#include "Platform/launchd/JobError.hpp"
#include "ProcessLauncher.hpp"

namespace launchd {
namespace {

using platform::FileDescriptor;
using platform::launchd::BlessErrorCode;
using platform::launchd::BlessReply;
using platform::launchd::ControlReply;
using platform::launchd::ControlRequest;
using platform::launchd::JobDescription;
using platform::launchd::JobError;

void printError(const std::string& text) {
    platform::console::printErrorLine("launchd: " + text);
}

// One set serves both the mask and the signalfd: a signal left unblocked would act in its default
// way instead of being read in handleSignals.
sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

// A command ended by signal 15 gives 143 (128 + 15), one that exits with 3 gives 3.
int statusOf(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return WEXITSTATUS(waitStatus);
}

}  // namespace

Launchd::Launchd(std::vector<std::string> command) : command_(std::move(command)) {
    // Outside a fresh process namespace the orphans of our children still come to us.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    sigset_t signals = handledSignals();
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    signalFd_ = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    // Read first: the approval's settings are taken out of the environment that the command inherits.
    ApprovalSettings approval = ApprovalSettings::fromEnvironment();
    control_ = std::make_unique<ControlServer>();
    authority_ = std::make_unique<CodeAuthorityServer>();
    bless_ = std::make_unique<BlessServer>(
        std::move(approval),
        [this](const std::string& label, auto answer) { loadBlessed(label, std::move(answer)); });
    disk_ = std::make_unique<DiskServer>();
}

Launchd::~Launchd() {
    bless_.reset();
    disk_.reset();
    jobs_.clear();
    control_.reset();
    authority_.reset();
    if (signalFd_ >= 0) {
        ::close(signalFd_);
    }
}

void Launchd::load(const std::string& path) {
    JobDescription description = JobDescription::read(path);
    // Checked before the Job is built, because its constructor already listens at the service
    // paths. A job that is still unloading keeps its label here, so loading it again fails until
    // finishUnloads has erased it.
    if (jobs_.count(description.label)) {
        throw JobError("Job already loaded: " + description.label);
    }
    std::string label = description.label;
    LoadedJob loaded;
    loaded.job = std::make_unique<Job>(std::move(description));
    jobs_.emplace(label, std::move(loaded));
}

void Launchd::loadJobFolder() {
    std::error_code error;
    std::vector<std::string> paths;
    // Stepped with the error form too: a folder that cannot be read further ends the list, not launchd.
    for (std::filesystem::directory_iterator it(platform::launchd::kLaunchDaemonsFolder, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->path().extension() == ".plist" && it->is_regular_file(ignored)) {
            paths.push_back(it->path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        try {
            load(path);
        } catch (const platform::Error& failure) {
            printError(path + ": " + failure.localizedDescription());
        }
    }
}

void Launchd::handleRequest(ControlRequest request, FileDescriptor peer) {
    try {
        if (shuttingDown_) {
            throw JobError("launchd is shutting down");
        }
        if (request.verb == ControlRequest::Verb::load) {
            load(request.path);
            ControlServer::reply(peer, ControlReply{});
            return;
        }
        std::string label = JobDescription::readLabel(request.path);
        auto it = jobs_.find(label);
        if (it == jobs_.end() || it->second.unloading) {
            throw JobError("Job not loaded: " + label);
        }
        it->second.unloading = true;
        it->second.afterUnload.push_back([peer = std::make_shared<FileDescriptor>(std::move(peer))] {
            ControlServer::reply(*peer, ControlReply{});
        });
        it->second.job->stop(Clock::now());
    } catch (const platform::Error& failure) {
        ControlServer::reply(peer, ControlReply{false, failure.localizedDescription()});
    }
}

void Launchd::loadBlessed(const std::string& label, BlessServer::Answer answer) {
    std::string path = std::string(platform::launchd::kLaunchDaemonsFolder) + "/" + label + ".plist";
    auto loadNow = [this, path, answer] {
        if (shuttingDown_) {
            answer(BlessReply::failure(BlessErrorCode::internalFailure, "launchd is shutting down"));
            return;
        }
        try {
            load(path);
            answer(BlessReply{});
        } catch (const platform::Error& failure) {
            answer(BlessReply::failure(BlessErrorCode::internalFailure,
                                       "Cannot load the job: " + failure.localizedDescription()));
        }
    };
    auto it = jobs_.find(label);
    if (it == jobs_.end()) {
        loadNow();
        return;
    }
    // A job of the label is replaced: the new one is loaded once the old one has stopped.
    it->second.afterUnload.push_back(std::move(loadNow));
    if (!it->second.unloading) {
        it->second.unloading = true;
        it->second.job->stop(Clock::now());
    }
}

void Launchd::finishUnloads() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->second.unloading && !it->second.job->pid()) {
            auto waiting = std::move(it->second.afterUnload);
            // The sockets are gone before anyone hears that the job is unloaded.
            it = jobs_.erase(it);
            for (const auto& then : waiting) {
                then();
            }
        } else {
            ++it;
        }
    }
}

void Launchd::reapChildren() {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return;
        }
        if (commandPid_ && pid == *commandPid_) {
            commandPid_.reset();
            exitStatus_ = statusOf(status);
            beginShutdown();
            continue;
        }
        for (auto& [label, loaded] : jobs_) {
            if (loaded.job->pid() == pid) {
                loaded.job->processEnded();
                // The job led its own group, whose number is its process id.
                if (!loaded.job->description().abandonProcessGroup) {
                    endedGroups_.add(pid, loaded.job->description().exitTimeOut, Clock::now());
                }
            }
        }
    }
}

void Launchd::handleSignals() {
    signalfd_siginfo info{};
    while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
            continue;
        }
        // Asked to stop: the command decides when the sandbox ends; without one, launchd ends now.
        if (commandPid_) {
            ::kill(*commandPid_, static_cast<int>(info.ssi_signo));
        } else {
            beginShutdown();
        }
    }
    // Reaping after the signals are passed on means the command's process id still belongs to it
    // when kill uses it, even if it has just ended.
    reapChildren();
}

void Launchd::startCommand() {
    LaunchSpec spec;
    spec.program = command_.front();
    spec.arguments = command_;
    spec.environment = inheritedEnvironment();
    try {
        commandPid_ = launchProcess(spec);
    } catch (const std::system_error& error) {
        printError("cannot run " + command_.front() + ": " + std::strerror(error.code().value()));
        exitStatus_ = 127;
        beginShutdown();
    }
}

void Launchd::beginShutdown() {
    shuttingDown_ = true;
    bless_->shutDown();
    for (auto& [label, loaded] : jobs_) {
        loaded.unloading = true;
        loaded.job->stop(Clock::now());
    }
}

bool Launchd::done() const {
    return shuttingDown_ && !commandPid_ && jobs_.empty();
}

void Launchd::pollOnce() {
    Clock::time_point now = Clock::now();
    std::vector<pollfd> fds{{signalFd_, POLLIN, 0}};
    std::optional<Clock::time_point> next;
    auto earliest = [&next](std::optional<Clock::time_point> timer) {
        if (timer && (!next || *timer < *next)) {
            next = timer;
        }
    };
    auto watch = [&](const auto& server) {
        for (int fd : server.descriptorsToWatch()) {
            fds.push_back({fd, POLLIN, 0});
        }
        earliest(server.nextTimer());
    };
    watch(*control_);
    watch(*authority_);
    watch(*bless_);
    watch(*disk_);
    earliest(endedGroups_.nextTimer());
    std::map<int, Job*> jobSockets;
    for (auto& [label, loaded] : jobs_) {
        for (int fd : loaded.job->socketsToWatch(now)) {
            fds.push_back({fd, POLLIN, 0});
            jobSockets[fd] = loaded.job.get();
        }
        earliest(loaded.job->nextTimer(now));
    }
    int timeout = -1;
    if (next) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
        timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
    }
    int count = ::poll(fds.data(), fds.size(), timeout);
    if (count < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    std::set<int> ready;
    for (const auto& entry : fds) {
        if (entry.revents != 0) {
            ready.insert(entry.fd);
        }
    }
    now = Clock::now();
    if (ready.count(signalFd_)) {
        handleSignals();
    }
    control_->handleReady(ready, now, [this](ControlRequest request, FileDescriptor peer) {
        handleRequest(std::move(request), std::move(peer));
    });
    authority_->handleReady(ready, now);
    bless_->handleReady(ready, now);
    disk_->handleReady(ready, now);
    for (const auto& [fd, job] : jobSockets) {
        // A job with several services starts once, whichever of its sockets woke it.
        if (ready.count(fd) && !job->pid() && !shuttingDown_ && jobs_.count(job->label()) &&
            !jobs_.at(job->label()).unloading && !job->socketsToWatch(now).empty()) {
            job->start(now);
        }
    }
    for (auto& [label, loaded] : jobs_) {
        loaded.job->onTimer(now);
    }
    endedGroups_.onTimer(now);
    finishUnloads();
}

int Launchd::run() {
    // Loaded before the command starts, so that it finds the jobs' sockets already listening.
    loadJobFolder();
    if (!command_.empty()) {
        startCommand();
    }
    while (!done()) {
        pollOnce();
    }
    return exitStatus_;
}

}  // namespace launchd
