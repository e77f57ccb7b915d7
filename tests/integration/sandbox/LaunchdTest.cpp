/*
 * Has launchd run test jobs in the sandbox and judges it by what the scenarios print. In the usual
 * path a job file is loaded, a client connects, launchd starts the job, and the job answers on the
 * socket handed to it. The test service notes its start in a log, from which the scripts take the
 * pid and startsIn() the details of each run. Two tests also measure time, so their bounds belong
 * together with the sleeps and ExitTimeOut values in their scripts.
 */
#include <gtest/gtest.h>
#include <regex>
#include <set>

#include "SandboxRun.hpp"
#include "Scenario.hpp"
#include "tests/support/TempDir.hpp"

using tarn::test::kScenarioPreamble;
using tarn::test::ProgramOutcome;
using tarn::test::runScenario;

namespace {

// The service's own notes of each start: "started pid=N ppid=N argc=N fds=N names=… for-us=… home=…".
std::vector<std::smatch> startsIn(const std::string& output) {
    // Group 1 is the pid, which differs from run to run; group 2 is the rest of the line from
    // "ppid=" on, which can be compared as fixed text.
    static const std::regex start("started pid=(\\d+) (ppid=.*)");
    // The matches point into the output they were found in, so that string has to outlive the
    // returned list and stay unchanged.
    std::vector<std::smatch> starts;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), start); it != std::sregex_iterator();
         ++it) {
        starts.push_back(*it);
    }
    return starts;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(LaunchdTest, StartsTheJobOnEachConnectionAfterTheLastRunEnded) {
    TARN_REQUIRE_SANDBOX();
    ProgramOutcome outcome = runScenario(kScenarioPreamble + R"SH(
job_file tarnwick.test "<key>Program</key><string>$SERVICE</string>"
launchctl load /Library/LaunchDaemons/tarnwick.test.plist
echo "load status $?"
[ -e "$LOG" ] && echo "started before any connection"
"$CLIENT" tarnwick.test
"$CLIENT" tarnwick.test
cat "$LOG"
launchctl unload /Library/LaunchDaemons/tarnwick.test.plist
echo "unload status $?"
"$CLIENT" tarnwick.test
)SH");

    // The three lines must follow each other directly, so a "started before any connection" line
    // between them fails the test.
    EXPECT_TRUE(contains(outcome.output, "load status 0\nreply x\nreply x\n")) << outcome.output;
    auto starts = startsIn(outcome.output);
    // An assertion, because the code below indexes both starts.
    ASSERT_EQ(starts.size(), 2u) << outcome.output;
    for (const auto& start : starts) {
        // Started by launchd itself, without arguments, with the one socket named for the service.
        EXPECT_EQ(start[2].str(), "ppid=1 argc=1 fds=1 names=tarnwick.test for-us=yes home=/var/root");
    }
    // Two pids mean that the second connection got a new process and was not served by the first.
    EXPECT_NE(starts[0][1].str(), starts[1][1].str());
    // Unloaded: the socket is gone, not merely unanswered.
    EXPECT_TRUE(std::regex_search(
        outcome.output, std::regex("unload status 0\nconnect failed: [^\n]*: No such file or directory\n")))
        << outcome.output;
}

TEST(LaunchdTest, AnXpcServiceStartedOnDemandServesItsFirstClientOnTheHandedOverSocket) {
    TARN_REQUIRE_SANDBOX();
    // The pid comes from the server's own answer, and its parent is read from /proc before the
    // unload, while the process still exists. Parent 1 shows that launchd started the very process
    // that answered.
    ProgramOutcome outcome = runScenario(kScenarioPreamble + "XPC_SERVER=" TARN_XPC_TEST_SERVER "\n" + R"SH(
job_file tarnwick.xpc "<key>ProgramArguments</key><array><string>$XPC_SERVER</string><string>tarnwick.xpc</string></array>"
launchctl load /Library/LaunchDaemons/tarnwick.xpc.plist
"$CLIENT" tarnwick.xpc xpc | tee /tmp/xpc.out
pid=$(sed -n 's/.* pid \([0-9]*\) .*/\1/p' /tmp/xpc.out)
echo "server parent $(awk '/^PPid:/ {print $2}' "/proc/$pid/status")"
launchctl unload /Library/LaunchDaemons/tarnwick.xpc.plist
echo "unload status $?"
)SH");

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(std::regex_search(outcome.output, std::regex("xpc value 5 pid \\d+ variables left no\n"
                                                             "server parent 1\n"
                                                             "unload status 0\n")))
        << outcome.output;
}

// The job files must be in place before launchd starts, so they are written outside and handed to
// runSandbox, where the other tests write theirs from within a running scenario.
TEST(LaunchdTest, LoadsTheJobFilesItFindsAsItStarts) {
    TARN_REQUIRE_SANDBOX();
    tarn::test::TempDir jobs;
    tarn::test::writeFile(
        jobs / "tarnwick.test.plist",
        "<plist version=\"1.0\"><dict><key>Label</key><string>tarnwick.test</string>"
        "<key>Program</key><string>" TARN_TEST_SERVICE
        "</string>"
        "<key>MachServices</key><dict><key>tarnwick.test</key><true/></dict></dict></plist>");
    tarn::test::writeFile(jobs / "broken.plist", "not a property list");

    // The broken file is named first, so the good one has to load after a failure. The build
    // folder is bound because the service and the client are run from there.
    ProgramOutcome outcome = tarn::test::runSandbox(
        {"--job", (jobs / "broken.plist").string(), "--job", (jobs / "tarnwick.test.plist").string(),
         "--bind", TARN_BINARY_DIR, "--", TARN_TEST_CLIENT, "tarnwick.test"});

    // One unreadable job file is reported and keeps none of the others from loading.
    EXPECT_EQ(outcome.output,
              "launchd: /Library/LaunchDaemons/broken.plist: Cannot read job file "
              "/Library/LaunchDaemons/broken.plist: "
              "The data couldn\u2019t be read because it isn\u2019t in the correct format.\n"
              "reply x\n");
    EXPECT_EQ(outcome.status, 0);
}

TEST(LaunchdTest, UnloadStopsARunningJobAndKillsOneThatIgnoresTheTerminationSignal) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string name;
        std::string keys;
        // The least time the unload may take: 0 for a job that ends on the signal, 1000 for one
        // that has to be waited out for its ExitTimeOut of one second.
        long minimumMilliseconds;
    };
    // An ignored signal stays ignored across exec, so the sleep ignores TERM as well, under the
    // same pid. The backslashes leave $$ and $PPID to the job's own shell, and &gt; is the
    // property list's way of writing ">".
    const std::string stubborn =
        "<key>ExitTimeOut</key><integer>1</integer>"
        "<key>ProgramArguments</key><array><string>/bin/bash</string><string>-c</string>"
        "<string>trap '' TERM; echo \"started pid=\\$\\$ ppid=\\$PPID\" &gt;&gt; /tmp/test-service.log; exec "
        "sleep 30"
        "</string></array>";
    for (const Case& c : {Case{"ends on the signal", "<key>Program</key><string>$SERVICE</string>", 0},
                          Case{"ignores the signal", stubborn, 1000}}) {
        SCOPED_TRACE(c.name);
        // The keys are pasted between double quotes, which lets the scenario's shell fill in
        // $SERVICE. The unload starts after the log has the pid, and "job gone" is tested right
        // after it returns, so the unload itself has to wait for the job's end.
        ProgramOutcome outcome =
            runScenario(kScenarioPreamble + "job_file tarnwick.test \"" + c.keys + "\"\n" + R"SH(
launchctl load /Library/LaunchDaemons/tarnwick.test.plist
"$CLIENT" tarnwick.test hold > /tmp/client.out &
client=$!
wait_for 1 started
pid=$(sed -n 's/^started pid=\([0-9]*\).*/\1/p' "$LOG")
before=$(date +%s%3N)
launchctl unload /Library/LaunchDaemons/tarnwick.test.plist
echo "unload status $?"
echo "unload took $(( $(date +%s%3N) - before )) ms"
kill -0 "$pid" 2>/dev/null && echo "job still running" || echo "job gone"
wait "$client"
echo "client: $(cat /tmp/client.out)"
)SH");

        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_TRUE(contains(outcome.output, "unload status 0\n")) << outcome.output;
        EXPECT_TRUE(contains(outcome.output, "job gone\nclient: closed\n")) << outcome.output;
        std::smatch took;
        ASSERT_TRUE(std::regex_search(outcome.output, took, std::regex("unload took (\\d+) ms")));
        long milliseconds = std::stol(took[1]);
        EXPECT_GE(milliseconds, c.minimumMilliseconds);
        // Far below the 30 seconds after which the stubborn job would end by itself, so an unload
        // that merely waited for it would fail.
        EXPECT_LT(milliseconds, 4000);
    }
}

TEST(LaunchdTest, ABlessedJobWithoutItsToolTurnsClientsAwayUntilTheToolIsInstalled) {
    TARN_REQUIRE_SANDBOX();
    // A blessed job file names no program: the tool is the label's file among the helper tools.
    ProgramOutcome outcome = runScenario(kScenarioPreamble + R"SH(
job_file tarnwick.helper ""
launchctl load /Library/LaunchDaemons/tarnwick.helper.plist
echo "load status $?"
"$CLIENT" tarnwick.helper
cp "$SERVICE" /Library/PrivilegedHelperTools/tarnwick.helper
"$CLIENT" tarnwick.helper
cat "$LOG"
)SH");

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(contains(outcome.output,
                         "launchd: tarnwick.helper: cannot start "
                         "/Library/PrivilegedHelperTools/tarnwick.helper: No such file or directory\n"))
        << outcome.output;
    std::size_t closed = outcome.output.find("closed\n");
    std::size_t reply = outcome.output.find("reply x\n");
    EXPECT_NE(closed, std::string::npos) << outcome.output;
    EXPECT_NE(reply, std::string::npos) << outcome.output;
    // The client turned away has to come first; the same two lines in the other order would mean
    // something else.
    EXPECT_LT(closed, reply);
    auto starts = startsIn(outcome.output);
    // One start for two connections: the attempt without a tool left no note.
    ASSERT_EQ(starts.size(), 1u) << outcome.output;
    EXPECT_EQ(starts[0][2].str(), "ppid=1 argc=1 fds=1 names=tarnwick.helper for-us=yes home=/var/root");
}

TEST(LaunchdTest, WhenAJobEndsTheRestOfItsProcessGroupEndsUnlessTheJobAbandonsIt) {
    TARN_REQUIRE_SANDBOX();
    // The child text is pasted between single quotes in the scenario, so it may use double quotes
    // but no single ones.
    struct Case {
        std::string name;
        std::string child;  // started in the background by the job, which then serves one client
        std::string keys;
        std::string alive;  // the child 0.3 s after the job ended, and 4.5 s after
    };
    // With an ExitTimeOut of 3, the child that ignores TERM is still there at 0.3 s and has been
    // killed by 4.5 s. The two checks lie on either side of that limit, so changing the timeout
    // means changing the sleeps too.
    const Case cases[] = {
        {"default", "sleep 30", "", "gone gone"},
        {"ignores the termination signal", "(trap \"\" TERM; exec sleep 30)",
         "<key>ExitTimeOut</key><integer>3</integer>", "alive gone"},
        {"abandoned", "sleep 30", "<key>AbandonProcessGroup</key><true/>", "alive alive"},
        // Only the group: a child that leads a group of its own is not the job's.
        {"in a group of its own", "setsid sleep 30", "", "alive alive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // pgrep matches the whole command line "sleep 30", which appears once the trap or the new
        // group is set up. The job then becomes the service by exec and keeps its pid, so the kill
        // -0 loop sees its real end and 0.3 s counts from there. The last pkill clears surviving
        // children; "|| true" keeps the status 0 when there are none.
        ProgramOutcome outcome =
            runScenario(kScenarioPreamble + "CHILD='" + c.child + "'\nKEYS='" + c.keys + "'\n" + R"SH(
# The job serves its client only once its child runs "sleep 30", set up as the case says.
{
    echo "$CHILD &"
    echo 'for _ in $(seq 100); do pgrep -f "^sleep 30$" > /dev/null && break; sleep 0.05; done'
    echo "exec $SERVICE"
} > /tmp/job.sh
job_file tarnwick.test "<key>ProgramArguments</key><array><string>/bin/bash</string><string>/tmp/job.sh</string></array>$KEYS"
launchctl load /Library/LaunchDaemons/tarnwick.test.plist
"$CLIENT" tarnwick.test
job=$(sed -n 's/^started pid=\([0-9]*\).*/\1/p' "$LOG")
for _ in $(seq 100); do kill -0 "$job" 2>/dev/null || break; sleep 0.05; done
sleep 0.3
state() { pgrep -f "^sleep 30$" > /dev/null && echo alive || echo gone; }
first=$(state)
sleep 4.2
echo "child $first $(state)"
pkill -f "^sleep 30$" || true
)SH");
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_TRUE(contains(outcome.output, "reply x\nchild " + c.alive + "\n")) << outcome.output;
    }
}
