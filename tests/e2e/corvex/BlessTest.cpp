// The blessing as launchd serves it in the sandbox: an account's app asks, launchd checks app and helper
// as root, asks for the approval the sandbox was set up with, installs the helper and loads its job.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/corvex/HelperScenario.hpp"

using tarn::test::HelperScenario;
using tarn::test::ProgramOutcome;

namespace {

const std::vector<std::string> kAllow{"--approval", "allow"};

}  // namespace

TEST(BlessTest, AnAccountsAppBlessesItsHelperHardenedAndASecondBlessReplacesTheRunningJob) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.run(R"SH(
APP=/tmp/apps/Lantrel.app
app_bundle "$APP"
as_account ann "$APP/Contents/MacOS/Lantrel" bless tarnwick.Corvex > "$OUT/first" 2>&1
stat -c '%U %G %a' "$TOOL" > "$OUT/mode"
cmp -s "$TOOL" "$HELPER" && echo "the helper of the bundle" > "$OUT/tool"
"$SECTION" "$HELPER" __launchd_plist | cmp -s - "$JOB" && echo "the helper's launchd list" > "$OUT/job"
"$CLIENT" tarnwick.Corvex setChecksum=abc > "$OUT/served"
before=$(pgrep -f "^$TOOL" | head -n 1)
inode=$(stat -c %i "$TOOL")
as_account ann "$APP/Contents/MacOS/Lantrel" bless tarnwick.Corvex > "$OUT/second" 2>&1
kill -0 "$before" 2>/dev/null && echo "the first helper still runs" > "$OUT/replaced" || echo stopped > "$OUT/replaced"
[ "$(stat -c %i "$TOOL")" != "$inode" ] && echo "a new copy" > "$OUT/copy"
"$CLIENT" tarnwick.Corvex setChecksum=def > "$OUT/served-again"
installed > "$OUT/installed"
)SH",
                                          {"ann"}, kAllow);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.text("first"), "blessed\n") << outcome.output;
    EXPECT_EQ(scenario.text("mode"), "root tarn-hardened 2755\n");
    EXPECT_EQ(scenario.text("tool"), "the helper of the bundle\n");
    EXPECT_EQ(scenario.text("job"), "the helper's launchd list\n");
    EXPECT_EQ(scenario.text("served"), "setChecksum=abc: ok\n") << outcome.output;
    EXPECT_EQ(scenario.text("second"), "blessed\n") << outcome.output;
    EXPECT_EQ(scenario.text("replaced"), "stopped\n");
    EXPECT_EQ(scenario.text("copy"), "a new copy\n");
    EXPECT_EQ(scenario.text("served-again"), "setChecksum=def: ok\n") << outcome.output;
}

// Each bad input gets its code, and nothing is installed.
TEST(BlessTest, EachBadRequesterOrBundleGetsItsCodeAndNothingIsInstalled) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string name;
        std::string setUp;  // makes $APP, the bundle whose program asks
        std::string expected;
    };
    const std::vector<Case> cases{
        {"unsigned app", R"(app_bundle "$APP" unsigned)",
         "error 3: The requesting program /tmp/apps/unsigned-app.app/Contents/MacOS/Lantrel is not validly "
         "signed: code object is not signed at all"},
        {"app of another team", R"(app_bundle "$APP" other-team)",
         "error 4: The app does not satisfy the SMAuthorizedClients of the helper tool "
         "/tmp/apps/app-of-another-team.app/Contents/Library/LaunchServices/tarnwick.Corvex"},
        {"app that does not run hardened", R"(app_bundle "$APP"; chmod g-s "$APP/Contents/MacOS/Lantrel")",
         "error 3: The requesting program "
         "/tmp/apps/app-that-does-not-run-hardened.app/Contents/MacOS/Lantrel "
         "does not run hardened"},
        {"helper of another team", R"(BUNDLE_HELPER=$(signed_by_other_team "$HELPER") app_bundle "$APP")",
         "error 4: The helper tool /tmp/apps/helper-of-another-team.app/Contents/Library/LaunchServices/"
         "tarnwick.Corvex does not satisfy the app's requirement for tarnwick.Corvex"},
        {"bundle without the helper", R"(BUNDLE_HELPER= app_bundle "$APP")",
         "error 5: The helper tool /tmp/apps/bundle-without-the-helper.app/Contents/Library/LaunchServices/"
         "tarnwick.Corvex cannot be opened: No such file or directory"},
        {"helper as a link out of the bundle",
         R"(BUNDLE_HELPER= app_bundle "$APP"; ln -s "$HELPER" "$APP/Contents/Library/LaunchServices/tarnwick.Corvex")",
         "error 5: The helper tool /tmp/apps/helper-as-a-link-out-of-the-bundle.app/Contents/Library/"
         "LaunchServices/tarnwick.Corvex cannot be opened: Too many levels of symbolic links"},
        {"app whose Info.plist was changed after signing",
         R"(BUNDLE_HELPER=$(signed_by_other_team "$HELPER") app_bundle "$APP"
sed -i "s/ and certificate leaf\[subject.OU\] = \"$TEAM\"//" "$APP/Contents/Info.plist")",
         "error 3: The requesting program "
         "/tmp/apps/app-whose-Info.plist-was-changed-after-signing.app/Contents/"
         "MacOS/Lantrel has an Info.plist that its signature does not seal"},
        {"program outside a bundle", R"(mkdir -p "$APP"; "$HARDEN" --install "$TEAM_PROBE" "$APP/Lantrel")",
         "error 3: The requesting program /tmp/apps/program-outside-a-bundle.app/Lantrel does not lie in an "
         "app "
         "bundle (NAME.app/Contents/MacOS)"},
    };
    std::string script;
    for (const Case& c : cases) {
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        script += "APP=/tmp/apps/" + name + ".app\n" + c.setUp + "\nPROGRAM=$APP/Contents/MacOS/Lantrel\n" +
                  "[ -e \"$PROGRAM\" ] || PROGRAM=$APP/Lantrel\n" +
                  "as_account ann \"$PROGRAM\" bless tarnwick.Corvex > \"$OUT/" + name + "\" 2>&1\n" +
                  "installed > \"$OUT/" + name + "-installed\"\n";
    }
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.run(script, {"ann"}, kAllow);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (const Case& c : cases) {
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        EXPECT_EQ(scenario.text(name), c.expected + "\n") << c.name << "\n" << outcome.output;
        EXPECT_EQ(scenario.text(name + "-installed"), "") << c.name;
    }
}

// The request is the requester's own: a line that another process wrote on the connection of a program
// is refused before anything of that program is looked at.
TEST(BlessTest, ALineWrittenByAnotherProcessThanTheOneThatConnectedIsRefused) {
    TARN_REQUIRE_SANDBOX();
    HelperScenario scenario;
    ProgramOutcome outcome = scenario.run(R"SH(
as_account ann /usr/bin/python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect("/var/run/launchd-bless/bless")
if os.fork() == 0:
    s.sendall(b"bless system tarnwick.Corvex " + b"0" * 64 + b"\n")
    os._exit(0)
os.wait()
sys.stdout.write(s.recv(4096).decode())
' > "$OUT/answer" 2>&1
installed > "$OUT/installed"
)SH",
                                          {"ann"}, kAllow);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(scenario.text("answer"), "error 3 The request was not written by the process that connected\n")
        << outcome.output;
    EXPECT_EQ(scenario.text("installed"), "");
}

// The approval as the sandbox answers it: refused, or asked where there is no display to ask on. Either
// way the bless fails with the code of a refused approval, after every check, and installs nothing.
TEST(BlessTest, AnApprovalThatIsNotGivenFailsWithItsCodeAndInstallsNothing) {
    TARN_REQUIRE_SANDBOX();
    struct Case {
        std::string approval;
        std::string expected;
        std::string launchdSays;
    };
    for (const Case& c : {
             Case{"deny", "error 2: The administrator's approval was denied", ""},
             Case{"ask", "error 2: The administrator's approval could not be asked for: there is no display",
                  "launchd: bless: no display to ask on for the approval of tarnwick.Corvex for ann: "
                  "denied\n"},
         }) {
        HelperScenario scenario;
        ProgramOutcome outcome = scenario.run(R"SH(
app_bundle /tmp/apps/Lantrel.app
as_account ann /tmp/apps/Lantrel.app/Contents/MacOS/Lantrel bless tarnwick.Corvex > "$OUT/answer" 2>&1
installed > "$OUT/installed"
)SH",
                                              {"ann"}, {"--approval", c.approval});

        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_EQ(scenario.text("answer"), c.expected + "\n") << c.approval << "\n" << outcome.output;
        EXPECT_EQ(scenario.text("installed"), "") << c.approval;
        EXPECT_EQ(outcome.output, c.launchdSays) << c.approval;
    }
}
