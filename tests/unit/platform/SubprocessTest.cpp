/*
 * Launches real system programs through Subprocess and checks what the parent learns of them:
 * their output, exit status, group and launch errors. The usual path is launch, then reading the
 * output to its end, then waiting for the exit. The termination tests instead signal a long sleep
 * and check that the status stays available once the child is gone.
 */
#include "Platform/Subprocess.hpp"

#include "Platform/Error.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <thread>

using platform::ChildOutput;
using platform::Subprocess;

TEST(SubprocessTest, CombinedPipeCarriesBothStreamsAndTheExitStatus) {
    auto child =
        Subprocess::launch("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, ChildOutput::combinedPipe);
    // Read before waiting: a child that fills the pipe would otherwise block and never exit.
    std::string output = child->readOutputToEnd();
    EXPECT_EQ(child->waitUntilExit(), 3);
    // Searched for rather than compared whole, so the order of the two streams is left open.
    EXPECT_NE(output.find("out\n"), std::string::npos);
    EXPECT_NE(output.find("err\n"), std::string::npos);
    EXPECT_EQ(child->waitUntilExit(), 3);  // asking again is harmless
}

// As a hardened program's effective group is the code-signing group: its children do not keep it.
TEST(SubprocessTest, AChildRunsWithTheParentsRealGroup) {
    ASSERT_EQ(getegid(), getgid());
    // Any group but the real one will do: 65534, or 65533 if the real one is 65534 already.
    const gid_t other = getgid() == 65534 ? 65533 : 65534;
    ASSERT_EQ(setegid(other), 0) << "changing the effective group needs root";
    auto child = Subprocess::launch("/usr/bin/id", {"-g"}, ChildOutput::combinedPipe);
    // Restored before the checks, so a failing one does not leave the changed group to later
    // tests.
    ASSERT_EQ(setegid(getgid()), 0);
    EXPECT_EQ(child->readOutputToEnd(), std::to_string(getgid()) + "\n");
    EXPECT_EQ(child->waitUntilExit(), 0);
}

TEST(SubprocessTest, MissingProgramIsThePlatformsError) {
    try {
        Subprocess::launch("/nonexistent/bash", {"-c", "true"});
        FAIL() << "launch succeeded";
    } catch (const platform::NSError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 4);
        // The message names only the last part of the path.
        EXPECT_EQ(error.localizedDescription(),
                  "The file \u201C"
                  "bash"
                  "\u201D doesn\u2019t exist.");
    }
}

TEST(SubprocessTest, TerminateEndsARunningChildWithTheSignal) {
    auto child = Subprocess::launch("/bin/sleep", {"30"});
    EXPECT_FALSE(child->exitStatusIfEnded());
    auto start = std::chrono::steady_clock::now();
    child->terminate();
    // Death by a signal is reported as the bare signal number, not as the shell's 128 plus the
    // number.
    EXPECT_EQ(child->waitUntilExit(), SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    child->terminate();  // after reaping this must not signal anything
}

TEST(SubprocessConcurrencyTest, TerminateWhileAnotherThreadWaits) {
    auto child = Subprocess::launch("/bin/sleep", {"30"});
    int status = -1;
    // The wait may begin before or after terminate(), and both orders must give the same status.
    // Reading status is sound only after join().
    std::thread waiter([&] { status = child->waitUntilExit(); });
    child->terminate();
    waiter.join();
    EXPECT_EQ(status, SIGTERM);
    EXPECT_EQ(child->exitStatusIfEnded(), SIGTERM);
}

TEST(SubprocessTest, AChildLeadsAGroupOfItsOwnOnlyWhenAsked) {
    for (auto group : {platform::ProcessGroup::parents, platform::ProcessGroup::own}) {
        // Field 5 of the stat line is the process group. The exec lets cut take over the shell's
        // process, so the line describes the launched child itself.
        auto child = Subprocess::launch("/bin/sh", {"-c", "exec cut -d' ' -f5 /proc/self/stat"},
                                        ChildOutput::combinedPipe, platform::QualityOfService::defaultClass,
                                        {}, group);
        std::string output = child->readOutputToEnd();
        EXPECT_EQ(child->waitUntilExit(), 0);
        pid_t expected = group == platform::ProcessGroup::own ? child->pid() : ::getpgrp();
        EXPECT_EQ(std::stol(output), static_cast<long>(expected)) << output;
    }
}
