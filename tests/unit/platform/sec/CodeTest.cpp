#include "Platform/sec/Code.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <csignal>

#include "Platform/Subprocess.hpp"
#include "Platform/sec/Requirement.hpp"
#include "tests/unit/platform/sec/CodeSigningFixture.hpp"

using namespace platform::sec;
using namespace tarn::test::codesigning;
using platform::ChildOutput;
using platform::Subprocess;

namespace {

std::unique_ptr<Subprocess> launchProbe(const std::string& name, const std::vector<std::string>& arguments) {
    return Subprocess::launch(probe(name), arguments, ChildOutput::combinedPipe);
}

OSStatus statusOfCodeFor(const PidFd& pidFd, pid_t pid) {
    try {
        Code::forProcess(pidFd.get(), pid);
        return status::success;
    } catch (const SecError& error) {
        return error.status();
    }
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
    for (bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "not yet reaped");
        auto child = launchProbe("team", {"wait"});
        ASSERT_EQ(readLine(child->outputFd()), "ready");
        PidFd pidFd(child->pid());
        auto code = Code::forProcess(pidFd.get(), child->pid());
        ASSERT_EQ(code->checkValidity(&requirement), status::success);

        child->terminate();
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
    ASSERT_EQ(readLine(child->outputFd()), "armed");
    PidFd pidFd(child->pid());

    auto before = Code::forProcess(pidFd.get(), child->pid(), cache);
    EXPECT_EQ(before->checkValidity(&requirement), status::success);
    EXPECT_EQ(Code::forProcess(pidFd.get(), child->pid(), cache)->staticCode(), before->staticCode());

    ASSERT_EQ(syscall(SYS_pidfd_send_signal, pidFd.get(), SIGUSR1, nullptr, 0), 0);
    ASSERT_EQ(readLine(child->outputFd()), "ready");

    EXPECT_EQ(before->checkValidity(&requirement), status::codeInvalidated);
    auto after = Code::forProcess(pidFd.get(), child->pid(), cache);
    EXPECT_NE(after->staticCode(), before->staticCode());
    EXPECT_EQ(after->staticCode()->teamIdentifier(), std::nullopt);
    EXPECT_EQ(after->checkValidity(&requirement), status::notSigned);
    child->terminate();
    child->waitUntilExit();
}
