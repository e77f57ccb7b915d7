#include "Platform/sec/Code.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/FileDescriptor.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/sec/Requirement.hpp"
#include "Platform/xpc/Object.hpp"
#include "Platform/xpc/PeerProcess.hpp"
#include "tests/support/MountNamespace.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using namespace platform::sec;
using namespace tarn::test::codesigning;
using platform::ChildOutput;
using platform::Subprocess;

namespace {

// The pipe doubles as a synchronisation channel: a line such as "ready" or "armed" tells the test
// how far the probe has come.
std::unique_ptr<Subprocess> launchProbe(const std::string& name, const std::vector<std::string>& arguments) {
    return Subprocess::launch(probe(name), arguments, ChildOutput::combinedPipe);
}

// Turns the exception of a refused lookup into a status, so that success and failure can be
// compared in one expectation. The code object itself is dropped; only whether it could be made
// counts.
OSStatus statusOfCodeFor(const PidFd& pidFd, pid_t pid) {
    try {
        Code::forProcess(pidFd.get(), pid);
        return status::success;
    } catch (const SecError& error) {
        return error.status();
    }
}

std::string readAllFrom(int fd) {
    std::string out;
    char buffer[1024];
    ssize_t n;
    // An interrupted read gives -1 with EINTR, which appends zero bytes and tries again. End of
    // file or another error ends the loop, so the caller must first close its own copy of a pipe's
    // write end or the end never comes.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        out.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
    }
    return out;
}

// Runs the body as the first process of a private process-id namespace with a /proc of its own, where
// no other process takes ids, so that an ended process's id can be handed to a new one on purpose. The
// lines the body returns come back, or one line starting "skip: " when the system does not allow it.
std::vector<std::string> runAsFirstProcessOfANamespace(
    const std::function<std::vector<std::string>()>& body) {
    auto run = tarn::test::runInMountNamespace([&]() -> std::vector<std::string> {
        // The caller itself stays in its old process-id namespace; only children forked from here
        // on enter the new one. That is why a fork follows, and its child gets id 1.
        if (unshare(CLONE_NEWPID) != 0) {
            return {std::string("skip: unshare(CLONE_NEWPID): ") + std::strerror(errno)};
        }
        int fds[2];
        // Close-on-exec keeps the probes that the body launches from holding the write end, which
        // would delay the end of file the parent waits for.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_t first = fork();
        if (first == 0) {
            close(fds[0]);
            std::string out;
            try {
                // The mount has to be made by the child, since a proc mount shows the process-id
                // namespace of the process that mounts it. Until then /proc still describes the
                // outer processes under their outer ids.
                if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                    throw std::runtime_error(std::string("mounting /proc: ") + std::strerror(errno));
                }
                for (const auto& line : body()) {
                    out += line + "\n";
                }
            } catch (const std::exception& error) {
                // An exception replaces the lines gathered so far by a single "error: " line. It
                // is not taken for a skip, so the test's final comparison fails and prints the
                // reason.
                out = std::string("error: ") + error.what() + "\n";
            }
            (void)!write(fds[1], out.data(), out.size());
            // Leaves without running exit handlers or flushing stdio buffers copied from the test
            // program by fork. As this is the namespace's first process, its end also makes the
            // kernel kill whatever still runs in there.
            _exit(0);
        }
        // Reading comes before waiting: a child blocked on a full pipe would never exit if the
        // parent waited first.
        close(fds[1]);
        std::string out = readAllFrom(fds[0]);
        close(fds[0]);
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        std::vector<std::string> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    });
    if (!run.output) {
        return {"skip: " + run.skipReason};
    }
    return *run.output;
}

// A listening socket under an abstract name, for a probe to connect to as a client does to a service.
platform::FileDescriptor listenAt(const std::string& name) {
    platform::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // An abstract name starts with a zero byte, left by the zeroed address, and has no terminator,
    // so the length must be exact. For "tarn-recycled-id" it is 2 + 1 + 16 = 19 bytes on Linux; a
    // larger length would make trailing zeros part of the name.
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (!socket || bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        listen(socket.get(), 1) != 0) {
        throw std::runtime_error("cannot listen at " + name);
    }
    return socket;
}

// The code of the next peer that connects to the listening socket, pinned as a connection pins its peer
// and made as a listener's check makes it.
std::shared_ptr<const Code> codeOfPeerOf(const platform::FileDescriptor& listening) {
    platform::FileDescriptor accepted(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    auto peer = platform::xpc::PeerProcess::ofSocket(accepted.get());
    return Code::forProcess(peer.pidFd(), peer.pid());
}

// A running probe however it was started, with its output pipe.
struct StartedProbe {
    pid_t pid = -1;
    int outputFd = -1;
    std::function<void()> stop;
};

StartedProbe fromSubprocess(std::shared_ptr<Subprocess> child) {
    return {child->pid(), child->outputFd(), [child] {
                child->terminate();
                child->waitUntilExit();
            }};
}

// The probe started under a tracer, as a debugger starts a program: this test process, as root, which the
// kernel lets apply the program's group, so the loader does run in secure mode.
StartedProbe startTraced(const std::string& program, std::vector<std::string> arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    // Stopped at its exec until the tracer lets it go on.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) {
        throw std::runtime_error("cannot trace the probe");
    }
    return {pid, fds[0], [pid, fd = fds[0]] {
                kill(pid, SIGKILL);
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                close(fd);
            }};
}

}  // namespace

TEST(CodeTest, RunningChildIsCheckedThroughItsProcessDescriptor) {
    auto requirement = Requirement::compile(sameTeamRequirement(kTeam));
    struct Case {
        std::string probe;
        std::optional<std::string> team;
        OSStatus expected;
    };
    const Case cases[] = {
        {"team", kTeam, status::success},
        {"other-team", kOtherTeam, status::requirementFailed},
        {"unsigned", std::nullopt, status::notSigned},
    };
    // A Code can be made for the unsigned program too. What is wrong with it only shows in
    // checkValidity, which gives notSigned there rather than requirementFailed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        auto child = launchProbe(c.probe, {"wait"});
        ASSERT_EQ(readLine(child->outputFd()), "ready");
        PidFd pidFd(child->pid());
        auto code = Code::forProcess(pidFd.get(), child->pid());
        EXPECT_EQ(code->pid(), child->pid());
        EXPECT_EQ(code->staticCode()->teamIdentifier(), c.team);
        EXPECT_EQ(code->staticCode()->path(), probe(c.probe));
        EXPECT_EQ(code->checkValidity(&requirement), c.expected);
        child->terminate();
        child->waitUntilExit();
    }
}

TEST(CodeTest, EndedProcessIsNoLongerCode) {
    auto requirement = Requirement::compile(sameTeamRequirement(kTeam));
    // Between its exit and the wait for it, a child is a zombie whose id is still taken; after the
    // wait the id is free. Both states must read as noSuchCode.
    for (bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
        auto child = launchProbe("team", {"wait"});
        ASSERT_EQ(readLine(child->outputFd()), "ready");
        PidFd pidFd(child->pid());
        auto code = Code::forProcess(pidFd.get(), child->pid());
        ASSERT_EQ(code->checkValidity(&requirement), status::success);

        child->terminate();
        // Waits on the descriptor, not on the child, so that the first round really does find an
        // unreaped process.
        ASSERT_TRUE(pidFd.waitForExit(std::chrono::seconds(10)));
        if (reaped) {
            child->waitUntilExit();
        }
        EXPECT_EQ(code->checkValidity(&requirement), status::noSuchCode);
        EXPECT_EQ(statusOfCodeFor(pidFd, child->pid()), status::noSuchCode);
        child->waitUntilExit();
    }
}

// Whatever process an id names now, it is not the one a descriptor was opened for.
TEST(CodeTest, IdOfAnotherProcessDoesNotPassForThePinnedOne) {
    auto pinned = launchProbe("unsigned", {"wait"});
    auto other = launchProbe("team", {"wait"});
    ASSERT_EQ(readLine(pinned->outputFd()), "ready");
    ASSERT_EQ(readLine(other->outputFd()), "ready");
    PidFd pidFd(pinned->pid());
    EXPECT_EQ(statusOfCodeFor(pidFd, other->pid()), status::noSuchCode);
    // The counterpart to the line above: the descriptor works with its own id, so the refusal came
    // from the mismatched pair and not from the unsigned program.
    EXPECT_EQ(statusOfCodeFor(pidFd, pinned->pid()), status::success);
    pinned->terminate();
    other->terminate();
    pinned->waitUntilExit();
    other->waitUntilExit();
}

TEST(CodeTest, SelfStatesTheRunningProgramsTeamAndPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"team", kTeam}, {"other-team", kOtherTeam}, {"unsigned", "none"}};
    for (const auto& [name, team] : cases) {
        auto child = launchProbe(name, {"self"});
        EXPECT_EQ(child->readOutputToEnd(), "team=" + team + "\npath=" + probe(name) + "\n");
        EXPECT_EQ(child->waitUntilExit(), 0);
    }
    EXPECT_EQ(Code::self()->staticCode()->signatureStatus(), status::notSigned);  // this test program
}

// The per-message check of a peer: a code object made before the peer executed another program is no
// longer valid, and a fresh one verifies the new program instead of reusing the cached result.
TEST(CodeTest, PeerThatExecutesAnotherProgramIsCheckedAfresh) {
    auto requirement = Requirement::compile(sameTeamRequirement(kTeam));
    VerificationCache cache;
    auto child = launchProbe("team", {"exec-on-signal", probe("unsigned"), "wait"});
    // The handler must be in place before SIGUSR1 is sent, because the default action of that
    // signal ends the process.
    ASSERT_EQ(readLine(child->outputFd()), "armed");
    PidFd pidFd(child->pid());

    auto before = Code::forProcess(pidFd.get(), child->pid(), cache);
    EXPECT_EQ(before->checkValidity(&requirement), status::success);
    // The same static code for both lookups shows that the cache was used, which gives the later
    // inequality its meaning.
    EXPECT_EQ(Code::forProcess(pidFd.get(), child->pid(), cache)->staticCode(), before->staticCode());

    ASSERT_EQ(syscall(SYS_pidfd_send_signal, pidFd.get(), SIGUSR1, nullptr, 0), 0);
    // This line comes from the second program, so the exec is complete. The process keeps its id
    // and descriptor across it, hence codeInvalidated below and not noSuchCode.
    ASSERT_EQ(readLine(child->outputFd()), "ready");

    EXPECT_EQ(before->checkValidity(&requirement), status::codeInvalidated);
    auto after = Code::forProcess(pidFd.get(), child->pid(), cache);
    EXPECT_NE(after->staticCode(), before->staticCode());
    EXPECT_EQ(after->staticCode()->teamIdentifier(), std::nullopt);
    EXPECT_EQ(after->checkValidity(&requirement), status::notSigned);
    child->terminate();
    child->waitUntilExit();
}

// A peer pinned when it connected ends and is reaped, and its id goes to a new process of the same
// program and team: neither the code made before, nor the check of the image that a connection makes for
// every message, nor a new code for the pinned descriptor takes the newcomer for it.
TEST(CodeTest, AnIdGivenToANewProcessNeverPassesForThePinnedOne) {
    auto lines = runAsFirstProcessOfANamespace([]() -> std::vector<std::string> {
        auto requirement = Requirement::compile(sameTeamRequirement(kTeam));
        platform::FileDescriptor listening = listenAt("tarn-recycled-id");
        auto pinned = launchProbe("team", {"connect", "tarn-recycled-id"});
        if (readLine(pinned->outputFd()) != "ready") {
            throw std::runtime_error("the probe did not connect");
        }
        auto connected = codeOfPeerOf(listening);
        const pid_t id = pinned->pid();
        PidFd pidFd(id);
        auto code = Code::forProcess(pidFd.get(), id);
        std::vector<std::string> lines{"before: image " + std::to_string(connected->checkImage(&requirement)),
                                       "before: code " + std::to_string(code->checkValidity(&requirement))};

        pinned->terminate();
        pinned->waitUntilExit();
        std::ofstream("/proc/sys/kernel/ns_last_pid") << id - 1 << std::flush;
        auto newcomer = launchProbe("team", {"wait"});
        if (readLine(newcomer->outputFd()) != "ready" || newcomer->pid() != id) {
            return {"skip: the id " + std::to_string(id) + " went to " + std::to_string(newcomer->pid())};
        }
        lines.push_back("after: image " + std::to_string(connected->checkImage(&requirement)));
        lines.push_back("after: code " + std::to_string(code->checkValidity(&requirement)));
        lines.push_back("after: new code " + std::to_string(statusOfCodeFor(pidFd, id)));
        newcomer->terminate();
        newcomer->waitUntilExit();
        return lines;
    });
    if (!lines.empty() && lines[0].rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << lines[0];
    }
    const std::string ok = std::to_string(status::success);
    const std::string gone = std::to_string(status::noSuchCode);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"before: image " + ok, "before: code " + ok, "after: image " + gone,
                                        "after: code " + gone, "after: new code " + gone}));
}

// The same signed program is valid only while it runs hardened: started from its hardened file by anyone
// who lets the kernel apply its group, and not traced. The signature on disk is the same in every case, so
// the image alone passes: how the process runs is the check a connection makes as its peer connects.
TEST(CodeTest, APeerIsValidOnlyWhileItRunsHardened) {
    auto requirement = Requirement::compile(sameTeamRequirement(kTeam));
    tarn::test::TempDir dir;
    const std::string copy = copyExecutable(probe("team"), dir / "probe-copy");
    const std::string service = "tarn-hardened-" + std::to_string(getpid());
    const std::vector<std::string> connect{"connect", service};
    auto plain = [&](const std::string& program, std::vector<std::string> prefix) {
        return [&, program, prefix]() mutable {
            prefix.push_back(program);
            prefix.insert(prefix.end(), connect.begin(), connect.end());
            std::string executable = prefix.front();
            prefix.erase(prefix.begin());
            return fromSubprocess(Subprocess::launch(executable, prefix, ChildOutput::combinedPipe));
        };
    };
    struct Case {
        std::string name;
        std::function<StartedProbe()> start;
        bool hardened;
        OSStatus validity;
    };
    const Case cases[] = {
        {"hardened", plain(probe("team"), {}), true, status::success},
        {"a copy without the group", plain(copy, {}), false, status::codeInvalidated},
        {"no_new_privs", plain(probe("team"), {"/usr/bin/setpriv", "--no-new-privs"}), false,
         status::codeInvalidated},
        {"traced by root", [&] { return startTraced(probe("team"), connect); }, false,
         status::codeInvalidated},
    };
    platform::FileDescriptor listening = listenAt(service);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedProbe started = c.start();
        ASSERT_EQ(readLine(started.outputFd), "ready");
        auto connected = codeOfPeerOf(listening);
        PidFd pidFd(started.pid);
        EXPECT_EQ(PinnedProcess(pidFd.get(), started.pid).runsHardened(), c.hardened);
        auto code = Code::forProcess(pidFd.get(), started.pid);
        EXPECT_EQ(code->staticCode()->checkValidity(&requirement), status::success);
        EXPECT_EQ(code->checkValidity(&requirement), c.validity);
        EXPECT_EQ(connected->checkValidity(&requirement), c.validity);
        EXPECT_EQ(connected->checkRunsHardened(), c.hardened ? status::success : status::codeInvalidated);
        EXPECT_EQ(connected->checkImage(&requirement), status::success);
        started.stop();
    }
}

// A hardened process is not dumpable: no account, its own included, may read its auxiliary vector; only
// root can tell whether it runs hardened.
TEST(CodeTest, OnlyRootMayLookWhetherAHardenedProcessRunsHardened) {
    const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};
    auto launch = [](std::vector<std::string> command) {
        std::string executable = command.front();
        command.erase(command.begin());
        return Subprocess::launch(executable, command, ChildOutput::combinedPipe);
    };
    auto with = [](std::vector<std::string> prefix, const std::vector<std::string>& command) {
        prefix.insert(prefix.end(), command.begin(), command.end());
        return prefix;
    };
    struct Case {
        std::string name;
        std::vector<std::string> target;
        bool readerIsNobody;
        std::string expected;
    };
    const std::vector<std::string> team{probe("team"), "wait"};
    const std::vector<std::string> unsignedProbe{probe("unsigned"), "wait"};
    const Case cases[] = {
        {"root looks at root's", team, false, "hardened=true"},
        {"an account looks at root's", team, true, "error=" + std::to_string(status::signatureNotReadable)},
        {"root looks at an account's", with(asNobody, team), false, "hardened=true"},
        {"an account looks at its own", with(asNobody, team), true,
         "error=" + std::to_string(status::signatureNotReadable)},
        {"an account looks at its own plain program", with(asNobody, unsignedProbe), true, "hardened=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = launch(c.target);
        ASSERT_EQ(readLine(target->outputFd()), "ready");
        std::vector<std::string> look{probe("unsigned"), "hardened", std::to_string(target->pid())};
        auto reader = launch(c.readerIsNobody ? with(asNobody, look) : look);
        EXPECT_EQ(reader->readOutputToEnd(), c.expected + "\n");
        reader->waitUntilExit();
        target->terminate();
        target->waitUntilExit();
    }
}
