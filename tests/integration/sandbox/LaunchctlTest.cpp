/*
 * Loads and unloads one idle job through launchctl in the sandbox, and checks the exact message
 * and status that come back. The first test puts a "== NAME" line before each request, and
 * section() cuts the answers out of the single output; the other two compare the output as a
 * whole. Those two differ in where an account is stopped: on its way to the socket, or by launchd
 * once connected. Requests build on each other, as the job stays loaded until an unload succeeds.
 */
#include <gtest/gtest.h>

#include "SandboxRun.hpp"
#include "Scenario.hpp"

using tarn::test::kScenarioPreamble;
using tarn::test::ProgramOutcome;
using tarn::test::runScenario;

namespace {

// The scenarios spell out the same path in their shell text, so a change here has to be made there
// too.
const std::string kJob = "/Library/LaunchDaemons/tarnwick.idle.plist";
// The start of the message for a failed connection; the system's reason follows, such as
// "Permission denied".
const std::string kUnreachable = "Cannot reach launchd: Connecting to /var/run/launchd/control: ";

// The lines one request printed, up to its "status N" line, from the scenario's "== NAME" section.
std::string section(const std::string& output, const std::string& name) {
    // The newline is part of the marker, so that "load" does not match "== load again".
    std::size_t start = output.find("== " + name + "\n");
    if (start == std::string::npos) {
        return "(no section " + name + ")";
    }
    // Skips the marker: three characters for "== ", the name and the newline. For "load" that is 4
    // + 4 = 8.
    start += name.size() + 4;
    // Stops at the next marker; after the last one, find returns npos and the rest of the output
    // is taken. A message containing "== " would be cut short.
    return output.substr(start, output.find("== ", start) - start);
}

}  // namespace

TEST(LaunchctlTest, AnswersEachRequestWithItsStatusAndMessage) {
    TARN_REQUIRE_SANDBOX();
    // The /var/run without a socket exists in a mount namespace of its own, and the removed folder
    // is entered in a subshell. Neither touches the main script, so the final unload still finds
    // launchd and the loaded job.
    ProgramOutcome outcome = runScenario(kScenarioPreamble + R"SH(
job_file tarnwick.idle "<key>Program</key><string>$SERVICE</string>"
JOB=/Library/LaunchDaemons/tarnwick.idle.plist
echo "== unload before load"; launchctl unload "$JOB" 2>&1; echo "status $?"
echo "== load"; launchctl load "$JOB" 2>&1; echo "status $?"
echo "== load again"; launchctl load "$JOB" 2>&1; echo "status $?"
echo "not a property list" > /tmp/bad.plist
echo "== load no list"; launchctl load /tmp/bad.plist 2>&1; echo "status $?"
echo "== no launchd"
unshare --mount sh -c "mount -t tmpfs tmpfs /var/run && exec launchctl unload $JOB" 2>&1; echo "status $?"
echo "== from a removed folder"
(mkdir /tmp/gone && cd /tmp/gone && rmdir /tmp/gone && launchctl load tarnwick.idle.plist 2>&1; echo "status $?")
echo "== unload"; launchctl unload "$JOB" 2>&1; echo "status $?"
echo "== end"
)SH");

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    struct Case {
        std::string name;
        std::string expected;
    };
    for (const Case& c : {
             Case{"unload before load",
                  "launchctl: unload " + kJob + ": Job not loaded: tarnwick.idle\nstatus 1\n"},
             Case{"load", "status 0\n"},
             Case{"load again",
                  "launchctl: load " + kJob + ": Job already loaded: tarnwick.idle\nstatus 1\n"},
             Case{"load no list",
                  "launchctl: load /tmp/bad.plist: Cannot read job file /tmp/bad.plist: The data "
                  "couldn\u2019t be "
                  "read because it isn\u2019t in the correct format.\nstatus 1\n"},
             Case{"no launchd", "launchctl: unload " + kJob + ": " + kUnreachable +
                                    "No such file or directory\nstatus 1\n"},
             // A relative path needs the current folder; without one the request is refused.
             Case{"from a removed folder",
                  "launchctl: load tarnwick.idle.plist: No such file or directory\nstatus 1\n"},
             Case{"unload", "status 0\n"},
         }) {
        EXPECT_EQ(section(outcome.output, c.name), c.expected) << c.name;
    }
}

TEST(LaunchctlTest, OnlyRootReachesLaunchd) {
    TARN_REQUIRE_SANDBOX();
    // A user namespace may map no account but root. The trial run of setpriv finds that out first,
    // so that its failure is not taken for an answer from launchctl.
    ProgramOutcome outcome = runScenario(kScenarioPreamble + R"SH(
job_file tarnwick.idle "<key>Program</key><string>$SERVICE</string>"
launchctl load /Library/LaunchDaemons/tarnwick.idle.plist
if ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    echo "no other account in this sandbox"
    exit 0
fi
setpriv --reuid=65534 --regid=65534 --clear-groups launchctl unload /Library/LaunchDaemons/tarnwick.idle.plist 2>&1
echo "status $?"
)SH");

    // Has to come before the comparison: GTEST_SKIP leaves the test at once.
    if (outcome.output.find("no other account in this sandbox") != std::string::npos) {
        GTEST_SKIP() << "the sandbox's user namespace maps only root, so no other account can be tried";
    }
    EXPECT_EQ(outcome.output,
              "launchctl: unload " + kJob + ": " + kUnreachable + "Permission denied\nstatus 1\n");
}

// The folder keeps accounts from the control socket; launchd itself refuses every account that reaches
// the socket anyway (here through a mount namespace where the socket lies in an open folder).
TEST(LaunchctlTest, AnAccountThatReachesTheControlSocketIsRefusedAndTheJobStays) {
    TARN_REQUIRE_SANDBOX();
    // The socket is bound to /tmp/control before the tmpfs covers its folder, because its own path
    // is hidden afterwards; then it is bound back into the open folder. Private propagation keeps
    // these mounts from the outer script, whose last load uses the real folder.
    ProgramOutcome outcome = runScenario(kScenarioPreamble + R"SH(
job_file tarnwick.idle "<key>Program</key><string>$SERVICE</string>"
launchctl load /Library/LaunchDaemons/tarnwick.idle.plist
unshare --mount --propagation private /bin/bash -c '
    touch /tmp/control && mount --bind /var/run/launchd/control /tmp/control
    mount -t tmpfs -o mode=0755 tmpfs /var/run/launchd
    touch /var/run/launchd/control && mount --bind /tmp/control /var/run/launchd/control
    setpriv --reuid=ann --regid=ann --init-groups launchctl unload /Library/LaunchDaemons/tarnwick.idle.plist' 2>&1
echo "status $?"
launchctl load /Library/LaunchDaemons/tarnwick.idle.plist 2>&1
)SH",
                                         {"ann"});

    // The refusal lacks the "Cannot reach launchd" text, so the connection was made. "Job already
    // loaded" then proves that the unload had no effect.
    EXPECT_EQ(outcome.output, "launchctl: unload " + kJob +
                                  ": Operation not permitted: only root may control launchd\nstatus 1\n"
                                  "launchctl: load " +
                                  kJob + ": Job already loaded: tarnwick.idle\n");
}
